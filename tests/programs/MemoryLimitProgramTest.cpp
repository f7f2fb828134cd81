// The program run without a window under many limits of its address space
// ("ulimit -v"), from the lowest at which the system can load it to one
// where the enlargement nearly has what it needs: memory then runs out at
// every kind of moment (as the photo is read, as the render starts its
// threads or Qt's pool starts one, in a codec, as the file is written).
// Every run ends by itself with exit code 0 or 1, never by a signal, and a
// run that fails names the photo and why, and leaves it as it was. No run
// starts fontconfig, which, finding no room for the caches it would load,
// scans the fonts anew and (run as root) writes the machine's caches with
// what it could read: the program gets a fontconfig of the test's own, whose
// cache folder stays empty.
#include "AddressSpaceLimit.h"
#include "OwnFontconfig.h"
#include "ProgramSandbox.h"
#include "Patience.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace programs;

namespace {

class MemoryLimitProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        if (addresslimit::prlimit().isEmpty())
            GTEST_SKIP() << "prlimit is not installed";
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(fonts.isValid());
        sandbox.environment = fonts.environment(sandbox.environment);
        photo = fixtures::fileBytes(QString::fromLatin1(wallpapers[0]));
        ASSERT_FALSE(photo.isEmpty());
    }

    addresslimit::LimitedRun runAt(qint64 kibibytes, const QStringList &arguments) const
    {
        return addresslimit::run(QStringLiteral(AMPLIRO_PROGRAM_PATH), arguments, kibibytes, sandbox.environment,
                                 sandbox.work());
    }

    addresslimit::LimitedRun enlargeAt(qint64 kibibytes) const
    {
        EXPECT_TRUE(fixtures::writeBytes(sandbox.path("photo.jpg"), photo));
        return runAt(kibibytes, {"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
    }

    // What every run must have done, whatever its limit.
    void check(const addresslimit::LimitedRun &run) const
    {
        SCOPED_TRACE(QStringLiteral("ulimit -v %1").arg(run.kibibytes).toStdString());
        const std::string said = run.errors.toStdString();
        ASSERT_FALSE(run.bySignal) << said;
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << ": " << said;
        if (run.exitCode == 0) {
            EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 10240, 6400)) << said;
        } else {
            // "Unable to render 'photo.jpg': Ran out of memory." and its
            // kin, or "...: Ran out of memory before any photo was
            // rendered; nothing was changed (photo.jpg)."
            static const QRegularExpression named(
                QStringLiteral("'photo\\.jpg': .*(Ran out of memory|threads could not be started|Cannot allocate "
                               "memory)|Ran out of memory before any photo was rendered; nothing was changed "
                               "\\(photo\\.jpg\\)"));
            EXPECT_TRUE(run.errors.contains(named)) << said;
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo) << said;
        }
        EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"}) << said;
        EXPECT_EQ(fonts.cacheFiles(), QStringList()) << said;
    }

    ProgramSandbox sandbox;
    // The machine's fonts, with a cache folder of the test's own.
    OwnFontconfig fonts{{QStringLiteral("/usr/share/fonts")}};
    QByteArray photo;
};

} // namespace

TEST_F(MemoryLimitProgramTest, EveryLimitEndsTheRunByItselfNamingThePhotoAndWhy)
{
    // The lowest limit at which the program starts at all (a run given no
    // file ends with 0), to within 4 MiB; what happens below it is the
    // system's loader's and the libraries' own start-up's.
    const qint64 floor = addresslimit::lowestLimitWhere(16 * 1024, 1024 * 1024, 4 * 1024, [this](qint64 limit) {
        const addresslimit::LimitedRun run = runAt(limit, {"-no-ui"});
        return !run.bySignal && run.exitCode == 0;
    });
    ASSERT_GT(floor, 0);
    const std::uint32_t seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", start at " + std::to_string(floor) + " KiB");
    // From just above it to where the photo, enlarged 4 times (10240 x 6400
    // pixels), nearly fits.
    for (const qint64 limit : addresslimit::sweep(floor + 8 * 1024, floor + 1024 * 1024, 48, seed))
        check(enlargeAt(limit));
}

// The moment no sweep can aim at: a thread that Qt starts for its pool (as
// the render offers its rows to idle cores) finds no memory for its event
// loop, the first such thread or a later one. Qt lets the std::bad_alloc
// leave that thread, where nothing of the program can catch it. The run
// still ends with exit code 1 and a line naming the photo and why, and the
// photo stays as it was.
TEST_F(MemoryLimitProgramTest, AThreadQtStartsWithoutMemoryEndsTheRunNamingThePhoto)
{
    for (const int spared : {0, 1, 3}) {
        SCOPED_TRACE(QStringLiteral("%1 of Qt's threads spared").arg(spared).toStdString());
        ASSERT_TRUE(fixtures::writeBytes(sandbox.path("photo.jpg"), photo));
        QProcessEnvironment environment = sandbox.environment;
        environment.insert("LD_PRELOAD", QStringLiteral(AMPLIRO_TEST_ALLOCATION_FAULTS_LIBRARY));
        environment.insert("AMPLIRO_TEST_FAULT", QStringLiteral("qt-thread-malloc:ENOMEM:%1").arg(spared));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(sandbox.work());
        process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
        ASSERT_TRUE(process.waitForFinished(patient(120000)));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("Unable to render 'photo.jpg': Ran out of memory.")) << errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo);
        EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"});
        EXPECT_EQ(fonts.cacheFiles(), QStringList());
    }
}
