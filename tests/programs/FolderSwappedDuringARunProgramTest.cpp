// A folder given to a run without a window (as ".", as "../W", by its full
// name) is renamed and made again, or mounted over, while its first photo
// renders: the run reads and saves the photos of the folder it walked, or
// leaves them with the reason, and never reads or writes a photo of the
// folder that took the name.
#include "Patience.h"
#include "ProgramSandbox.h"
#include "ReadWatch.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace programs;

namespace {

enum class Swap { RenamedAndMadeAgain, MountedOver };
enum class Given { Dot, UpAndBack, FullName };

struct Row
{
    Swap swap;
    Given given;
    const char *name;
};

// The program in a mount namespace of its own, its mounts private, so that
// a folder can be mounted over for it alone.
class PrivateMountsProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(127);
    }
};

struct FileState
{
    QByteArray bytes;
    qint64 modifiedSeconds = -1;
    qint64 modifiedNanoseconds = -1;

    bool operator==(const FileState &other) const
    {
        return bytes == other.bytes && modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

FileState stateOf(const QString &path)
{
    FileState state;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return state;
    state.modifiedSeconds = status.st_mtim.tv_sec;
    state.modifiedNanoseconds = status.st_mtim.tv_nsec;
    state.bytes = fixtures::fileBytes(path);
    return state;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class FolderSwappedDuringARunProgramTest : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        ASSERT_TRUE(sandbox.isValid());
        if (GetParam().swap == Swap::MountedOver) {
            if (::geteuid() != 0)
                GTEST_SKIP() << "a mount namespace of the run's own needs root";
            if (QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty())
                GTEST_SKIP() << "nsenter is not installed";
        }
    }

    ProgramSandbox sandbox;
};

TEST_P(FolderSwappedDuringARunProgramTest, NoPhotoOfTheFolderThatTookTheNameIsReadOrWritten)
{
    const Row row = GetParam();
    const QString work = sandbox.work();
    const QString folder = work + QStringLiteral("/W");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/V")));
    // The large photo renders for seconds; x.jpg comes after it.
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), folder + QStringLiteral("/a.jpg")));
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), folder + QStringLiteral("/x.jpg"), 320, 200));
    const FileState a = stateOf(folder + QStringLiteral("/a.jpg"));
    const FileState x = stateOf(folder + QStringLiteral("/x.jpg"));
    // The photo of the other folder, never given.
    const QString decoyFolder =
        row.swap == Swap::MountedOver ? work + QStringLiteral("/decoy") : folder;
    const QString walked = row.swap == Swap::MountedOver ? folder : work + QStringLiteral("/W.old");

    std::unique_ptr<QProcess> program(row.swap == Swap::MountedOver ? new PrivateMountsProcess : new QProcess);
    program->setProcessEnvironment(sandbox.environment);
    QString argument;
    switch (row.given) {
    case Given::Dot:
        program->setWorkingDirectory(folder);
        argument = QStringLiteral(".");
        break;
    case Given::UpAndBack:
        program->setWorkingDirectory(work + QStringLiteral("/V"));
        argument = QStringLiteral("../W");
        break;
    case Given::FullName:
        program->setWorkingDirectory(work);
        argument = folder;
        break;
    }
    std::unique_ptr<OpenWatch> decoyWatch;
    FileState decoy;
    const auto makeDecoy = [&] {
        ASSERT_TRUE(QDir().mkpath(decoyFolder));
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[1]), decoyFolder + QStringLiteral("/x.jpg"), 160,
                                    100));
        decoy = stateOf(decoyFolder + QStringLiteral("/x.jpg"));
        decoyWatch.reset(new OpenWatch(decoyFolder + QStringLiteral("/x.jpg")));
        ASSERT_TRUE(decoyWatch->watching());
    };
    if (row.swap == Swap::MountedOver)
        makeDecoy();

    program->start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {"-no-ui", "-s:" + enlargeSetting(), argument});
    // The large photo was read and its render is under way.
    const QRegularExpression rendering(QStringLiteral("rendering a\\.jpg \\(1 of 2\\) +[1-9][0-9]*%"));
    program->setReadChannel(QProcess::StandardError);
    QString said;
    while (!said.contains(rendering) && program->waitForReadyRead(patient(120000)))
        said += QString::fromLocal8Bit(program->readAllStandardError());
    ASSERT_TRUE(said.contains(rendering)) << said.toStdString();

    if (row.swap == Swap::RenamedAndMadeAgain) {
        ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(walked).constData()), 0);
        makeDecoy();
    } else {
        ASSERT_EQ(QProcess::execute(QStringLiteral("nsenter"),
                                    {QStringLiteral("--target"), QString::number(program->processId()),
                                     QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("mount"),
                                     QStringLiteral("--bind"), decoyFolder, folder}),
                  0);
    }
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(program->waitForFinished(patient(240000)));
    said += QString::fromLocal8Bit(program->readAllStandardError());
    const std::string lines = said.toStdString();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << lines;
    EXPECT_EQ(program->exitCode(), 1) << lines;

    const QString decoyPath = decoyFolder + QStringLiteral("/x.jpg");
    const bool decoyOpened = decoyWatch->opened();
    const bool decoyAsItWas = stateOf(decoyPath) == decoy;
    EXPECT_FALSE(decoyOpened) << lines;
    EXPECT_TRUE(decoyAsItWas) << lines;
    EXPECT_EQ(namesIn(decoyFolder), QStringList{"x.jpg"});

    // Both photos of the folder walked are left, each with the reason.
    const bool aAsItWas = stateOf(walked + QStringLiteral("/a.jpg")) == a;
    const bool xAsItWas = stateOf(walked + QStringLiteral("/x.jpg")) == x;
    EXPECT_TRUE(aAsItWas) << lines;
    EXPECT_TRUE(xAsItWas) << lines;
    EXPECT_EQ(namesIn(walked), (QStringList{"a.jpg", "x.jpg"}));
    for (const char *name : {"a.jpg", "x.jpg"}) {
        const QString reason =
            QStringLiteral("The folder of %1 was moved or replaced by another program").arg(QLatin1String(name));
        EXPECT_TRUE(said.contains(reason)) << name << "\n" << lines;
    }
    const bool noneSaved = said.contains(QStringLiteral("0 of 2 images saved.")) &&
                           !said.contains(QStringLiteral("saved '"));
    EXPECT_TRUE(noneSaved) << lines;
}

const Row rows[] = {
    {Swap::RenamedAndMadeAgain, Given::Dot, "RenamedGivenAsDot"},
    {Swap::RenamedAndMadeAgain, Given::UpAndBack, "RenamedGivenAsUpAndBack"},
    {Swap::RenamedAndMadeAgain, Given::FullName, "RenamedGivenByItsFullName"},
    {Swap::MountedOver, Given::Dot, "MountedOverGivenAsDot"},
    {Swap::MountedOver, Given::UpAndBack, "MountedOverGivenAsUpAndBack"},
    {Swap::MountedOver, Given::FullName, "MountedOverGivenByItsFullName"},
};

INSTANTIATE_TEST_SUITE_P(Swaps, FolderSwappedDuringARunProgramTest, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
