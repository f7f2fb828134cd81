// The run without a window draws no text and reads no fonts: fontconfig,
// which a run as root lets rewrite the machine's font caches, never starts
// in it, whatever the run does and however it ends (under limits of its
// memory too: MemoryLimitProgramTest). The program is given
// a fontconfig of the test's own, with a font folder of which there is no
// cache yet: fontconfig, once started, reads that folder and writes its
// cache into the test's cache folder, which stays empty.
#include "OwnFontconfig.h"
#include "ProgramSandbox.h"
#include "Patience.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace programs;

namespace {

class NoFontsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(QDir().mkpath(sandbox.folder("fonts")));
        ASSERT_TRUE(fonts.isValid());
        sandbox.environment = fonts.environment(sandbox.environment);
    }

    ProgramSandbox sandbox;
    OwnFontconfig fonts{{sandbox.folder("fonts")}};
};

} // namespace

// Of the fontconfig given: a program that lists the fonts finds the folder
// and writes its cache, so that an empty cache folder says that the
// program never started fontconfig.
TEST_F(NoFontsProgram, TheFontconfigGivenIsTheOneAProgramReads)
{
    const QString fcList = QStandardPaths::findExecutable(QStringLiteral("fc-list"));
    if (fcList.isEmpty())
        GTEST_SKIP() << "fc-list is not installed";
    QProcess list;
    list.setProcessEnvironment(sandbox.environment);
    list.start(fcList, QStringList());
    ASSERT_TRUE(list.waitForFinished(patient(30000)));
    EXPECT_EQ(list.exitCode(), 0) << list.readAllStandardError().toStdString();
    EXPECT_FALSE(fonts.cacheFiles().isEmpty());
}

TEST_F(NoFontsProgram, ARunWithoutAWindowStartsNoFontconfig)
{
    struct Row
    {
        const char *what;
        QStringList arguments;
        int exitCode;
    };
    const QString setting = "-s:" + enlargeSetting();
    const QList<Row> rows{
        {"nothing given", {"-no-ui"}, 0},
        {"a photo enlarged", {"-no-ui", setting, "photo.jpg"}, 0},
        {"a photo enlarged, Qt's window options given", {"-no-ui", "-platform", "xcb", "-style", "fusion", setting,
                                                         "photo.jpg"}, 0},
        {"a photo missing", {"-no-ui", setting, "missing.jpg"}, 1},
        {"a file that is no photo", {"-no-ui", setting, "notes.jpg"}, 1},
        {"a setting missing", {"-no-ui", "-s:missing.f1s", "photo.jpg"}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(fixtures::writeJpeg(sandbox.path("photo.jpg"), fixtures::JpegRecipe()));
        ASSERT_TRUE(fixtures::writeBytes(sandbox.path("notes.jpg"), "Shopping list: bread, film.\n"));
        const ProgramRun run = sandbox.run(row.arguments, patient(60000));
        EXPECT_EQ(run.exitCode, row.exitCode) << run.errors.toStdString();
        EXPECT_EQ(fonts.cacheFiles(), QStringList()) << run.errors.toStdString();
    }
    // Where the display and the platform name a desktop's.
    sandbox.environment.insert("QT_QPA_PLATFORM", "xcb");
    sandbox.environment.insert("DISPLAY", ":0");
    const ProgramRun run = sandbox.run({"-no-ui", setting, "photo.jpg"}, patient(60000));
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(fonts.cacheFiles(), QStringList()) << run.errors.toStdString();
}
