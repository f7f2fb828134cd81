// The machine's total physical memory and its replacement in tests.
#include "platform/PhysicalMemory.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

std::uint64_t tenGibibytes()
{
    return std::uint64_t(10) << 30;
}

} // namespace

TEST(PhysicalMemory, SystemAnswerAgreesWithMeminfo)
{
    const std::uint64_t bytes = totalPhysicalMemory();
    EXPECT_GT(bytes, std::uint64_t(64) << 20);
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /proc/meminfo";
    const QByteArray first = meminfo.readLine().simplified(); // "MemTotal: 16318292 kB"
    ASSERT_TRUE(first.startsWith("MemTotal:"));
    const std::uint64_t kib = first.split(' ').value(1).toULongLong();
    // The kernel keeps some pages for itself; sysconf counts them too.
    EXPECT_GE(bytes, kib * 1024 * 9 / 10);
    EXPECT_LE(bytes, kib * 1024 * 11 / 10);
}

TEST(PhysicalMemory, QueryCanBeReplaced)
{
    const std::uint64_t system = totalPhysicalMemory();
    EXPECT_EQ(setPhysicalMemoryQuery(tenGibibytes), nullptr);
    EXPECT_EQ(totalPhysicalMemory(), tenGibibytes());
    EXPECT_EQ(setPhysicalMemoryQuery(nullptr), &tenGibibytes);
    EXPECT_EQ(totalPhysicalMemory(), system);
}
