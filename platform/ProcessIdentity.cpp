// Process identities from the kernel's process table (/proc on Linux).
#include "platform/ProcessIdentity.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct ProcessStat
{
    bool known = false;
    char state = '?';
    quint64 startTime = 0;
};

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat. The command
// name (field 2) may hold spaces and parentheses, so the fields are counted
// from its last ')'.
ProcessStat readStat(qint64 pid)
{
    ProcessStat stat;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return stat;
    const QByteArray line = file.read(4096);
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return stat;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 of the record, so field 22 is fields[19].
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return stat;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    if (!ok)
        return stat;
    stat.known = true;
    stat.state = fields.at(0).at(0);
    stat.startTime = start;
    return stat;
}

} // namespace

ProcessIdentity ProcessIdentity::current()
{
    return of(qint64(::getpid()));
}

ProcessIdentity ProcessIdentity::of(qint64 pid)
{
    ProcessIdentity identity;
    if (pid <= 0)
        return identity;
    const ProcessStat stat = readStat(pid);
    if (stat.known) {
        identity.pid = pid;
        identity.startTime = stat.startTime;
    } else if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        identity.pid = pid;
    }
    return identity;
}

ProcessIdentity::State ProcessIdentity::state() const
{
    if (pid <= 0 || pid_t(pid) != pid)
        return State::Gone;
    // EPERM: it exists but belongs to another user.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return State::Gone;
    const ProcessStat stat = readStat(pid);
    if (!stat.known)
        return State::Running; // no process table to ask; the id is all there is
    if (stat.state == 'Z' || stat.state == 'X')
        return State::Gone;
    if (startTime != 0 && stat.startTime != startTime)
        return State::Gone;
    // 'T' stopped by a signal, 't' stopped by a debugger.
    return stat.state == 'T' || stat.state == 't' ? State::Stopped : State::Running;
}

bool ProcessIdentity::isRunning() const
{
    return state() != State::Gone;
}

qint64 ProcessIdentity::mainThreadProcessorTime() const
{
    if (state() != State::Running || !readStat(pid).known)
        return -1;
    // The first field of /proc/<pid>/schedstat is the time the main thread
    // spent on a processor.
    QFile file(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ns = file.read(256).simplified().split(' ').value(0).toLongLong(&ok);
    return ok ? ns : -1;
}

qint64 ProcessIdentity::currentUser()
{
    return qint64(::geteuid());
}

qint64 ProcessIdentity::userOf(qint64 pid)
{
    if (pid <= 0 || pid_t(pid) != pid)
        return -1;
    // The kernel gives a process's folder its effective user.
    struct stat status;
    if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &status) != 0)
        return -1;
    return qint64(status.st_uid);
}
