// Room in the address space: under a limit of it, a look tells whether a
// mapping of a size would fit now, and leaves the space as it found it.
#include "platform/MemoryRoom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// The process's address space now, in bytes.
std::size_t addressSpaceInUse()
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return std::size_t(pages) * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Limits the address space to what is in use and 64 MiB more, then looks
// for room of each size: ends with 0 when what the looks answered is what
// the limit leaves (and the looks gave the room back), else with the
// number of the first wrong answer.
[[noreturn]] void lookUnderALimit()
{
    const rlim_t size = rlim_t(addressSpaceInUse() + 64 * mebibyte);
    const rlimit limit{size, size};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(10);
    const struct
    {
        std::size_t bytes;
        bool room;
    } looks[] = {{8 * mebibyte, true},
                 {256 * mebibyte, false},
                 {48 * mebibyte, true},
                 {48 * mebibyte, true},
                 {1024 * mebibyte, false}};
    for (int i = 0; i < int(sizeof looks / sizeof looks[0]); ++i)
        if (addressSpaceHasRoom(looks[i].bytes) != looks[i].room)
            std::_Exit(i + 1);
    std::_Exit(0);
}

} // namespace

TEST(MemoryRoom, WithoutALimitThereIsRoom)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "the tests run under a limit of the address space";
    EXPECT_TRUE(addressSpaceHasRoom(std::size_t(1) << 40));
}

TEST(MemoryRoom, UnderALimitALookAnswersWhatTheLimitLeaves)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(lookUnderALimit(), ::testing::ExitedWithCode(0), "");
}
