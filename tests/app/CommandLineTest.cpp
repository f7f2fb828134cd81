// The command line: options, paths, folders and the checks that end a start.
#include "app/CommandLine.h"
#include "platform/FileNameCodec.h"
#include "AnyBytesTree.h"
#include "DescriptorsTaken.h"
#include "LongFileNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// A noted path as a failure shows it: the path as messages spell it, and
// the reason.
inline void PrintTo(const CommandLine::EmptyPath &entry, std::ostream *os)
{
    *os << shownFileName(entry.path).toStdString() << " (" << entry.reason.toStdString() << ")";
}

namespace {

const QStringList Supported = {"jpg", "jpeg", "tif", "tiff"};

class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    QString touch(const QString &relative)
    {
        const QString path = temp.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // A symbolic link at path whose text is target, as written.
    static bool symlinkTo(const QString &target, const QString &path)
    {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
    }

    bool parse(const QStringList &arguments)
    {
        return line.parse(QStringList({"ampliro"}) + arguments, Supported);
    }

    QTemporaryDir temp;
    CommandLine line;
};

} // namespace

TEST_F(CommandLineTest, NoArgumentsIsAStandAloneStartWithAWindow)
{
    EXPECT_TRUE(line.parse({"ampliro"}, Supported));
    EXPECT_TRUE(line.files.isEmpty());
    EXPECT_TRUE(line.showUi);
    EXPECT_FALSE(line.serverMode);
}

TEST_F(CommandLineTest, OptionsChooseTheMode)
{
    struct Case
    {
        QStringList arguments;
        bool ok;
        bool serverMode;
        bool showUi;
        QString serverName;
        int clientPid;
    };
    const Case cases[] = {
        {{"-server:conn-1"}, true, true, false, "conn-1", 0},
        {{"-clientpid:4711"}, true, true, false, "", 4711},
        {{"-server:a", "-clientpid:12", "-server:b"}, true, true, false, "b", 12},
        {{"-no-ui"}, true, false, false, "", 0},
        {{"-no-uix"}, true, false, false, "", 0},
        {{"-server:"}, false, false, true, "", 0},
        {{"-clientpid:abc"}, false, false, true, "", 0},
        {{"-clientpid:"}, false, false, true, "", 0},
        {{"-F:/no/such.jpg"}, false, false, true, "", 0}, // not an option: a missing path
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        CommandLine fresh;
        EXPECT_EQ(fresh.parse(QStringList({"ampliro"}) + c.arguments, Supported), c.ok);
        EXPECT_EQ(fresh.failure.isEmpty(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(fresh.serverMode, c.serverMode);
        EXPECT_EQ(fresh.showUi, c.showUi);
        EXPECT_EQ(fresh.serverName, c.serverName);
        EXPECT_EQ(fresh.clientPid, c.clientPid);
    }
}

TEST_F(CommandLineTest, FileOptionsAreTakenAsTheyStand)
{
    EXPECT_TRUE(parse({"-f:/nowhere/a.png", "-f:", "-s:one"}));
    EXPECT_EQ(line.files, QStringList({"/nowhere/a.png", ""}));
    EXPECT_EQ(line.secondList, QStringList({"one"}));
}

TEST_F(CommandLineTest, MissingPathFailsWithItsName)
{
    EXPECT_FALSE(parse({"/no/such.jpg"}));
    EXPECT_TRUE(line.failure.contains(QStringLiteral("/no/such.jpg")));
    EXPECT_TRUE(line.rejected.isEmpty());
}

TEST_F(CommandLineTest, FilesOfOtherTypesAreRejectedByName)
{
    const QString photo = touch("a.JPG");
    const QString text = touch("notes.txt");
    EXPECT_TRUE(parse({photo, text}));
    EXPECT_EQ(line.files, QStringList({photo}));
    EXPECT_EQ(line.rejected, QStringLiteral("notes.txt\n"));

    CommandLine onlyRejected;
    EXPECT_FALSE(onlyRejected.parse({"ampliro", text, touch("b.png")}, Supported));
    EXPECT_EQ(onlyRejected.rejected, QStringLiteral("notes.txt\nb.png\n"));
}

TEST_F(CommandLineTest, SecondValuesMustMatchTheFiles)
{
    const QString a = touch("a.jpg"), b = touch("b.tif"), c = touch("c.tiff");
    EXPECT_FALSE(parse({a, b, c, "-s:1", "-s:2"}));
    EXPECT_TRUE(line.rejected.isEmpty());
    CommandLine one;
    EXPECT_TRUE(one.parse({"ampliro", a, b, c, "-s:1"}, Supported));
    CommandLine three;
    EXPECT_TRUE(three.parse({"ampliro", a, b, c, "-s:1", "-s:2", "-s:3"}, Supported));
}

TEST_F(CommandLineTest, FoldersGiveTheirJpegFilesFirstThenSubfolders)
{
    touch("photos/one.JPG");
    touch("photos/two.jpeg");
    touch("photos/skip.tif");
    touch("photos/.hidden.jpg");
    touch("photos/inner/three.jpg");
    touch("photos/.secret/four.jpg");
    EXPECT_TRUE(parse({temp.path() + QStringLiteral("/photos")}));
    ASSERT_EQ(line.files.size(), 3) << line.files.join(',').toStdString();
    const QStringList top = line.files.mid(0, 2);
    EXPECT_TRUE(top.contains(temp.path() + QStringLiteral("/photos/one.JPG")));
    EXPECT_TRUE(top.contains(temp.path() + QStringLiteral("/photos/two.jpeg")));
    EXPECT_EQ(line.files.at(2), temp.path() + QStringLiteral("/photos/inner/three.jpg"));
}

// A folder's photographs come in name order, numbers by their value and
// letter case aside, whatever order the file system lists them in; its
// sub-folders follow in the same order.
TEST_F(CommandLineTest, FoldersGiveTheirPhotographsInNameOrder)
{
    // Made in the order a camera's card and a later copy may leave them.
    const QStringList made = {"p19.jpg", "p17.jpg", "sub10/x.jpg", "p05.jpg", "B.jpg", "p1.jpg",
                              "p10.jpeg", "sub9/y.jpg", "P2.JPG", "a.jpg", "p2.jpg"};
    for (const QString &name : made)
        touch(QStringLiteral("card/") + name);
    const QStringList expected = {"a.jpg", "B.jpg", "p1.jpg", "P2.JPG", "p2.jpg", "p05.jpg",
                                  "p10.jpeg", "p17.jpg", "p19.jpg", "sub9/y.jpg", "sub10/x.jpg"};
    const QString folder = temp.path() + QStringLiteral("/card");
    QStringList found;
    CommandLine::addFolderImages(found, folder);
    QStringList names;
    for (const QString &path : found)
        names << path.mid(folder.size() + 1);
    EXPECT_EQ(names.join(' ').toStdString(), expected.join(' ').toStdString());
    // The same through the command line.
    EXPECT_TRUE(parse({folder}));
    EXPECT_EQ(line.files, found);
}

// Sub-folders come in the same order as photographs, each with its own
// sub-folders right after its photographs, whatever order they were made in
// and the file system lists them in (here neither is the order promised,
// nor its reverse): the whole sequence is compared.
TEST_F(CommandLineTest, SubfoldersFollowInNameOrderEachWithItsOwn)
{
    const QStringList made = {"day20/p.jpg", "Alps/p.jpg",  "Day10/p.jpg", "day2/inner10/p.jpg",
                              "day2/p.jpg",  "extra/p.jpg", "day1/p.jpg",  "Day9/p.jpg",
                              "day11/p.jpg", "DAY3/p.jpg",  "top.jpg",     "day2/inner9/p.jpg"};
    for (const QString &name : made)
        touch(QStringLiteral("trip/") + name);
    const QStringList expected = {"top.jpg",     "Alps/p.jpg",  "day1/p.jpg",  "day2/p.jpg",
                                  "day2/inner9/p.jpg", "day2/inner10/p.jpg",
                                  "DAY3/p.jpg",  "Day9/p.jpg",  "Day10/p.jpg", "day11/p.jpg",
                                  "day20/p.jpg", "extra/p.jpg"};
    const QString folder = temp.path() + QStringLiteral("/trip");
    QStringList found;
    CommandLine::addFolderImages(found, folder);
    QStringList names;
    for (const QString &path : found)
        names << path.mid(folder.size() + 1);
    EXPECT_EQ(names.join(' ').toStdString(), expected.join(' ').toStdString());
}

// A folder lists its photographs and sub-folders whatever the bytes of
// their names (a card of an old camera, an archive from another system):
// none is left out for a name that is not UTF-8; a file named as a
// photograph is listed for the reader, which names it with its reason
// when it is none, and what is so named but is no file (a named pipe, a
// link that leads nowhere) is noted with its reason. The command line
// takes the folder as the listing gives it.
TEST_F(CommandLineTest, FoldersListEveryNameWhateverItsBytes)
{
    installFileNameCodec();
    struct Row
    {
        const char *what;
        // Made below the folder, in this order: a trailing "|" makes a named
        // pipe, a trailing "@" a link that leads nowhere, anything else a
        // file.
        QList<QByteArray> made;
        QList<QByteArray> listed;
        // Noted, with their reasons.
        QList<QPair<QByteArray, QString>> noted;
    };
    const Row rows[] = {
        {"UTF-8 names only", {"plain.jpg", "Sub/inner.JPEG", "caf\xc3\xa9.jpg"}, {"caf\xc3\xa9.jpg", "plain.jpg", "Sub/inner.JPEG"}},
        {"names that are not UTF-8 beside UTF-8 ones",
         {"plain.jpg", "caf\xe9.jpg", "M\xfcnchen.JPG", "notes\xe9.txt", "x\xe9.tif"},
         {"caf\xe9.jpg", "M\xfcnchen.JPG", "plain.jpg"}},
        {"only a name that is not UTF-8", {"caf\xe9.jpg"}, {"caf\xe9.jpg"}},
        {"sub-folders so named, one ending in half a character",
         {"\xe9t\xe9/a.jpg", "deep/\xff\xfe/b.jpeg"},
         {"deep/\xff\xfe/b.jpeg", "\xe9t\xe9/a.jpg"}},
        {"a damaged photograph, a named pipe and a link to nothing so named",
         {"a good.jpg", "bro\xffken.jpg", "pi\xffpe.jpg|", "sub/gone\xff.jpg@", ".hid\xff.jpg", "z.jpg"},
         {"a good.jpg", "bro\xffken.jpg", "z.jpg"},
         {{"pi\xffpe.jpg", "a named pipe"}, {"sub/gone\xff.jpg", "a link that leads nowhere"}}},
        // Named once, for what it is: the folder is not also "without JPEG
        // files".
        {"only a named pipe", {"only.jpg|", "notes.txt"}, {}, {{"only.jpg", "a named pipe"}}},
        {"only a link to nothing, in a sub-folder",
         {"sub/gone.JPG@"},
         {},
         {{"sub/gone.JPG", "a link that leads nowhere"}}},
    };
    int number = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray folder = QFile::encodeName(temp.path()) + "/case" + QByteArray::number(++number);
        const RemovedTreeOfAnyNames removed(QFile::decodeName(folder));
        for (QByteArray made : row.made) {
            const QByteArray kind = made.right(1);
            if (kind == "|" || kind == "@")
                made.chop(1);
            const QByteArray path = folder + '/' + made;
            ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/')))));
            if (kind == "|") {
                ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            } else if (kind == "@") {
                ASSERT_EQ(::symlink("nowhere", path.constData()), 0);
            } else {
                QFile file(QFile::decodeName(path));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        QStringList expected;
        for (const QByteArray &name : row.listed)
            expected << QFile::decodeName(folder + '/' + name);
        QList<CommandLine::EmptyPath> expectedNoted;
        for (const auto &entry : row.noted)
            expectedNoted.append({QFile::decodeName(folder + '/' + entry.first), entry.second});
        QStringList found;
        QList<CommandLine::EmptyPath> noted;
        CommandLine::addFolderImages(found, QFile::decodeName(folder), &noted);
        EXPECT_EQ(noted, expectedNoted);
        QStringList shown;
        for (const QString &path : found)
            shown << shownFileName(path);
        QStringList shownExpected;
        for (const QString &path : expected)
            shownExpected << shownFileName(path);
        EXPECT_EQ(shown.join('\n').toStdString(), shownExpected.join('\n').toStdString());
        EXPECT_EQ(found, expected);

        CommandLine given;
        EXPECT_TRUE(given.parse({"ampliro", QFile::decodeName(folder)}, Supported));
        EXPECT_EQ(given.files, expected);
        EXPECT_EQ(given.emptyPaths, expectedNoted);
        // The window's ways (a hand-over, a drop, Ctrl+O) alike.
        QStringList opened;
        CommandLine::Refusals refusals;
        CommandLine::addPaths({QFile::decodeName(folder)}, Supported, opened, refusals);
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(refusals.empty, expectedNoted);
        EXPECT_TRUE(refusals.missing.isEmpty());
    }
}

// A folder's photographs whatever the length of their paths: below 17
// folders of 244-byte names, p16.jpg lies some 3,950 bytes down, within
// what the system looks up in one call (4,096 bytes), and p17.jpg past it.
// Both are listed from the top folder by the command line and by the
// window's ways, and a path that long given itself is taken, named or
// refused as a short one is.
TEST_F(CommandLineTest, PhotographsDeeperThanThePathLimitAreListed)
{
    installFileNameCodec();
    longnames::NestedFolders tree(temp.path(), 17, 244);
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(tree.write(16, "p16.jpg", "photo"));
    ASSERT_TRUE(tree.write(17, "p17.jpg", "photo"));
    ASSERT_TRUE(tree.write(17, "notes.txt", "film"));
    ASSERT_EQ(::mkfifoat(tree.folder(17), "pipe.jpg", 0600), 0);
    const QString p16 = tree.filePath(16, "p16.jpg");
    const QString p17 = tree.filePath(17, "p17.jpg");
    const QString pipe = tree.filePath(17, "pipe.jpg");
    ASSERT_LT(QFile::encodeName(p16).size(), PATH_MAX);
    ASSERT_GT(QFile::encodeName(tree.path(17)).size(), PATH_MAX);

    const QList<CommandLine::EmptyPath> pipeNoted = {{pipe, "a named pipe"}};
    const struct
    {
        const char *what;
        QString given;
        QStringList files;
        QList<CommandLine::EmptyPath> noted;
    } cases[] = {
        {"the top folder", tree.path(1), {p16, p17}, pipeNoted},
        {"the deepest folder", tree.path(17), {p17}, pipeNoted},
        {"the deepest photograph", p17, {p17}, {}},
        {"the named pipe beside it", pipe, {}, pipeNoted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CommandLine given;
        EXPECT_TRUE(given.parse({"ampliro", c.given}, Supported)) << given.failure.toStdString();
        EXPECT_EQ(given.files, c.files);
        EXPECT_EQ(given.emptyPaths, c.noted);
        QStringList opened;
        CommandLine::Refusals refusals;
        CommandLine::addPaths({c.given}, Supported, opened, refusals);
        EXPECT_EQ(opened, c.files);
        EXPECT_EQ(refusals.empty, c.noted);
        EXPECT_TRUE(refusals.missing.isEmpty()) << refusals.text().toStdString();
    }

    CommandLine wrongType;
    EXPECT_FALSE(wrongType.parse({"ampliro", tree.filePath(17, "notes.txt")}, Supported));
    EXPECT_EQ(wrongType.rejected, QStringLiteral("notes.txt\n"));
    const QString gone = tree.filePath(17, "gone.jpg");
    CommandLine missing;
    EXPECT_FALSE(missing.parse({"ampliro", gone}, Supported));
    EXPECT_EQ(missing.failure, QStringLiteral("No such file or folder: ") + shownFileName(gone));
}

// A sub-folder that cannot be opened (here for want of a descriptor, as in
// a deep tree under a low limit of open files) is named with the system's
// reason: what lies below it is never left out without a word. The
// folders that could be opened give their photographs.
TEST_F(CommandLineTest, ASubFolderThatCannotBeOpenedIsNamedWithTheReason)
{
    longnames::NestedFolders tree(temp.path(), 4, 8);
    ASSERT_TRUE(tree.isValid());
    QStringList all;
    for (int level = 1; level <= 4; ++level) {
        const QByteArray name = "p" + QByteArray::number(level) + ".jpg";
        ASSERT_TRUE(tree.write(level, name, "photo"));
        all << tree.filePath(level, QString::fromLatin1(name));
    }
    QStringList listed;
    CommandLine::addFolderImages(listed, tree.path(1));
    ASSERT_EQ(listed, all);
    for (int left = 1; left <= 3; ++left) {
        SCOPED_TRACE(left);
        QStringList found;
        QList<CommandLine::EmptyPath> noted;
        {
            DescriptorsTaken taken(left);
            ASSERT_TRUE(taken.isFull());
            CommandLine::addFolderImages(found, tree.path(1), &noted);
        }
        // One descriptor for each folder open at once, the top one's first.
        EXPECT_EQ(found, all.mid(0, left));
        const QList<CommandLine::EmptyPath> expected = {
            {tree.path(left + 1), QStringLiteral("a folder that cannot be read: Too many open files")}};
        EXPECT_EQ(noted, expected);
    }
}

TEST_F(CommandLineTest, FolderLinkCyclesAreWalkedOnce)
{
    touch("loop/a.jpg");
    ASSERT_TRUE(QFile::link(temp.path() + QStringLiteral("/loop"),
                            temp.path() + QStringLiteral("/loop/back")));
    QStringList found;
    CommandLine::addFolderImages(found, temp.path() + QStringLiteral("/loop"));
    EXPECT_EQ(found, QStringList({temp.path() + QStringLiteral("/loop/a.jpg")}));
    CommandLine::addFolderImages(found, temp.path() + QStringLiteral("/missing"));
    EXPECT_EQ(found.size(), 1);
}

// A ".." after a link is taken as the system takes it: with d/up a link
// to other/sub, the folder d/up/.. is other, and its photographs are named
// there, where they lie, by every way a folder is read; a file given so is
// taken as it was given, and names the same file.
TEST_F(CommandLineTest, AFolderReachedByDotDotAfterALinkIsNamedWhereItLies)
{
    touch("d/x.jpg");
    touch("other/x.jpg");
    touch("other/only-other.jpg");
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/other/sub")));
    ASSERT_TRUE(symlinkTo("../other/sub", temp.path() + QStringLiteral("/d/up")));
    const QString base = QFileInfo(temp.path()).canonicalFilePath();
    const QString folder = base + QStringLiteral("/d/up/..");
    const QString file = base + QStringLiteral("/d/up/../x.jpg");
    const QStringList inOther = {base + QStringLiteral("/other/only-other.jpg"), base + QStringLiteral("/other/x.jpg")};

    QStringList found;
    CommandLine::addFolderImages(found, folder);
    EXPECT_EQ(found, inOther);
    EXPECT_TRUE(parse({folder, file}));
    EXPECT_EQ(line.files, inOther + QStringList{file});
    QStringList opened;
    CommandLine::Refusals refusals;
    CommandLine::addPaths({folder, file}, Supported, opened, refusals);
    EXPECT_EQ(opened, inOther + QStringList{file});
    EXPECT_TRUE(refusals.isEmpty()) << refusals.text().toStdString();
}

// A link in a folder given that leads back to it or to a folder above it
// (its parent, the home folder) would take the walk out of the folder, to
// photographs never given; one in a sub-folder that leads back up would
// list its folders again. Such a link is named with its reason, passed over
// (no failure of the run) and never walked; a link to a folder elsewhere is
// walked, as the platform lists it. The same by every way a folder is read.
TEST_F(CommandLineTest, ALinkBackToAFolderThatHoldsItIsNamedAndNotWalked)
{
    const QString base = QFileInfo(temp.path()).canonicalFilePath();
    const QString home = base + QStringLiteral("/home");
    const QString given = home + QStringLiteral("/pictures/given");
    touch("home/h.jpg");
    touch("home/pictures/p.jpg");
    touch("home/pictures/given/g.jpg");
    touch("home/pictures/given/inner/i.jpg");
    touch("elsewhere/e.jpg");
    const QString reason = QStringLiteral("a link to a folder that holds it");
    const struct
    {
        const char *what;
        const char *in; // the folder below the one given that holds the link
        QString target;
        bool walked;
    } rows[] = {
        {"to the folder itself", "", QStringLiteral("."), false},
        {"to its parent", "", QStringLiteral(".."), false},
        {"to the home folder above it", "", home, false},
        {"from a sub-folder to the folder given", "/inner", QStringLiteral(".."), false},
        {"from a sub-folder to itself", "/inner", QStringLiteral("."), false},
        {"to a folder elsewhere", "", base + QStringLiteral("/elsewhere"), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString link = given + QLatin1String(row.in) + QStringLiteral("/link");
        ASSERT_TRUE(symlinkTo(row.target, link));
        QStringList files = {given + QStringLiteral("/g.jpg"), given + QStringLiteral("/inner/i.jpg")};
        QList<CommandLine::EmptyPath> noted;
        if (row.walked)
            files << link + QStringLiteral("/e.jpg");
        else
            noted << CommandLine::EmptyPath{link, reason, true};

        QStringList found;
        QList<CommandLine::EmptyPath> notPhotos;
        CommandLine::addFolderImages(found, given, &notPhotos);
        EXPECT_EQ(found, files);
        EXPECT_EQ(notPhotos, noted);
        CommandLine parsed;
        EXPECT_TRUE(parsed.parse({"ampliro", given}, Supported)) << parsed.failure.toStdString();
        EXPECT_EQ(parsed.files, files);
        EXPECT_EQ(parsed.emptyPaths, noted);
        QStringList opened;
        CommandLine::Refusals refusals;
        CommandLine::addPaths({given}, Supported, opened, refusals);
        EXPECT_EQ(opened, files);
        EXPECT_EQ(refusals.empty, noted);
        EXPECT_EQ(refusals.text(),
                  row.walked ? QString() : QStringLiteral("Not followed: %1 (%2)").arg(link, reason));
        ASSERT_TRUE(QFile::remove(link));
    }

    // A folder that holds nothing but such a link is a folder without
    // photographs, named beside the link.
    const QString bare = base + QStringLiteral("/bare");
    ASSERT_TRUE(QDir().mkpath(bare));
    ASSERT_TRUE(symlinkTo("..", bare + QStringLiteral("/up")));
    CommandLine parsed;
    EXPECT_TRUE(parsed.parse({"ampliro", bare}, Supported));
    EXPECT_TRUE(parsed.files.isEmpty());
    const QList<CommandLine::EmptyPath> bareNoted = {{bare + QStringLiteral("/up"), reason, true},
                                                     {bare, QStringLiteral("a folder without JPEG files"), false}};
    EXPECT_EQ(parsed.emptyPaths, bareNoted);
    EXPECT_EQ(CommandLine::failureCount(parsed.emptyPaths), 1);
}

// A link to a folder the walk has been through already, but that holds no
// part of the way to the link (a sibling walked before the link's folder, a
// sibling of a folder above it), leads nowhere outside the folder given: it
// is no link back, so nothing is named for it, and the photographs it leads
// to are listed once, where the walk found them first.
TEST_F(CommandLineTest, ALinkToAFolderWalkedBeforeThatDoesNotHoldItIsNotNamed)
{
    const QString given = QFileInfo(temp.path()).canonicalFilePath() + QStringLiteral("/given");
    touch("given/a/a.jpg");
    touch("given/b/b.jpg");
    touch("given/c/inner/i.jpg");
    const struct
    {
        const char *what;
        const char *link;
        const char *target;
    } rows[] = {
        {"in a sibling, to the sibling before it", "b/link", "../a"},
        {"in a sub-folder, to a sibling of its folder", "c/inner/link", "../../a"},
        {"in a sub-folder, to the sibling before it, by its whole path", "c/inner/link", "GIVEN/b"},
    };
    const QStringList files = {given + QStringLiteral("/a/a.jpg"), given + QStringLiteral("/b/b.jpg"),
                               given + QStringLiteral("/c/inner/i.jpg")};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString link = given + QLatin1Char('/') + QLatin1String(row.link);
        ASSERT_TRUE(symlinkTo(QString::fromLatin1(row.target).replace(QStringLiteral("GIVEN"), given), link));

        QStringList found;
        QList<CommandLine::EmptyPath> notPhotos;
        CommandLine::addFolderImages(found, given, &notPhotos);
        EXPECT_EQ(found, files);
        EXPECT_EQ(notPhotos, QList<CommandLine::EmptyPath>());
        QStringList opened;
        CommandLine::Refusals refusals;
        CommandLine::addPaths({given}, Supported, opened, refusals);
        EXPECT_EQ(opened, files);
        EXPECT_TRUE(refusals.isEmpty()) << refusals.text().toStdString();
        ASSERT_TRUE(QFile::remove(link));
    }
}

// A photograph whose path is longer than the libraries under the readers
// take (32,767 characters; here some 130 folders of 250-byte names down) is
// named with that reason, never listed for a reader that would take another
// name and suffix for it; one above that depth is listed. A file at such a
// path given itself is named so too.
TEST_F(CommandLineTest, APhotographPastThePathLengthTheLibrariesTakeIsNamedWithTheReason)
{
    longnames::NestedFolders tree(temp.path(), 135, 250);
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(tree.write(125, "near.jpg", "photo"));
    ASSERT_TRUE(tree.write(135, "far.jpg", "photo"));
    const QString near = tree.filePath(125, "near.jpg");
    const QString far = tree.filePath(135, "far.jpg");
    ASSERT_LE(near.size(), 32767);
    ASSERT_GT(far.size(), 32767);
    const QList<CommandLine::EmptyPath> farNoted = {
        {far, QStringLiteral("a path of %1 characters, longer than the 32767 the libraries take").arg(far.size()),
         false}};

    QStringList found;
    QList<CommandLine::EmptyPath> notPhotos;
    CommandLine::addFolderImages(found, tree.path(1), &notPhotos);
    EXPECT_EQ(found, QStringList{near});
    EXPECT_EQ(notPhotos, farNoted);

    EXPECT_TRUE(parse({far}));
    EXPECT_TRUE(line.files.isEmpty());
    EXPECT_EQ(line.emptyPaths, farNoted);
    EXPECT_TRUE(line.rejected.isEmpty());
    QStringList opened;
    CommandLine::Refusals refusals;
    CommandLine::addPaths({far}, Supported, opened, refusals);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(refusals.empty, farNoted);
}

// What a walk keeps grows with the number of folders it goes through, not
// with their depth times the length of their paths: 2,000 folders nested
// one in the other cost the walk little more than one folder does (a walk
// that kept a folder's whole path at every level took some 50 MB more).
// Measured as the peak of a process of its own that walks.
TEST_F(CommandLineTest, AWalkDownADeepTreeKeepsLittleForEachFolder)
{
    constexpr int levels = 2000;
    // The tree, its removal and the walk each hold a descriptor per level.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t needed = 4 * levels;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed)
        GTEST_SKIP() << "the hard limit of open files is below " << needed;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < needed) {
        files.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    longnames::NestedFolders tree(temp.path(), levels, 1);
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(tree.write(levels, "deep.jpg", "photo"));
    // The peak resident size, in KiB, of a process that walks the tree
    // from level; -1 when it did not list the photograph.
    const auto peakOfWalkFrom = [&tree](int level) -> long {
        const pid_t child = ::fork();
        if (child == 0) {
            QStringList found;
            CommandLine::addFolderImages(found, tree.path(level));
            ::_exit(found.size() == 1 ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return -1;
        return usage.ru_maxrss;
    };
    const long shallow = peakOfWalkFrom(levels);
    const long deep = peakOfWalkFrom(1);
    ASSERT_GT(shallow, 0);
    ASSERT_GT(deep, 0);
    EXPECT_LT(deep - shallow, 16 * 1024) << "KiB more for " << levels << " folders";
}

// Paths that exist and give no photograph (a named pipe, a device, a folder
// without photographs) are noted for the window that is told of them, and a
// pipe is never opened: parsing it does not wait for a writer.
TEST_F(CommandLineTest, PathsThatGiveNoPhotographAreNoted)
{
    const QString photo = touch("a.jpg");
    const QString pipe = temp.path() + QStringLiteral("/pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    touch("empty/notes.txt");
    const QString empty = temp.path() + QStringLiteral("/empty");
    EXPECT_TRUE(parse({pipe, photo, "/dev/null", empty, "--", pipe}));
    EXPECT_EQ(line.files, QStringList({photo}));
    const QList<CommandLine::EmptyPath> noted = {{pipe, "a named pipe"},
                                                 {"/dev/null", "a device"},
                                                 {empty, "a folder without JPEG files"},
                                                 {pipe, "a named pipe"}};
    EXPECT_EQ(line.emptyPaths, noted);
    EXPECT_TRUE(line.rejected.isEmpty());
}

// Why a path that is there gave no photograph, as the user may have given
// it: what it is, and for a folder whether it could be looked into at all.
TEST_F(CommandLineTest, APathThatGaveNoPhotographIsNamedWithWhatItIs)
{
    const QString pipe = temp.path() + QStringLiteral("/pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    touch("tiffs only/a.tif");
    touch("hidden/.b.jpg");
    const QString socketPath = temp.path() + QStringLiteral("/socket.jpg");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encodedSocket = QFile::encodeName(socketPath);
    ASSERT_LT(std::size_t(encodedSocket.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, encodedSocket.constData(), std::size_t(encodedSocket.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {pipe, "a named pipe"},
        {"/dev/null", "a device"},
        {"/dev/zero/", "not a file or folder"},
        {socketPath, "a socket"},
        {temp.path() + "/tiffs only", "a folder without JPEG files"},
        {temp.path() + "/hidden/", "a folder without JPEG files"},
        {temp.path() + "/gone", "not a file or folder"},
        {"", "not a file or folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(CommandLine::noImageReason(c.path), c.reason);
    }
    ::close(socketFd);
}

// What a window tells of paths it refuses, in the command line's words: one
// message for all of them, each path once.
TEST_F(CommandLineTest, RefusedPathsAreNamedInOneTextWithTheCommandLinesReasons)
{
    const QString photo = touch("a.jpg");
    const QString notes = touch("notes.txt");
    const QString pipe = temp.path() + QStringLiteral("/pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString gone = temp.path() + QStringLiteral("/gone.jpg");
    const QString empty = temp.path() + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString nothing = QStringLiteral("No image file was found in: ");
    const QString wrong = QStringLiteral("Cannot process these files, they are in the wrong file format:\n\n");
    struct Case
    {
        QStringList paths;
        QStringList files;
        QString text;
    };
    const Case cases[] = {
        {{photo}, {photo}, QString()},
        {{notes}, {}, wrong + QStringLiteral("notes.txt\n")},
        {{pipe}, {}, nothing + pipe + QStringLiteral(" (a named pipe)")},
        {{empty, "/dev/null"},
         {},
         nothing + empty + QStringLiteral(" (a folder without JPEG files), /dev/null (a device)")},
        {{gone}, {}, QStringLiteral("No such file or folder: ") + gone},
        {{""}, {}, QStringLiteral("No such file or folder: ")},
        {{notes, pipe, photo, gone, gone + QStringLiteral("2")},
         {photo},
         QStringLiteral("No such file or folder: ") + gone + QStringLiteral("\nNo such file or folder: ") + gone +
             QStringLiteral("2\n\n") + nothing + pipe + QStringLiteral(" (a named pipe)\n\n") + wrong +
             QStringLiteral("notes.txt\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paths.join(' ').toStdString());
        QStringList files;
        CommandLine::Refusals refusals;
        CommandLine::addPaths(c.paths, Supported, files, refusals);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(refusals.isEmpty(), c.text.isEmpty());
        EXPECT_EQ(refusals.text(), c.text);
    }
    // Refusals of several starts, told together.
    QStringList files;
    CommandLine::Refusals first;
    CommandLine::Refusals second;
    CommandLine::addPaths({pipe, notes}, Supported, files, first);
    CommandLine::addPaths({empty, touch("b.png")}, Supported, files, second);
    first.append(second);
    EXPECT_EQ(first.text(), nothing + pipe + QStringLiteral(" (a named pipe), ") + empty +
                                QStringLiteral(" (a folder without JPEG files)\n\n") + wrong +
                                QStringLiteral("notes.txt\nb.png\n"));
}
