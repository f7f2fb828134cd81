// Real photographs in the window, driven through the X server as a user
// drives it: a setting from the User Settings tree, a photograph handed over
// by a second start, a size preset and an undo across photos each leave
// every photograph at the size it was given, as the saved files show; undo
// after Reset All Controls brings back all it reset in one step; the title
// marks the parameters modified exactly when they differ from the setting
// loaded or saved.
#include "app/ImageIO.h"
#include "app/SingleInstanceSegment.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/SettingDocument.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/AmpliroSizeView.h"
#include "PreviewPassWaiting.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPath.h"
#include "WindowActivation.h"
#include "WindowDriving.h"
#include "XDisplayDriver.h"
#include "shell/ShellTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace K = ParameterKey;

namespace {

const char *const wallpapers[] = {"/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg",
                                  "/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg"};

// Renders of two photographs at their size take seconds; the watchdog only
// keeps a run that never ends from hanging the suite.
constexpr int kRunWatchdogMs = 180000;
constexpr int kWaitMs = 30000;

class BatchScenesTest : public ::testing::Test
{
protected:
    BatchScenesTest() : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata") {}

    void SetUp() override
    {
        for (const char *photo : wallpapers)
            if (!QFileInfo::exists(QString::fromLatin1(photo)))
                GTEST_SKIP() << photo << " is not installed";
        ASSERT_TRUE(env.isValid());
        ASSERT_TRUE(x.isValid());
        QDir().mkpath(env.path() + QStringLiteral("/photos"));
        // A user setting and a user size preset of 1000 x 625 pixels, as a
        // user saves them.
        const QString settings = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder();
        ASSERT_TRUE(QDir().mkpath(settings + QStringLiteral("/Ampliro")));
        ASSERT_TRUE(QDir().mkpath(settings + QStringLiteral("/Size-Presets")));
        FilterParameters web;
        web.setValue(K::Width, 1000.0);
        web.setValue(K::Height, 625.0);
        web.setValue(K::ResizeUnit, 0);
        web.setValue(K::AutoRotate, false);
        web.setValue(K::ResizedResolution, 300.0);
        FilterParameters setting = web;
        setting.setValue(K::RetargetMethod, int(ImageResizeModes::Proportional));
        names(setting, QStringLiteral("Web 1000"));
        ASSERT_TRUE(writeSettingFile(settings + QStringLiteral("/Ampliro/Web 1000.f1s"), setting,
                                     QStringLiteral("Ampliro")));
        names(web, QStringLiteral("Web 1000 px"));
        ASSERT_TRUE(writeSettingFile(settings + QStringLiteral("/Size-Presets/Web 1000 px.f1s"), web,
                                     QStringLiteral("Size-Presets")));
    }

    static void names(FilterParameters &set, const QString &name)
    {
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}});
        set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
    }

    // A photograph of the size in the temporary folder: the wallpaper, or
    // its middle.
    QString photo(int which, const QString &name, const QSize &size)
    {
        const QString to = env.path() + QStringLiteral("/photos/") + name;
        const QString from = QString::fromLatin1(wallpapers[which]);
        if (size == QSize(2560, 1600))
            EXPECT_TRUE(QFile::copy(from, to));
        else
            EXPECT_TRUE(writeCentreCrop(from, to, size.width(), size.height()));
        return to;
    }

    // The window as a user finds it: active, its preview drawn.
    static void waitForWindow(FilterWindow *window)
    {
        window->resize(1366, 720);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1366; }, kWaitMs));
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
    }

    void clickAt(QWidget *widget, const QPoint &local)
    {
        const QPoint global = widget->mapToGlobal(local);
        x.click(global.x(), global.y());
    }
    void click(QWidget *widget) { clickAt(widget, widget->rect().center()); }

    // Clicks the user setting's item in the User Settings tree and waits
    // until the window shows it.
    void clickUserSetting(FilterWindow *window, const QString &name)
    {
        SettingsTreeWidget *tree = nullptr;
        for (SettingsTreeWidget *t : window->findChildren<SettingsTreeWidget *>())
            if (t->isVisible())
                tree = t;
        ASSERT_TRUE(tree);
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        tree->scrollToItem(found.first());
        clickAt(tree->viewport(), tree->visualItemRect(found.first()).center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return GeneralFilter::instance()->parameters().value(K::SettingName).toString() == name; },
            kWaitMs));
    }

    // Clicks a thumbnail of the batch strip and waits until its photograph
    // is shown.
    void clickThumbnail(FilterWindow *window, int row)
    {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        strip->scrollToItem(strip->item(row));
        clickAt(strip->viewport(), strip->visualItemRect(strip->item(row)).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip->currentRow() == row; }, kWaitMs));
        ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
    }

    void finish(FilterWindow *window, const QString &shotName)
    {
        const QString shot = screenshotPath(shotName);
        if (!shot.isEmpty())
            window->grab().save(shot);
        auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
        ASSERT_TRUE(ok);
        click(ok);
    }

    // "1000x625": a photograph's size as the saved file says it.
    static std::string sizeOf(const QString &path)
    {
        const QSize size = ImageIO::readImageSize(path);
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    }

    ShellTestEnvironment env;
    ScopedEnvironment factory;
    XDisplayDriver x{qgetenv("DISPLAY")};
};

} // namespace

// A setting from the User Settings tree reaches both photographs; stepping
// to the second, changing its output sharpening and stepping back leaves
// both at the setting's size.
TEST_F(BatchScenesTest, ALoadedSettingSurvivesSteppingAndAnEdit)
{
    const QString small = photo(1, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString large = photo(0, QStringLiteral("autumn.jpg"), QSize(2560, 1600));
    Arguments args({small, large});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForWindow(window);
            clickUserSetting(window, QStringLiteral("Web 1000"));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            auto *next = window->findChild<QToolButton *>(QStringLiteral("nextButton"));
            auto *previous = window->findChild<QToolButton *>(QStringLiteral("previousButton"));
            ASSERT_TRUE(next && previous);
            IHostAdapter *host = app.hostAdapter();
            const int first = host->currentImageID();
            click(next);
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() != first; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            // Another output sharpening amount, chosen from its box.
            auto *sharpen = window->findChild<AmpliroOutputSharpenView *>();
            ASSERT_TRUE(sharpen);
            QComboBox *amount = nullptr;
            for (QComboBox *box : sharpen->findChildren<QComboBox *>())
                if (box->isEnabled() && (!amount || box->itemText(0) == QLatin1String("Low")))
                    amount = box;
            ASSERT_TRUE(amount);
            const FilterParameters beforeEdit = GeneralFilter::instance()->parameters();
            click(amount);
            ASSERT_TRUE(QTest::qWaitFor([&] { return amount->view()->isVisible(); }, kWaitMs));
            x.typeKey(0xff54); // Down
            x.typeKey(KeySym::Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !(GeneralFilter::instance()->parameters() == beforeEdit); },
                                        kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            click(previous);
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() == first; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            finish(window, QStringLiteral("batch-scene-setting-stepping.png"));
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(sizeOf(small), "1000x625");
    EXPECT_EQ(sizeOf(large), "1000x625");
}

// A photograph handed over by a second start after the first was sized
// keeps its own size; the first keeps the setting's.
TEST_F(BatchScenesTest, APhotographAddedAfterSizingLeavesTheFirstAsItWas)
{
    const QString small = photo(1, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString large = photo(0, QStringLiteral("autumn.jpg"), QSize(2560, 1600));
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForWindow(window);
            clickUserSetting(window, QStringLiteral("Web 1000"));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            IHostAdapter *host = app.hostAdapter();
            // The window shows an added photograph only when it showed no
            // other in the last three seconds: the user looks at the first
            // a moment.
            QElapsedTimer looked;
            looked.start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return looked.elapsed() > 3200; }, kWaitMs));
            const QString key = SingleInstanceSegment::keyFor(SingleInstanceSegment::displayOf(
                QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
            std::atomic<int> role{-1};
            std::thread secondStart([&] {
                SingleInstanceSegment second(key);
                role = int(second.start({large}));
            });
            const bool answered = QTest::qWaitFor([&] { return role.load() != -1; }, kWaitMs);
            secondStart.join();
            ASSERT_TRUE(answered);
            ASSERT_EQ(SingleInstanceSegment::Role(role.load()), SingleInstanceSegment::Role::HandedOver);
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == 2; }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QFileInfo(host->imageName(host->currentImageID())).fileName() == QLatin1String("autumn.jpg"); },
                kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            finish(window, QStringLiteral("batch-scene-added-photograph.png"));
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(sizeOf(small), "1000x625");
    EXPECT_EQ(sizeOf(large), "2560x1600");
}

// A size preset picked with both photographs selected reaches both.
TEST_F(BatchScenesTest, ASizePresetReachesEverySelectedPhotograph)
{
    const QString small = photo(1, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString large = photo(0, QStringLiteral("autumn.jpg"), QSize(2560, 1600));
    Arguments args({small, large});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForWindow(window);
            auto *box = window->findChild<PresetGroupbox *>();
            ASSERT_TRUE(box);
            PresetComboBox *combo = box->comboBox();
            ASSERT_TRUE(combo);
            // The box's menu runs a loop of its own while it is open: the
            // preset is picked from a timer that runs in that loop.
            QMenu *menu = box->presetsMenu();
            bool picked = false;
            QTimer pick;
            QObject::connect(&pick, &QTimer::timeout, [&] {
                if (!menu->isVisible())
                    return;
                pick.stop();
                for (QAction *action : menu->actions())
                    if (action->text() == QLatin1String("Web 1000 px")) {
                        clickAt(menu, menu->actionGeometry(action).center());
                        picked = true;
                    }
                if (!picked)
                    menu->close();
            });
            pick.start(20);
            click(combo);
            ASSERT_TRUE(QTest::qWaitFor([&] { return picked && !menu->isVisible(); }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return GeneralFilter::instance()->parameters().doubleValue(K::Width) == 1000.0; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            finish(window, QStringLiteral("batch-scene-size-preset.png"));
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    // Crop and resize, the factory mode: both at the preset's size.
    EXPECT_EQ(sizeOf(small), "1000x625");
    EXPECT_EQ(sizeOf(large), "1000x625");
}

// Stepping between two photographs of different aspects and pressing
// Ctrl+Z gives neither the other's size.
TEST_F(BatchScenesTest, UndoAfterSteppingGivesNoPhotographAnothersSize)
{
    const QString large = photo(0, QStringLiteral("autumn.jpg"), QSize(2560, 1600));
    const QString square = photo(1, QStringLiteral("water.jpg"), QSize(1280, 1024));
    Arguments args({large, square});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForWindow(window);
            clickThumbnail(window, 1);
            clickThumbnail(window, 0);
            x.typeKey(KeySym::Letter('z'), true);
            // Nothing is left to undo: the window stays as it was.
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            const FilterParameters shown = GeneralFilter::instance()->parameters();
            EXPECT_EQ(shown.doubleValue(K::Width), 2560);
            EXPECT_EQ(shown.doubleValue(K::Height), 1600);
            finish(window, QStringLiteral("batch-scene-undo-across-photos.png"));
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(sizeOf(large), "2560x1600");
    EXPECT_EQ(sizeOf(square), "1280x1024");
}

// Reset All Controls, Ctrl+Z and Ctrl+Y: the undo brings back the size, the
// crop, the resize report and the controls as they were before the reset,
// in one step; the redo resets again.
TEST_F(BatchScenesTest, UndoAfterResetAllControlsBringsEverythingBackInOneStep)
{
    const QString small = photo(1, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForWindow(window);
            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            ASSERT_TRUE(width);
            click(width);
            ASSERT_TRUE(QTest::qWaitFor([&] { return width->hasFocus(); }, kWaitMs));
            x.typeKey(KeySym::Letter('a'), true);
            x.typeText(QStringLiteral("3000"));
            x.typeKey(KeySym::Return);
            const auto live = [] { return GeneralFilter::instance()->parameters(); };
            ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 3000.0; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            const FilterParameters edited = live();
            auto *report = window->findChild<AmpliroResizeReportView *>();
            ASSERT_TRUE(report);
            const auto reportShows = [&](const QString &text) {
                for (QLabel *label : report->findChildren<QLabel *>())
                    if (label->text() == text)
                        return true;
                return false;
            };
            ASSERT_TRUE(reportShows(QStringLiteral("3000")));

            click(window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1680.0; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            EXPECT_FALSE(reportShows(QStringLiteral("3000")));

            x.typeKey(KeySym::Letter('z'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 3000.0; }, kWaitMs));
            // All of it, in one step: the size, the crop, the field and the
            // report.
            for (const int key : {K::Width, K::Height, K::CropLeft, K::CropTop, K::CropRight, K::CropBottom,
                                  K::RetargetMethod, K::SharpenAmount, K::GrainAmount})
                EXPECT_EQ(live().value(key), edited.value(key)) << key;
            EXPECT_EQ(width->text(), QStringLiteral("3000"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return reportShows(QStringLiteral("3000")); }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            const QString shot = screenshotPath(QStringLiteral("reset-undone.png"));
            if (!shot.isEmpty())
                window->grab().save(shot);

            x.typeKey(KeySym::Letter('y'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1680.0; }, kWaitMs));
            EXPECT_EQ(width->text(), QStringLiteral("1680"));
            x.typeKey(KeySym::Letter('z'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 3000.0; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            finish(window, QStringLiteral("reset-undone-again.png"));
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(sizeOf(small), "3000x1050");
}

// "(modified)" in the title: not at the first start, not after a setting is
// loaded or Reset All Controls, there after an edit, and still there when
// the Save dialog is cancelled.
TEST_F(BatchScenesTest, TheTitleMarksOnlyParametersThatDifferFromTheSettingInUse)
{
    const QString small = photo(1, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForWindow(window);
            const auto marked = [&] { return window->windowTitle().contains(QStringLiteral("(modified)")); };
            EXPECT_FALSE(marked()) << window->windowTitle().toStdString();
            clickUserSetting(window, QStringLiteral("Web 1000"));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            EXPECT_FALSE(marked()) << window->windowTitle().toStdString();

            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            ASSERT_TRUE(width);
            click(width);
            ASSERT_TRUE(QTest::qWaitFor([&] { return width->hasFocus(); }, kWaitMs));
            x.typeKey(KeySym::Letter('a'), true);
            x.typeText(QStringLiteral("1200"));
            x.typeKey(KeySym::Return);
            EXPECT_TRUE(QTest::qWaitFor(marked, kWaitMs)) << window->windowTitle().toStdString();

            // Save asks for a name in a dialog of its own loop: Escape is
            // typed from a timer that runs in that loop.
            bool escaped = false;
            QTimer cancel;
            QObject::connect(&cancel, &QTimer::timeout, [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (!dialog || !dialog->isVisible())
                    return;
                cancel.stop();
                x.typeKey(KeySym::Escape);
                escaped = true;
            });
            cancel.start(20);
            click(window->findChild<QPushButton *>(QStringLiteral("saveButton")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return escaped && !QApplication::activeModalWidget(); }, kWaitMs));
            EXPECT_TRUE(marked()) << window->windowTitle().toStdString();
            const QString shot = screenshotPath(QStringLiteral("title-after-cancelled-save.png"));
            if (!shot.isEmpty())
                window->grab().save(shot);

            click(window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return GeneralFilter::instance()->parameters().doubleValue(K::Width) == 1680.0; }, kWaitMs));
            EXPECT_FALSE(marked()) << window->windowTitle().toStdString();
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            auto *cancelButton = window->findChild<QPushButton *>(QStringLiteral("cancelButton"));
            ASSERT_TRUE(cancelButton);
            click(cancelButton);
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
}

#endif
