// The program run without a window against what is on the disk now: a photo
// another program changes during the render, photos the user may not
// change, links, pipes, a stop request, names that are no UTF-8 or look
// like options, names and paths as long as the system takes.
#include "AnotherUsersFolder.h"
#include "LongFileNames.h"
#include "ProgramSandbox.h"
#include "platform/FileNameCodec.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace programs;

namespace {

class SavingOnDiskProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        ASSERT_TRUE(sandbox.isValid());
    }
    bool smallPhoto(const QString &name)
    {
        return writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path(name), 320, 200);
    }
    // Starts the program and waits until standard error says text; what it
    // said so far.
    QString startAndWaitFor(QProcess &program, const QStringList &arguments, const QByteArray &text)
    {
        sandbox.start(program, arguments);
        program.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains(text) && program.waitForReadyRead(patient(120000)))
            said += program.readAllStandardError();
        return QString::fromLocal8Bit(said);
    }

    // Runs the program as the user "nobody" (which needs root), with the
    // sandbox's folders made reachable and writable for that user; the
    // files in them keep their own permissions.
    ProgramRun runAsAnotherUser(const QStringList &arguments)
    {
        for (QString p = sandbox.work(); p.startsWith(QDir::tempPath()) && p != QDir::tempPath();
             p = QFileInfo(p).absolutePath())
            ::chmod(QFile::encodeName(p).constData(), 0777);
        for (const char *folder : {"tmp", "config", "data", "common", "runtime"})
            QProcess::execute("chmod", {"-R", "a+rwX", sandbox.folder(folder)});
        QProcess program;
        program.setProcessEnvironment(sandbox.environment);
        program.setWorkingDirectory(sandbox.work());
        program.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                             QStringLiteral(AMPLIRO_PROGRAM_PATH)} +
                                     arguments);
        ProgramRun run;
        if (program.waitForFinished(patient(180000)) && program.exitStatus() == QProcess::NormalExit)
            run.exitCode = program.exitCode();
        run.errors = QString::fromLocal8Bit(program.readAllStandardError());
        return run;
    }

    ProgramSandbox sandbox;
};

// The whole photograph enlarged four times takes seconds: long enough for
// the other program to come in between.
TEST_F(SavingOnDiskProgramTest, APhotoChangedDuringTheRenderIsLeftAsTheOtherProgramWroteIt)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> change;
    };
    const Case cases[] = {
        {"replaced",
         [](const QString &p) {
             QFile::copy(QString::fromLatin1(wallpapers[1]), p + ".part");
             ::rename(QFile::encodeName(p + ".part").constData(), QFile::encodeName(p).constData());
         }},
        {"edited in place",
         [](const QString &p) {
             QFile file(p);
             file.open(QIODevice::ReadWrite);
             file.seek(5000);
             file.write("edited");
         }},
        {"truncated", [](const QString &p) { ::truncate(QFile::encodeName(p).constData(), 1000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString big = sandbox.path("big.jpg");
        QFile::remove(big);
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), big));
        ASSERT_TRUE(smallPhoto("small.jpg"));
        QProcess program;
        startAndWaitFor(program, {"-no-ui", "-s:" + enlargeSetting(), "big.jpg", "small.jpg"}, "rendering big.jpg");
        c.change(big);
        const QByteArray theirs = fixtures::fileBytes(big);
        ASSERT_TRUE(program.waitForFinished(patient(240000)));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral(
            "big.jpg was changed by another program while it was being enlarged; it was left as it is")))
            << errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(big), theirs);
        // The rest of the batch goes on.
        EXPECT_EQ(boundsOf(sandbox.path("small.jpg")), Rect(0, 0, 1280, 800));
        EXPECT_EQ(sandbox.workFiles(), (QStringList{"big.jpg", "small.jpg"}));
    }
}

// A read-only photo (for a user other than root, who may write anything)
// and an immutable one are named and left; the others are enlarged.
TEST_F(SavingOnDiskProgramTest, PhotosTheUserMayNotChangeAreNamedAndLeft)
{
    ASSERT_TRUE(smallPhoto("locked.jpg"));
    ASSERT_TRUE(smallPhoto("free.jpg"));
    const QByteArray locked = fixtures::fileBytes(sandbox.path("locked.jpg"));
    struct Case
    {
        const char *what;
        bool ready;
        QString skipped;
    };
    QList<Case> cases;
    // Mode 0444, the program run as the user "nobody".
    cases.append({"mode 0444", ::geteuid() == 0, "setpriv needs root"});
    cases.append({"immutable", false, "chattr +i is not allowed here"});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixtures::writeBytes(sandbox.path("locked.jpg"), locked));
        ASSERT_TRUE(smallPhoto("free.jpg"));
        ProgramSandbox &s = sandbox;
        QStringList arguments{"-no-ui", "-s:" + enlargeSetting(), "locked.jpg", "free.jpg"};
        ProgramRun run;
        if (QLatin1String(c.what) == QLatin1String("mode 0444")) {
            if (!c.ready) {
                std::cout << "skipped: " << c.skipped.toStdString() << "\n";
                continue;
            }
            // The sandbox becomes reachable and writable for nobody; the
            // photo itself is not.
            ::chmod(QFile::encodeName(s.path("free.jpg")).constData(), 0666);
            ::chmod(QFile::encodeName(s.path("locked.jpg")).constData(), 0444);
            run = runAsAnotherUser(arguments);
            ::chmod(QFile::encodeName(s.path("locked.jpg")).constData(), 0644);
        } else {
            if (QProcess::execute("chattr", {"+i", s.path("locked.jpg")}) != 0) {
                std::cout << "skipped: " << c.skipped.toStdString() << "\n";
                continue;
            }
            run = s.run(arguments);
            QProcess::execute("chattr", {"-i", s.path("locked.jpg")});
        }
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("locked.jpg")) &&
                    run.errors.contains(QStringLiteral("Permission denied")))
            << run.errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(s.path("locked.jpg")), locked);
        EXPECT_EQ(boundsOf(s.path("free.jpg")), Rect(0, 0, 1280, 800));
    }
}

// Another user keeps swapping the folder of the photos root enlarges for a
// link to root's own folder (or moves it away and puts the link in its
// place) during a batch of 50 saves: root's photos stay as they are, byte
// for byte, the other user's folder receives nothing of root's, and every
// photo left is named with the cause.
TEST_F(SavingOnDiskProgramTest, AnotherUserChangingThePhotosFolderNeverGetsRootsPhotosSavedInEitherFolder)
{
    const QString missing = anotheruser::unavailable();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // Root's photos and the other user's differ in size: 64 x 40 and 80 x
    // 40, enlarged 256 x 160 and 320 x 160.
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("roots.jpg"), 64, 40));
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[1]), sandbox.path("theirs.jpg"), 80, 40));
    const QByteArray roots = fixtures::fileBytes(sandbox.path("roots.jpg"));
    const QByteArray theirs = fixtures::fileBytes(sandbox.path("theirs.jpg"));
    QStringList names;
    for (int i = 0; i < 50; ++i)
        names.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));

    for (const anotheruser::ChangeCase &c : anotheruser::changeCases) {
        SCOPED_TRACE(c.what);
        anotheruser::Folders folders;
        ASSERT_TRUE(folders.isValid());
        QStringList arguments{"-no-ui", "-s:" + enlargeSetting()};
        for (const QString &name : names) {
            const QString root = folders.privateFolder() + "/" + name;
            ASSERT_TRUE(fixtures::writeBytes(root, roots));
            ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0600), 0);
            ASSERT_TRUE(fixtures::writeBytes(folders.path(name), theirs));
            ASSERT_TRUE(anotheruser::ownedByOtherUser(folders.path(name)));
            // Given with -f:, so that the batch starts whatever the folder
            // is at the moment the command line is read.
            arguments.append("-f:" + folders.path(name));
        }

        anotheruser::Changer changer(folders.shared(), c.change);
        ASSERT_TRUE(changer.isChanging());
        const quint64 before = changer.count();
        const ProgramRun run = sandbox.run(arguments);
        ASSERT_TRUE(changer.pause());
        EXPECT_GT(changer.count(), before) << "the folder did not change during the batch";

        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.errors.toStdString();
        int left = 0;
        for (const QString &line : run.errors.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String("Unable to ")))
                continue;
            ++left;
            const bool causeNamed = line.contains(QLatin1String("which another user may change")) ||
                                    line.contains(QLatin1String("was moved or replaced"));
            EXPECT_TRUE(causeNamed) << line.toStdString();
        }
        EXPECT_EQ(run.exitCode == 1, left > 0) << run.errors.toStdString();

        EXPECT_EQ(anotheruser::filesIn(folders.privateFolder()), names);
        for (const QString &name : names)
            EXPECT_TRUE(fixtures::fileBytes(folders.privateFolder() + "/" + name) == roots)
                << "root's " << name.toStdString() << " changed";
        const QString theirFolder = folders.othersFolder();
        ASSERT_FALSE(theirFolder.isEmpty()) << anotheruser::filesIn(folders.shared()).join(' ').toStdString();
        EXPECT_EQ(anotheruser::filesIn(theirFolder), names);
        int enlarged = 0;
        for (const QString &name : names) {
            const QString path = theirFolder + "/" + name;
            struct stat status;
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
            EXPECT_EQ(status.st_uid, anotheruser::uid) << name.toStdString();
            const Rect bounds = boundsOf(path);
            EXPECT_TRUE(bounds == Rect(0, 0, 80, 40) || bounds == Rect(0, 0, 320, 160)) << name.toStdString();
            enlarged += bounds == Rect(0, 0, 320, 160) ? 1 : 0;
        }
        // Each photo is enlarged, or left and named.
        EXPECT_EQ(enlarged + left, names.size()) << run.errors.toStdString();
        std::cout << c.what << ": " << enlarged << " of the other user's photos enlarged, " << left
                  << " left with the cause named\n";
    }
}

TEST_F(SavingOnDiskProgramTest, ALinkedPhotoIsEnlargedWhereItLiesAndTheLinkStays)
{
    ASSERT_TRUE(QDir(sandbox.work()).mkdir("album"));
    ASSERT_TRUE(smallPhoto("album/photo.jpg"));
    ASSERT_EQ(::symlink("album/photo.jpg", QFile::encodeName(sandbox.path("link.jpg")).constData()), 0);
    const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "link.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo(sandbox.path("link.jpg")).isSymLink());
    EXPECT_EQ(boundsOf(sandbox.path("album/photo.jpg")), Rect(0, 0, 1280, 800));
    EXPECT_EQ(QDir(sandbox.path("album")).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.jpg"});
}

TEST_F(SavingOnDiskProgramTest, APipeGivenWithFIsRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.path("pipe.jpg")).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "-f:" + sandbox.path("pipe.jpg")}, 60000);
    EXPECT_LT(clock.elapsed(), 20000); // the run's own start-up included; a blocked open never ends
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("pipe.jpg")) &&
                run.errors.contains(QStringLiteral("not a regular file")))
        << run.errors.toStdString();
}

TEST_F(SavingOnDiskProgramTest, SigtermEndsTheRunAndLeavesThePhoto)
{
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), sandbox.path("big.jpg")));
    const QByteArray before = fixtures::fileBytes(sandbox.path("big.jpg"));
    QProcess program;
    startAndWaitFor(program, {"-no-ui", "-s:" + enlargeSetting(), "big.jpg"}, "rendering big.jpg");
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(patient(60000)));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    // It says so, then ends by the signal, as a shell expects of it.
    EXPECT_TRUE(said.contains(QStringLiteral("Ampliro: 0 of 1 images saved. Cancelled"))) << said.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), SIGTERM);
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("big.jpg")), before);
    EXPECT_EQ(sandbox.workFiles(), QStringList{"big.jpg"});
}

TEST_F(SavingOnDiskProgramTest, NamesAreBytesAndDoubleDashEndsTheOptions)
{
    installFileNameCodec();
    const QString odd = decodeFileName("\xff\xfe.jpg");
    ASSERT_TRUE(smallPhoto(odd));
    ASSERT_TRUE(smallPhoto("-s:evil.jpg"));
    const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "--", odd, "-s:evil.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(boundsOf(sandbox.path(odd)), Rect(0, 0, 1280, 800));
    EXPECT_EQ(boundsOf(sandbox.path("-s:evil.jpg")), Rect(0, 0, 1280, 800));
    EXPECT_EQ(sandbox.workFiles().size(), 2);
}

// Each failure names its real cause: the photo's folder deleted by another
// program during the render, more links on the way than the system
// follows (a chain of 41, a loop), a setting reached through a link to a
// file the user may not read. Each run ends with 1.
TEST_F(SavingOnDiskProgramTest, EachFailureNamesItsRealCause)
{
    ASSERT_TRUE(smallPhoto("photo.jpg"));
    const QByteArray photo = fixtures::fileBytes(sandbox.path("photo.jpg"));
    const auto link = [this](const QString &target, const QString &name) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(sandbox.path(name)).constData()) ==
               0;
    };
    QString previous = QStringLiteral("photo.jpg");
    for (int i = 1; i <= 41; ++i) {
        const QString name = QStringLiteral("chain%1.jpg").arg(i);
        ASSERT_TRUE(link(previous, name));
        previous = name;
    }
    ASSERT_TRUE(link("loop-b.jpg", "loop-a.jpg") && link("loop-a.jpg", "loop-b.jpg"));
    // Root's setting, which only root may read, and a link to it that
    // anyone may follow.
    ASSERT_TRUE(QFile::copy(enlargeSetting(), sandbox.path("private.f1s")));
    ASSERT_EQ(::chmod(QFile::encodeName(sandbox.path("private.f1s")).constData(), 0600), 0);
    ASSERT_TRUE(link("private.f1s", "setting.f1s"));
    const QString tooManyLinks = QString::fromLocal8Bit(std::strerror(ELOOP));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));

    struct Case
    {
        const char *what;
        QStringList arguments;
        // What the message says, all of it.
        QStringList said;
        bool asAnotherUser = false;
        // Done once the render has begun.
        std::function<void()> during;
    };
    const QString setting = "-s:" + enlargeSetting();
    const Case cases[] = {
        {"the photo's folder deleted during the render",
         {"-no-ui", setting, "album/big.jpg"},
         {"The folder of big.jpg was deleted by another program while it was being enlarged; nothing was saved"},
         false,
         [this] { QDir(sandbox.path("album")).removeRecursively(); }},
        {"a chain of 41 links", {"-no-ui", setting, "chain41.jpg"}, {tooManyLinks + ": chain41.jpg"}, false, {}},
        {"a loop of links", {"-no-ui", setting, "loop-a.jpg"}, {tooManyLinks + ": loop-a.jpg"}, false, {}},
        {"a chain of 41 links given with -f:",
         {"-no-ui", setting, "-f:chain41.jpg"},
         {"chain41.jpg", tooManyLinks},
         false,
         {}},
        {"a setting that is a loop of links",
         {"-no-ui", "-s:loop-a.jpg", "photo.jpg"},
         {"cannot read setting 'loop-a.jpg': " + tooManyLinks},
         false,
         {}},
        {"a setting through a link to a file the user may not read",
         {"-no-ui", "-s:setting.f1s", "photo.jpg"},
         {"cannot read setting 'setting.f1s': " + denied},
         true,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        if (c.asAnotherUser) {
            if (::geteuid() != 0) {
                std::cout << "skipped: " << c.what << " (setpriv needs root)\n";
                continue;
            }
            run = runAsAnotherUser(c.arguments);
        } else if (c.during) {
            ASSERT_TRUE(QDir(sandbox.work()).mkdir("album"));
            ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), sandbox.path("album/big.jpg")));
            QProcess program;
            startAndWaitFor(program, c.arguments, "rendering big.jpg");
            c.during();
            ASSERT_TRUE(program.waitForFinished(patient(240000)));
            run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
            run.errors = QString::fromLocal8Bit(program.readAllStandardError());
        } else {
            run = sandbox.run(c.arguments);
        }
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        for (const QString &text : c.said)
            EXPECT_TRUE(run.errors.contains(text)) << text.toStdString() << " not in: " << run.errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo);
    }
}

// Photos whose names are as long as the folder takes, and one whose path
// is as long as the system takes, are enlarged and saved like any other:
// the hidden new file beside each fits within the limit on names, and none
// is left.
TEST_F(SavingOnDiskProgramTest, NamesAndPathsAsLongAsTheSystemTakesAreSaved)
{
    installFileNameCodec();
    const QList<longnames::LongName> names = longnames::namesUpTo(sandbox.work(), QStringLiteral(".jpg"));
    const QString deep = longnames::deepFolder(sandbox.work(), int(QFile::encodeName(names.last().name).size()));
    ASSERT_FALSE(deep.isEmpty());
    const QString deepPhoto = deep + QLatin1Char('/') + names.last().name;
    ASSERT_EQ(QFile::encodeName(deepPhoto).size(), PATH_MAX - 1);
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.folder("tmp") + "/crop.jpg", 64, 40));
    const QByteArray crop = fixtures::fileBytes(sandbox.folder("tmp") + "/crop.jpg");
    QStringList arguments{"-no-ui", "-s:" + enlargeSetting()};
    QStringList expected;
    for (const longnames::LongName &name : names) {
        ASSERT_TRUE(fixtures::writeBytes(sandbox.path(name.name), crop)) << name.what;
        arguments.append(name.name);
        expected.append(name.name);
    }
    ASSERT_TRUE(fixtures::writeBytes(deepPhoto, crop));
    arguments.append(deepPhoto);

    const ProgramRun run = sandbox.run(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (const longnames::LongName &name : names)
        EXPECT_EQ(boundsOf(sandbox.path(name.name)), Rect(0, 0, 256, 160)) << name.what;
    EXPECT_EQ(boundsOf(deepPhoto), Rect(0, 0, 256, 160)) << "the path as long as the system takes";
    expected.sort();
    EXPECT_EQ(sandbox.workFiles(), expected);
    EXPECT_EQ(QDir(deep).entryList(QDir::Files | QDir::Hidden), QStringList{names.last().name});
}

// Photos in folders nested deeper than a path the system looks up in one
// call (17 folders of 244-byte names: p16.jpg lies within the 4,096 bytes,
// p17.jpg past them) are listed, enlarged and saved, given by the top
// folder, by the deepest one or by the photo's own path: each is read and
// replaced from its folder opened on the way down, and the count and the
// exit code say that every one was saved.
TEST_F(SavingOnDiskProgramTest, PhotosDeeperThanAPathTheSystemTakesAreSaved)
{
    installFileNameCodec();
    longnames::NestedFolders tree(sandbox.work(), 17, 244);
    ASSERT_TRUE(tree.isValid());
    ASSERT_LT(QFile::encodeName(tree.filePath(16, "p16.jpg")).size(), PATH_MAX);
    ASSERT_GT(QFile::encodeName(tree.path(17)).size(), PATH_MAX);
    const QString crop = sandbox.folder("tmp") + "/crop.jpg";
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), crop, 64, 40));
    const QByteArray photo = fixtures::fileBytes(crop);
    // The folders' paths from the program's working folder.
    const auto relative = [&](const QString &path) { return path.mid(sandbox.work().size() + 1); };
    const struct
    {
        const char *what;
        QString given;
        // The levels whose photo the run enlarges.
        QList<int> levels;
    } cases[] = {
        {"the top folder", relative(tree.path(1)), {16, 17}},
        {"the deepest folder", relative(tree.path(17)), {17}},
        {"the deepest photo", relative(tree.filePath(17, "p17.jpg")), {17}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const int level : {16, 17})
            ASSERT_TRUE(tree.write(level, "p" + QByteArray::number(level) + ".jpg", photo));
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), c.given});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("Ampliro: %1 of %1 images saved.\n").arg(c.levels.size())))
            << run.errors.toStdString();
        for (const int level : {16, 17}) {
            const QByteArray name = "p" + QByteArray::number(level) + ".jpg";
            ASSERT_TRUE(fixtures::writeBytes(crop, tree.read(level, name)));
            EXPECT_EQ(boundsOf(crop), c.levels.contains(level) ? Rect(0, 0, 256, 160) : Rect(0, 0, 64, 40)) << level;
        }
        // The new files took the photos' places: nothing else is left.
        EXPECT_EQ(tree.names(17), QList<QByteArray>{"p17.jpg"});
    }
}

// The libraries take a path of up to 32,767 characters, counted as a run
// names the photo: a relative path after its working folder's name. A photo
// at a path of exactly that length is enlarged without a window and by
// ampliro-render (its path given whole or from the working folder); one
// character more is refused by both, with the path's real length, also
// where the path given is shorter than the limit, and the photo is left;
// so is a relative path itself past the limit, by its whole length.
TEST_F(SavingOnDiskProgramTest, PathsPastTheLibrariesLimitAreRefusedByTheirWholeLength)
{
    const QString work = sandbox.work();
    // A relative path of 32,772 characters is the longest tried: 250-byte
    // folders deep enough that a name of 5 to 255 bytes in one of them
    // brings a photo's path to any length up to it.
    const int longest = 32767 + work.size() + 1 + 5;
    int levels = 1;
    while (work.size() + 251 * levels + 1 + 255 < longest)
        ++levels;
    longnames::NestedFolders tree(work, levels, 250);
    ASSERT_TRUE(tree.isValid());
    // The folder, and the name in it, of a photo whose path is length long.
    struct Place
    {
        int level = -1;
        QByteArray name;
    };
    const auto placeOf = [&](int length) {
        Place place;
        for (int level = levels; level >= 0 && place.level < 0; --level) {
            const int name = length - tree.path(level).size() - 1;
            if (name >= 5 && name <= 255) {
                place.level = level;
                place.name = QByteArray(name - 4, 'p') + ".jpg";
            }
        }
        return place;
    };
    fixtures::JpegRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    ASSERT_TRUE(fixtures::writeJpeg(sandbox.folder("tmp") + "/photo.jpg", recipe));
    const QByteArray photo = fixtures::fileBytes(sandbox.folder("tmp") + "/photo.jpg");
    // The photo's size now, read from a copy at a short path.
    const auto sizeNow = [&](const Place &place) {
        const QString copy = sandbox.folder("tmp") + "/now.jpg";
        const Rect bounds = fixtures::writeBytes(copy, tree.read(place.level, place.name)) ? boundsOf(copy) : Rect();
        return QSize(bounds.width(), bounds.height());
    };
    const QString tooLong = QStringLiteral("longer than the 32767 the libraries take");
    const struct
    {
        const char *what;
        int length;
        bool givenRelative;
    } rows[] = {
        {"32,767 characters", 32767, false},
        {"32,768 characters", 32768, false},
        {"32,767 characters from the working folder", 32767, true},
        {"32,768 characters from the working folder", 32768, true},
        {"a relative path of 32,772 characters", longest, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const Place place = placeOf(row.length);
        ASSERT_GE(place.level, 0);
        const QString whole = tree.filePath(place.level, QString::fromLatin1(place.name));
        ASSERT_EQ(whole.size(), row.length);
        const QString given = row.givenRelative ? whole.mid(work.size() + 1) : whole;
        const bool taken = row.length <= 32767;

        ASSERT_TRUE(tree.write(place.level, place.name, photo));
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), given});
        EXPECT_EQ(run.exitCode, taken ? 0 : 1) << run.errors.right(500).toStdString();
        if (!taken) {
            EXPECT_TRUE(run.errors.contains(QStringLiteral("(a path of %1 characters, %2)").arg(row.length).arg(tooLong)))
                << run.errors.right(500).toStdString();
        }
        EXPECT_EQ(sizeNow(place), taken ? QSize(256, 192) : QSize(64, 48));

        ASSERT_TRUE(tree.write(place.level, place.name, photo));
        QProcess tool;
        tool.setProcessEnvironment(sandbox.environment);
        tool.setWorkingDirectory(work);
        tool.start(QStringLiteral(AMPLIRO_RENDER_PATH), {given, given, "--scale", "2"});
        ASSERT_TRUE(tool.waitForFinished(patient(45000)));
        const QString said = QString::fromLocal8Bit(tool.readAllStandardError());
        EXPECT_EQ(tool.exitCode(), taken ? 0 : 2) << said.right(500).toStdString();
        if (!taken) {
            EXPECT_TRUE(said.contains(QStringLiteral("The path is %1 characters long, %2.").arg(row.length).arg(tooLong)))
                << said.right(500).toStdString();
        }
        EXPECT_EQ(sizeNow(place), taken ? QSize(128, 96) : QSize(64, 48));
        // No hidden new file is left beside it.
        for (const QByteArray &name : tree.names(place.level))
            EXPECT_FALSE(name.startsWith('.')) << name.constData();
        ASSERT_EQ(::unlinkat(tree.folder(place.level), place.name.constData(), 0), 0);
    }
}

// Under a file-size limit ("ulimit -f", here prlimit's) smaller than the
// enlarged photo, the save fails as on a full disk: the photo is named with
// the cause, the run ends with 1, and the photo and its folder stay as they
// were. The system's default for the limit's signal would end the program
// at once, without a word.
TEST_F(SavingOnDiskProgramTest, AFileSizeLimitFailsTheSaveWithItsCause)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    ASSERT_TRUE(smallPhoto("photo.jpg"));
    const QByteArray before = fixtures::fileBytes(sandbox.path("photo.jpg"));
    // The program starts with the system's default for the signal, whatever
    // this process had.
    std::signal(SIGXFSZ, SIG_DFL);
    QProcess program;
    program.setProcessEnvironment(sandbox.environment);
    program.setWorkingDirectory(sandbox.work());
    program.start(prlimit, {QStringLiteral("--fsize=%1").arg(before.size()), QStringLiteral(AMPLIRO_PROGRAM_PATH),
                            "-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
    ASSERT_TRUE(program.waitForFinished(patient(180000)));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("photo.jpg")) &&
                errors.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << errors.toStdString();
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);
    EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"});
}

// Another program swaps the setting's path between a setting and a named
// pipe, as fast as it can, while the program runs: every run ends, having
// read the setting and enlarged the photo, or having named the pipe and
// changed nothing. A run that waits on the pipe is ended by the test, after
// far longer than a run of a small photo takes on a loaded machine.
TEST_F(SavingOnDiskProgramTest, ASettingSwappedForAPipeNeverHoldsTheRunUp)
{
    // A setting that keeps the photo's size: every run starts from the same.
    ASSERT_TRUE(fixtures::writeBytes(sandbox.path("setting"),
                                     fixtures::settingDocument({{"SSru", "1"}, {"SSpw", "100"}, {"SSph", "100"}})));
    ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.path("pipe")).constData(), 0600), 0);
    const QByteArray swapped = QFile::encodeName(sandbox.path("swapped.f1s"));
    ASSERT_EQ(::link(QFile::encodeName(sandbox.path("setting")).constData(), swapped.constData()), 0);
    ASSERT_TRUE(fixtures::writeJpeg(sandbox.path("photo.jpg"), fixtures::JpegRecipe()));

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const QByteArray next = QFile::encodeName(sandbox.path("next"));
        for (int i = 0; !stop.load(); ++i) {
            const QByteArray source = QFile::encodeName(sandbox.path(i % 2 ? "setting" : "pipe"));
            if (::link(source.constData(), next.constData()) == 0)
                ::rename(next.constData(), swapped.constData());
        }
    });
    int rendered = 0;
    int refused = 0;
    int held = 0;
    // 30 runs at least, and on until both were met.
    for (int round = 0; round < 150 && (round < 30 || rendered == 0 || refused == 0); ++round) {
        QProcess program;
        sandbox.start(program, {"-no-ui", "-s:swapped.f1s", "photo.jpg"});
        if (!program.waitForFinished(patient(60000))) {
            ++held;
            program.kill();
            program.waitForFinished();
            continue;
        }
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        if (program.exitCode() == 0) {
            ++rendered;
        } else {
            ++refused;
            EXPECT_EQ(program.exitCode(), 1);
            EXPECT_TRUE(errors.contains(QStringLiteral(
                "cannot read setting 'swapped.f1s': it is a named pipe (FIFO), not a file")))
                << errors.toStdString();
            EXPECT_FALSE(errors.contains(QStringLiteral("rendering"))) << errors.toStdString();
        }
    }
    stop.store(true);
    swapper.join();
    EXPECT_EQ(held, 0) << "runs that waited on the pipe";
    EXPECT_GT(rendered, 0) << "no run read the setting";
    EXPECT_GT(refused, 0) << "no run met the pipe";
    EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 64, 48));
}

// Under a small limit of open files ("ulimit -n", here prlimit's) a run
// that has not the room it needs says so and ends with 1 before it starts
// anything; one with the room runs. Qt itself would end the process with a
// signal when a thread it starts finds no descriptor (a render starts one
// per core), whenever that happens.
TEST_F(SavingOnDiskProgramTest, TooSmallALimitOfOpenFilesIsAMessage)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    ASSERT_TRUE(fixtures::writeJpeg(sandbox.path("photo.jpg"), fixtures::JpegRecipe()));
    const QByteArray before = fixtures::fileBytes(sandbox.path("photo.jpg"));
    // What the run asks for: room for 48 descriptors on 8 cores, besides
    // the 3 it is started with.
    const int enough = 32 + 2 * QThread::idealThreadCount() + 3;
    const QList<int> limits = {6, 12, 16, 20, 22, 24, 28, 32, enough - 4, enough + 16};
    for (const int limit : limits) {
        SCOPED_TRACE(limit);
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(fixtures::writeBytes(sandbox.path("photo.jpg"), before));
            QProcess program;
            program.setProcessEnvironment(sandbox.environment);
            program.setWorkingDirectory(sandbox.work());
            program.start(prlimit, {QStringLiteral("--nofile=%1").arg(limit), QStringLiteral(AMPLIRO_PROGRAM_PATH),
                                    "-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
            ASSERT_TRUE(program.waitForFinished(patient(120000)));
            const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
            ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            if (limit < enough) {
                EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
                EXPECT_TRUE(errors.startsWith(QStringLiteral("Ampliro: too few files may be open: the limit (ulimit "
                                                             "-n) is %1")
                                                  .arg(limit)))
                    << errors.toStdString();
                EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);
            } else {
                EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
                EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 256, 192));
            }
        }
    }
}

} // namespace
