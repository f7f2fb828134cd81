// The one-time import of the previous version's settings that the window
// starts 200 ms after its settings pane is built.
#include "filter/GeneralFilter.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "platform/AppDataPaths.h"
#include "platform/UserSettingsKeys.h"
#include "ui/window/FilterWindow.h"
#include "ScopedEnvironment.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ImportWindow : public FilterWindow
{
public:
    SettingsTreeWidget *userTree() const { return m_userTree; }
};

bool imported()
{
    return UserSettingsKeys::read(UserSettingsKeys::UserSettingsImported).toBool();
}

class SettingsImportRunTest : public WindowWithSettingFilesTest<ImportWindow>
{
protected:

};

} // namespace

TEST_F(SettingsImportRunTest, RunsOnceAfterThePaneIsBuiltAndAgainWhenTheMarkIsGone)
{
    open();
    EXPECT_FALSE(imported());
    // Not at the first turn of the event loop: the window's own timer
    // starts it, once.
    auto *due = window->findChild<QTimer *>(QStringLiteral("userSettingsImportTimer"));
    ASSERT_TRUE(due);
    EXPECT_TRUE(due->isActive());
    EXPECT_TRUE(due->isSingleShot());
    EXPECT_EQ(due->interval(), 200);
    QSignalSpy fired(due, &QTimer::timeout);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired.count() > 0, imported());
    EXPECT_TRUE(QTest::qWaitFor(imported, 30000));
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(due->isActive());

    QSettings().remove(QStringLiteral("FilterDialog/User Settings Imported"));
    open();
    EXPECT_TRUE(QTest::qWaitFor(imported, 30000));
}

TEST_F(SettingsImportRunTest, ThePreviousVersionsSettingsAppearInTheUserTree)
{
    const QString legacy = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 2/Vastrel"));
    ASSERT_TRUE(QDir().mkpath(legacy));
    for (const QString &name : {QStringLiteral("Big Print.f1s"), QStringLiteral("Soft Glow.f1s")})
        ASSERT_TRUE(QFile::copy(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/legacy-settings/") + name,
                                legacy + QLatin1Char('/') + name));
    // The import reports what it converted in a box of its own; the user
    // reads it and presses OK.
    int reports = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++reports;
            box->accept();
        }
    });
    answer.start(20);
    open();
    ASSERT_TRUE(QTest::qWaitFor(imported, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 1; }, 30000));
    EXPECT_EQ(window->userTree()->findItems(QStringLiteral("Soft Glow"), Qt::MatchExactly).size(), 1);
    EXPECT_TRUE(window->userTree()->findSettingItem(QStringLiteral("Big Print"), QStringLiteral("Posters")));
}

TEST_F(SettingsImportRunTest, AWindowClosedBeforeItsImportIsDueStartsNone)
{
    open();
    window.reset();
    QTest::qWait(400);
    EXPECT_FALSE(imported());
}
