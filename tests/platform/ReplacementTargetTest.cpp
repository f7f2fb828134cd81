// What a replacement does to what is on the disk now: links, files other
// programs changed, files the user may not change, files that are no files,
// extended attributes.
#include "platform/FileIdentity.h"
#include "platform/ReplacementFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool replaceWith(const QString &path, const QByteArray &content)
{
    ReplacementFile file(path);
    return file.create() && file.write(content) == content.size() && file.commit();
}

class ReplacementTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("photo.jpg");
        ASSERT_TRUE(writeFile(target, "original"));
    }
    QStringList folder(const QString &path) const
    {
        return QDir(path).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString target;
};

// Another program's change between the read and the replacement: the
// other program's file stays.
TEST_F(ReplacementTargetTest, ATargetChangedSinceItWasReadIsLeftAsTheOtherProgramWroteIt)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> change;
        QByteArray expected;
    };
    const Case cases[] = {
        {"replaced by a new file",
         [](const QString &path) {
             writeFile(path + ".new", "other program");
             ::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData());
         },
         "other program"},
        // Same size, same inode: only the modification time tells.
        {"edited in place", [](const QString &path) { writeFile(path, "OrigInal"); }, "OrigInal"},
        {"truncated", [](const QString &path) { ::truncate(QFile::encodeName(path).constData(), 0); }, ""},
        {"removed", [](const QString &path) { QFile::remove(path); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(target, "original"));
        // A modification time in the past, so that a rewrite within the
        // same clock tick still shows.
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), past, 0), 0);
        const FileIdentity read = FileIdentity::ofPath(target);
        ASSERT_TRUE(read.known);

        ReplacementFile file(target);
        file.setExpectedTarget(read);
        ASSERT_TRUE(file.create());
        ASSERT_EQ(file.write("enlarged"), 8);
        c.change(target);
        EXPECT_FALSE(file.commit());
        EXPECT_TRUE(file.targetChanged());
        EXPECT_EQ(readFile(target), c.expected);
        EXPECT_TRUE(folder(dir.path()).size() <= 1) << folder(dir.path()).join(' ').toStdString();
    }

    // Unchanged, it is replaced.
    ASSERT_TRUE(writeFile(target, "original"));
    ReplacementFile file(target);
    file.setExpectedTarget(FileIdentity::ofPath(target));
    ASSERT_TRUE(file.create());
    file.write("enlarged");
    EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(readFile(target), QByteArray("enlarged"));
}

TEST_F(ReplacementTargetTest, ALinkIsSavedThroughToItsTargetAndStaysALink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    const QString real = dir.filePath("real/photo.jpg");
    ASSERT_TRUE(QFile::rename(target, real));
    // A relative link, and a link to that link.
    ASSERT_EQ(::symlink("real/photo.jpg", QFile::encodeName(target).constData()), 0);
    const QString second = dir.filePath("again.jpg");
    ASSERT_EQ(::symlink("photo.jpg", QFile::encodeName(second).constData()), 0);

    for (const QString &path : {target, second}) {
        ASSERT_TRUE(replaceWith(path, "through " + QFileInfo(path).fileName().toUtf8()));
        EXPECT_TRUE(QFileInfo(target).isSymLink());
        EXPECT_TRUE(QFileInfo(second).isSymLink());
        EXPECT_EQ(readFile(real), "through " + QFileInfo(path).fileName().toUtf8());
    }
    EXPECT_EQ(folder(dir.filePath("real")), QStringList{"photo.jpg"});
}

TEST_F(ReplacementTargetTest, WhatIsNoRegularFileIsRefusedAndLeftInPlace)
{
    const QString fifo = dir.filePath("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toNull = dir.filePath("null.jpg");
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(toNull).constData()), 0);
    for (const QString &path : {fifo, toNull}) {
        SCOPED_TRACE(path.toStdString());
        ReplacementFile file(path);
        EXPECT_FALSE(file.create());
        EXPECT_EQ(file.systemError(), EINVAL);
        EXPECT_TRUE(file.errorString().contains(QStringLiteral("pipe")) ||
                    file.errorString().contains(QStringLiteral("device")))
            << file.errorString().toStdString();
    }
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(QFileInfo(toNull).isSymLink());
}

TEST_F(ReplacementTargetTest, ExtendedAttributesComeAlong)
{
    const QByteArray name = QFile::encodeName(target);
    if (::setxattr(name.constData(), "user.ampliro.test", "rating=5", 8, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << qt_error_string(errno).toStdString();
    ASSERT_TRUE(replaceWith(target, "enlarged"));
    char value[32] = {};
    const ssize_t n = ::getxattr(name.constData(), "user.ampliro.test", value, sizeof value);
    EXPECT_EQ(QByteArray(value, int(n)), QByteArray("rating=5"));
}

// Not even the owner may change an immutable or append-only file; as root
// only can such a file be made.
TEST_F(ReplacementTargetTest, AnImmutableOrAppendOnlyFileIsRefused)
{
    for (const char *flag : {"+i", "+a"}) {
        SCOPED_TRACE(flag);
        if (QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(flag), target}) != 0)
            GTEST_SKIP() << "chattr " << flag << " is not allowed here (needs root and a file system that has it)";
        ReplacementFile file(target);
        const bool created = file.create();
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), QStringLiteral("-a"), target});
        EXPECT_FALSE(created);
        EXPECT_EQ(file.systemError(), EACCES);
        EXPECT_TRUE(file.errorString().startsWith(QStringLiteral("Permission denied"))) << file.errorString().toStdString();
        EXPECT_EQ(readFile(target), QByteArray("original"));
    }
}

TEST(RegularFileOpen, PipesAndDevicesAreRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toZero = dir.filePath("zero.jpg");
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(toZero).constData()), 0);
    const QString file = dir.filePath("photo.jpg");
    ASSERT_TRUE(writeFile(file, "bytes"));

    struct Case
    {
        QString path;
        QString notRegular;
        int error;
    };
    const Case cases[] = {{fifo, "a named pipe (FIFO)", 0},
                          {"/dev/zero", "a device", 0},
                          {toZero, "a device", 0},
                          {dir.path(), "a folder", 0},
                          {dir.filePath("missing.jpg"), QString(), ENOENT}};
    QElapsedTimer clock;
    clock.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        int error = -1;
        QString notRegular;
        EXPECT_EQ(openRegularFile(c.path, error, notRegular), -1);
        EXPECT_EQ(notRegular, c.notRegular);
        EXPECT_EQ(error, c.error);
    }
    // Generous; a blocked open would never come back at all.
    EXPECT_LT(clock.elapsed(), 10000);

    int error = -1;
    QString notRegular;
    FileIdentity identity;
    const int fd = openRegularFile(file, error, notRegular, &identity);
    ASSERT_GE(fd, 0);
    char bytes[8] = {};
    EXPECT_EQ(::read(fd, bytes, sizeof bytes), 5);
    ::close(fd);
    EXPECT_EQ(identity, FileIdentity::ofPath(file));
    EXPECT_EQ(identity.size, 5);
}

} // namespace
