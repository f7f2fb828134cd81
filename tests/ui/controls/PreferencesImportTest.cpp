// The preferences dialog's import of the previous version's settings: the
// report dialog, the signal for the settings trees and the flag that stops
// the window from importing again.
#include "WidgetTestApplication.h"
#include "FileBytes.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"

#include "filter/GeneralFilter.h"
#include "platform/AppDataPaths.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/PreferencesDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test runs in a temporary folder with its own user settings. writeLegacy() puts setting
// files where the import looks for the older version, runImport() presses the button and closes
// the report, and the test then checks the text, the signal count and the stored flag.
class PreferencesImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(settings.isValid());
        // Both variables are set before the filter and the dialog exist, so that paths they look
        // up lead into the temporary folder. "user" is also the root that legacyFolder() builds
        // on.
        userEnv.reset(new ScopedEnvironment("XDG_DATA_HOME", temp.filePath(QStringLiteral("user")).toUtf8()));
        commonEnv.reset(new ScopedEnvironment(AppDataDirVariable, temp.filePath(QStringLiteral("common")).toUtf8()));
        live = GeneralFilter::create(nullptr, 0);
        ASSERT_TRUE(live);
        // The folder is made even when a test writes no file into it, so the empty case means an
        // empty folder and not a missing one.
        ASSERT_TRUE(QDir().mkpath(legacyFolder()));
        dialog.reset(new PreferencesDialog(nullptr));
        // Attached before any import, so its count starts at zero and covers all runs of the test.
        added.reset(new QSignalSpy(dialog.get(), &PreferencesDialog::newUserSettingsAdded));
    }
    void TearDown() override
    {
        // The dialog goes first, while the filter that was created before it still exists.
        dialog.reset();
        GeneralFilter::destroy(live);
    }

    // The older version's folder differs from the import's target in two parts: "Ampliro
    // 2/Vastrel" here, "Ampliro 3/Ampliro" for the imported files.
    QString legacyFolder() const { return temp.filePath(QStringLiteral("user/Brindle Fox/Ampliro 2/Vastrel")); }
    // writeLegacy("Crisp", 12) creates Crisp.f1s with the name "Crisp" and a single parameter of
    // value 12. The folder must exist already, which SetUp() sees to.
    void writeLegacy(const QString &name, int sharpen)
    {
        ASSERT_TRUE(writeBytes(legacyFolder() + QLatin1Char('/') + name + QStringLiteral(".f1s"),
                               QStringLiteral("<setting name=\"%1\"><parameters><param keyid=\"1397975137\">%2"
                                              "</param></parameters></setting>")
                                   .arg(name)
                                   .arg(sharpen)
                                   .toUtf8()));
    }
    // Reads the stored flag on each call; a flag that was never written counts as false.
    bool imported() const
    {
        return UserSettingsKeys::read(UserSettingsKeys::UserSettingsImported).toBool();
    }

    // Runs the import as the Import button does and returns the report's
    // text, empty when no report came up; the report is closed with its OK.
    QString runImport(QString *title = nullptr)
    {
        QString shown;
        QPushButton *import = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Import"))
                import = button;
        }
        if (!import) {
            ADD_FAILURE() << "no Import button";
            return shown;
        }
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            ADD_FAILURE() << "the dialog did not show";
        // Looks for the report while the click runs; it answers inside the
        // report's own event loop once the report is up.
        QTimer poll;
        // The click below does not return while a modal report is open. The report's event loop
        // keeps timers running, so this timer is what reaches the report and closes it.
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The preferences dialog may itself be the active modal widget, so it is ruled out;
            // until another dialog is up the timer simply tries again.
            auto *report = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!report || report == dialog.get())
                return;
            // Stopped before anything else, so that events handled during the steps below cannot
            // start this handler a second time.
            poll.stop();
            if (title)
                *title = report->windowTitle();
            EXPECT_EQ(QApplication::overrideCursor(), nullptr); // restored before the report
            EXPECT_GE(report->findChild<QTextEdit *>()->minimumWidth(), 450);
            // The text is taken before the click on the report's button, which ends the report and
            // lets the outer click return.
            shown = report->findChild<QTextEdit *>()->toPlainText();
            QTest::mouseClick(report->findChild<QPushButton *>(), Qt::LeftButton);
        });
        poll.start();
        QTest::mouseClick(import, Qt::LeftButton);
        // Needed when no report came up and the timer is still running; shown is then still empty.
        // After a report this second stop does nothing.
        poll.stop();
        return shown;
    }

    // Members are destroyed in reverse order, so the environment and the settings are put back
    // before the folder is removed.
    QTemporaryDir temp;
    ScopedUserSettings settings;
    std::unique_ptr<ScopedEnvironment> userEnv;
    std::unique_ptr<ScopedEnvironment> commonEnv;
    // A plain pointer from GeneralFilter::create(), which must go back through
    // GeneralFilter::destroy() in TearDown().
    IGeneralFilter *live = nullptr;
    std::unique_ptr<PreferencesDialog> dialog;
    std::unique_ptr<QSignalSpy> added;
};

} // namespace

TEST_F(PreferencesImportTest, FirstRunReportsAndAnnouncesASecondFindsNothingNew)
{
    writeLegacy(QStringLiteral("Crisp"), 12);
    writeLegacy(QStringLiteral("Soft"), 3);
    QString title;
    const QString first = runImport(&title);
    EXPECT_EQ(title, QStringLiteral("Ampliro"));
    EXPECT_TRUE(first.contains(QStringLiteral("Results for folder \"Ampliro\":")));
    EXPECT_TRUE(first.contains(QStringLiteral("The following settings were automatically upgraded:")));
    EXPECT_LT(first.indexOf(QStringLiteral("Crisp.f1s")), first.indexOf(QStringLiteral("Soft.f1s")));
    // Two imported files make one signal, because it announces the run and not each file.
    EXPECT_EQ(added->count(), 1);
    EXPECT_TRUE(imported());
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("user/Brindle Fox/Ampliro 3/Ampliro/Crisp.f1s"))));

    // The flag is set by now, yet the button still runs an import. It finds the two settings
    // already taken over, reports that nothing is new and sends no further signal.
    const QString second = runImport();
    EXPECT_TRUE(second.contains(QStringLiteral("No new settings were found.")));
    EXPECT_FALSE(second.contains(QStringLiteral("Crisp")));
    EXPECT_EQ(added->count(), 1);
}

TEST_F(PreferencesImportTest, EmptyFirstRunShowsNothingAndStillSetsTheFlag)
{
    // Checked beforehand, so that the flag found afterwards must come from this run.
    ASSERT_FALSE(imported());
    EXPECT_TRUE(runImport().isEmpty());
    EXPECT_EQ(added->count(), 0);
    EXPECT_TRUE(imported());
}
