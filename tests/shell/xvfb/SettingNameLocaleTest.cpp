// A setting saved in one language reads as itself in another: the program
// started under LANG=C saves a setting named "MyTest" from the window (a
// slider moved, Save clicked, the name typed, OK), and started again
// under LANG=en_US.UTF-8 lists and loads it under that name. Each start is a
// process of its own, as the language is the process's: this test runs
// itself twice, each time with one of the two steps below and its own X
// server, on one folder of photographs, settings and setting files.
#include "XDisplayDriver.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/ShellTestSupport.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/preview/Preview.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "PreviewPassWaiting.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPath.h"
#include "WindowActivation.h"
#include "WindowDriving.h"
#include "Patience.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace K = ParameterKey;

namespace {

const char *const wallpaper = "/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg";
// Names the step a start of this program runs, and the folder it shares.
const char *const StepVariable = "AMPLIRO_SETTING_LOCALE_STEP";
const char *const FolderVariable = "AMPLIRO_SETTING_LOCALE_FOLDER";
const int kWaitMs = patient(30000);

QString sharedFolder()
{
    return qEnvironmentVariable(FolderVariable);
}

QString photoPath()
{
    return sharedFolder() + QStringLiteral("/photos/autumn.jpg");
}

// One start's surroundings in the shared folder: the program's settings,
// its user data, its runtime folder, and the factory settings of this
// checkout; the messages it shows are collected.
class StepEnvironment
{
public:
    StepEnvironment()
        : m_user("XDG_DATA_HOME", (sharedFolder() + QStringLiteral("/user")).toUtf8()),
          m_factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata"),
          m_temp("TMPDIR", (sharedFolder() + QStringLiteral("/tmp")).toUtf8()),
          m_runtime("XDG_RUNTIME_DIR", (sharedFolder() + QStringLiteral("/runtime")).toUtf8())
    {
        QCoreApplication::setOrganizationName(ProductInfo::makerName());
        QCoreApplication::setApplicationName(ProductInfo::applicationName());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, sharedFolder() + QStringLiteral("/settings"));
        m_previous = setUserMessagePresenter([this](const UserMessage &message) {
            messages.push_back(message);
            return message.defaultAnswer();
        });
    }
    ~StepEnvironment() { setUserMessagePresenter(m_previous); }

    std::vector<UserMessage> messages;

private:
    ScopedEnvironment m_user;
    ScopedEnvironment m_factory;
    ScopedEnvironment m_temp;
    ScopedEnvironment m_runtime;
    UserMessagePresenter m_previous;
};

// A click of the X server's pointer in the middle of a widget (or at a
// point of it).
void clickOn(XDisplayDriver &x, QWidget *widget, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    const QPoint global = widget->mapToGlobal(at) * widget->devicePixelRatioF();
    x.click(global.x(), global.y());
}

SettingsTreeWidget *userTreeOf(QWidget *window)
{
    for (SettingsTreeWidget *tree : window->findChildren<SettingsTreeWidget *>())
        if (tree->isUserTree())
            return tree;
    return nullptr;
}

// The setting files below a folder, by name.
QStringList settingFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.f1s")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The (locale, name) pairs of a setting file's language entries.
QList<QPair<QString, QString>> languageEntries(const QString &path)
{
    QList<QPair<QString, QString>> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("lang"))
            entries.append({reader.attributes().value(QLatin1String("locale")).toString(),
                            reader.attributes().value(QLatin1String("name")).toString()});
    }
    return entries;
}

// Runs one step as a start of this program of its own, in the language
// given; its exit code (0 when the step passed).
int runStep(const char *step, const char *language, QString &output)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LC_NUMERIC"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LANG"), QString::fromLatin1(language));
    environment.insert(QString::fromLatin1(StepVariable), QString::fromLatin1(step));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=SettingNameLocaleStep.%1").arg(QString::fromLatin1(step))});
    if (!child.waitForStarted(patient(60000)))
        return -1;
    // A start, a window, a preview and a save: a minute on a loaded
    // machine; the bound keeps a step that never ends from hanging.
    if (!child.waitForFinished(patient(240000))) {
        child.kill();
        child.waitForFinished();
    }
    output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

class SettingNameLocaleStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qgetenv(StepVariable).isEmpty())
            GTEST_SKIP() << "a step of SettingNameLocaleTest, which runs it";
        ASSERT_TRUE(x.isValid());
    }

    XDisplayDriver x{qgetenv("DISPLAY")};
};

} // namespace

TEST(SettingNameLocaleTest, ASettingSavedUnderOneLanguageKeepsItsNameUnderAnother)
{
    if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
        GTEST_SKIP() << wallpaper << " is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char *sub : {"photos", "user", "settings", "tmp", "runtime"})
        ASSERT_TRUE(QDir(folder.path()).mkpath(QLatin1String(sub)));
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnvironment shared(FolderVariable, folder.path().toUtf8());
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), photoPath(), 1280, 800));
    const QByteArray photo = [] {
        QFile file(photoPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QString output;
    ASSERT_EQ(runStep("SaveUnderC", "C", output), 0) << output.toStdString();
    const QStringList saved = settingFiles(folder.filePath(QStringLiteral("user")));
    ASSERT_EQ(saved.size(), 1) << saved.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QFileInfo(saved.first()).fileName(), QStringLiteral("MyTest.f1s"));
    // Every language entry the file keeps names the new setting: the one
    // of the language it was saved in, and the English one it started with.
    const QList<QPair<QString, QString>> entries = languageEntries(saved.first());
    ASSERT_FALSE(entries.isEmpty());
    bool saidC = false;
    for (const auto &entry : entries) {
        EXPECT_EQ(entry.second, QStringLiteral("MyTest")) << entry.first.toStdString();
        saidC = saidC || entry.first == QLatin1String("C");
    }
    EXPECT_TRUE(saidC);
    // As a reader in another language reads it.
    for (const char *language : {"en_US", "de_DE", "C"}) {
        FilterParameters set;
        ASSERT_TRUE(readSettingParameters(saved.first(), set));
        ASSERT_TRUE(chooseLocalizedTexts(set, QLatin1String(language)));
        EXPECT_EQ(set.value(K::SettingName).toString(), QStringLiteral("MyTest")) << language;
    }

    ASSERT_EQ(runStep("LoadUnderEnglish", "en_US.UTF-8", output), 0) << output.toStdString();
    // Neither start rendered: the photograph is as it was.
    QFile file(photoPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == photo);
}

// Under LANG=C: the photograph enlarged, the grain slider moved with a
// click, Save clicked, the name the editor proposes replaced by "MyTest",
// OK; then Cancel.
TEST_F(SettingNameLocaleStep, SaveUnderC)
{
    StepEnvironment environment;
    Arguments args({photoPath()});
    StandaloneHostApplication app(args.argc, args.argv());
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("C"));
    QString proposed;
    QString title;
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
        // Enlarged (the enlargement sliders are off at the photograph's own
        // size): a new width typed into Width, then Tab.
        auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(width && width->isVisible());
        clickOn(x, width);
        ASSERT_TRUE(QTest::qWaitFor([&] { return width->hasFocus(); }, kWaitMs));
        width->selectAll();
        x.typeText(QStringLiteral("2560"));
        x.typeKey(0xff09); // Tab
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return GeneralFilter::instance()->parameters().doubleValue(K::Width) == 2560; }, kWaitMs));
        IntSliderControl *grain = nullptr;
        for (IntSliderControl *control : window->findChildren<IntSliderControl *>())
            if (control->keys().contains(K::GrainAmount))
                grain = control;
        ASSERT_TRUE(grain);
        auto *slider = grain->findChild<QSlider *>();
        ASSERT_TRUE(slider && slider->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return slider->isEnabled(); }, kWaitMs));
        // Scrolled into view on its control page, as the user does.
        for (QWidget *parent = slider->parentWidget(); parent; parent = parent->parentWidget())
            if (auto *page = qobject_cast<QScrollArea *>(parent)) {
                page->ensureWidgetVisible(slider);
                break;
            }
        const int before = GeneralFilter::instance()->parameters().intValue(K::GrainAmount);
        // Far right on the groove: the slider pages up.
        clickOn(x, slider, QPoint(slider->width() - 4, slider->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return GeneralFilter::instance()->parameters().intValue(K::GrainAmount) > before; }, kWaitMs));

        // The editor runs its own loop: it is answered from a timer.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *editor = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
            if (!editor || !editor->isVisible())
                return;
            // Given the keyboard as a window manager gives a new dialog
            // (the test's X server runs none).
            if (!editor->isActiveWindow()) {
                editor->activateWindow();
                return;
            }
            answer.stop();
            proposed = editor->nameEdit->text();
            // The whole name is selected: typing replaces it.
            ASSERT_TRUE(editor->nameEdit->hasFocus());
            ASSERT_EQ(editor->nameEdit->selectedText(), proposed);
            x.typeText(QStringLiteral("MyTest"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->nameEdit->text() == QLatin1String("MyTest"); }, kWaitMs))
                << editor->nameEdit->text().toStdString();
            const QString shot = screenshotPath(QStringLiteral("setting-name-editor.png"));
            editor->grab().save(shot);
            QPushButton *ok = nullptr;
            for (QPushButton *button : editor->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("OK"))
                    ok = button;
            ASSERT_TRUE(ok);
            clickOn(x, ok);
        });
        answer.start(20);
        auto *save = window->findChild<QPushButton *>(QStringLiteral("saveButton"));
        ASSERT_TRUE(save && save->isVisible());
        clickOn(x, save);
        GeneralFilter *live = GeneralFilter::instance();
        const QString file = settingFilePath(QString(), QStringLiteral("MyTest"), live->UserSettingsFolder(),
                                             QStringLiteral("Ampliro"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(file) && !QApplication::activeModalWidget(); },
                                    kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle().contains(QLatin1String("MyTest")); }, kWaitMs))
            << window->windowTitle().toStdString();
        title = window->windowTitle();
        auto *cancel = window->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        ASSERT_TRUE(cancel);
        clickOn(x, cancel);
    }));
    EXPECT_EQ(result.code, 0);
    // A name of its own, not the size's ("Original Size") nor the neutral
    // setting's.
    EXPECT_EQ(proposed, QStringLiteral("New Setting"));
    EXPECT_FALSE(title.contains(QLatin1String("Factory Default"))) << title.toStdString();
    EXPECT_TRUE(environment.messages.empty());
}

// Under LANG=en_US.UTF-8: the user tree lists "MyTest"; a click on it loads
// it and the title names it; then Cancel.
TEST_F(SettingNameLocaleStep, LoadUnderEnglish)
{
    StepEnvironment environment;
    Arguments args({photoPath()});
    StandaloneHostApplication app(args.argc, args.argv());
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("en_US"));
    QStringList listed;
    QString title;
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
        SettingsTreeWidget *tree = userTreeOf(window);
        ASSERT_TRUE(tree && tree->isVisible());
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            listed << tree->topLevelItem(i)->text(0);
        QTreeWidgetItem *item = tree->findSettingItem(QStringLiteral("MyTest"), QString());
        ASSERT_TRUE(item);
        tree->scrollToItem(item);
        clickOn(x, tree->viewport(), tree->visualItemRect(item).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle().contains(QLatin1String("| MyTest")); },
                                    kWaitMs))
            << window->windowTitle().toStdString();
        title = window->windowTitle();
        window->grab().save(screenshotPath(QStringLiteral("setting-name-loaded-in-english.png")));
        auto *cancel = window->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        ASSERT_TRUE(cancel);
        clickOn(x, cancel);
    }));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(listed, QStringList{QStringLiteral("MyTest")});
    EXPECT_FALSE(title.contains(QLatin1String("Factory Default"))) << title.toStdString();
    EXPECT_TRUE(environment.messages.empty());
}

#endif
