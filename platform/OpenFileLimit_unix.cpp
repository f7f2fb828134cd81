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
#include <cstring>

#include <glib.h>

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
std::atomic<void (*)()> cleanUpBeforeEnd{nullptr};

// Ends the process for a thread that found no descriptor; cause is the
// system's word for it. Threads that fail together end it once, with one
// line.
[[noreturn]] void endForNoDescriptor(const QString &cause)
{
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;)
            ::pause();
    }
    if (void (*cleanUp)() = cleanUpBeforeEnd.load())
        cleanUp();
    const QString line =
        QCoreApplication::translate("OpenFileLimit",
                                    "%1: a thread of the run could not be started: no file descriptor was left "
                                    "for it (%2); the limit of open files (ulimit -n) may have been lowered while "
                                    "the program ran. The run was ended there; files not yet written were left "
                                    "as they were.")
            .arg(QString::fromLocal8Bit(shortageProgram), cause);
    // After the library's own report of the pipe it could not make.
    debugOutputNamedLines(line.toLocal8Bit().toStdString() + "\n");
    flushStandardErrorRelay(100);
    std::_Exit(1);
}

// Qt's event loop ends the process with this report when a thread's
// wake-up finds no descriptor (QEventDispatcherUNIX).
void endWhenThreadFindsNoDescriptor(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const int error = errno;
    if (type == QtFatalMsg && message.contains(QLatin1String("without a thread pipe")))
        endForNoDescriptor(qt_error_string(error != 0 ? error : EMFILE));
    if (handlerBefore)
        handlerBefore(type, context, message);
}

// GLib's event loop reports it as an error, "Creating pipes for GWakeup:
// <the system's word>", and then ends the process with a trap unless its
// writer ends it first.
GLogWriterOutput writeGLibMessage(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data)
{
    if (level & G_LOG_LEVEL_ERROR) {
        static const char wakeUp[] = "Creating pipes for GWakeup";
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "MESSAGE") != 0 || !fields[i].value)
                continue;
            const char *text = static_cast<const char *>(fields[i].value);
            const QByteArray message = fields[i].length < 0
                                           ? QByteArray(text)
                                           : QByteArray(text, int(std::min<gssize>(fields[i].length, 4096)));
            if (!message.startsWith(wakeUp))
                break;
            g_log_writer_default(level, fields, count, data);
            QByteArray cause = message.mid(int(sizeof wakeUp) - 1);
            if (cause.startsWith(": "))
                cause.remove(0, 2);
            endForNoDescriptor(cause.isEmpty() ? qt_error_string(EMFILE) : QString::fromUtf8(cause));
        }
    }
    return g_log_writer_default(level, fields, count, data);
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

void endRunCleanlyWhenThreadsFindNoDescriptor(const QString &programName, ThreadEventLoops loops)
{
    shortageProgram = programName.toLocal8Bit();
    // GLib's wake-up that finds no descriptor is a trap; its allocations
    // that fail are too, where Qt's throw.
    if (loops == ThreadEventLoops::QtOwn)
        qputenv("QT_NO_GLIB", "1");
    if (!handlerBefore)
        handlerBefore = qInstallMessageHandler(&endWhenThreadFindsNoDescriptor);
    // GLib takes one writer for the life of the process.
    static std::atomic_flag writerSet = ATOMIC_FLAG_INIT;
    if (!writerSet.test_and_set())
        g_log_set_writer_func(&writeGLibMessage, nullptr, nullptr);
}

void setCleanUpBeforeForcedEnd(void (*cleanUp)())
{
    cleanUpBeforeEnd.store(cleanUp);
}
