// Paths longer than the system looks up in one call name the file they
// would name without the limit: the file found through each path shape is
// the one the test reaches by opening one folder after the other.
#include "platform/FileIdentity.h"
#include "platform/PathLookup.h"
#include "LongFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PathLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        tree.reset(new longnames::NestedFolders(temp.path(), 17, 244));
        ASSERT_TRUE(tree->isValid());
        ASSERT_TRUE(tree->write(17, "deep.jpg", "the deepest photo"));
        ASSERT_TRUE(tree->write(8, "beside.jpg", "a photo half way down"));
        // A link on the way down, past the first stretch a single call
        // takes: d09's sibling that leads to d09.
        ASSERT_EQ(::symlinkat(tree->name(9).constData(), tree->folder(8), "shortcut"), 0);
        ASSERT_EQ(::symlinkat("deep.jpg", tree->folder(17), "link.jpg"), 0);
    }

    // The file at name in the folder of level, reached folder by folder.
    static struct stat at(const longnames::NestedFolders &tree, int level, const char *name)
    {
        struct stat status{};
        EXPECT_EQ(::fstatat(tree.folder(level), name, &status, AT_SYMLINK_NOFOLLOW), 0) << name;
        return status;
    }

    QTemporaryDir temp;
    std::unique_ptr<longnames::NestedFolders> tree;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder made below base whose path is exactly bytes long, from names of
// at most 200 bytes; empty when it cannot be made.
QString folderOfLength(const QString &base, int bytes)
{
    QString folder = base;
    int left = bytes - int(QFile::encodeName(base).size());
    while (left > 256) {
        folder += QLatin1Char('/') + QString(200, QLatin1Char('e'));
        left -= 201;
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return QString();
    }
    folder += QLatin1Char('/') + QString(left - 1, QLatin1Char('f'));
    return QDir().mkdir(folder) ? folder : QString();
}

// The status of name in folder, made there first with the folder opened
// by its path (within the limit).
struct stat madeIn(const QString &folder, const char *name)
{
    struct stat status{};
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << folder.size();
    const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    ::close(file);
    EXPECT_EQ(::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW), 0);
    ::close(fd);
    return status;
}

} // namespace

TEST_F(PathLookupTest, EveryShapeOfALongPathFindsTheFileItNames)
{
    const QString deep = tree->filePath(17, "deep.jpg");
    ASSERT_GT(QFile::encodeName(deep).size(), PATH_MAX);
    QString doubled = tree->path(16);
    doubled.replace(QLatin1Char('/'), QStringLiteral("//"));
    QString dotted = tree->path(16);
    dotted.replace(QLatin1Char('/'), QStringLiteral("/./"));
    const QString throughLink = tree->path(8) + QStringLiteral("/shortcut") + tree->path(17).mid(tree->path(9).size());
    // Around the limit: a single call takes PATH_MAX - 1 bytes (4,095), so
    // the path of 4,096 bytes is the first that is cut, after the last
    // slash within those bytes. Each file lies in a folder of its own.
    const QString edges = temp.path() + QStringLiteral("/edges");
    ASSERT_TRUE(QDir().mkdir(edges));
    const auto fileOfLength = [&](int bytes, const char *name) {
        const QString folder = folderOfLength(edges + QLatin1Char('/') + QString::number(bytes),
                                              bytes - 1 - int(std::strlen(name)));
        EXPECT_FALSE(folder.isEmpty()) << bytes;
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        EXPECT_EQ(QFile::encodeName(path).size(), bytes);
        return std::make_pair(path, madeIn(folder, name));
    };
    ASSERT_TRUE(QDir().mkdir(edges + QStringLiteral("/4095")) && QDir().mkdir(edges + QStringLiteral("/4096")) &&
                QDir().mkdir(edges + QStringLiteral("/4097")) && QDir().mkdir(edges + QStringLiteral("/4099")) &&
                QDir().mkdir(edges + QStringLiteral("/4100")));
    const auto at4095 = fileOfLength(4095, "x.jpg");
    const auto at4096 = fileOfLength(4096, "x.jpg");
    const auto at4097 = fileOfLength(4097, "x.jpg");
    // A slash doubled where the lookup cuts: its second slash the last
    // byte a call takes (4,095th), and across the cut (the 4,095th byte
    // and the 4,096th). The rest is still looked up from the folder
    // reached, never from the root.
    const auto before = fileOfLength(4099, "x.jpg");
    const auto across = fileOfLength(4100, "x.jpg");
    QString secondAtCut = before.first;
    secondAtCut.insert(4094, QLatin1Char('/'));
    QString acrossCut = across.first;
    acrossCut.insert(4095, QLatin1Char('/'));
    ASSERT_EQ(QFile::encodeName(secondAtCut).mid(4093, 2), QByteArray("//"));
    ASSERT_EQ(QFile::encodeName(acrossCut).mid(4094, 2), QByteArray("//"));
    const struct
    {
        const char *what;
        QString path;
        bool followLink;
        struct stat expected;
    } rows[] = {
        {"a path within the limit", tree->filePath(8, "beside.jpg"), true, at(*tree, 8, "beside.jpg")},
        {"the deepest file", deep, true, at(*tree, 17, "deep.jpg")},
        {"the deepest folder, with a slash at its end", tree->path(17) + QLatin1Char('/'), true,
         at(*tree, 16, tree->name(17).constData())},
        {"doubled slashes", doubled + QStringLiteral("//") + deep.mid(tree->path(16).size() + 1), true,
         at(*tree, 17, "deep.jpg")},
        {"a dot for every folder", dotted + QLatin1Char('/') + deep.mid(tree->path(16).size() + 1), true,
         at(*tree, 17, "deep.jpg")},
        {"a link to a folder on the way", throughLink + QStringLiteral("/deep.jpg"), true, at(*tree, 17, "deep.jpg")},
        {"a link at the end, followed", tree->filePath(17, "link.jpg"), true, at(*tree, 17, "deep.jpg")},
        {"a link at the end, not followed", tree->filePath(17, "link.jpg"), false, at(*tree, 17, "link.jpg")},
        {"back up nine folders", tree->path(17) + QStringLiteral("/..").repeated(9) + QStringLiteral("/beside.jpg"),
         true, at(*tree, 8, "beside.jpg")},
        {"4,095 bytes, the longest a call takes", at4095.first, true, at4095.second},
        {"4,096 bytes, the shortest that is cut", at4096.first, true, at4096.second},
        {"4,097 bytes", at4097.first, true, at4097.second},
        {"a doubled slash, the second at the last byte a call takes", secondAtCut, true, before.second},
        {"a doubled slash across the cut", acrossCut, true, across.second},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        struct stat status{};
        ASSERT_TRUE(pathStatus(row.path, status, row.followLink)) << std::strerror(errno);
        EXPECT_TRUE(sameFile(status, row.expected));
        if (!row.followLink)
            continue;
        const FileIdentity identity = FileIdentity::ofPath(row.path);
        EXPECT_TRUE(identity.known);
        EXPECT_TRUE(identity.sameFile(FileIdentity::of(row.expected)));
        const int fd = openPath(row.path, O_RDONLY);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat opened{};
        EXPECT_EQ(::fstat(fd, &opened), 0);
        EXPECT_TRUE(sameFile(opened, row.expected));
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
    }

    // A regular file is opened for reading, whatever the depth.
    int error = 0;
    QString notRegular;
    const int fd = openRegularFile(deep, error, notRegular);
    ASSERT_GE(fd, 0) << std::strerror(error);
    char bytes[64] = {};
    EXPECT_EQ(::read(fd, bytes, sizeof bytes), qint64(std::strlen("the deepest photo")));
    EXPECT_STREQ(bytes, "the deepest photo");
    ::close(fd);
    EXPECT_LT(openRegularFile(tree->path(17), error, notRegular), 0);
    EXPECT_EQ(notRegular, QStringLiteral("a folder"));
}

// What a long path fails on is told by the system's own reason, as for a
// short one: nothing there, a file where a folder should be, a name
// longer than any name.
TEST_F(PathLookupTest, ALongPathThatNamesNothingFailsWithTheReason)
{
    const QString deepFolder = tree->path(17);
    const struct
    {
        const char *what;
        QString path;
        int error;
    } rows[] = {
        {"a missing name at the end", deepFolder + QStringLiteral("/gone.jpg"), ENOENT},
        {"a missing folder on the way", tree->path(2) + QStringLiteral("/gone") + deepFolder.mid(tree->path(3).size()),
         ENOENT},
        {"a file on the way", tree->filePath(8, "beside.jpg") + deepFolder.mid(tree->path(8).size()), ENOTDIR},
        {"a name longer than the limit", tree->path(2) + QLatin1Char('/') + QString(PATH_MAX + 10, QLatin1Char('n')),
         ENAMETOOLONG},
        {"a name longer than the limit on the way",
         tree->path(2) + QLatin1Char('/') + QString(PATH_MAX + 10, QLatin1Char('n')) + QStringLiteral("/p.jpg"),
         ENAMETOOLONG},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        struct stat status{};
        errno = 0;
        EXPECT_FALSE(pathStatus(row.path, status));
        EXPECT_EQ(errno, row.error) << std::strerror(errno);
        errno = 0;
        EXPECT_EQ(openPath(row.path, O_RDONLY), -1);
        EXPECT_EQ(errno, row.error) << std::strerror(errno);
        const FileIdentity identity = FileIdentity::ofPath(row.path);
        EXPECT_FALSE(identity.known);
        EXPECT_EQ(identity.absent, row.error == ENOENT);
    }
}
