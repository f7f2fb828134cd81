// The absolute spelling of a path names what the path names for the
// system: a ".." after a link leads above the link's target, as the system
// takes it, never back over the link's name as text would; names the walk
// cannot take are kept as written, so the spelling still names the same.
#include "platform/FileLocation.h"
#include "platform/PathLookup.h"
#include "LongFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PathAsTheSystemReadsItTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The temporary folder's own path may lead through a link (/tmp on
        // some systems): the expected spellings start from the folder as
        // the system has it.
        base = QFileInfo(temp.path()).canonicalFilePath();
        ASSERT_FALSE(base.isEmpty());
        ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("d/real")));
        ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("other/sub")));
        for (const char *file : {"d/x.jpg", "other/x.jpg"}) {
            QFile made(base + QLatin1Char('/') + QLatin1String(file));
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        link("../other/sub", "d/up");
        link(base + QStringLiteral("/other/sub"), "d/abs");
        link("up", "d/chain");
        link("x.jpg", "d/file.jpg");
        link("loop", "d/loop");
        ASSERT_TRUE(QDir::setCurrent(base));
    }
    void TearDown() override { QDir::setCurrent(QDir::rootPath()); }

    void link(const QString &target, const char *at)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(base + QLatin1Char('/') + QLatin1String(at)).constData()),
                  0);
    }

    // Whether both paths lead to the same file, or both to none.
    static bool nameTheSame(const QString &a, const QString &b)
    {
        struct stat first{};
        struct stat second{};
        const bool foundFirst = pathStatus(a, first);
        const bool foundSecond = pathStatus(b, second);
        if (!foundFirst || !foundSecond)
            return foundFirst == foundSecond;
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    QTemporaryDir temp;
    QString base;
};

} // namespace

TEST_F(PathAsTheSystemReadsItTest, DotDotLeadsWhereTheSystemTakesIt)
{
    const QString &b = base;
    const struct
    {
        const char *what;
        QString given;
        QString spelt;
    } rows[] = {
        {"a relative path without '..' is only spelt out", "d/x.jpg", b + "/d/x.jpg"},
        {"'.', doubled and trailing slashes", b + "//d/./real/", b + "/d/real"},
        {"'..' after a folder", b + "/d/real/../x.jpg", b + "/d/x.jpg"},
        {"'..' after a link to a folder", b + "/d/up/../x.jpg", b + "/other/x.jpg"},
        {"the same, relative", "d/up/../x.jpg", b + "/other/x.jpg"},
        {"a folder: the link and '..'", "d/up/..", b + "/other"},
        {"'..' twice after the link", b + "/d/up/../../d/x.jpg", b + "/d/x.jpg"},
        {"a link with an absolute target", b + "/d/abs/../x.jpg", b + "/other/x.jpg"},
        {"a link to a link", b + "/d/chain/../x.jpg", b + "/other/x.jpg"},
        {"dots and slashes around the link", b + "/d/./up//./../x.jpg", b + "/other/x.jpg"},
        {"a link kept where no '..' follows it", b + "/d/up/../sub/../../d/up", b + "/d/up"},
        {"a link to a file at the end is kept", b + "/d/real/../file.jpg", b + "/d/file.jpg"},
        {"above the root is the root", "/../..", "/"},
        {"the working folder's parent", "..", QFileInfo(b).path()},
        {"a name missing on the way: the rest as written", b + "/d/up/gone/../x.jpg", b + "/d/up/gone/../x.jpg"},
        {"a file on the way: the rest as written", b + "/d/x.jpg/../x.jpg", b + "/d/x.jpg/../x.jpg"},
        {"a link round in a loop: the rest as written", b + "/d/loop/../x.jpg", b + "/d/loop/../x.jpg"},
        {"nothing", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString spelt = absolutePathAsTheSystemReadsIt(row.given);
        EXPECT_EQ(spelt, row.spelt);
        EXPECT_TRUE(nameTheSame(spelt, row.given)) << spelt.toStdString();
    }
}

// Past what the system looks up in one call: a ".." after a link far down a
// deep tree leads above the link's target, and a long run of ".." goes up
// folder by folder.
TEST_F(PathAsTheSystemReadsItTest, APathOfAnyLengthIsWalked)
{
    longnames::NestedFolders tree(base, 17, 244);
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(tree.write(9, "beside.jpg", "photo"));
    ASSERT_TRUE(tree.write(8, "higher.jpg", "photo"));
    // A link at the bottom to the tenth folder, by its whole path.
    ASSERT_EQ(::symlinkat(QFile::encodeName(tree.path(10)).constData(), tree.folder(17), "up"), 0);
    const struct
    {
        const char *what;
        QString given;
        QString spelt;
    } rows[] = {
        {"a link at the bottom", tree.path(17) + "/up/../beside.jpg", tree.filePath(9, "beside.jpg")},
        {"nine folders up", tree.path(17) + QStringLiteral("/..").repeated(9) + "/higher.jpg",
         tree.filePath(8, "higher.jpg")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_GT(QFile::encodeName(row.given).size(), PATH_MAX);
        const QString spelt = absolutePathAsTheSystemReadsIt(row.given);
        EXPECT_EQ(spelt, row.spelt);
        EXPECT_TRUE(nameTheSame(spelt, row.given));
    }
}

// From a working folder the system gives no name in one look (one deeper
// than the 4,096 bytes it names at once, one removed since it was entered),
// a relative path is spelt from that folder, never under "/": the spelling,
// read as the system reads it, names what the path given names. Where a
// name from the root is asked for at any depth, the deep folder's real name
// comes before it; a removed folder has none. A ".." after a link to an
// absolute target leads from the root as ever.
TEST_F(PathAsTheSystemReadsItTest, AWorkingFolderWithoutANameIsNeverTakenForTheRoot)
{
    longnames::NestedFolders tree(base, 18, 244);
    ASSERT_TRUE(tree.isValid());
    ASSERT_GT(QFile::encodeName(tree.path(18)).size(), PATH_MAX);
    ASSERT_TRUE(tree.write(18, "x.jpg", "deep"));
    ASSERT_TRUE(tree.write(17, "x.jpg", "above"));
    ASSERT_EQ(::mkdirat(tree.folder(18), "sub", 0755), 0);
    ASSERT_EQ(::symlinkat(QFile::encodeName(base + QStringLiteral("/other/sub")).constData(), tree.folder(18), "abs"),
              0);
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("removed/gone")));
    ASSERT_EQ(::symlink("../other/sub", QFile::encodeName(base + QStringLiteral("/removed/up")).constData()), 0);
    {
        QFile beside(base + QStringLiteral("/removed/x.jpg"));
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    }
    const QString deep = tree.path(18);
    const QString removed = base + QStringLiteral("/removed");
    const struct
    {
        const char *what;
        bool inDeep;
        QString given;
        QString spelt;
        // At any depth.
        QString named;
    } rows[] = {
        {"deep: a photo", true, "x.jpg", "x.jpg", deep + "/x.jpg"},
        {"deep: the folder itself", true, ".", ".", deep},
        {"deep: a photo above it", true, "../x.jpg", "../x.jpg", tree.filePath(17, "x.jpg")},
        {"deep: dots and a folder on the way", true, "./sub/../x.jpg", "x.jpg", deep + "/x.jpg"},
        {"deep: three folders up", true, "../../..", "../../..", tree.path(15)},
        {"deep: '..' after a link to an absolute target", true, "abs/../x.jpg", base + "/other/x.jpg",
         base + "/other/x.jpg"},
        {"removed: a photo it held", false, "x.jpg", "x.jpg", "x.jpg"},
        {"removed: the folder itself", false, ".", ".", "."},
        {"removed: a photo above it", false, "../x.jpg", "../x.jpg", "../x.jpg"},
        {"removed: '..' after a link above it", false, "../up/../x.jpg", "../../other/x.jpg",
         "../../other/x.jpg"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.inDeep) {
            ASSERT_EQ(::fchdir(tree.folder(18)), 0);
        } else {
            ASSERT_TRUE(QDir().mkpath(removed + QStringLiteral("/gone")));
            ASSERT_TRUE(QDir::setCurrent(removed + QStringLiteral("/gone")));
            ASSERT_EQ(::rmdir("../gone"), 0);
        }
        EXPECT_TRUE(workingFolderName().isEmpty()) << workingFolderName().toStdString();
        const QString spelt = absolutePathAsTheSystemReadsIt(row.given);
        EXPECT_EQ(spelt.toStdString(), row.spelt.toStdString());
        EXPECT_TRUE(nameTheSame(spelt, row.given)) << spelt.toStdString();
        const QString named = absolutePathAsTheSystemReadsIt(row.given, WorkingFolderNaming::AtAnyDepth);
        EXPECT_EQ(named.toStdString(), row.named.toStdString());
        EXPECT_TRUE(nameTheSame(named, row.given)) << named.left(300).toStdString();
        ASSERT_TRUE(QDir::setCurrent(base));
    }
}
