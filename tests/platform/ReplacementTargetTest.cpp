// What a replacement does to what is on the disk now: links, files other
// programs changed, files the user may not change, files that are no files,
// extended attributes.
#include "DescriptorsTaken.h"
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
#include <iostream>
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

// A link that another user may replace could lead this user's save to
// where only this user may write: such a link is not saved through, one
// that only the user (or root) may change is.
TEST_F(ReplacementTargetTest, ALinkAnotherUserMayChangeIsNotSavedThrough)
{
    struct Case
    {
        const char *what;
        mode_t folderMode;      // of the folder that holds the link
        bool anotherUsersFolder; // that folder belongs to another user
        bool anotherUsersLink;
        gid_t group; // of that folder; the test's own when -1
        bool followed;
        // Making another user's file, or giving a file to a group one is not
        // in, needs root; and root's group "root" is root's own group.
        bool needsRoot;
    };
    const gid_t own = gid_t(-1);
    const gid_t users = 100;
    const Case cases[] = {
        {"in the user's own folder", 0755, false, false, own, true, false},
        {"in a folder others may write", 0777, false, false, own, false, false},
        {"in a folder another group may write", 0775, false, false, users, false, true},
        {"in a folder only the user's own group may write", 0775, false, false, own, true, true},
        {"in a sticky folder others may write, the user's own link", 01777, false, false, own, true, false},
        {"in a sticky folder others may write, another user's link", 01777, false, true, own, false, true},
        {"in another user's folder", 0755, true, false, own, false, true},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    const QString real = dir.filePath("real/photo.jpg");
    ASSERT_TRUE(QFile::rename(target, real));
    const bool root = ::geteuid() == 0;
    for (const Case &c : cases) {
        for (const bool toFolder : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (toFolder ? ", a link to the photo's folder" : ", a link to the photo"));
            if (c.needsRoot && !root) {
                std::cout << "skipped: " << c.what << " (needs root)\n";
                continue;
            }
            QDir(dir.filePath("links")).removeRecursively();
            ASSERT_TRUE(QDir(dir.path()).mkdir("links"));
            const QString link = dir.filePath(toFolder ? "links/album" : "links/photo.jpg");
            ASSERT_EQ(::symlink(toFolder ? "../real" : "../real/photo.jpg", QFile::encodeName(link).constData()), 0);
            if (c.anotherUsersLink) {
                ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
            }
            if (c.anotherUsersFolder || c.group != own) {
                ASSERT_EQ(::chown(QFile::encodeName(dir.filePath("links")).constData(),
                                  c.anotherUsersFolder ? 65534 : uid_t(-1), c.group != own ? c.group : 65534),
                          0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("links")).constData(), c.folderMode), 0);
            ASSERT_TRUE(writeFile(real, "original"));

            ReplacementFile file(toFolder ? link + "/photo.jpg" : link);
            const bool created = file.create();
            EXPECT_EQ(created, c.followed) << file.errorString().toStdString();
            if (created) {
                file.write("through the link");
                EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
                EXPECT_EQ(readFile(real), QByteArray("through the link"));
            } else {
                EXPECT_EQ(file.systemError(), EACCES);
                EXPECT_TRUE(file.errorString().contains(link) &&
                            file.errorString().contains(QStringLiteral("another user may change")))
                    << file.errorString().toStdString();
                EXPECT_EQ(readFile(real), QByteArray("original"));
            }
            EXPECT_EQ(folder(dir.filePath("real")), QStringList{"photo.jpg"});
        }
    }
}

// The folder was opened when the file was created; if the target's path
// leads elsewhere when the content is to take the target's place, nothing
// is changed in the folder the content was meant for, nor where the path
// leads now.
// The folder deleted by another program (its photo first) after it was
// found: before the new file is made, or before it takes the photo's
// place. The failure says the folder is gone, not what making a file in a
// deleted folder happens to answer.
TEST_F(ReplacementTargetTest, AFolderDeletedMeanwhileIsNamedAsTheCause)
{
    for (const bool beforeCreate : {true, false}) {
        SCOPED_TRACE(beforeCreate ? "deleted before the file is made" : "deleted before the commit");
        QTemporaryDir top;
        ASSERT_TRUE(QDir(top.path()).mkdir("album"));
        ASSERT_TRUE(writeFile(top.filePath("album/photo.jpg"), "original"));
        ReplacementFile file(FileLocation::of(top.filePath("album/photo.jpg")));
        const auto deleteFolder = [&] { ASSERT_TRUE(QDir(top.filePath("album")).removeRecursively()); };
        if (beforeCreate) {
            deleteFolder();
            EXPECT_FALSE(file.create());
        } else {
            ASSERT_TRUE(file.create());
            ASSERT_EQ(file.write("enlarged"), 8);
            deleteFolder();
            EXPECT_FALSE(file.commit());
        }
        EXPECT_TRUE(file.folderGone());
        EXPECT_EQ(file.systemError(), ENOENT);
        EXPECT_TRUE(file.errorString().contains(QStringLiteral("folder was deleted")))
            << file.errorString().toStdString();
        EXPECT_EQ(QDir(top.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

TEST_F(ReplacementTargetTest, AFolderMovedOrReplacedBeforeTheCommitChangesNothing)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &top)> change;
        bool committed;
    };
    const auto rename = [](const QString &from, const QString &to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const Case cases[] = {
        {"moved away", [&](const QString &top) { rename(top + "/album", top + "/moved"); }, false},
        {"replaced by another folder",
         [&](const QString &top) {
             rename(top + "/album", top + "/moved");
             rename(top + "/other", top + "/album");
         },
         false},
        {"replaced by a link to another folder",
         [&](const QString &top) {
             rename(top + "/album", top + "/moved");
             ::symlink("other", QFile::encodeName(top + "/album").constData());
         },
         false},
        {"moved away and back",
         [&](const QString &top) {
             rename(top + "/album", top + "/moved");
             rename(top + "/moved", top + "/album");
         },
         true},
    };
    for (const Case &c : cases) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (exists ? ", over a file" : ", a new file"));
            QTemporaryDir top;
            ASSERT_TRUE(QDir(top.path()).mkdir("album") && QDir(top.path()).mkdir("other"));
            if (exists) {
                ASSERT_TRUE(writeFile(top.filePath("album/photo.jpg"), "original"));
            }
            ASSERT_TRUE(writeFile(top.filePath("other/photo.jpg"), "other's"));

            ReplacementFile file(top.filePath("album/photo.jpg"));
            ASSERT_TRUE(file.create());
            ASSERT_EQ(file.write("enlarged"), 8);
            c.change(top.path());
            EXPECT_EQ(file.commit(), c.committed) << file.errorString().toStdString();
            EXPECT_EQ(file.folderChanged(), !c.committed);

            const QString album = QFileInfo::exists(top.filePath("moved")) ? top.filePath("moved")
                                                                          : top.filePath("album");
            const QString other = QFileInfo(top.filePath("other")).isDir() ? top.filePath("other")
                                                                           : top.filePath("album");
            EXPECT_EQ(folder(other), QStringList{"photo.jpg"});
            EXPECT_EQ(readFile(other + "/photo.jpg"), QByteArray("other's"));
            if (c.committed) {
                EXPECT_EQ(readFile(album + "/photo.jpg"), QByteArray("enlarged"));
            } else {
                EXPECT_EQ(folder(album), exists ? QStringList{"photo.jpg"} : QStringList());
                EXPECT_EQ(readFile(album + "/photo.jpg"), exists ? QByteArray("original") : QByteArray());
            }
        }
    }
}

// The look that checks whether the folder is still where its path leads
// needs descriptors of its own. Meeting the limit of open files there (the
// limit lowered while the file was written) tells that limit as the cause;
// the folder, which never moved, is not said to have been moved or
// replaced. Nothing is changed, and once descriptors are free again the
// same save goes through.
TEST_F(ReplacementTargetTest, TheFolderCheckMeetingTheOpenFileLimitNamesTheLimit)
{
    struct Case
    {
        const char *what;
        bool exists;
        // Descriptors left for the commit: the steps before the folder check
        // need this many at a time, the check one more.
        int left;
    };
    for (const Case &c : {Case{"a new file, no descriptor left", false, 0},
                          Case{"over a file, one descriptor left", true, 1}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir top;
        ASSERT_TRUE(QDir(top.path()).mkpath("album/2024"));
        const QString path = top.filePath("album/2024/photo.jpg");
        if (c.exists) {
            ASSERT_TRUE(writeFile(path, "original"));
        }
        ReplacementFile file(path);
        ASSERT_TRUE(file.create());
        ASSERT_EQ(file.write("enlarged"), 8);
        bool committed = true;
        {
            const DescriptorsTaken taken(c.left);
            ASSERT_TRUE(taken.isFull());
            committed = file.commit();
        }
        EXPECT_FALSE(committed);
        EXPECT_FALSE(file.folderChanged());
        EXPECT_FALSE(file.targetChanged());
        EXPECT_EQ(file.systemError(), EMFILE);
        EXPECT_EQ(file.errorString().toStdString(), qt_error_string(EMFILE).toStdString());
        EXPECT_EQ(folder(top.filePath("album/2024")), c.exists ? QStringList{"photo.jpg"} : QStringList());
        EXPECT_EQ(readFile(path), c.exists ? QByteArray("original") : QByteArray());
        EXPECT_TRUE(replaceWith(path, "enlarged"));
        EXPECT_EQ(readFile(path), QByteArray("enlarged"));
    }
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
