// ampliro-render against what is on the disk: outputs that are no files,
// inputs that are pipes or devices or empty, names after --, a folder
// that another user changes under the output, names and paths as long as
// the system takes.
#include "ActingCharacters.h"
#include "AnotherUsersFolder.h"
#include "LongFileNames.h"
#include "platform/FileNameCodec.h"
#include "Patience.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ToolResult
{
    int exitCode = -1;
    QString errors;
};

ToolResult runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), arguments);
    ToolResult run;
    if (!process.waitForFinished(patient(120000))) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

class RenderToolOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage image(32, 24, QImage::Format_RGB888);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(path("in.png")));
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(RenderToolOnDisk, OutputsThatAreNoFilesAreRefusedBeforeAnyWork)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.png")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(path("null.png")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere.png", QFile::encodeName(path("dangling.png")).constData()), 0);
    struct Case
    {
        QString output;
        const char *said;
    };
    const Case cases[] = {{path("pipe.png"), "a named pipe (FIFO), not a regular file"},
                          {"/dev/null", "cannot write"}, // no image suffix: refused for that already
                          {path("null.png"), "a link to a device, not a regular file"},
                          {path("dangling.png"), "a link that leads nowhere"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const ToolResult run = runTool({path("in.png"), c.output, "--scale", "2"});
        EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.output) && run.errors.contains(QLatin1String(c.said)))
            << run.errors.toStdString();
    }
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path("pipe.png")).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(QFileInfo(path("null.png")).isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);

    // A link to a file is written through.
    ASSERT_EQ(::symlink("real.png", QFile::encodeName(path("link.png")).constData()), 0);
    QFile::copy(path("in.png"), path("real.png"));
    const ToolResult run = runTool({path("in.png"), path("link.png"), "--scale", "2"});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo(path("link.png")).isSymLink());
    EXPECT_EQ(QImage(path("real.png")).size(), QSize(64, 48));
}

// Root writes its output into another user's folder x while that user
// keeps swapping x for a link to root's own folder (or moves x away and
// puts the link in its place): root's file of the same name is never
// replaced, and no hidden file is left in either folder.
TEST_F(RenderToolOnDisk, AnOutputWhoseFolderAnotherUserChangesNeverReplacesRootsFile)
{
    const QString missing = anotheruser::unavailable();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    for (const anotheruser::ChangeCase &c : anotheruser::changeCases) {
        SCOPED_TRACE(c.what);
        anotheruser::Folders folders;
        ASSERT_TRUE(folders.isValid());
        const QString roots = folders.privateFolder() + "/out.png";
        ASSERT_TRUE(QFile::copy(path("in.png"), roots));
        const QByteArray before = [&] {
            QFile file(roots);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        anotheruser::Changer changer(folders.shared(), c.change);
        ASSERT_TRUE(changer.isChanging());
        int written = 0;
        for (int run = 0; run < 15; ++run) {
            const ToolResult result = runTool({path("in.png"), folders.path("out.png"), "--scale", "2"});
            ASSERT_TRUE(changer.pause());
            QFile file(roots);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == before) << "root's file changed in run " << run;
            EXPECT_EQ(anotheruser::filesIn(folders.privateFolder()), QStringList{"out.png"});
            const QString theirs = folders.othersFolder();
            EXPECT_FALSE(theirs.isEmpty());
            const QStringList left = anotheruser::filesIn(theirs);
            EXPECT_TRUE(left.isEmpty() || left == QStringList{"out.png"}) << left.join(' ').toStdString();
            if (result.exitCode == 0) {
                ++written;
            } else {
                // Refused for the link or the folder's change, or (exit code
                // 2, before any work) for a folder that was not there at that
                // moment.
                bool causeNamed = false;
                for (const char *cause : {"which another user may change", "was moved or replaced",
                                          "no such folder", "No such file or directory"})
                    causeNamed = causeNamed || result.errors.contains(QLatin1String(cause));
                EXPECT_TRUE((result.exitCode == 1 || result.exitCode == 2) && causeNamed)
                    << result.errors.toStdString();
            }
            changer.resume();
        }
        std::cout << c.what << ": " << written << " of 15 outputs written\n";
    }
}

TEST_F(RenderToolOnDisk, InputsArePlainFilesReadWithoutWaitingAndFailuresSayWhy)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);
    QFile empty(path("empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile::copy(path("in.png"), path("locked.png"));
    ::chmod(QFile::encodeName(path("locked.png")).constData(), 0);
    struct Case
    {
        QString input;
        const char *said;
    };
    QList<Case> cases = {{path("pipe.jpg"), "a named pipe (FIFO), not a regular file"},
                         {"/dev/zero", "a device, not a regular file"},
                         {path("empty.png"), "the file is empty"},
                         {path("missing.png"), "No such file or directory"}};
    if (::geteuid() != 0)
        cases.append({path("locked.png"), "Permission denied"});
    QElapsedTimer clock;
    clock.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const ToolResult run = runTool({c.input, path("out.png"), "--scale", "2"});
        EXPECT_EQ(run.exitCode, 2) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.input) && run.errors.contains(QLatin1String(c.said)))
            << run.errors.toStdString();
    }
    EXPECT_LT(clock.elapsed(), 60000); // a blocked open would never end
    EXPECT_FALSE(QFileInfo::exists(path("out.png")));
}

TEST_F(RenderToolOnDisk, DoubleDashEndsTheOptions)
{
    QFile::copy(path("in.png"), path("--scale.png"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {"--scale", "2", "--", "--scale.png", "--out.png"});
    ASSERT_TRUE(process.waitForFinished(patient(120000)));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QImage(path("--out.png")).size(), QSize(64, 48));
}

// The output's folder deleted by another program while the photograph is
// enlarged: the tool says so, ends with 1, and nothing is written.
TEST_F(RenderToolOnDisk, AnOutputWhoseFolderIsDeletedDuringTheRenderSaysSo)
{
    const QString photograph = QStringLiteral("/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg");
    if (!QFileInfo::exists(photograph))
        GTEST_SKIP() << "photograph not installed";
    ASSERT_TRUE(QDir(dir.path()).mkdir("album"));
    QProcess process;
    process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {photograph, path("album/out.png"), "--scale", "4"});
    process.setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains("Rendering") && process.waitForReadyRead(patient(120000)))
        said += process.readAllStandardError();
    ASSERT_TRUE(said.contains("Rendering")) << said.toStdString();
    ASSERT_TRUE(QDir(path("album")).removeRecursively());
    ASSERT_TRUE(process.waitForFinished(patient(120000)));
    const QString errors = QString::fromLocal8Bit(said + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral(
        "The folder of out.png was deleted by another program while it was being enlarged; nothing was saved")))
        << errors.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"in.png"});
}

// Runs the tool from a working folder removed once the run stands in it:
// the child enters the folder and removes it before the tool starts.
class FromARemovedFolder : public QProcess
{
public:
    explicit FromARemovedFolder(const QString &folder) : m_folder(QFile::encodeName(folder)) {}

protected:
    void setupChildProcess() override
    {
        if (::chdir(m_folder.constData()) != 0 || ::rmdir(m_folder.constData()) != 0)
            ::_exit(127);
    }

private:
    QByteArray m_folder;
};

// An output named from a working folder that was removed before the start
// has no folder to go to: it is refused as no such folder, before anything
// is rendered, as a missing folder is. One named from there into a folder
// that is still there is written.
TEST_F(RenderToolOnDisk, AnOutputInAWorkingFolderRemovedBeforeTheStartIsRefusedBeforeAnyWork)
{
    const QString gone = path("gone");
    const struct
    {
        const char *output;
        int exitCode;
    } rows[] = {{"out.png", 2}, {"./out.png", 2}, {".//out.png", 2}, {"../out.png", 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.output);
        ASSERT_TRUE(QDir().mkpath(gone));
        FromARemovedFolder process(gone);
        process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {path("in.png"), row.output, "--scale", "2"});
        ASSERT_TRUE(process.waitForFinished(patient(120000)));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), row.exitCode) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(gone));
        if (row.exitCode == 2) {
            EXPECT_TRUE(errors.contains(QStringLiteral("cannot write '%1': no such folder").arg(row.output)))
                << errors.toStdString();
            EXPECT_FALSE(errors.contains(QStringLiteral("Rendering"))) << errors.toStdString();
        }
    }
    EXPECT_EQ(QImage(path("out.png")).size(), QSize(64, 48));
}

// Outputs whose names are as long as the folder takes, and one whose path
// is as long as the system takes, are written like any other: the hidden
// new file beside each fits within the limit on names, and none is left.
TEST_F(RenderToolOnDisk, OutputNamesAndPathsAsLongAsTheSystemTakesAreWritten)
{
    installFileNameCodec();
    const QList<longnames::LongName> names = longnames::namesUpTo(dir.path(), QStringLiteral(".png"));
    const QString deep = longnames::deepFolder(dir.path(), int(QFile::encodeName(names.last().name).size()));
    ASSERT_FALSE(deep.isEmpty());
    QList<longnames::LongName> outputs;
    for (const longnames::LongName &name : names)
        outputs.append({name.what, dir.filePath(name.name)});
    outputs.append({"the path as long as the system takes", deep + QLatin1Char('/') + names.last().name});
    ASSERT_EQ(QFile::encodeName(outputs.last().name).size(), PATH_MAX - 1);
    QStringList expected{"in.png"};
    for (const longnames::LongName &output : outputs) {
        SCOPED_TRACE(output.what);
        const ToolResult run = runTool({path("in.png"), output.name, "--scale", "2"});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(QImage(output.name).size(), QSize(64, 48));
        if (QFileInfo(output.name).absolutePath() == dir.path())
            expected.append(QFileInfo(output.name).fileName());
    }
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_EQ(QDir(deep).entryList(QDir::Files | QDir::Hidden), QStringList{names.last().name});
}

// Past the system's limits: an output whose folder lies deeper than the
// system looks up at once is written (through the folders opened one after
// the other); an output whose folder cannot be looked at is refused with
// the system's reason, a missing one as no such folder; an input or output
// path longer than the libraries take (32,767 characters) is refused with
// that reason, not taken for a file of another format.
TEST_F(RenderToolOnDisk, PathsPastTheSystemsLimitsAreWrittenOrRefusedWithTheTrueReason)
{
    longnames::NestedFolders deep(dir.path(), 17, 244);
    ASSERT_TRUE(deep.isValid());
    ASSERT_GT(QFile::encodeName(deep.path(17)).size(), PATH_MAX);
    longnames::NestedFolders longest(dir.path(), 135, 250);
    ASSERT_TRUE(longest.isValid());
    QFile png(path("in.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    ASSERT_TRUE(longest.write(135, "in.png", png.readAll()));
    const QString longInput = longest.filePath(135, "in.png");
    const QString longOutput = longest.filePath(135, "out.png");
    ASSERT_GT(longInput.size(), 32767);
    ASSERT_EQ(::symlink("loop", QFile::encodeName(path("loop")).constData()), 0);
    const QString tooLong = QStringLiteral("characters long, longer than the 32767 the libraries take");
    const struct
    {
        const char *what;
        QString input;
        QString output;
        int exitCode;
        QString said;
    } rows[] = {
        {"an output folder past 4,096 bytes", path("in.png"), deep.filePath(17, "out.png"), 0, QString()},
        {"an output folder through a link loop", path("in.png"), path("loop") + QStringLiteral("/out.png"), 2,
         QStringLiteral("its folder cannot be looked at: Too many levels of symbolic links")},
        {"a missing output folder", path("in.png"), path("missing") + QStringLiteral("/out.png"), 2,
         QStringLiteral("no such folder")},
        {"a file in place of the output folder", path("in.png"), path("in.png") + QStringLiteral("/out.png"), 2,
         QStringLiteral("no such folder")},
        {"an input past 32,767 characters", longInput, path("out.png"), 2,
         QStringLiteral("cannot read '%1': The path is %2 %3").arg(longInput).arg(longInput.size()).arg(tooLong)},
        {"an output past 32,767 characters", path("in.png"), longOutput, 2,
         QStringLiteral("cannot write '%1': The path is %2 %3").arg(longOutput).arg(longOutput.size()).arg(tooLong)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const ToolResult run = runTool({row.input, row.output, "--scale", "2"});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(row.said)) << run.errors.toStdString();
    }
    EXPECT_EQ(QImage::fromData(deep.read(17, "out.png")).size(), QSize(64, 48));
    EXPECT_EQ(deep.names(17), QList<QByteArray>{"out.png"});
    EXPECT_EQ(longest.names(135), QList<QByteArray>{"in.png"});
    EXPECT_FALSE(QFileInfo::exists(path("out.png")));
}

// With d/up a link to other/sub, for the system d/up/.. is other: the
// output is written where its path leads there, and the input read from
// there, whether the other path names the same file or not; the file the
// text of the path would name without the link is left as it was.
TEST_F(RenderToolOnDisk, PathsWithDotDotAfterALinkNameTheFilesTheSystemNames)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other/sub")) && QDir(dir.path()).mkpath(QStringLiteral("d")));
    ASSERT_EQ(::symlink("../other/sub", QFile::encodeName(path("d/up")).constData()), 0);
    const QString mine = path("d/x.png");
    const QString theirs = path("other/x.png");
    const QString throughLink = path("d/up/../x.png");
    const struct
    {
        const char *what;
        QString input;
        QString output;
        // The sizes after the run: d/x.png, other/x.png.
        QSize mine;
        QSize theirs;
    } rows[] = {
        {"read through the link, written beside it", throughLink, mine, QSize(32, 24), QSize(16, 12)},
        {"written through the link", mine, throughLink, QSize(32, 24), QSize(64, 48)},
        {"read and written through the link", throughLink, throughLink, QSize(32, 24), QSize(32, 24)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QImage image(32, 24, QImage::Format_RGB888);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(mine));
        ASSERT_TRUE(image.scaled(16, 12).save(theirs));
        const ToolResult run = runTool({row.input, row.output, "--scale", "2"});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(QImage(mine).size(), row.mine);
        EXPECT_EQ(QImage(theirs).size(), row.theirs);
    }
}

// Under a file-size limit ("ulimit -f", here prlimit's) smaller than the
// output, the write fails with its cause and the tool ends with 1, leaving
// no file; the system's default for the limit's signal would end it at
// once, without a word.
TEST_F(RenderToolOnDisk, AFileSizeLimitFailsTheWriteWithItsCause)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    // Noise, which no format compresses below the limit once enlarged.
    QImage noise(64, 48, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            noise.scanLine(y)[x] = uchar(state >> 24);
        }
    ASSERT_TRUE(noise.save(path("noise.png")));
    std::signal(SIGXFSZ, SIG_DFL);
    QProcess process;
    process.start(prlimit, {QStringLiteral("--fsize=4096"), QStringLiteral(AMPLIRO_RENDER_BINARY), path("noise.png"),
                            path("out.png"), "--scale", "4"});
    ASSERT_TRUE(process.waitForFinished(patient(120000)));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(path("out.png")) && errors.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << errors.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"in.png", "noise.png"}));
}

// Under a small limit of open files ("ulimit -n", here prlimit's) the tool
// says so and ends with 1 before it reads anything; Qt would end it with a
// signal once a thread it starts finds no descriptor.
TEST_F(RenderToolOnDisk, TooSmallALimitOfOpenFilesIsAMessage)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    for (const int limit : {8, 16, 24}) {
        SCOPED_TRACE(limit);
        QProcess process;
        process.start(prlimit, {QStringLiteral("--nofile=%1").arg(limit), QStringLiteral(AMPLIRO_RENDER_BINARY),
                                path("in.png"), path("out.png"), "--scale", "2"});
        ASSERT_TRUE(process.waitForFinished(patient(120000)));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith(
            QStringLiteral("ampliro-render: too few files may be open: the limit (ulimit -n) is %1").arg(limit)))
            << errors.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.png"});
    }
}

} // namespace

namespace {

// The tool with a library preloaded that plays a failing machine at one
// system call (see tests/faults).
QProcessEnvironment faulty(const QString &fault)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
    environment.insert("AMPLIRO_TEST_FAULT", fault);
    return environment;
}

} // namespace

// Threads the system refuses, the writer's (the first the tool starts
// after the one that relays standard error, which the tool does without
// where it is refused) or the render's: the tool ends at once with 1,
// naming the input and the system's reason, and writes nothing. Before,
// the render waited for ever for work handed to threads that never started.
TEST_F(RenderToolOnDisk, ThreadsTheSystemRefusesEndTheToolAtOnceWithTheReason)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(EAGAIN));
    struct Case
    {
        const char *fault;
        QString said;
    };
    const Case cases[] = {
        {"pthread_create:EAGAIN", "the writer's thread could not be started (" + reason + ")"},
        {"pthread_create:EAGAIN:2", "The render's threads could not be started (" + reason + ")."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        QProcess process;
        process.setProcessEnvironment(faulty(QLatin1String(c.fault)));
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {path("in.png"), path("out.png"), "--scale", "4"});
        const bool ended = process.waitForFinished(patient(60000));
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        ASSERT_TRUE(ended) << errors.toStdString();
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("cannot render '" + path("in.png") + "': " + c.said)) << errors.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.png"});
    }
}

// A look at the input's name that fails (a disk error): the ones made to
// find and open it, and the look after the PNG is read (is it still the
// file that was read, or did another program change it meanwhile?). The
// tool names the input and the system's reason, never a file changed, and
// writes nothing. The looks at that name fail in turn, from the first to
// the last only, until a run has none left to fail and renders.
TEST_F(RenderToolOnDisk, ALookAtTheInputThatFailsNamesTheSystemsReason)
{
    const QString said = "cannot read '" + path("in.png") + "': " + QString::fromLocal8Bit(std::strerror(EIO));
    int failed = 0;
    bool rendered = false;
    for (int skip = 0; skip < 40 && !rendered; ++skip) {
        SCOPED_TRACE(testing::Message() << "looks that pass: " << skip);
        QProcessEnvironment environment = faulty(QStringLiteral("fstatat:EIO:%1").arg(skip));
        environment.insert("AMPLIRO_TEST_FAULT_NAME", "in.png");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {path("in.png"), path("out.png"), "--scale", "2"});
        const bool ended = process.waitForFinished(patient(120000));
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        ASSERT_TRUE(ended) << errors.toStdString();
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        rendered = process.exitCode() == 0;
        if (rendered)
            break;
        ++failed;
        EXPECT_TRUE(errors.contains(said)) << errors.toStdString();
        EXPECT_FALSE(errors.contains("meanwhile")) << errors.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.png"});
    }
    EXPECT_TRUE(rendered);
    EXPECT_GT(failed, 0) << "no look at the input was made";
    EXPECT_EQ(QImage(path("out.png")).size(), QSize(64, 48));
}

// SIGTERM ends the tool while it waits where nothing looks at the request
// (a system call that never returns as the render starts its threads):
// within seconds, with a line saying so, by the signal, and nothing
// written.
TEST_F(RenderToolOnDisk, SigtermEndsTheToolWhereverItWaits)
{
    QProcess process;
    process.setProcessEnvironment(faulty("pthread_create:stall:2"));
    process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {path("in.png"), path("out.png"), "--scale", "4"});
    process.setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains("test fault: stalled in") && process.waitForReadyRead(patient(60000)))
        said += process.readAllStandardError();
    ASSERT_TRUE(said.contains("test fault: stalled in")) << said.toStdString();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(patient(60000));
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    said += process.readAllStandardError();
    ASSERT_TRUE(ended) << said.toStdString();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGTERM) << said.toStdString();
    EXPECT_TRUE(said.contains("ampliro-render: Interrupted: the run did not stop within 5 seconds"))
        << said.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.png"});
}

// Files named with bytes that are not UTF-8, under the locales users run
// the tool in: every line names them as they are spelt (a byte as \xFF),
// never with a '?' that would spell another file's name, and standard
// error stays UTF-8; the input is read and the output written under their
// own bytes.
TEST_F(RenderToolOnDisk, EveryLineNamesTheFileAsItIsSpelt)
{
    installFileNameCodec();
    const QString input = dir.filePath(decodeFileName("in\xff\xfe.png"));
    const QString output = dir.filePath(decodeFileName("out\xff.png"));
    const QString notAPhoto = dir.filePath(decodeFileName("bro\xffken.jpg"));
    const QString pipe = dir.filePath(decodeFileName("pi\xffpe.png"));
    ASSERT_TRUE(QFile::copy(path("in.png"), input));
    {
        QFile file(notAPhoto);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QByteArray folder = QFile::encodeName(dir.path());
    struct Case
    {
        const char *what;
        QStringList arguments;
        int exitCode;
        // Said, in these words, on standard error.
        QList<QByteArray> said;
    };
    const Case cases[] = {
        {"an input and an output so named",
         {input, output, "--scale", "2"},
         0,
         {"Rendering in\\xFF\\xFE.png", folder + "/out\\xFF.png: 64 x 48 pixels"}},
        {"an input that is no photo",
         {notAPhoto, output, "--scale", "2"},
         2,
         {"cannot read '" + folder + "/bro\\xFFken.jpg': The image may be corrupt."}},
        {"an input that is not there",
         {dir.filePath(decodeFileName("go\xffne.png")), output, "--scale", "2"},
         2,
         {"cannot read '" + folder + "/go\\xFFne.png': "}},
        {"an output of another format",
         {input, dir.filePath(decodeFileName("out\xff.bmp")), "--scale", "2"},
         2,
         {"cannot write '" + folder + "/out\\xFF.bmp': unsupported format"}},
        {"an output that is a named pipe",
         {input, pipe, "--scale", "2"},
         2,
         {"cannot write '" + folder + "/pi\\xFFpe.png': it is a named pipe (FIFO), not a regular file"}},
        {"a setting that is not there",
         {input, output, "--scale", "2", "--setting", dir.filePath(decodeFileName("se\xe9tting.f1s"))},
         2,
         {"cannot read setting '" + folder + "/se\\xE9tting.f1s'"}},
    };
    for (const char *locale : {"C", "C.UTF-8", "en_US.UTF-8"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " under LANG=" + locale);
            QFile::remove(output);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LANG", QString::fromLatin1(locale));
            environment.insert("LC_ALL", QString::fromLatin1(locale));
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), c.arguments);
            ASSERT_TRUE(process.waitForFinished(patient(120000)));
            const QByteArray errors = process.readAllStandardError();
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
            for (const QByteArray &text : c.said)
                EXPECT_TRUE(errors.contains(text)) << text.toStdString() << " not in: " << errors.toStdString();
            EXPECT_FALSE(errors.contains('?')) << errors.toStdString();
            QTextCodec::ConverterState state;
            QTextCodec::codecForMib(106)->toUnicode(errors.constData(), errors.size(), &state);
            EXPECT_TRUE(state.invalidChars == 0 && state.remainingChars == 0) << errors.toStdString();
            EXPECT_EQ(QImage(output).size(), c.exitCode == 0 ? QSize(64, 48) : QSize(0, 0));
        }
    }
}

// Names holding characters that would act on the terminal (set its title,
// its colours, overwrite or split a line, turn the text around) or hide,
// and option values holding them: every line names them whole on one line,
// spelt so that none of them reaches the terminal, and apart from the name
// without the character.
TEST_F(RenderToolOnDisk, NamesHoldingControlsAreSpeltOnOneLine)
{
    // The name without any, and one that would set the terminal's title.
    const QList<ActingCharacter> characters =
        QList<ActingCharacter>{{QString(), QString()}} + actingCharacters() +
        QList<ActingCharacter>{{QStringLiteral("\x1b]0;TITLE\x07"), QStringLiteral("\\x1B]0;TITLE\\x07")}};
    const QByteArray folder = QFile::encodeName(dir.path());
    QList<QByteArray> lines;
    for (const ActingCharacter &c : characters) {
        SCOPED_TRACE(c.shown.toStdString());
        const QString &character = c.character;
        const QString input = dir.filePath(QStringLiteral("in") + character + QStringLiteral(".png"));
        const QString output = dir.filePath(QStringLiteral("out") + character + QStringLiteral(".png"));
        if (!character.isEmpty())
            ASSERT_TRUE(QFile::copy(path("in.png"), input));
        QProcess process;
        process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {input, output, "--scale", "2"});
        ASSERT_TRUE(process.waitForFinished(patient(120000)));
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(holdsActingCharacter(errors)) << errors.toStdString();
        EXPECT_EQ(QImage(output).size(), QSize(64, 48));
        // The line of the output names it whole, and no other run's line
        // reads the same.
        const QByteArray written = folder + "/out" + c.shown.toUtf8() + ".png: 64 x 48 pixels";
        QByteArray line;
        for (const QByteArray &candidate : errors.split('\n'))
            if (candidate.contains(written))
                line = candidate;
        EXPECT_TRUE(line.startsWith("ampliro-render: ") || line.startsWith(folder)) << errors.toStdString();
        EXPECT_TRUE(errors.contains("Rendering in" + c.shown.toUtf8() + ".png ")) << errors.toStdString();
        EXPECT_FALSE(lines.contains(line)) << line.toStdString();
        lines << line;
    }

    // Values of options, quoted in the reason they were refused.
    const struct
    {
        QStringList arguments;
        const char *said;
    } values[] = {
        {{"--scale", QStringLiteral("\x1b[31m2")}, "--scale wants a factor above 0, not '\\x1B[31m2'"},
        {{"--seed", QStringLiteral("1\u202e2")}, "--seed wants a whole number, not '1\\u202E2'"},
        {{"--width", QStringLiteral("\u200b64")}, "--width wants a whole number of pixels of at least 1, not '\\u200B64'"},
        {{QStringLiteral("--sca\nle"), "2"}, "unknown option '--sca\\x0Ale'"},
    };
    for (const auto &v : values) {
        SCOPED_TRACE(v.said);
        QProcess process;
        process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), QStringList{path("in.png"), path("out.png")} + v.arguments);
        ASSERT_TRUE(process.waitForFinished(patient(120000)));
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
        EXPECT_TRUE(errors.contains(v.said)) << errors.toStdString();
        EXPECT_FALSE(holdsActingCharacter(errors)) << errors.toStdString();
    }
}
