// ampliro-render under many limits of its address space ("ulimit -v"),
// from the lowest at which it starts at all to one where the enlargement
// nearly has what it needs: memory then runs out at every kind of moment
// (as the photograph is read, as the render or Qt's pool starts a thread,
// in the codecs, as the output is written). Every run ends by itself with
// exit code 0 or 1, never by a signal; a run that fails names the input
// (or the output it could not write) and why, and leaves no output.
#include "AddressSpaceLimit.h"
#include "PhotoSupport.h"
#include "Patience.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

class RenderToolMemoryLimitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(photoPath)))
            GTEST_SKIP() << "the photograph is not installed";
        if (addresslimit::prlimit().isEmpty())
            GTEST_SKIP() << "prlimit is not installed";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(photoPath), folder.filePath("in.jpg")));
    }

    addresslimit::LimitedRun runAt(qint64 kibibytes, const QStringList &arguments) const
    {
        return addresslimit::run(QStringLiteral(AMPLIRO_RENDER_BINARY), arguments, kibibytes,
                                 QProcessEnvironment::systemEnvironment(), folder.path());
    }

    // What every run must have done, whatever its limit.
    void check(const addresslimit::LimitedRun &run) const
    {
        SCOPED_TRACE(QStringLiteral("ulimit -v %1").arg(run.kibibytes).toStdString());
        const std::string said = run.errors.toStdString();
        ASSERT_FALSE(run.bySignal) << said;
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << ": " << said;
        const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        if (run.exitCode == 0) {
            EXPECT_EQ(QImageReader(folder.filePath("out.jpg")).size(), QSize(10240, 6400)) << said;
            EXPECT_EQ(files, (QStringList{"in.jpg", "out.jpg"})) << said;
        } else {
            static const QRegularExpression named(
                QStringLiteral("cannot (read|render) 'in\\.jpg': .*(out of memory|threads? could not be started)|"
                               "cannot write 'out\\.jpg': .*(out of memory|Cannot allocate memory)"));
            EXPECT_TRUE(run.errors.contains(named)) << said;
            EXPECT_EQ(files, QStringList{"in.jpg"}) << said;
        }
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(RenderToolMemoryLimitTest, EveryLimitEndsTheToolByItselfNamingTheFileAndWhy)
{
    // The lowest limit at which the tool starts at all (its help ends with
    // 0), to within 4 MiB; what happens below it is the system's loader's
    // and the libraries' own start-up's.
    const qint64 floor = addresslimit::lowestLimitWhere(16 * 1024, 1024 * 1024, 4 * 1024, [this](qint64 limit) {
        const addresslimit::LimitedRun run = runAt(limit, {"--help"});
        return !run.bySignal && run.exitCode == 0;
    });
    ASSERT_GT(floor, 0);
    const std::uint32_t seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", start at " + std::to_string(floor) + " KiB");
    // From just above it to where the photograph, enlarged 4 times (10240 x
    // 6400 pixels), nearly fits.
    for (const qint64 limit : addresslimit::sweep(floor + 8 * 1024, floor + 1024 * 1024, 48, seed)) {
        QFile::remove(folder.filePath("out.jpg"));
        check(runAt(limit, {"in.jpg", "out.jpg", "--scale", "4"}));
    }
}

// The moment no sweep can aim at: a thread that Qt starts for its pool (as
// the render offers its rows to idle cores) finds no memory for its event
// loop, the first such thread or a later one. Qt lets the std::bad_alloc
// leave that thread, where nothing of the tool can catch it. The tool
// still ends with exit code 1 and a line naming the input and why, and
// writes nothing.
TEST_F(RenderToolMemoryLimitTest, AThreadQtStartsWithoutMemoryEndsTheToolNamingTheInput)
{
    for (const int spared : {0, 1, 3}) {
        SCOPED_TRACE(QStringLiteral("%1 of Qt's threads spared").arg(spared).toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", QStringLiteral(AMPLIRO_TEST_ALLOCATION_FAULTS_LIBRARY));
        environment.insert("AMPLIRO_TEST_FAULT", QStringLiteral("qt-thread-malloc:ENOMEM:%1").arg(spared));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), {"in.jpg", "out.jpg", "--scale", "4"});
        ASSERT_TRUE(process.waitForFinished(patient(120000)));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("cannot render 'in.jpg': out of memory")) << errors.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.jpg"});
    }
}
