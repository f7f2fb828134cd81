// Real photographs in the window, driven through the X server as a user
// drives it: a setting from the User Settings tree, a photograph handed over
// by a second start, a size preset and an undo across photos each leave
// every photograph at the size it was given, as the saved files show; undo
// after Reset All Controls brings back all it reset in one step; the title
// marks the parameters modified exactly when they differ from the setting
// loaded or saved.
#include "app/SingleInstanceSegment.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/SettingDocument.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/AmpliroResizeReportView.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "BatchScenesFixture.h"
#include "ScopedEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <thread>

#ifdef AMPLIRO_TEST_HAVE_XTEST

// A setting from the User Settings tree reaches both photographs; stepping
// to the second, changing its output sharpening and stepping back leaves
// both at the setting's size.
TEST_F(BatchScenesTest, ALoadedSettingSurvivesSteppingAndAnEdit)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString large = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const int code = run({small, large}, [&](FilterWindow *window, IHostAdapter *host) {
        clickUserSetting(window, QStringLiteral("Web 1000"));
        auto *next = window->findChild<QToolButton *>(QStringLiteral("nextButton"));
        auto *previous = window->findChild<QToolButton *>(QStringLiteral("previousButton"));
        ASSERT_TRUE(next && previous);
        const int first = host->currentImageID();
        click(next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() != first; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        // Another output sharpening, chosen from its box with the keys.
        auto *sharpen = window->findChild<AmpliroOutputSharpenView *>();
        ASSERT_TRUE(sharpen);
        QComboBox *amount = nullptr;
        for (QComboBox *box : sharpen->findChildren<QComboBox *>())
            if (box->isEnabled() && (!amount || box->itemText(0) == QLatin1String("Low")))
                amount = box;
        ASSERT_TRUE(amount);
        const FilterParameters beforeEdit = live();
        ASSERT_NO_FATAL_FAILURE(openList(amount));
        x.typeKey(0xff54); // Down
        x.typeKey(KeySym::Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(live() == beforeEdit); }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        click(previous);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() == first; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("batch-scene-setting-stepping.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "1000x625");
    EXPECT_EQ(sizeOf(large), "1000x625");
}

// A photograph handed over by a second start after the first was sized
// keeps its own size; the first keeps the setting's.
TEST_F(BatchScenesTest, APhotographAddedAfterSizingLeavesTheFirstAsItWas)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString large = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *host) {
        clickUserSetting(window, QStringLiteral("Web 1000"));
        ASSERT_NO_FATAL_FAILURE(handOver(large));
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("autumn.jpg")));
        finish(window, QStringLiteral("batch-scene-added-photograph.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "1000x625");
    EXPECT_EQ(sizeOf(large), "2560x1600");
}

// A size preset picked with both photographs selected reaches both.
TEST_F(BatchScenesTest, ASizePresetReachesEverySelectedPhotograph)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString large = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const int code = run({small, large}, [&](FilterWindow *window, IHostAdapter *) {
        ASSERT_NO_FATAL_FAILURE(pickPreset(window, QStringLiteral("Web 1000 px")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1000.0; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        // The photographs hold the preset now, by its name and unmodified.
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Web 1000 px")))
            << window->windowTitle().toStdString();
        finish(window, QStringLiteral("batch-scene-size-preset.png"));
    });
    EXPECT_EQ(code, 0);
    // Crop and resize, the factory mode: both at the preset's size.
    EXPECT_EQ(sizeOf(small), "1000x625");
    EXPECT_EQ(sizeOf(large), "1000x625");
}

// Stepping between two photographs of different aspects and pressing
// Ctrl+Z gives neither the other's size.
TEST_F(BatchScenesTest, UndoAfterSteppingGivesNoPhotographAnothersSize)
{
    const QString large = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const QString square = photoFrom(water, QStringLiteral("water.jpg"), QSize(1280, 1024));
    const int code = run({large, square}, [&](FilterWindow *window, IHostAdapter *) {
        clickThumbnail(window, 1);
        clickThumbnail(window, 0);
        x.typeKey(KeySym::Letter('z'), true);
        // Nothing is left to undo: the window stays as it was.
        ASSERT_TRUE(waitForPass(window));
        EXPECT_EQ(live().doubleValue(K::Width), 2560);
        EXPECT_EQ(live().doubleValue(K::Height), 1600);
        finish(window, QStringLiteral("batch-scene-undo-across-photos.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(large), "2560x1600");
    EXPECT_EQ(sizeOf(square), "1280x1024");
}

// Reset All Controls, Ctrl+Z and Ctrl+Y: the undo brings back the size, the
// crop, the resize report and the controls as they were before the reset,
// in one step; the redo resets again.
TEST_F(BatchScenesTest, UndoAfterResetAllControlsBringsEverythingBackInOneStep)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        typeWidth(window, QStringLiteral("3000"));
        const FilterParameters edited = live();
        auto *report = window->findChild<AmpliroResizeReportView *>();
        auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(report && width);
        const auto reportShows = [&](const QString &text) {
            for (QLabel *label : report->findChildren<QLabel *>())
                if (label->text() == text)
                    return true;
            return false;
        };
        ASSERT_TRUE(reportShows(QStringLiteral("3000")));

        clickButton(window, "resetAllControlsButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1680.0; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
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
        ASSERT_TRUE(waitForPass(window));
        shoot(window, QStringLiteral("reset-undone.png"));

        x.typeKey(KeySym::Letter('y'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1680.0; }, kWaitMs));
        EXPECT_EQ(width->text(), QStringLiteral("1680"));
        x.typeKey(KeySym::Letter('z'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 3000.0; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("reset-undone-again.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "3000x1050");
}

// The first change after the window opens, a typed width or a click on a
// mode, is a step that Ctrl+Z takes back and Ctrl+Y does again, also for a
// program that finds no factory settings (started away from its data),
// where the start was no step and the first change could not be undone.
TEST_F(BatchScenesTest, TheFirstChangeAfterTheWindowOpensIsUndone)
{
    enum class First { TypedWidth, ModeClicked };
    const struct
    {
        const char *what;
        First first;
        bool factorySettings;
    } rows[] = {
        {"a typed width, without factory settings", First::TypedWidth, false},
        {"a click on Resize, without factory settings", First::ModeClicked, false},
        {"a click on Resize, with factory settings", First::ModeClicked, true},
    };
    int shot = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir empty;
        ASSERT_TRUE(empty.isValid());
        const ScopedEnvironment factory(AppDataDirVariable,
                                        row.factorySettings ? QByteArray(AMPLIRO_SOURCE_DIR "/resources/appdata")
                                                            : empty.path().toUtf8());
        const QString small =
            photoFrom(water, QStringLiteral("first-%1.jpg").arg(shot), QSize(1680, 1050));
        const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *modes = window->findChild<AmpliroModeSwitchView *>();
            ASSERT_TRUE(width && modes);
            const FilterParameters start = live();
            ASSERT_NE(start.intValue(K::RetargetMethod), int(ImageResizeModes::Proportional));
            if (row.first == First::TypedWidth) {
                typeWidth(window, QStringLiteral("4000"));
            } else {
                click(modes->button(ImageResizeModes::Proportional));
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return live().intValue(K::RetargetMethod) == int(ImageResizeModes::Proportional); },
                    kWaitMs));
                ASSERT_TRUE(waitForPass(window));
            }
            const FilterParameters changed = live();
            const auto shows = [&](const FilterParameters &set) {
                return live().value(K::Width) == set.value(K::Width) &&
                       live().value(K::RetargetMethod) == set.value(K::RetargetMethod);
            };
            x.typeKey(KeySym::Letter('z'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shows(start); }, kWaitMs))
                << "width " << live().doubleValue(K::Width) << ", mode " << live().intValue(K::RetargetMethod);
            EXPECT_EQ(width->text(), QStringLiteral("1680"));
            EXPECT_TRUE(modes->button(start.intValue(K::RetargetMethod))->isChecked());
            ASSERT_TRUE(waitForPass(window));
            shoot(window, QStringLiteral("first-change-undone-%1.png").arg(shot));
            x.typeKey(KeySym::Letter('y'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shows(changed); }, kWaitMs));
            x.typeKey(KeySym::Letter('z'), true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return shows(start); }, kWaitMs));
            ASSERT_TRUE(waitForPass(window));
            finish(window, QStringLiteral("first-change-undone-again-%1.png").arg(shot));
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(sizeOf(small), "1680x1050");
        ++shot;
    }
}

// "(modified)" in the title: at the first start and after Reset All Controls
// (the photograph's own size, no setting's), not after a setting is loaded,
// there again after an edit.
TEST_F(BatchScenesTest, TheTitleMarksOnlyParametersThatDifferFromTheSettingInUse)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        const auto marked = [&] { return window->windowTitle().contains(QStringLiteral("(modified)")); };
        EXPECT_TRUE(marked()) << window->windowTitle().toStdString();
        clickUserSetting(window, QStringLiteral("Web 1000"));
        EXPECT_FALSE(marked()) << window->windowTitle().toStdString();
        typeWidth(window, QStringLiteral("1200"));
        EXPECT_TRUE(marked()) << window->windowTitle().toStdString();

        ASSERT_TRUE(waitForPass(window));
        shoot(window, QStringLiteral("title-after-an-edit.png"));
        clickButton(window, "resetAllControlsButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1680.0; }, kWaitMs));
        EXPECT_TRUE(marked()) << window->windowTitle().toStdString();
        ASSERT_TRUE(waitForPass(window));
        clickButton(window, "cancelButton");
    });
    EXPECT_EQ(code, 0);
}

#endif
