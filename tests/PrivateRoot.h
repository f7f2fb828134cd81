// A program run as another user ("nobody") in a root of its own, from a
// working folder the system gives no name: one deeper than the 4,096 bytes
// it names at once, or one removed once the run stands in it. The root is a
// folder of the test's that holds every top-level folder of the machine's
// root bound in its place (in a mount namespace of the run's own, so
// nothing of it is seen outside) and files of the test's own, such as a
// decoy "/x.jpg" that a path taken from "/" would find. Needs root; tests
// skip with unavailable()'s reason otherwise.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace privateroot {

// The user the runs are given: "nobody".
constexpr uid_t uid = 65534;
constexpr gid_t gid = 65534;

// Empty when runs can be made so here; else why not.
inline QString unavailable()
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("a root of a run's own and another user need root");
}

// Gives path and everything below it to the runs' user.
inline bool giveToUser(const QString &path)
{
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(uid).arg(gid), path});
    return chown.waitForFinished(-1) && chown.exitStatus() == QProcess::NormalExit && chown.exitCode() == 0;
}

// The folder that is "/" for the runs: an empty folder for each top-level
// folder of the machine's root, where the run binds it, the same links as
// there (/bin -> usr/bin), and nothing else until the test puts it there.
// It belongs to the runs' user, who may write in it: a save that took a
// path from "/" could replace a file there.
class Root
{
public:
    Root()
    {
        m_dir.setAutoRemove(false);
        if (!m_dir.isValid())
            return;
        const QString root = path();
        if (!QDir().mkdir(root))
            return;
        const QFileInfoList entries =
            QDir(QStringLiteral("/")).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QByteArray name = QFile::encodeName(entry.fileName());
            const QByteArray inside = QFile::encodeName(root) + '/' + name;
            if (entry.isSymLink()) {
                std::vector<char> target(4096);
                const ssize_t n = ::readlink(("/" + name).constData(), target.data(), target.size() - 1);
                if (n <= 0 || ::symlink(QByteArray(target.data(), int(n)).constData(), inside.constData()) != 0)
                    return;
            } else if (entry.isDir()) {
                if (::mkdir(inside.constData(), 0755) != 0)
                    return;
                m_bound.push_back("/" + name);
                m_boundInside.push_back(inside);
            }
        }
        m_valid = ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0 &&
                  ::chown(QFile::encodeName(root).constData(), uid, gid) == 0;
    }
    // What the runs bound is seen in their namespaces alone: here each
    // folder it was bound on is empty, and is removed as an empty folder
    // (rmdir), which would leave a folder that is not empty as it is.
    ~Root()
    {
        for (const QByteArray &inside : m_boundInside)
            ::rmdir(inside.constData());
        const QFileInfoList left = QDir(path()).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                              QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : left)
            if (!entry.isDir() || entry.isSymLink())
                QFile::remove(entry.filePath());
        ::rmdir(QFile::encodeName(path()).constData());
        ::rmdir(QFile::encodeName(m_dir.path()).constData());
    }
    Root(const Root &) = delete;
    Root &operator=(const Root &) = delete;

    bool isValid() const { return m_valid; }
    // The root as the test sees it.
    QString path() const { return m_dir.filePath(QStringLiteral("root")); }
    // A file of the root's own, given to the runs' user.
    bool put(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path() + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
               ::chown(QFile::encodeName(file.fileName()).constData(), uid, gid) == 0;
    }
    QByteArray read(const QString &name) const
    {
        QFile file(path() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The names in the root, hidden ones included, but for the folders
    // bound there and the links beside them.
    QStringList ownFiles() const
    {
        return QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    }

    const std::vector<QByteArray> &bound() const { return m_bound; }
    const std::vector<QByteArray> &boundInside() const { return m_boundInside; }

private:
    QTemporaryDir m_dir;
    std::vector<QByteArray> m_bound;
    std::vector<QByteArray> m_boundInside;
    bool m_valid = false;
};

// A process that, before the program starts, enters a mount namespace of
// its own with the root bound as above, takes the root as its "/", goes to
// its working folder one name at a time from there (so a folder deeper
// than the system looks up at once is reached), removes that folder when
// asked (it must be empty), and becomes the runs' user. A step that fails
// ends the child with 127 before the program starts.
class Process : public QProcess
{
public:
    // workingFolder: an absolute path below the machine's root (the same
    // path below the run's root).
    Process(const Root &root, const QString &workingFolder, bool removeWorkingFolder)
        : m_root(QFile::encodeName(root.path())), m_remove(removeWorkingFolder)
    {
        for (std::size_t i = 0; i < root.bound().size(); ++i) {
            m_sources.push_back(root.bound()[i]);
            m_targets.push_back(root.boundInside()[i]);
        }
        for (const QByteArray &name : QFile::encodeName(workingFolder).split('/'))
            if (!name.isEmpty())
                m_steps.push_back(name);
        if (!m_steps.empty())
            m_removal = "../" + m_steps.back();
    }

protected:
    // In the child, between fork and the program's start: system calls
    // alone, on bytes made before the fork (the test's other threads are
    // not in this copy of the process).
    void setupChildProcess() override
    {
        // The binds must never reach the machine's namespace: its mounts
        // are made private before anything is bound.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(127);
        for (std::size_t i = 0; i < m_sources.size(); ++i)
            if (::mount(m_sources[i].constData(), m_targets[i].constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                ::_exit(127);
        if (::chroot(m_root.constData()) != 0 || ::chdir("/") != 0)
            ::_exit(127);
        for (const QByteArray &step : m_steps)
            if (::chdir(step.constData()) != 0)
                ::_exit(127);
        if (m_remove && ::rmdir(m_removal.constData()) != 0)
            ::_exit(127);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(127);
    }

private:
    QByteArray m_root;
    std::vector<QByteArray> m_sources;
    std::vector<QByteArray> m_targets;
    std::vector<QByteArray> m_steps;
    QByteArray m_removal;
    bool m_remove;
};

} // namespace privateroot
