// The help command opens the README that ships with the program: from the
// build tree, from an installation, or wherever the user settings say.
#include "filter/GeneralFilter.h"
#include "platform/AppDataPaths.h"
#include "platform/ProductInfo.h"
#include "ui/window/FilterWindow.h"
#include "ScopedEnvironment.h"
#include "WindowTestSupport.h"
#include "Patience.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class HelpWindow : public FilterWindow
{
public:
    void help() { QMetaObject::invokeMethod(this, "Help"); }
};

class HelpTest : public WindowTest<HelpWindow>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        FilterWindow::setUrlOpener([this](const QUrl &url) {
            asked << url;
            return true;
        });
    }
    void TearDown() override
    {
        FilterWindow::setUrlOpener(nullptr);
        WindowTest::TearDown();
    }

    // Runs the help command and returns the one address it opened.
    QUrl openedByHelp()
    {
        asked.clear();
        open().help();
        EXPECT_EQ(asked.size(), 1);
        return asked.value(0);
    }

    // The README of this checkout, which every start should open.
    static QByteArray readme()
    {
        QFile file(QStringLiteral(AMPLIRO_SOURCE_DIR "/README.md"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void expectTheReadme(const QUrl &url)
    {
        ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << url.toLocalFile().toStdString();
        EXPECT_EQ(file.readAll(), readme());
    }

    QList<QUrl> asked;
};

} // namespace

// As the program does when started from build/bin: the data beside it. An
// installation of the product in the system's share folder would be found
// first, and must then hold the same README. The choice of folder is the
// process's for good, so it is made in a process of its own.
TEST_F(HelpTest, FromTheBuildTreeOpensTheReadmeBesideTheBuiltPrograms)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            ScopedEnvironment unset(AppDataDirVariable, QByteArray());
            useDataBesideProgram();
            const QUrl url = openedByHelp();
            const QString path = url.toLocalFile();
            QFile file(path);
            const bool ok = url.isLocalFile() && path.endsWith(QStringLiteral("/Brindle Fox/Ampliro 3/README.md")) &&
                            file.open(QIODevice::ReadOnly) && file.readAll() == readme();
            std::fprintf(stderr, "opened %s\n", qPrintable(url.toString()));
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "opened file://.*/README.md");
}

// `cmake --install` of this build into a prefix of the test's own; the
// program installed there reads its shared data from prefix/share, which
// AMPLIRO_APPDATA_DIR stands in for here.
TEST_F(HelpTest, FromAnInstallationOpensTheInstalledReadme)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The installation records its menu entries in the user's folders: the
    // test's own.
    environment.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), temp.filePath(QStringLiteral("home/data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("home/config")));
    environment.remove(QStringLiteral("DESTDIR"));
    install.setProcessEnvironment(environment);
    install.setProcessChannelMode(QProcess::MergedChannels);
    const QString prefix = temp.filePath(QStringLiteral("prefix"));
    install.start(QStringLiteral(AMPLIRO_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(AMPLIRO_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(patient(240000)));
    ASSERT_EQ(install.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    ScopedEnvironment installed(AppDataDirVariable, (prefix + QStringLiteral("/share")).toUtf8());
    const QUrl url = openedByHelp();
    expectTheReadme(url);
    EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(),
              QDir(prefix).absoluteFilePath(QStringLiteral("share/Brindle Fox/Ampliro 3")));
}

// The address is a user setting: a web address as it stands, a path as a
// local file.
TEST_F(HelpTest, TheUserSettingsNameAnotherAddress)
{
    QSettings stored;
    stored.setValue(QStringLiteral("Help/Address"), QStringLiteral("https://docs.example/ampliro/"));
    stored.sync();
    EXPECT_EQ(openedByHelp(), QUrl(QStringLiteral("https://docs.example/ampliro/")));

    stored.setValue(QStringLiteral("Help/Address"), QStringLiteral("/opt/docs/Ampliro help.html"));
    stored.sync();
    EXPECT_EQ(openedByHelp(), QUrl::fromLocalFile(QStringLiteral("/opt/docs/Ampliro help.html")));
}
