// Saving a photo whose folder is moved, or swapped for another folder or a
// link, between the read and the save: the save stays in the folder it
// read from and changes nothing when the path leads elsewhere by then; and
// another user who keeps swapping the folder never gets root's save into
// root's own folders or root's photo into theirs.
#include "AnotherUsersFolder.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;

namespace {

QByteArray photoBytes(const QString &path, const char *keyword, int width = 64)
{
    JpegRecipe recipe;
    recipe.width = width;
    recipe.xmp = xmpPacket(keyword);
    return writeJpeg(path, recipe) ? fileBytes(path) : QByteArray();
}

bool rename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

TEST(ImageIOFolderChange, APhotoWhoseFolderChangedAfterTheLoadIsLeftAndNothingIsWrittenElsewhere)
{
    struct Case
    {
        const char *what;
        // Changes the folder album of top; true when it is where it was.
        std::function<void(const QString &top)> change;
        bool saved;
    };
    const Case cases[] = {
        {"moved away", [](const QString &top) { rename(top + "/album", top + "/moved"); }, false},
        {"replaced by another folder",
         [](const QString &top) {
             rename(top + "/album", top + "/moved");
             rename(top + "/other", top + "/album");
         },
         false},
        {"replaced by a link to another folder",
         [](const QString &top) {
             rename(top + "/album", top + "/moved");
             ::symlink("other", QFile::encodeName(top + "/album").constData());
         },
         false},
        {"moved away and back",
         [](const QString &top) {
             rename(top + "/album", top + "/moved");
             rename(top + "/moved", top + "/album");
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("album") && QDir(dir.path()).mkdir("other"));
        const QByteArray mine = photoBytes(dir.filePath("album/photo.jpg"), "mine");
        const QByteArray other = photoBytes(dir.filePath("other/photo.jpg"), "other", 80);
        ASSERT_FALSE(mine.isEmpty() || other.isEmpty());

        ImageIO io;
        io.load(dir.filePath("album/photo.jpg"));
        c.change(dir.path());
        const QString failure =
            failureOf([&] { io.save(dir.filePath("album/photo.jpg"), dir.filePath("album/photo.jpg"),
                                    FilterParameters(), io.image, 0.5f); });

        // Wherever the two folders are now, each holds its photo alone.
        const QString album = QFileInfo::exists(dir.filePath("moved")) ? dir.filePath("moved") : dir.filePath("album");
        const QString otherFolder =
            QFileInfo(dir.filePath("other")).isDir() ? dir.filePath("other") : dir.filePath("album");
        EXPECT_EQ(anotheruser::filesIn(album), QStringList{"photo.jpg"});
        EXPECT_EQ(anotheruser::filesIn(otherFolder), QStringList{"photo.jpg"});
        EXPECT_EQ(fileBytes(otherFolder + "/photo.jpg"), other);
        if (c.saved) {
            EXPECT_EQ(failure, QStringLiteral("(no exception)"));
            EXPECT_NE(fileBytes(album + "/photo.jpg"), mine);
        } else {
            EXPECT_EQ(failure, ImageIOException::folderChangedMeanwhile("photo.jpg").message());
            EXPECT_TRUE(failure.contains("moved or replaced")) << failure.toStdString();
            EXPECT_EQ(fileBytes(album + "/photo.jpg"), mine);
        }
    }
}

// Another user keeps swapping their folder x for their link to root's
// folder while root loads and saves x/photo.jpg, as a batch does: root's
// photo stays as it is, byte for byte, and the other user's folder never
// receives anything of root's.
TEST(ImageIOFolderChange, AnotherUserSwappingTheFolderNeverGetsRootsPhotoSavedInEitherFolder)
{
    const QString missing = anotheruser::unavailable();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();

    for (const anotheruser::ChangeCase &c : anotheruser::changeCases) {
        SCOPED_TRACE(c.what);
        anotheruser::Folders folders;
        ASSERT_TRUE(folders.isValid());
        // Root's photo and the other user's differ in size and keyword.
        const QByteArray roots = photoBytes(folders.privateFolder() + "/photo.jpg", "rootsecret");
        ASSERT_FALSE(roots.isEmpty());
        ASSERT_EQ(::chmod(QFile::encodeName(folders.privateFolder() + "/photo.jpg").constData(), 0600), 0);
        const QString theirPhoto = folders.path("photo.jpg");
        ASSERT_FALSE(photoBytes(theirPhoto, "theirs", 80).isEmpty());
        ASSERT_TRUE(anotheruser::ownedByOtherUser(theirPhoto));

        // What must hold after every save, with the other user held still.
        const auto violation = [&]() -> QString {
            if (fileBytes(folders.privateFolder() + "/photo.jpg") != roots)
                return "root's photo changed";
            if (anotheruser::filesIn(folders.privateFolder()) != QStringList{"photo.jpg"})
                return "root's folder holds " + anotheruser::filesIn(folders.privateFolder()).join(' ');
            const QString theirs = folders.othersFolder();
            if (theirs.isEmpty())
                return "the shared folder holds " + anotheruser::filesIn(folders.shared()).join(' ');
            if (anotheruser::filesIn(theirs) != QStringList{"photo.jpg"})
                return "the other user's folder holds " + anotheruser::filesIn(theirs).join(' ');
            struct stat status;
            if (::lstat(QFile::encodeName(theirs + "/photo.jpg").constData(), &status) != 0 ||
                status.st_uid != anotheruser::uid)
                return "the other user's photo is no longer theirs";
            const QByteArray bytes = fileBytes(theirs + "/photo.jpg");
            if (bytes.contains("rootsecret"))
                return "root's photo was saved in the other user's folder";
            ImageIO check;
            if (failureOf([&] { check.load(theirs + "/photo.jpg"); }) != QStringLiteral("(no exception)") ||
                check.image->bounds.width() != 80)
                return "the other user's photo is not theirs";
            return QString();
        };

        anotheruser::Changer changer(folders.shared(), c.change);
        ASSERT_TRUE(changer.isChanging());
        int duringChanges = 0;
        int saved = 0;
        QMap<QString, int> refusals;
        for (int attempt = 0; attempt < 20000 && duringChanges < 50; ++attempt) {
            const quint64 before = changer.count();
            ImageIO io;
            const QString failure = failureOf([&] {
                io.load(theirPhoto);
                io.save(theirPhoto, theirPhoto, FilterParameters(), io.image, 0.9f);
            });
            ASSERT_TRUE(changer.pause());
            if (changer.count() != before)
                ++duringChanges;
            if (failure == QStringLiteral("(no exception)"))
                ++saved;
            else if (failure.contains(QStringLiteral("which another user may change")))
                ++refusals[QStringLiteral("refused: reached through the other user's link")];
            else if (failure.contains(QStringLiteral("moved or replaced")))
                ++refusals[QStringLiteral("refused: the folder was moved or replaced")];
            else
                ++refusals[failure];
            const QString wrong = violation();
            changer.resume();
            ASSERT_TRUE(wrong.isEmpty()) << wrong.toStdString() << ", after save " << attempt << " ("
                                         << failure.toStdString() << ")";
        }
        EXPECT_GE(duringChanges, 50);
        // Both ends are seen: photos saved in the other user's own folder,
        // and saves refused for the link or the changed folder.
        std::cout << c.what << ": " << duringChanges << " saves during changes, " << saved << " saved\n";
        for (auto it = refusals.cbegin(); it != refusals.cend(); ++it)
            std::cout << "  " << it.value() << " x " << it.key().toStdString() << "\n";
    }
}

} // namespace
