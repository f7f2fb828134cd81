// The photos a folder's walk lists are read and saved in the folder it
// walked: after that folder was moved, replaced or removed, no photo that
// its path leads to now is read in its place; and folders past the room
// for open files are told apart by which folder they are.
#include "DescriptorsTaken.h"
#include "ReadWatch.h"
#include "app/CommandLine.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "platform/OpenFileLimit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;

namespace {

QByteArray photoBytes(const QString &path, int width)
{
    JpegRecipe recipe;
    recipe.width = width;
    return writeJpeg(path, recipe) ? fileBytes(path) : QByteArray();
}

bool rename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The message of the load of path where found says, or empty after a load
// that read the photo; width its width then.
QString loadFailure(const QString &path, const FileLocation &found, int *width = nullptr)
{
    try {
        ImageIO io;
        io.load(path, found);
        if (width)
            *width = io.image->bounds.width();
        return QString();
    } catch (const ImageIOException &e) {
        return e.message();
    }
}

const char *const movedOrReplaced =
    "The folder of photo.jpg was moved or replaced by another program while it was being enlarged; nothing was saved.";
const char *const deleted =
    "The folder of photo.jpg was deleted by another program while it was being enlarged; nothing was saved.";

TEST(FolderWalkLocation, APhotoTheWalkFoundIsReadInTheFolderWalkedOrNotAtAll)
{
    struct Case
    {
        const char *what;
        // Changes the folder album of top once it was walked; a photo of
        // another folder it puts at album/photo.jpg is the decoy.
        std::function<void(const QString &top)> change;
        // Why the load refuses the photo; empty where it reads it.
        const char *failure;
    };
    const auto decoy = [](const QString &top) { photoBytes(top + "/album/photo.jpg", 80); };
    const Case cases[] = {
        {"left as it is", [](const QString &) {}, ""},
        {"moved away and back",
         [](const QString &top) {
             rename(top + "/album", top + "/moved");
             rename(top + "/moved", top + "/album");
         },
         ""},
        {"renamed and made again",
         [&](const QString &top) {
             rename(top + "/album", top + "/moved");
             QDir(top).mkdir("album");
             decoy(top);
         },
         movedOrReplaced},
        {"replaced by a link to another folder",
         [](const QString &top) {
             rename(top + "/album", top + "/moved");
             ::symlink("other", QFile::encodeName(top + "/album").constData());
         },
         movedOrReplaced},
        {"removed and made again",
         [&](const QString &top) {
             QDir(top + "/album").removeRecursively();
             QDir(top).mkdir("album");
             decoy(top);
         },
         deleted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("album") && QDir(dir.path()).mkdir("other"));
        ASSERT_FALSE(photoBytes(dir.filePath("album/photo.jpg"), 64).isEmpty());
        ASSERT_FALSE(photoBytes(dir.filePath("other/photo.jpg"), 80).isEmpty());

        QStringList listed;
        FoundLocations found;
        CommandLine::addFolderImages(listed, dir.filePath("album"), nullptr, &found);
        const QString path = dir.filePath("album/photo.jpg");
        ASSERT_EQ(listed, QStringList{path});
        ASSERT_TRUE(found.value(path).holdsFolder());

        c.change(dir.path());
        // Whatever the path leads to now is watched from here on.
        OpenWatch watch(path);
        int width = 0;
        const QString failure = loadFailure(path, found.value(path), &width);
        EXPECT_EQ(failure.toStdString(), c.failure);
        if (*c.failure == '\0') {
            EXPECT_EQ(width, 64);
        } else {
            ASSERT_TRUE(watch.watching());
            EXPECT_FALSE(watch.opened());
        }
    }
}

// A link among the photos of a folder walked leads from that folder: the
// photo it leads to is read, and saved where it lies; the link stays.
TEST(FolderWalkLocation, ALinkInTheFolderWalkedIsFollowedFromThatFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("album") && QDir(dir.path()).mkdir("elsewhere"));
    ASSERT_FALSE(photoBytes(dir.filePath("elsewhere/target.jpg"), 48).isEmpty());
    ASSERT_EQ(::symlink("../elsewhere/target.jpg", QFile::encodeName(dir.filePath("album/link.jpg")).constData()), 0);

    QStringList listed;
    FoundLocations found;
    CommandLine::addFolderImages(listed, dir.filePath("album"), nullptr, &found);
    const QString path = dir.filePath("album/link.jpg");
    ASSERT_EQ(listed, QStringList{path});
    ImageIO io;
    io.load(path, found.value(path));
    EXPECT_EQ(io.image->bounds.width(), 48);
    io.save(path, path, FilterParameters(), io.image, 0.9f);
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QDir(dir.filePath("album")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"link.jpg"});
    EXPECT_EQ(QDir(dir.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"target.jpg"});
}

// With few files left to open, the walk holds as many folders as the run
// can spare and notes the others by which folder they are: every photo is
// listed and read as before, and a folder renamed and made again is
// refused whether it was held or not.
TEST(FolderWalkLocation, FoldersPastTheRoomForOpenFilesAreToldApartByWhichFolderTheyAre)
{
    QTemporaryDir dir;
    const int folders = 20;
    QStringList paths;
    for (int i = 0; i < folders; ++i) {
        const QString folder = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
        paths << dir.filePath(folder + "/photo.jpg");
        ASSERT_FALSE(photoBytes(paths.last(), 64).isEmpty());
    }
    const int spare = 6;
    const int kept = 2 * descriptorsNeededForARun(QThread::idealThreadCount()) + spare;

    QStringList listed;
    FoundLocations found;
    {
        DescriptorsTaken taken(kept);
        ASSERT_TRUE(taken.isFull());
        CommandLine::addFolderImages(listed, dir.path(), nullptr, &found);
    }
    ASSERT_EQ(listed, paths);
    int held = 0;
    for (const QString &path : paths) {
        ASSERT_TRUE(found.value(path).isValid()) << path.toStdString();
        held += found.value(path).holdsFolder() ? 1 : 0;
    }
    EXPECT_GT(held, 0);
    EXPECT_LE(held, spare);
    ASSERT_TRUE(found.value(paths.first()).holdsFolder());
    ASSERT_FALSE(found.value(paths.last()).holdsFolder());

    // The first folder (held) and the last (not) are renamed and made
    // again with another photo in them.
    for (const QString &path : {paths.first(), paths.last()}) {
        const QString folder = QFileInfo(path).absolutePath();
        ASSERT_TRUE(rename(folder, folder + "-moved"));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_FALSE(photoBytes(path, 80).isEmpty());
    }
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const bool swapped = path == paths.first() || path == paths.last();
        OpenWatch watch(path);
        int width = 0;
        const QString failure = loadFailure(path, found.value(path), &width);
        EXPECT_EQ(failure.toStdString(), swapped ? movedOrReplaced : "");
        if (swapped)
            EXPECT_FALSE(watch.opened());
        else
            EXPECT_EQ(width, 64);
    }
}

} // namespace
