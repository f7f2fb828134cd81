// The one-time import of the previous version's settings that the window
// starts 200 ms after its settings pane is built.
#include "filter/GeneralFilter.h"
#include "ui/settings/ModalPrompts.h"
#include "platform/ProductInfo.h"
#include "platform/UserSettingsLock.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "platform/AppDataPaths.h"
#include "platform/UserSettingsKeys.h"
#include "ui/window/FilterWindow.h"
#include "FileBytes.h"
#include "ModalBoxWatch.h"
#include "Patience.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPath.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ImportWindow : public FilterWindow
{
public:
    SettingsTreeWidget *userTree() const { return m_userTree; }
    QAction *preferencesAction() const { return m_preferencesAction; }
};

bool imported()
{
    return UserSettingsKeys::read(UserSettingsKeys::UserSettingsImported).toBool();
}

class SettingsImportRunTest : public WindowWithSettingFilesTest<ImportWindow>
{
protected:
    void TearDown() override
    {
        setModalDialogRunner(nullptr);
        WindowWithSettingFilesTest::TearDown();
    }
};

// The text of each report box the import brings up while it runs; each is
// read, grabbed when screenshots are asked for (screenshot names the file,
// %1 the report's number), and closed with OK.
class ReportReader
{
public:
    explicit ReportReader(const QString &screenshot = QString())
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, screenshot] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *text = box ? box->findChild<QTextEdit *>() : nullptr;
            if (!text)
                return;
            reports << text->toPlainText();
            if (!screenshot.isEmpty() && !qEnvironmentVariableIsEmpty("AMPLIRO_SCREENSHOT_DIR")) {
                box->resize(600, 600);
                box->grab().save(screenshotPath(screenshot.arg(reports.size())));
            }
            for (QPushButton *button : box->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("OK"))
                    button->click();
        });
        m_poll.start(20);
    }

    QStringList reports;

private:
    QTimer m_poll;
};

// The preferences, each time they open, have their Import pressed and are
// then closed; runs counts them.
void pressImportInThePreferences(int &runs)
{
    setModalDialogRunner([&runs](QDialog &dialog) {
        ++runs;
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Import"))
                button->click();
        return int(QDialog::Rejected);
    });
}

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
    EXPECT_TRUE(QTest::qWaitFor(imported, patient(30000)));
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(due->isActive());

    QSettings().remove(QStringLiteral("FilterDialog/User Settings Imported"));
    open();
    EXPECT_TRUE(QTest::qWaitFor(imported, patient(30000)));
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
    ASSERT_TRUE(QTest::qWaitFor(imported, patient(30000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports == 1; }, patient(30000)));
    EXPECT_EQ(window->userTree()->findItems(QStringLiteral("Soft Glow"), Qt::MatchExactly).size(), 1);
    EXPECT_TRUE(window->userTree()->findSettingItem(QStringLiteral("Big Print"), QStringLiteral("Posters")));
}

// A first start with no previous version to import from and settings of
// the user's own: the import finds nothing, and the User Settings tree
// stays as the user has it while it runs, the setting chosen in it still
// chosen and the same entry. A tree listed again under the user's hand
// loses the entry the user is about to act on (a rename's menu opened on
// it then opens nothing).
TEST_F(SettingsImportRunTest, AnImportThatFindsNothingLeavesTheUserTreeAsItIs)
{
    const QString user = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 3/Ampliro"));
    ASSERT_TRUE(QDir().mkpath(user));
    ASSERT_TRUE(QFile::copy(QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Ampliro/"
                                           "Enlarge__200 %.f1s"),
                            user + QStringLiteral("/Mine.f1s")));
    ModalBoxWatch boxes(ModalBoxWatch::Counted);
    open();
    EXPECT_FALSE(imported());
    const QList<QTreeWidgetItem *> listed =
        window->userTree()->findItems(QStringLiteral("200 %"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(listed.size(), 1);
    QTreeWidgetItem *chosen = listed.first();
    window->userTree()->setCurrentItem(chosen);
    ASSERT_TRUE(QTest::qWaitFor(imported, patient(30000)));
    EXPECT_EQ(window->userTree()->currentItem(), chosen);
    EXPECT_EQ(window->userTree()->findItems(QStringLiteral("200 %"), Qt::MatchExactly | Qt::MatchRecursive),
              QList<QTreeWidgetItem *>{chosen});
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(SettingsImportRunTest, AWindowClosedBeforeItsImportIsDueStartsNone)
{
    open();
    window.reset();
    QTest::qWait(400);
    EXPECT_FALSE(imported());
}

// The first start's import and the preferences' Import after it, with a
// previous version's folder that holds what is no setting file and
// settings whose names meet: the report names each entry not taken with
// why and each setting named apart with its name; the tree shows every
// setting once; the Import brings nothing again.
TEST_F(SettingsImportRunTest, TheReportNamesWhatWasNotTakenAndWhatWasNamedApartAndImportBringsNothingTwice)
{
    const QString legacy = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 2/Vastrel"));
    ASSERT_TRUE(QDir().mkpath(legacy));
    const auto setting = [&](const QString &file, const QString &name, const QString &category) {
        ASSERT_TRUE(writeBytes(legacy + QLatin1Char('/') + file,
                               QStringLiteral("<setting name=\"%1\" category=\"%2\"><parameters/></setting>")
                                   .arg(name, category)
                                   .toUtf8()));
    };
    setting(QStringLiteral("a.f1s"), QStringLiteral("Same"), QStringLiteral("Mine"));
    setting(QStringLiteral("b.f1s"), QStringLiteral("Same"), QStringLiteral("Mine"));
    setting(QStringLiteral("c.f1s"), QStringLiteral("Same 2"), QString());
    ASSERT_EQ(::mkfifo(QFile::encodeName(legacy + QStringLiteral("/Pipe.f1s")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("gone.f1s", QFile::encodeName(legacy + QStringLiteral("/Gone.f1s")).constData()), 0);
    ASSERT_EQ(::symlink("Loop.f1s", QFile::encodeName(legacy + QStringLiteral("/Loop.f1s")).constData()), 0);
    // The user's own "Same 2" in the category of the two "Same".
    const QString user = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 3/Ampliro"));
    ASSERT_TRUE(QDir().mkpath(user));
    const QByteArray own = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><setting set=\"Ampliro 3\" "
                           "filter=\"Ampliro\" bfxml_version=\"1\"><languages><lang locale=\"en_US\" name=\"Same 2\" "
                           "category=\"Mine\" desc=\"Mine\"/></languages><parameters/></setting>";
    ASSERT_TRUE(writeBytes(user + QStringLiteral("/Mine__Same 2.f1s"), own));

    std::unique_ptr<ReportReader> reader(new ReportReader(QStringLiteral("settings-import-report-%1.png")));
    // The window of the first start, shown as the user finds it. Its import
    // is due 200 ms after the settings pane was built, which on a loaded
    // machine comes before the window could be activated: the report then
    // takes the activation, and nothing gives it back once the report is
    // closed (no window manager here). The window is activated below, once
    // the report has been read, as a user clicks on it.
    open();
    window->resize(1100, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor(imported, patient(30000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->reports.size() == 1; }, patient(30000)));
    // As the report box shows it.
    EXPECT_EQ(reader->reports.first().toStdString(),
              "Results for folder \"Ampliro\":\n"
              "The automated settings upgrader failed on the following settings:\n\n"
              "Gone.f1s (it is a link that leads nowhere)\n"
              "Loop.f1s (it is a link that leads round in a loop, or through too many links)\n"
              "Pipe.f1s (it is a named pipe (FIFO), not a file)\n\n\n"
              "Results for folder \"Ampliro\":\n"
              "The following settings were automatically upgraded:\n\n"
              "a.f1s\n"
              "b.f1s (named 'Same 3', as 'Same' is taken)\n"
              "c.f1s\n\n");
    const auto shown = [&] {
        QStringList items;
        for (const auto &setting : {std::make_pair("Same", "Mine"), std::make_pair("Same 2", "Mine"),
                                    std::make_pair("Same 3", "Mine"), std::make_pair("Same 2", "")})
            if (window->userTree()->findSettingItem(QLatin1String(setting.first), QLatin1String(setting.second)))
                items << QStringLiteral("%1|%2").arg(QLatin1String(setting.first), QLatin1String(setting.second));
        return items.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(user).entryList(QDir::Files).size() == 4; }, patient(30000)));
    EXPECT_EQ(shown(), "Same|Mine Same 2|Mine Same 3|Mine Same 2|");
    EXPECT_EQ(fileBytes(user + QStringLiteral("/Mine__Same 2.f1s")), own);

    // Import in the preferences, as the user finds it there.
    int runs = 0;
    pressImportInThePreferences(runs);
    window->activateWindow();
    ASSERT_TRUE(waitForActiveWindow(window.get()));
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(reader->reports.size(), 2);
    EXPECT_EQ(reader->reports.last().toStdString(),
              "Results for folder \"Ampliro\":\n"
              "The following settings could not be upgraded:\n\n"
              "Gone.f1s (it is a link that leads nowhere)\n"
              "Loop.f1s (it is a link that leads round in a loop, or through too many links)\n"
              "Pipe.f1s (it is a named pipe (FIFO), not a file)\n\n\n"
              "Results for folder \"Ampliro\":\n"
              "No new settings were found.");
    EXPECT_EQ(QDir(user).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(shown(), "Same|Mine Same 2|Mine Same 3|Mine Same 2|");
}

// A setting the first start imported and the user deleted since is
// imported again by the preferences' Import, listed and shown in the tree;
// the first start's report says what took the name of each setting it
// named apart: a setting of that name, or only its file name.
TEST_F(SettingsImportRunTest, ImportBringsBackASettingDeletedSinceAndTheReportSaysWhatWasTaken)
{
    const QString legacy = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 2/Vastrel"));
    ASSERT_TRUE(QDir().mkpath(legacy));
    const auto setting = [&](const QString &file, const QString &name, int sharpen) {
        ASSERT_TRUE(writeBytes(legacy + QLatin1Char('/') + file,
                               QStringLiteral("<setting name=\"%1\"><parameters><param keyid=\"1397975137\">%2"
                                              "</param></parameters></setting>")
                                   .arg(name)
                                   .arg(sharpen)
                                   .toUtf8()));
    };
    setting(QStringLiteral("a.f1s"), QStringLiteral("Same"), 1);
    setting(QStringLiteral("b.f1s"), QStringLiteral("Same"), 2);
    setting(QStringLiteral("c.f1s"), QStringLiteral("Keep"), 3);
    setting(QStringLiteral("a-5-b.f1s"), QStringLiteral("a-5-b"), 4);
    setting(QStringLiteral("x1.f1s"), QStringLiteral("a/b"), 5);
    const QString user = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 3/Ampliro"));

    std::unique_ptr<ReportReader> reader(new ReportReader(QStringLiteral("settings-import-again-%1.png")));
    open();
    ASSERT_TRUE(QTest::qWaitFor(imported, patient(30000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->reports.size() == 1; }, patient(30000)));
    EXPECT_EQ(reader->reports.first().toStdString(),
              "Results for folder \"Ampliro\":\n"
              "The following settings were automatically upgraded:\n\n"
              "a-5-b.f1s\n"
              "a.f1s\n"
              "b.f1s (named 'Same 2', as 'Same' is taken)\n"
              "c.f1s\n"
              "x1.f1s (named 'a/b 2', as the file name 'a-5-b.f1s' is taken)\n\n");
    const auto shown = [&] {
        QStringList items;
        for (const char *name : {"Same", "Same 2", "Keep", "a-5-b", "a/b 2"})
            if (window->userTree()->findSettingItem(QLatin1String(name), QString()))
                items << QLatin1String(name);
        return items.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == "Same|Same 2|Keep|a-5-b|a/b 2"; }, patient(30000)))
        << shown();
    const QByteArray keep = fileBytes(user + QStringLiteral("/Keep.f1s"));
    ASSERT_FALSE(keep.isEmpty());

    // Keep is deleted; the tree lists what is left.
    ASSERT_TRUE(QFile::remove(user + QStringLiteral("/Keep.f1s")));
    ASSERT_TRUE(window->userTree()->PopulateList());
    ASSERT_EQ(shown(), "Same|Same 2|a-5-b|a/b 2");

    // Import in the preferences brings it back, and only it; a second
    // Import brings nothing.
    int runs = 0;
    pressImportInThePreferences(runs);
    window->preferencesAction()->trigger();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(reader->reports.size(), 2);
    EXPECT_EQ(reader->reports.last().toStdString(),
              "Results for folder \"Ampliro\":\n"
              "The following settings were upgraded successfully:\n\n"
              "c.f1s\n\n");
    EXPECT_EQ(shown(), "Same|Same 2|Keep|a-5-b|a/b 2");
    EXPECT_EQ(fileBytes(user + QStringLiteral("/Keep.f1s")), keep);
    EXPECT_EQ(QDir(user).entryList(QDir::Files).size(), 5);

    window->preferencesAction()->trigger();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(reader->reports.size(), 3);
    EXPECT_EQ(reader->reports.last().toStdString(),
              "Results for folder \"Ampliro\":\n"
              "No new settings were found.");
    EXPECT_EQ(shown(), "Same|Same 2|Keep|a-5-b|a/b 2");
}

// Two windows of one first start, the second made before the first's
// import is due (a host may ask for a second window at once): the previous
// version's settings are imported once, reported once when there is
// something to report, and both windows list them; no window shows a box
// of its own, "No new settings were found." least of all.
TEST_F(SettingsImportRunTest, TwoWindowsOfAFirstStartImportOnceAndShowNoBoxOfTheirOwn)
{
    const QString legacy = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 2/Vastrel"));
    const QString user = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 3/Ampliro"));
    const struct
    {
        const char *name;
        QStringList previous;
        QStringList reports;
        QStringList listed;
    } rows[] = {
        {"nothing to import", {}, {}, {}},
        {"two settings",
         {QStringLiteral("Big Print.f1s"), QStringLiteral("Soft Glow.f1s")},
         {QStringLiteral("Results for folder \"Ampliro\":\n"
                         "The following settings were automatically upgraded:\n\n"
                         "Big Print.f1s\n"
                         "Soft Glow.f1s\n\n")},
         {QStringLiteral("Soft Glow")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A first start: no mark, no record of an import, no settings of
        // the user's own.
        QSettings().clear();
        ASSERT_TRUE(QDir(user).removeRecursively());
        ASSERT_TRUE(QDir(legacy).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(legacy));
        for (const QString &name : row.previous)
            ASSERT_TRUE(QFile::copy(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/legacy-settings/") + name,
                                    legacy + QLatin1Char('/') + name));

        ModalBoxWatch boxes(ModalBoxWatch::Counted);
        std::unique_ptr<ImportWindow> first(new ImportWindow);
        first->InitializeUI();
        std::unique_ptr<ImportWindow> second(new ImportWindow);
        second->InitializeUI();
        std::vector<std::pair<QTimer *, std::unique_ptr<QSignalSpy>>> imports;
        for (ImportWindow *window : {first.get(), second.get()}) {
            auto *due = window->findChild<QTimer *>(QStringLiteral("userSettingsImportTimer"));
            ASSERT_TRUE(due && due->isActive()) << "a window that does not see a first start";
            imports.emplace_back(due, std::unique_ptr<QSignalSpy>(new QSignalSpy(due, &QTimer::timeout)));
        }
        const auto bothRan = [&] {
            for (const auto &import : imports)
                if (import.second->isEmpty() || import.first->isActive())
                    return false;
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(bothRan, patient(30000)));
        EXPECT_TRUE(imported());
        const QString between = QStringLiteral("\n----\n");
        EXPECT_EQ(boxes.texts().join(between).toStdString(), row.reports.join(between).toStdString());
        EXPECT_EQ(QDir(user).entryList(QDir::Files).size(), row.previous.size());
        for (ImportWindow *window : {first.get(), second.get()})
            for (const QString &name : row.listed)
                EXPECT_EQ(window->userTree()->findItems(name, Qt::MatchExactly).size(), 1)
                    << (window == first.get() ? "first" : "second") << " window: " << name.toStdString();
    }
}

namespace {

const char *const OtherStartVariable = "AMPLIRO_TEST_OTHER_START_SETTINGS";
const char *const OtherStartEndsVariable = "AMPLIRO_TEST_OTHER_START_ENDS";

// Another start of the program by the same user, a process of its own on
// the user settings folder given (the step below): it takes the import's
// lock and says so; unfinished, it then ends at once as a crashed program
// does, letting nothing go. Returns once it holds the lock, with what it
// said when it took none.
std::string startOtherStart(QProcess &other, const QString &settingsFolder, bool unfinished)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(OtherStartVariable), settingsFolder);
    if (unfinished)
        environment.insert(QLatin1String(OtherStartEndsVariable), QStringLiteral("unfinished"));
    other.setProcessEnvironment(environment);
    other.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=SettingsImportOtherStart.Step")});
    // Waited for with the event loop stopped: nothing of the window's
    // comes due meanwhile.
    for (;;) {
        while (other.canReadLine())
            if (other.readLine().trimmed() == "locked")
                return std::string();
        if (!other.waitForReadyRead(patient(30000)))
            break;
    }
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished(-1);
    }
    return ("it took no lock: " + other.readAllStandardOutput() + other.readAllStandardError()).toStdString();
}

} // namespace

// The other start of the two cases below, run by them: its import holds the
// lock until a line on its standard input tells it to go on, then marks the
// import done; or it ends with the lock held (unfinished).
TEST(SettingsImportOtherStart, Step)
{
    const QByteArray folder = qgetenv(OtherStartVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "a step of the cases of another start's import, which run it";
    QCoreApplication::setOrganizationName(ProductInfo::makerName());
    QCoreApplication::setApplicationName(ProductInfo::applicationName());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(folder));
    UserSettingsLock lock(UserSettingsLock::SettingsImport, 0);
    ASSERT_TRUE(lock.isTaken());
    std::printf("locked\n");
    std::fflush(stdout);
    if (qgetenv(OtherStartEndsVariable) == "unfinished")
        std::_Exit(0);
    char line[16];
    ASSERT_TRUE(std::fgets(line, sizeof line, stdin));
    UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
}

// Another start of the program by the same user (a host's, say) is
// importing when this window's import comes due: the window imports
// nothing while that import runs, and nothing once it has, and shows no
// box. The settings on the disk are the other program's: this window reads
// them there.
TEST_F(SettingsImportRunTest, AnImportAnotherStartHasUnderwayLeavesTheWindowNothingToDo)
{
    const QString legacy = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 2/Vastrel"));
    ASSERT_TRUE(QDir().mkpath(legacy));
    for (const QString &name : {QStringLiteral("Big Print.f1s"), QStringLiteral("Soft Glow.f1s")})
        ASSERT_TRUE(QFile::copy(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/legacy-settings/") + name,
                                legacy + QLatin1Char('/') + name));
    const QDir user(dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 3/Ampliro")));
    const auto userFiles = [&] { return user.entryList(QDir::Files).join(QLatin1Char('|')).toStdString(); };

    ModalBoxWatch boxes(ModalBoxWatch::Counted);
    open();
    auto *due = window->findChild<QTimer *>(QStringLiteral("userSettingsImportTimer"));
    ASSERT_TRUE(due && due->isActive());
    QSignalSpy fired(due, &QTimer::timeout);
    QProcess other;
    const std::string noLock = startOtherStart(other, settings.path(), false);
    ASSERT_EQ(noLock, "");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !fired.isEmpty(); }, patient(30000)));
    EXPECT_EQ(boxes.texts().join(QLatin1Char('\n')).toStdString(), "") << "while the other imports";
    EXPECT_EQ(userFiles(), "") << "while the other imports";

    other.write("go\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(patient(30000)));
    EXPECT_EQ(other.exitCode(), 0) << (other.readAllStandardOutput() + other.readAllStandardError()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !due->isActive(); }, patient(30000)));
    EXPECT_EQ(boxes.texts().join(QLatin1Char('\n')).toStdString(), "") << "once the other has imported";
    EXPECT_EQ(userFiles(), "") << "once the other has imported";
    EXPECT_TRUE(imported());
}

// Another start of the program ended (crashed) in the middle of its
// import and left its lock behind: the window's import does not wait on
// it, and runs as a first start's, once.
TEST_F(SettingsImportRunTest, AnImportAnotherStartLeftUnfinishedIsRunByTheWindow)
{
    const QString legacy = dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 2/Vastrel"));
    ASSERT_TRUE(QDir().mkpath(legacy));
    for (const QString &name : {QStringLiteral("Big Print.f1s"), QStringLiteral("Soft Glow.f1s")})
        ASSERT_TRUE(QFile::copy(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/legacy-settings/") + name,
                                legacy + QLatin1Char('/') + name));
    QProcess other;
    const std::string noLock = startOtherStart(other, settings.path(), true);
    ASSERT_EQ(noLock, "");
    ASSERT_TRUE(other.waitForFinished(patient(30000)));
    ASSERT_TRUE(QFile::exists(UserSettingsLock::path(UserSettingsLock::SettingsImport)));

    ModalBoxWatch boxes(ModalBoxWatch::Counted);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported() && !boxes.texts().isEmpty(); }, patient(30000)));
    EXPECT_EQ(boxes.texts().join(QStringLiteral("\n----\n")).toStdString(),
              "Results for folder \"Ampliro\":\n"
              "The following settings were automatically upgraded:\n\n"
              "Big Print.f1s\n"
              "Soft Glow.f1s\n\n");
    EXPECT_EQ(QDir(dataHome.filePath(QStringLiteral("Brindle Fox/Ampliro 3/Ampliro"))).entryList(QDir::Files).size(),
              2);
    EXPECT_FALSE(QFile::exists(UserSettingsLock::path(UserSettingsLock::SettingsImport)));
}
