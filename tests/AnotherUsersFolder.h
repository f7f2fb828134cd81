// Another local user's folder beside a folder of root's alone, set up as
// that user would to attack a program that root runs in it: the folder
// holds the user's own folder "x" and "y", a link to root's folder, and a
// process of that user keeps swapping "x" for the link (or moving "x" away
// and putting the link in its place) while root's program saves into "x".
// Playing the other user needs root; tests skip with unavailable()'s reason
// otherwise.
#pragma once

#include "ConditionWait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace anotheruser {

// The other user: "nobody".
constexpr uid_t uid = 65534;
constexpr gid_t gid = 65534;

// Empty when a test can play the other user here; else why not.
inline QString unavailable()
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("playing another user needs root");
}

inline bool ownedByOtherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// T/private: root's alone (0700). T/shared: the other user's (0755), with
// its own folder x (0755) and y, its link to ../private.
class Folders
{
public:
    Folders()
    {
        const QDir top(m_dir.path());
        m_valid = m_dir.isValid() && top.mkdir(QStringLiteral("private")) && top.mkpath(QStringLiteral("shared/x")) &&
                  ::chmod(QFile::encodeName(privateFolder()).constData(), 0700) == 0 &&
                  ::chmod(QFile::encodeName(shared()).constData(), 0755) == 0 &&
                  ::chmod(QFile::encodeName(shared() + QStringLiteral("/x")).constData(), 0755) == 0 &&
                  ::symlink("../private", QFile::encodeName(shared() + QStringLiteral("/y")).constData()) == 0 &&
                  ownedByOtherUser(shared()) && ownedByOtherUser(shared() + QStringLiteral("/x")) &&
                  ownedByOtherUser(shared() + QStringLiteral("/y"));
    }

    bool isValid() const { return m_valid; }
    QString privateFolder() const { return m_dir.filePath(QStringLiteral("private")); }
    QString shared() const { return m_dir.filePath(QStringLiteral("shared")); }
    // The path root is given: name in the other user's folder x.
    QString path(const QString &name) const { return shared() + QStringLiteral("/x/") + name; }

    // What shared holds now: its names, and the one of them that is a
    // folder (the other user's own, wherever it was put); empty when
    // there is not exactly one folder and one link.
    QString othersFolder() const
    {
        QString folder;
        int links = 0;
        const QStringList names =
            QDir(shared()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            struct stat status;
            const QString entry = shared() + QLatin1Char('/') + name;
            if (::lstat(QFile::encodeName(entry).constData(), &status) != 0)
                return QString();
            if (S_ISDIR(status.st_mode))
                folder = entry;
            else if (S_ISLNK(status.st_mode))
                ++links;
        }
        return names.size() == 2 && links == 1 ? folder : QString();
    }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Every file of folder, hidden ones included.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

enum class Change {
    // renameat2 with RENAME_EXCHANGE of x and y.
    SwapWithLink,
    // x moved to "away", the link y put at x, then both back.
    MoveAwayAndPutLink,
};

// Each change, with what a failure's trace calls it.
struct ChangeCase
{
    const char *what;
    Change change;
};
inline const ChangeCase changeCases[] = {
    {"the folder swapped with the link", Change::SwapWithLink},
    {"the folder moved away and the link put in its place", Change::MoveAwayAndPutLink}};

// A process of the other user's that repeats its change in shared until
// this object ends.
class Changer
{
public:
    Changer(const QString &shared, Change change)
    {
        void *memory = ::mmap(nullptr, sizeof(std::atomic<quint64>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        m_count = new (memory) std::atomic<quint64>(0);
        const int folder = ::open(QFile::encodeName(shared).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: the test's other threads are
            // not in this copy of the process.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 || ::geteuid() != uid)
                ::_exit(1);
            for (;;) {
                if (change == Change::SwapWithLink) {
                    if (::renameat2(folder, "x", folder, "y", RENAME_EXCHANGE) == 0)
                        m_count->fetch_add(1);
                } else {
                    const bool done = ::renameat(folder, "x", folder, "away") == 0 &&
                                      ::renameat(folder, "y", folder, "x") == 0 &&
                                      ::renameat(folder, "x", folder, "y") == 0 &&
                                      ::renameat(folder, "away", folder, "x") == 0;
                    if (done)
                        m_count->fetch_add(1);
                }
            }
        }
        ::close(folder);
    }
    ~Changer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_count)
            ::munmap(m_count, sizeof(std::atomic<quint64>));
    }
    Changer(const Changer &) = delete;
    Changer &operator=(const Changer &) = delete;

    // Whether the process runs, as the other user, changing the folder.
    bool isChanging()
    {
        bool ended = false;
        waitFor([&] {
            ended = m_pid <= 0 || ::waitpid(m_pid, nullptr, WNOHANG) != 0;
            return ended || count() > 0;
        });
        if (ended)
            m_pid = -1;
        return !ended && count() > 0;
    }
    // Changes done so far.
    quint64 count() const { return m_count ? m_count->load() : 0; }
    // Stops the process (possibly in the middle of its steps), so that the
    // folders can be looked at; resume lets it go on.
    bool pause()
    {
        int status = 0;
        return ::kill(m_pid, SIGSTOP) == 0 && ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }
    void resume() { ::kill(m_pid, SIGCONT); }

private:
    pid_t m_pid = -1;
    std::atomic<quint64> *m_count = nullptr;
};

} // namespace anotheruser
