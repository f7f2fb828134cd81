// A relative path is counted against the 32,767 characters the libraries
// take with its working folder's name before it, however deep that folder
// lies: by the paths a start, a second start or a drop gives (addPaths), by
// the walk of a folder given, and by every read and write of a photo (the
// desktop's open comes to nothing else). Where the working folder has no
// name at all (removed), the path is counted as given, as it is named.
#include "app/CommandLine.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"
#include "LongFileNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace fixtures;

namespace {

const QStringList Supported = {"jpg", "jpeg", "tif", "tiff"};

// The test stands in another folder while it lives; it goes back to the
// one it stood in.
class WorkingFolder
{
public:
    WorkingFolder() : m_before(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~WorkingFolder()
    {
        if (m_before >= 0) {
            EXPECT_EQ(::fchdir(m_before), 0);
            ::close(m_before);
        }
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    int m_before;
};

} // namespace

// A tree 140 folders of 240 characters deep, the photo p.jpg at its bottom
// (some 33,800 characters from the root) and another 10 folders below the
// working folder. From 16 folders down (which the system names at once)
// and 17 (which it does not), the relative path to the bottom is refused
// by its whole length, and the one to the photo 10 folders below is taken.
// From a removed folder at the same depth, which has no name, the path is
// counted as given, and taken.
TEST(RelativePathLengthTest, ARelativePathCountsWithItsWorkingFolderAtAnyDepth)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    constexpr int levels = 140;
    longnames::NestedFolders tree(temp.path(), levels, 240);
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(writeJpeg(temp.filePath("a.jpg"), JpegRecipe()));
    const QByteArray photo = fileBytes(temp.filePath("a.jpg"));
    const auto below = [&](int from, int to) {
        QString path;
        for (int level = from + 1; level <= to; ++level)
            path += QString::fromLatin1(tree.name(level)) + QLatin1Char('/');
        return path;
    };
    const QString tooLong = QStringLiteral("longer than the 32767 the libraries take");
    const struct
    {
        const char *what;
        int from;
        bool removed;
    } rows[] = {
        {"16 folders down", 16, false},
        {"17 folders down", 17, false},
        {"a removed folder 16 folders down", 16, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (const int level : {levels, row.from + 10})
            ASSERT_TRUE(tree.write(level, "p.jpg", photo));
        WorkingFolder standing;
        if (row.removed) {
            ASSERT_EQ(::mkdirat(tree.folder(row.from), "gone", 0755), 0);
            ASSERT_EQ(::fchdir(tree.folder(row.from)), 0);
            ASSERT_EQ(::chdir("gone"), 0);
            ASSERT_EQ(::rmdir("../gone"), 0);
        } else {
            ASSERT_EQ(::fchdir(tree.folder(row.from)), 0);
        }
        const QString up = row.removed ? QStringLiteral("../") : QString();
        const QString farFolder = up + below(row.from, levels);
        const QString far = farFolder + QStringLiteral("p.jpg");
        const QString near = up + below(row.from, row.from + 10) + QStringLiteral("p.jpg");
        const int whole = tree.filePath(levels, QStringLiteral("p.jpg")).size();
        ASSERT_LE(far.size(), 32767);
        ASSERT_GT(whole, 32767);

        QStringList opened;
        CommandLine::Refusals refusals;
        CommandLine::addPaths({far, near, farFolder}, Supported, opened, refusals);
        QStringList found;
        QList<CommandLine::EmptyPath> walked;
        CommandLine::addFolderImages(found, farFolder, &walked);
        ImageIO io;
        const QString loaded = failureOf([&] { io.load(far); });
        if (row.removed) {
            EXPECT_EQ(opened, (QStringList{far, near, far}));
            EXPECT_TRUE(refusals.isEmpty()) << refusals.text().toStdString();
            EXPECT_EQ(found, QStringList{far});
            EXPECT_EQ(loaded, QStringLiteral("(no exception)"));
        } else {
            const QString reason = QStringLiteral("a path of %1 characters, %2").arg(whole).arg(tooLong);
            EXPECT_EQ(opened, QStringList{near});
            ASSERT_EQ(refusals.empty.size(), 2);
            EXPECT_EQ(refusals.empty.at(0), (CommandLine::EmptyPath{far, reason, false}));
            EXPECT_EQ(refusals.empty.at(1).reason, reason);
            EXPECT_TRUE(found.isEmpty());
            ASSERT_EQ(walked.size(), 1);
            EXPECT_EQ(walked.at(0).reason, reason);
            EXPECT_EQ(loaded, QStringLiteral("The path is %1 characters long, %2.").arg(whole).arg(tooLong));
            // A photo read from a short path is not written to the long one.
            io.load(temp.filePath("a.jpg"));
            EXPECT_EQ(failureOf([&] { io.save(temp.filePath("a.jpg"), farFolder + "out.jpg", FilterParameters(),
                                              io.image, 0.9f); }),
                      QStringLiteral("The path is %1 characters long, %2.").arg(whole + 2).arg(tooLong));
            EXPECT_EQ(tree.names(levels), QList<QByteArray>{"p.jpg"});
        }
        EXPECT_EQ(failureOf([&] { io.load(near); }), QStringLiteral("(no exception)"));
    }
}
