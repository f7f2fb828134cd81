// Total physical memory from sysconf, else from /proc/meminfo.
#include "platform/PhysicalMemory.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <unistd.h>

namespace {

// A query goes to the installed replacement if there is one, else to sysconf, then /proc/meminfo;
// the pointer is atomic because setting and asking may overlap.
std::atomic<PhysicalMemoryQuery> replacementQuery{nullptr};

std::uint64_t fromMeminfo()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // "MemTotal:       16318292 kB"
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (!line.startsWith("MemTotal:"))
            continue;
        // Skips the nine characters of "MemTotal:"; the example leaves "16318292" and "kB".
        const QList<QByteArray> fields = line.mid(9).simplified().split(' ');
        bool ok = false;
        const qulonglong kib = fields.value(0).toULongLong(&ok);
        // 16318292 kB gives 16709931008 bytes; an unreadable number gives 0, the unknown size.
        return ok ? std::uint64_t(kib) * 1024u : 0;
    }
    return 0;
}

std::uint64_t systemQuery()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure; widening before multiplying avoids overflow where long has 32
    // bits.
    if (pages > 0 && pageSize > 0)
        return std::uint64_t(pages) * std::uint64_t(pageSize);
    return fromMeminfo();
}

} // namespace

std::uint64_t totalPhysicalMemory()
{
    // Loaded once, so a concurrent reset to null cannot fall between test and call.
    const PhysicalMemoryQuery query = replacementQuery.load();
    return query ? query() : systemQuery();
}

PhysicalMemoryQuery setPhysicalMemoryQuery(PhysicalMemoryQuery query)
{
    return replacementQuery.exchange(query);
}
