// The limit of open descriptors on Linux.
#include "platform/OpenFileLimit.h"

#include "platform/Debugger.h"
#include "platform/StandardErrorRelay.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every descriptor below the limit, asked one by one: where /proc is not
// mounted.
long long countByAsking(long long limit)
{
    long long open = 0;
    const long long last = std::min<long long>(limit < 0 ? 65536 : limit, 1 << 20);
    for (long long fd = 0; fd < last; ++fd)
        if (::fcntl(int(fd), F_GETFD) != -1)
            ++open;
    return open;
}

QtMessageHandler handlerBefore = nullptr;
QByteArray shortageProgram;

// Qt's event loop ends the process with this report when a thread's
// wake-up finds no descriptor (QEventDispatcherUNIX).
void endWhenThreadFindsNoDescriptor(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const int error = errno;
    if (type == QtFatalMsg && message.contains(QLatin1String("without a thread pipe"))) {
        // Threads that fail together end the process once, with one line.
        static std::atomic_flag ending = ATOMIC_FLAG_INIT;
        if (ending.test_and_set()) {
            for (;;)
                ::pause();
        }
        const QString line =
            QCoreApplication::translate("OpenFileLimit",
                                        "%1: a thread of the run could not be started: no file descriptor was left "
                                        "for it (%2); the limit of open files (ulimit -n) may have been lowered while "
                                        "the program ran. The run was ended there; files not yet written were left "
                                        "as they were.")
                .arg(QString::fromLocal8Bit(shortageProgram), qt_error_string(error != 0 ? error : EMFILE));
        // After Qt's own report of the pipe it could not make.
        debugOutputNamedLines(line.toLocal8Bit().toStdString() + "\n");
        flushStandardErrorRelay(100);
        std::_Exit(1);
    }
    if (handlerBefore)
        handlerBefore(type, context, message);
}

} // namespace

OpenFileRoom openFileRoom()
{
    OpenFileRoom room;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        room.limit = static_cast<long long>(limit.rlim_cur);
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder) {
        if (errno == EMFILE || errno == ENFILE)
            room.open = room.limit < 0 ? 0 : room.limit;
        else
            room.open = countByAsking(room.limit);
        return room;
    }
    long long entries = 0;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++entries;
    }
    ::closedir(folder);
    // The listing's own descriptor was among them.
    room.open = std::max(0LL, entries - 1);
    return room;
}

int descriptorsNeededForARun(int idealThreadCount)
{
    return 32 + 2 * std::max(1, idealThreadCount);
}

QString openFileShortage(const OpenFileRoom &room, int needed)
{
    if (room.limit < 0 || room.limit - room.open >= needed)
        return QString();
    return QCoreApplication::translate("OpenFileLimit",
                                       "too few files may be open: the limit (ulimit -n) is %1 and %2 are open, "
                                       "and a run needs room for %3 more; raise the limit to at least %4")
        .arg(QString::number(room.limit), QString::number(room.open), QString::number(needed),
             QString::number(room.open + needed));
}

QString openFileShortageForARun()
{
    return openFileShortage(openFileRoom(), descriptorsNeededForARun(QThread::idealThreadCount()));
}

void endRunCleanlyWhenThreadsFindNoDescriptor(const QString &programName)
{
    shortageProgram = programName.toLocal8Bit();
    // GLib's wake-up that finds no descriptor is a trap, which nothing of
    // the program sees before the process ends.
    qputenv("QT_NO_GLIB", "1");
    if (!handlerBefore)
        handlerBefore = qInstallMessageHandler(&endWhenThreadFindsNoDescriptor);
}
