// Runs without a window from a working folder the system gives no name (one
// deeper than it names at once, one removed once the run stood in it), as
// another user in a root of the run's own that holds a decoy /x.jpg: a
// relative path is read from the working folder itself, never from "/".
#include "LongFileNames.h"
#include "PrivateRoot.h"
#include "ProgramSandbox.h"
#include "platform/PathLookup.h"

#include <QMap>
#include <QRegularExpression>

#include <optional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace programs;

namespace {

// The paths a run's lines say it saved.
QStringList savedNames(const QString &errors)
{
    QStringList saved;
    const QRegularExpression line(QStringLiteral("saved '([^']+)' \\("));
    auto match = line.globalMatch(errors);
    while (match.hasNext())
        saved << match.next().captured(1);
    return saved;
}

QByteArray photoBytes(int width, int height)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    fixtures::JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    return fixtures::writeJpeg(path, recipe) ? fixtures::fileBytes(path) : QByteArray();
}

// The file that name leads to from the folder open at folder (name relative)
// or from the machine's root (name absolute), if any.
bool sameFile(int folder, const QString &name, const struct stat &expected)
{
    struct stat found;
    const QByteArray encoded = QFile::encodeName(name);
    if (encoded.startsWith('/') ? !pathStatus(name, found) : ::fstatat(folder, encoded.constData(), &found, 0) != 0)
        return false;
    return found.st_dev == expected.st_dev && found.st_ino == expected.st_ino;
}

// A sandbox whose work folder the run's user may enter, in a root of the
// run's own.
class WorkingFolderWithoutANameProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!privateroot::unavailable().isEmpty())
            GTEST_SKIP() << privateroot::unavailable().toStdString();
        ASSERT_TRUE(sandbox.isValid());
        work = QFileInfo(sandbox.work()).canonicalFilePath();
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(work).path()).constData(), 0755), 0);
        root.emplace();
        ASSERT_TRUE(root->isValid());
    }

    // Runs the program without a window from folder (removed once the run
    // stands in it, where so) on the path given; its standard error, once
    // it ended of itself.
    QString run(const QString &folder, bool removeIt, const char *given)
    {
        privateroot::Process program(*root, folder, removeIt);
        program.setProcessEnvironment(sandbox.environment);
        program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH),
                      {QStringLiteral("-no-ui"), QStringLiteral("-s:") + enlargeSetting(), QLatin1String(given)});
        const bool ended = program.waitForFinished(patient(45000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_TRUE(ended);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        exitCode = ended ? program.exitCode() : -1;
        return errors;
    }

    ProgramSandbox sandbox;
    QString work;
    std::optional<privateroot::Root> root;
    int exitCode = -1;
};

} // namespace

// The table of {a working folder deeper than 4,096 bytes, a removed one} x
// {x.jpg, ., ../x.jpg}. The deep folder holds x.jpg, and so does the one
// above it; the removed one held nothing (a folder is removed empty), and
// the one above it holds x.jpg. The photo each path names is enlarged
// (four times its 64 x 48 pixels), its line names it by a path that leads
// to it (from the working folder, or from the root), and the exit code is
// 0; a path that names nothing is refused by the path given, with exit
// code 1. Nothing else changes: the decoy /x.jpg of the run's root least
// of all.
TEST_F(WorkingFolderWithoutANameProgram, ARelativePathIsReadFromTheWorkingFolderNeverFromTheRoot)
{
    const QByteArray decoy = photoBytes(32, 24);
    const QByteArray photo = photoBytes(64, 48);
    ASSERT_FALSE(decoy.isEmpty() || photo.isEmpty());
    ASSERT_TRUE(root->put(QStringLiteral("x.jpg"), decoy));

    longnames::NestedFolders deep(work, 18, 244);
    ASSERT_TRUE(deep.isValid());
    ASSERT_GT(QFile::encodeName(deep.path(18)).size(), 4096);
    const QString removedAbove = work + QStringLiteral("/removed");
    const QString removed = removedAbove + QStringLiteral("/gone");

    enum Photo { None, Here, Above };
    const struct
    {
        const char *what;
        bool inDeep;
        const char *given;
        Photo saved;
        int exitCode;
        // What the line of a path that names nothing says.
        const char *refused;
    } rows[] = {
        {"deep: a photo", true, "x.jpg", Here, 0, nullptr},
        {"deep: the folder", true, ".", Here, 0, nullptr},
        {"deep: the photo above", true, "../x.jpg", Above, 0, nullptr},
        {"removed: a photo", false, "x.jpg", None, 1, "No such file or folder: x.jpg"},
        {"removed: the folder", false, ".", None, 1, "No image file was found in: . (a folder without JPEG files)"},
        {"removed: the photo above", false, "../x.jpg", Above, 0, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(deep.write(18, "x.jpg", photo) && deep.write(17, "x.jpg", photo));
        ASSERT_TRUE(QDir().mkpath(removed));
        {
            QFile above(removedAbove + QStringLiteral("/x.jpg"));
            ASSERT_TRUE(above.open(QIODevice::WriteOnly) && above.write(photo) == photo.size());
        }
        ASSERT_TRUE(privateroot::giveToUser(QFileInfo(work).path()));
        // The working folder as the test reaches it, also once removed.
        const int folder = row.inDeep ? ::fcntl(deep.folder(18), F_DUPFD_CLOEXEC, 0)
                                      : ::open(QFile::encodeName(removed).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        struct stat here{};
        struct stat above{};
        ASSERT_EQ(::fstatat(folder, "x.jpg", &here, 0) == 0, row.inDeep);
        ASSERT_EQ(::fstatat(folder, "../x.jpg", &above, 0), 0);
        const QStringList rootFiles = root->ownFiles();

        const QString errors = run(row.inDeep ? deep.path(18) : removed, !row.inDeep, row.given);
        SCOPED_TRACE(errors.left(2000).toStdString());
        EXPECT_EQ(exitCode, row.exitCode);
        if (!row.inDeep) {
            EXPECT_FALSE(QFileInfo::exists(removed));
        }

        const QStringList saved = savedNames(errors);
        if (row.saved == None) {
            EXPECT_TRUE(saved.isEmpty());
            EXPECT_TRUE(errors.contains(QLatin1String(row.refused)));
        } else {
            ASSERT_EQ(saved.size(), 1);
            // Named by a path that leads to the file, looked up again now:
            // the photo's new file is in the old one's place.
            struct stat now{};
            ASSERT_EQ(::fstatat(folder, row.saved == Here ? "x.jpg" : "../x.jpg", &now, 0), 0);
            EXPECT_TRUE(sameFile(folder, saved.first(), now)) << saved.first().left(300).toStdString();
            EXPECT_TRUE(errors.contains(QStringLiteral("1 of 1 images saved.")));
        }
        const QString abovePath = row.inDeep ? deep.filePath(17, "x.jpg") : removedAbove + QStringLiteral("/x.jpg");
        EXPECT_EQ(boundsOf(abovePath), row.saved == Above ? Rect(0, 0, 256, 192) : Rect(0, 0, 64, 48));
        if (row.inDeep) {
            EXPECT_EQ(deep.read(18, "x.jpg") == photo, row.saved != Here);
        }
        EXPECT_EQ(root->read(QStringLiteral("x.jpg")), decoy);
        EXPECT_EQ(root->ownFiles(), rootFiles);
        ::close(folder);
    }
}

// A working folder that the system names, but below a folder its user may
// not look into (root's, mode 0700): that name leads nowhere for the run,
// yet every relative path still names a photo from the working folder
// itself. A folder given (".", a sub-folder) is walked from there, as a
// photo given is read from there: each photo is enlarged where it lies,
// its line names it by a path that leads to it, and the run ends with 0.
TEST_F(WorkingFolderWithoutANameProgram, APathIsReadFromAWorkingFolderWhoseNameLeadsNowhereForItsUser)
{
    const QByteArray photo = photoBytes(64, 48);
    ASSERT_FALSE(photo.isEmpty());

    const QString closed = work + QStringLiteral("/closed");
    const QString working = closed + QStringLiteral("/working");
    ASSERT_TRUE(QDir().mkpath(working + QStringLiteral("/sub")));
    ASSERT_TRUE(privateroot::giveToUser(QFileInfo(work).path()));
    ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);

    const struct
    {
        const char *given;
        // The photos below the working folder it names, in the walk's order.
        QStringList photos;
    } rows[] = {
        {".", {QStringLiteral("x.jpg"), QStringLiteral("sub/y.jpg")}},
        {"./", {QStringLiteral("x.jpg"), QStringLiteral("sub/y.jpg")}},
        {"sub", {QStringLiteral("sub/y.jpg")}},
        {"sub/../sub/", {QStringLiteral("sub/y.jpg")}},
        {"x.jpg", {QStringLiteral("x.jpg")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.given);
        for (const QString &name : {QStringLiteral("x.jpg"), QStringLiteral("sub/y.jpg")}) {
            QFile file(working + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(photo) == photo.size());
            file.close();
            ASSERT_EQ(::chown(QFile::encodeName(file.fileName()).constData(), privateroot::uid, privateroot::gid), 0);
        }

        const QString errors = run(working, false, row.given);
        SCOPED_TRACE(errors.left(2000).toStdString());
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(errors.contains(QStringLiteral("%1 of %1 images saved.").arg(row.photos.size())));

        const int folder = ::open(QFile::encodeName(working).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const QStringList saved = savedNames(errors);
        ASSERT_EQ(saved.size(), row.photos.size());
        for (int i = 0; i < saved.size(); ++i) {
            struct stat now{};
            ASSERT_EQ(::fstatat(folder, QFile::encodeName(row.photos.at(i)).constData(), &now, 0), 0);
            EXPECT_TRUE(sameFile(folder, saved.at(i), now)) << saved.at(i).toStdString();
        }
        ::close(folder);
        for (const QString &name : {QStringLiteral("x.jpg"), QStringLiteral("sub/y.jpg")})
            EXPECT_EQ(boundsOf(working + QLatin1Char('/') + name),
                      row.photos.contains(name) ? Rect(0, 0, 256, 192) : Rect(0, 0, 64, 48))
                << name.toStdString();
    }
}

// A working folder deeper than the system names at once, below a folder its
// user may go through but not list (root's, mode 0711): its name cannot be
// found by going up either, so a relative path from there is counted as
// given, as it is named. Both the photo in it and one 123 folders further
// down (whose whole path, some 33,800 characters, would be past the 32,767
// the libraries take, while the path given is not) are enlarged, as they
// were before the working folder's name was looked for that deep.
TEST_F(WorkingFolderWithoutANameProgram, AWorkingFolderBelowAFolderThatCannotBeListedCountsPathsAsGiven)
{
    const QByteArray photo = photoBytes(64, 48);
    ASSERT_FALSE(photo.isEmpty());
    const QString closed = work + QStringLiteral("/closed");
    ASSERT_TRUE(QDir().mkpath(closed));
    constexpr int levels = 140;
    longnames::NestedFolders tree(closed, levels, 240);
    ASSERT_TRUE(tree.isValid());
    ASSERT_GT(QFile::encodeName(tree.path(17)).size(), 4096);
    ASSERT_GT(tree.filePath(levels, QStringLiteral("p.jpg")).size(), 32767);
    QString far;
    for (int level = 18; level <= levels; ++level)
        far += QString::fromLatin1(tree.name(level)) + QLatin1Char('/');
    far += QStringLiteral("p.jpg");

    for (const QString &given : {QStringLiteral("x.jpg"), far}) {
        SCOPED_TRACE(given.left(40).toStdString());
        ASSERT_TRUE(tree.write(17, "x.jpg", photo) && tree.write(levels, "p.jpg", photo));
        ASSERT_TRUE(privateroot::giveToUser(QFileInfo(work).path()));
        ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0711), 0);

        const QString errors = run(tree.path(17), false, given.toLocal8Bit().constData());
        SCOPED_TRACE(errors.right(1000).toStdString());
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(errors.contains(QStringLiteral("1 of 1 images saved.")));
        const QString copy = work + QStringLiteral("/now.jpg");
        const bool isFar = given == far;
        ASSERT_TRUE(fixtures::writeBytes(copy, tree.read(isFar ? levels : 17, isFar ? "p.jpg" : "x.jpg")));
        EXPECT_EQ(boundsOf(copy), Rect(0, 0, 256, 192));
        ASSERT_TRUE(fixtures::writeBytes(copy, tree.read(isFar ? 17 : levels, isFar ? "x.jpg" : "p.jpg")));
        EXPECT_EQ(boundsOf(copy), Rect(0, 0, 64, 48));
    }
}
