// Private runtime files: which folder is chosen, the modes of what is made,
// and what is refused without being read or written.
#include "platform/PrivateRuntimeFile.h"

#include "ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *Folder = "Ampliro 3";
constexpr const char *Name = "state";
// The user the tests run as root hand things to.
constexpr uid_t OtherUser = 65534;

int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A umask of 0 for a scope: modes come out as the code asks, not narrower.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class PrivateRuntimeFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid() && temp.isValid());
        ASSERT_EQ(modeOf(runtime.path()), 0700);
        runtimeVariable.reset(new ScopedEnvironment("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())));
        tempVariable.reset(new ScopedEnvironment("TMPDIR", QFile::encodeName(temp.path())));
    }

    QString inRuntime() const { return runtime.path() + QStringLiteral("/Ampliro 3"); }
    QString inTemp() const { return temp.path() + QStringLiteral("/Ampliro 3-%1").arg(::geteuid()); }

    QTemporaryDir runtime;
    QTemporaryDir temp;
    std::unique_ptr<ScopedEnvironment> runtimeVariable;
    std::unique_ptr<ScopedEnvironment> tempVariable;
};

} // namespace

// The folder is 0700 and the file 0600 whatever the umask; a second open
// finds the same file with what was written.
TEST_F(PrivateRuntimeFileTest, MakesAFolderAndAFileOnlyTheUserCanReach)
{
    ScopedUmask open(0);
    PrivateRuntimeFile first;
    ASSERT_EQ(first.open(Folder, Name), PrivateRuntimeFile::OpenResult::Created);
    EXPECT_EQ(first.folderPath(), inRuntime());
    EXPECT_EQ(modeOf(inRuntime()), 0700);
    EXPECT_EQ(modeOf(first.filePath()), 0600);
    ASSERT_TRUE(first.writeAll("longer contents"));
    ASSERT_TRUE(first.writeAll("short"));

    PrivateRuntimeFile second;
    ASSERT_EQ(second.open(Folder, Name), PrivateRuntimeFile::OpenResult::Opened);
    QByteArray read;
    ASSERT_TRUE(second.readAll(read, 100));
    EXPECT_EQ(read, QByteArray("short"));
    EXPECT_FALSE(second.readAll(read, 4)); // longer than the limit
    EXPECT_EQ(read, QByteArray("short"));
}

// A runtime folder that another user could reach, or none, sends the file
// to a folder of the user's own in the temporary folder.
TEST_F(PrivateRuntimeFileTest, ARuntimeFolderOthersCanReachIsPassedOver)
{
    struct Case
    {
        const char *what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"runtime folder 0755", [&] { ::chmod(QFile::encodeName(runtime.path()).constData(), 0755); }},
        {"runtime folder 0701", [&] { ::chmod(QFile::encodeName(runtime.path()).constData(), 0701); }},
        {"no runtime folder", [&] { qunsetenv("XDG_RUNTIME_DIR"); }},
        {"a relative runtime folder", [&] { qputenv("XDG_RUNTIME_DIR", "run/user"); }},
        {"a runtime folder that is missing", [&] { qputenv("XDG_RUNTIME_DIR", "/no/such/folder"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        PrivateRuntimeFile file;
        EXPECT_EQ(file.open(Folder, Name), PrivateRuntimeFile::OpenResult::Created);
        EXPECT_EQ(file.folderPath(), inTemp());
        EXPECT_EQ(modeOf(inTemp()), 0700);
        EXPECT_EQ(modeOf(file.filePath()), 0600);
        EXPECT_FALSE(QFileInfo::exists(inRuntime()));
        file.close();
        QDir(inTemp()).removeRecursively();
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
}

// What is there under the names and is not the user's alone is neither read
// nor written, and nothing is made in its place.
TEST_F(PrivateRuntimeFileTest, WhatIsNotTheUsersAloneIsRefusedUntouched)
{
    const QString outside = temp.path() + QStringLiteral("/outside");
    struct Case
    {
        const char *what;
        std::function<void()> prepare;
        QString untouched; // a file whose bytes must stay as they were
    };
    const QString file = inRuntime() + QStringLiteral("/state");
    const auto folder = [&](mode_t mode) {
        QDir().mkpath(inRuntime());
        ::chmod(QFile::encodeName(inRuntime()).constData(), mode);
    };
    const auto planted = [&](mode_t mode) {
        folder(0700);
        write(file, "planted");
        ::chmod(QFile::encodeName(file).constData(), mode);
    };
    const Case cases[] = {
        {"folder 0755", [&] { folder(0755); }, QString()},
        {"folder 0770", [&] { folder(0770); }, QString()},
        {"folder is a link to one of the user's",
         [&] {
             QDir().mkpath(outside);
             ::chmod(QFile::encodeName(outside).constData(), 0700);
             QFile::link(outside, inRuntime());
         },
         QString()},
        {"folder is a file", [&] { write(inRuntime(), "x"); }, inRuntime()},
        {"file 0666", [&] { planted(0666); }, file},
        {"file 0644", [&] { planted(0644); }, file},
        {"file 0640", [&] { planted(0640); }, file},
        {"file is a link",
         [&] {
             folder(0700);
             write(outside, "elsewhere");
             ::chmod(QFile::encodeName(outside).constData(), 0600);
             QFile::link(outside, file);
         },
         outside},
        {"file has a second name",
         [&] {
             planted(0600);
             ::link(QFile::encodeName(file).constData(), QFile::encodeName(outside).constData());
         },
         file},
        {"file is a pipe",
         [&] {
             folder(0700);
             ::mkfifo(QFile::encodeName(file).constData(), 0600);
         },
         QString()},
        {"file is a folder", [&] { QDir().mkpath(file); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const QByteArray before = c.untouched.isEmpty() ? QByteArray() : contents(c.untouched);
        PrivateRuntimeFile opened;
        EXPECT_EQ(opened.open(Folder, Name), PrivateRuntimeFile::OpenResult::Refused);
        EXPECT_FALSE(opened.isOpen());
        EXPECT_FALSE(opened.writeAll("written"));
        if (!c.untouched.isEmpty()) {
            EXPECT_EQ(contents(c.untouched), before);
        }
        ::chmod(QFile::encodeName(inRuntime()).constData(), 0700);
        QFile::remove(inRuntime());
        QDir(inRuntime()).removeRecursively();
        QFile::remove(outside);
        QDir(outside).removeRecursively();
    }
}

// Root can open anything: the owner is what keeps another user's folder or
// file out, in the temporary folder as in the runtime folder.
TEST_F(PrivateRuntimeFileTest, AnotherUsersFolderOrFileIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    struct Case
    {
        const char *what;
        bool inTemporaryFolder;
        bool fileOnly;
    };
    const Case cases[] = {
        {"their folder in the temporary folder, made first", true, false},
        {"their folder in the runtime folder", false, false},
        {"their file in the user's folder", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inTemporaryFolder)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString folder = c.inTemporaryFolder ? inTemp() : inRuntime();
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        const QString file = folder + QStringLiteral("/state");
        ASSERT_TRUE(write(file, "theirs"));
        ::chmod(QFile::encodeName(file).constData(), 0600);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), OtherUser, OtherUser), 0);
        if (!c.fileOnly) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), OtherUser, OtherUser), 0);
        }
        PrivateRuntimeFile opened;
        EXPECT_EQ(opened.open(Folder, Name), PrivateRuntimeFile::OpenResult::Refused);
        EXPECT_EQ(contents(file), QByteArray("theirs"));
        QDir(folder).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    // A runtime folder of another user's is passed over like an open one.
    ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), OtherUser, OtherUser), 0);
    PrivateRuntimeFile opened;
    EXPECT_EQ(opened.open(Folder, Name), PrivateRuntimeFile::OpenResult::Created);
    EXPECT_EQ(opened.folderPath(), inTemp());
    ::chown(QFile::encodeName(runtime.path()).constData(), 0, 0);
}

// Every open file is a holder of its own, also in one process; a lock that
// is held makes the other wait only as long as it was told.
TEST_F(PrivateRuntimeFileTest, TheLockIsHeldAgainstEveryOtherOpening)
{
    PrivateRuntimeFile a, b;
    ASSERT_EQ(a.open(Folder, Name), PrivateRuntimeFile::OpenResult::Created);
    ASSERT_EQ(b.open(Folder, Name), PrivateRuntimeFile::OpenResult::Opened);
    ASSERT_TRUE(a.lock(std::chrono::milliseconds(0)));
    EXPECT_FALSE(b.lock(std::chrono::milliseconds(30)));
    a.unlock();
    EXPECT_TRUE(b.lock(std::chrono::milliseconds(0)));
    b.close(); // closing lets go
    EXPECT_TRUE(a.lock(std::chrono::milliseconds(0)));
}
