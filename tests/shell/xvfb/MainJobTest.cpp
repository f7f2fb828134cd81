// The main job in the real window, as a photographer does it: the program
// starts on a photograph, the user resizes it by typing sizes in four units,
// sets sharpening and grain, undoes and redoes, picks the paper and presses
// OK; the photograph is saved enlarged with its metadata. A run ended with
// Cancel leaves the file as it was.
#include "app/ImageIO.h"
#include "WindowActivation.h"
#include "app/StandAloneProgressAbort.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/preview/Preview.h"
#include "ui/settings/screen/ScreenTestSupport.h"
#include "shell/ShellTestSupport.h"
#include "PreviewPassWaiting.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "WindowDriving.h"
#include "Patience.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace K = ParameterKey;

namespace {

const char *const photograph = "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg";

// The render of a 1280 x 800 photograph at twice its size takes seconds;
// the watchdog only keeps a run that never ends from hanging the suite,
// before CTest's limit of the case (90 s times the run's patience) would.
const int kRunWatchdogMs = patient(80000);

FilterParameters current()
{
    return GeneralFilter::instance()->parameters();
}

IntSliderControl *sliderFor(QWidget *window, int key)
{
    for (IntSliderControl *control : window->findChildren<IntSliderControl *>())
        if (control->keys().contains(key))
            return control;
    return nullptr;
}

// The x of the middle of the slider's handle at its current value.
int handleX(QSlider *slider)
{
    const int length = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
    return QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), slider->value(),
                                           slider->width() - length) +
           length / 2;
}

// Drags the slider's handle by dx pixels, a pixel at a time.
void dragHandle(QSlider *slider, int dx)
{
    const int y = slider->height() / 2;
    const int from = handleX(slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
    for (int x = from + 1; x <= from + dx; ++x)
        QTest::mouseMove(slider, QPoint(x, y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(from + dx, y));
}

QPushButton *modeButton(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<AmpliroModeSwitchView *>().value(0)->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QString copyForScreenshots(const QString &path, const QString &fileName)
{
    QString folder = qEnvironmentVariable("AMPLIRO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(fileName);
    QFile::remove(target);
    return QFile::copy(path, target) ? target : QString();
}

class MainJobTest : public ::testing::Test
{
protected:
    MainJobTest() : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata") {}

    void SetUp() override
    {
        if (!QFileInfo::exists(QString::fromLatin1(photograph)))
            GTEST_SKIP() << photograph << " is not installed";
        ASSERT_TRUE(env.isValid());
        photo = env.path() + QStringLiteral("/photos/cups.jpg");
        QDir().mkpath(QFileInfo(photo).absolutePath());
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(photograph), photo, 1280, 800));
    }

    // Gives the window the keyboard, as a window manager does for a new
    // window (Xvfb runs none), and waits until its preview has finished a
    // pass.
    static void waitForPreview(FilterWindow *window)
    {
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window));
        Preview *scene = window->findChild<Preview *>();
        ASSERT_TRUE(scene);
        ASSERT_TRUE(waitForFinishedPass(scene));
        EXPECT_FALSE(scene->hasError());
    }

    // Waits for the passes that the last edits started: settled once the
    // last pass is complete and none has ended for 700 ms (the full pass
    // starts 500 ms after an edit; the progress bar goes 500 ms after a
    // pass).
    static void waitForQuietPreview(FilterWindow *window)
    {
        Preview *scene = window->findChild<Preview *>();
        QSignalSpy done(scene, &Preview::PreviewProcessingDone);
        done.wait(patient(30000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const int before = done.count();
                QTest::qWait(700);
                return done.count() == before && scene->progress() >= 1.0;
            },
            30000));
    }

    ShellTestEnvironment env;
    // The shipped factory settings, so that the window starts as a fresh
    // installation does.
    ScopedEnvironment factory;
    QString photo;
};

} // namespace

TEST_F(MainJobTest, ThePhotographIsResizedSharpenedAndSavedWithItsMetadata)
{
    const LoadedPhoto before = loadPhoto(photo);
    ASSERT_EQ(before.bounds, Rect(0, 0, 1280, 800));
    ASSERT_FALSE(before.profile.isEmpty());
    const bool haveExiftool = !fixtures::exiftoolPath().isEmpty();
    const QString model = haveExiftool ? fixtures::exifValue(photo, "Model") : QString();
    if (haveExiftool) {
        ASSERT_FALSE(model.isEmpty());
    }
    copyForScreenshots(photo, QStringLiteral("main-job-original.jpg"));

    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    bool progressSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<StandAloneProgressAbort *>(widget) && widget->isVisible())
                progressSeen = true;
    });

    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            EXPECT_EQ(window->findChild<Preview *>()->caption(), QStringLiteral("cups.jpg"));
            auto *sizeView = window->findChild<AmpliroSizeView *>();
            ASSERT_TRUE(sizeView);
            auto *width = sizeView->findChild<QLineEdit *>(QStringLiteral("widthField"));
            auto *height = sizeView->findChild<QLineEdit *>(QStringLiteral("heightField"));
            auto *unit = sizeView->findChild<QComboBox *>(QStringLiteral("unitBox"));
            auto *resolution = sizeView->findChild<QLineEdit *>(QStringLiteral("resolutionField"));
            ASSERT_TRUE(width && height && unit && resolution);
            EXPECT_EQ(width->text(), QStringLiteral("1280"));
            EXPECT_EQ(height->text(), QStringLiteral("800"));

            QPushButton *cropAndResize = modeButton(window, QStringLiteral("Crop && Resize"));
            QPushButton *resize = modeButton(window, QStringLiteral("Resize"));
            ASSERT_TRUE(cropAndResize && resize);
            EXPECT_TRUE(cropAndResize->isChecked());
            QTest::mouseClick(resize, Qt::LeftButton);
            EXPECT_TRUE(resize->isChecked());
            EXPECT_EQ(current().intValue(K::RetargetMethod), int(RetargetMethod::Proportional));

            IntSliderControl *sharpen = sliderFor(window, K::SharpenAmount);
            IntSliderControl *grain = sliderFor(window, K::GrainAmount);
            ASSERT_TRUE(sharpen && grain);
            EXPECT_FALSE(sharpen->isEnabled());
            EXPECT_FALSE(grain->isEnabled());

            // The parameters follow every typed size as soon as its entry
            // ends (Return), before any preview pass.
            EXPECT_EQ(resolution->text(), QStringLiteral("300"));
            struct Typed
            {
                const char *unit;
                const char *width;
                QSizeF expected;
            };
            const Typed typed[] = {
                {"pixels", "2000", {2000, 1250}},
                {"inches", "10", {3000, 1875}},
                {"cm", "20.32", {2400, 1500}},
                {"percent", "200", {2560, 1600}},
            };
            for (const Typed &t : typed) {
                SCOPED_TRACE(t.unit);
                if (unit->currentText() != QLatin1String(t.unit)) {
                    ASSERT_TRUE(chooseWithKeys(unit, QString::fromLatin1(t.unit)));
                }
                typeInto(width, QString::fromLatin1(t.width));
                QTest::keyClick(width, Qt::Key_Return);
                EXPECT_DOUBLE_EQ(current().doubleValue(K::Width), t.expected.width());
                EXPECT_DOUBLE_EQ(current().doubleValue(K::Height), t.expected.height());
            }
            EXPECT_EQ(height->text(), QStringLiteral("200.0"));

            // Enlarging enables the enlargement's own controls.
            EXPECT_TRUE(QTest::qWaitFor([&] { return sharpen->isEnabled() && grain->isEnabled(); }, 30000));
            auto *sharpenText = sharpen->intSpinBox()->findChild<QLineEdit *>();
            ASSERT_TRUE(sharpenText);
            typeInto(sharpenText, QStringLiteral("40"));
            QTest::keyClick(sharpenText, Qt::Key_Tab);
            EXPECT_EQ(current().intValue(K::SharpenAmount), 40);

            EXPECT_EQ(current().intValue(K::GrainAmount), 15);
            dragHandle(grain->slider(), 60);
            const int dragged = current().intValue(K::GrainAmount);
            EXPECT_GT(dragged, 15);
            EXPECT_EQ(grain->slider()->value(), dragged);

            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(current().intValue(K::GrainAmount), 15);
            EXPECT_EQ(grain->slider()->value(), 15);
            EXPECT_EQ(current().intValue(K::SharpenAmount), 40);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
            EXPECT_EQ(current().intValue(K::GrainAmount), dragged);
            EXPECT_EQ(grain->slider()->value(), dragged);

            auto *paper = window->findChild<AmpliroOutputSharpenView *>();
            ASSERT_TRUE(paper);
            ASSERT_TRUE(chooseWithKeys(paper->deviceBox(), QStringLiteral("Inkjet Luster Paper")));
            EXPECT_EQ(current().intValue(K::OutputSharpeningMethod), 3);

            // The shot shows the finished preview, not a pass in progress.
            waitForQuietPreview(window);
            EXPECT_FALSE(saveScreenshot(window->frameGeometry(), QStringLiteral("main-job.png")).isEmpty());

            watch.start(0);
            QPushButton *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
            ASSERT_TRUE(ok);
            QTest::mouseClick(ok, Qt::LeftButton);
        }),
        kRunWatchdogMs);

    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(progressSeen);
    copyForScreenshots(photo, QStringLiteral("main-job-result.jpg"));
    const LoadedPhoto after = loadPhoto(photo);
    EXPECT_EQ(after.bounds, Rect(0, 0, 2560, 1600));
    EXPECT_EQ(after.profile, before.profile);
    if (haveExiftool) {
        EXPECT_EQ(fixtures::exifValue(photo, "Model"), model);
    }
    EXPECT_EQ(QDir(QFileInfo(photo).absolutePath()).entryList(QDir::Files), QStringList{"cups.jpg"});
}

// Cancel in the window, and Cancel in the progress window while the
// enlargement renders: either way the photograph stays byte for byte.
TEST_F(MainJobTest, ARunEndedWithCancelLeavesThePhotographAsItWas)
{
    const QByteArray bytes = fixtures::fileBytes(photo);
    struct Case
    {
        const char *name;
        bool duringRender;
        int exitCode;
    };
    const Case cases[] = {
        {"the window's Cancel", false, 0},
        {"the progress window's Cancel", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Arguments args({photo});
        StandaloneHostApplication app(args.argc, args.argv());
        bool cancelClicked = false;
        int barAtCancel = -1;
        QTimer watch;
        // The progress window serves events only while a stage of the
        // render runs, so a click from here always lands mid-render, with
        // the image's bar short of full.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (cancelClicked)
                return;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<StandAloneProgressAbort *>(widget))
                    if (progress->isVisible() && progress->cancelButton()->isVisible()) {
                        cancelClicked = true;
                        barAtCancel = progress->imageBar()->value();
                        QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
                        return;
                    }
        });
        const LoopResult result = runLoop(
            app,
            closingOnFailure([&](FilterWindow *window) {
                waitForPreview(window);
                auto *unit = window->findChild<QComboBox *>(QStringLiteral("unitBox"));
                auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
                ASSERT_TRUE(unit && width);
                // Six times the size: many seconds of render, of which the
                // cancel takes the first moments.
                ASSERT_TRUE(chooseWithKeys(unit, QStringLiteral("percent")));
                typeInto(width, QStringLiteral("600"));
                QTest::keyClick(width, Qt::Key_Return);
                EXPECT_DOUBLE_EQ(current().doubleValue(K::Width), 7680);
                const char *button = c.duringRender ? "okButton" : "cancelButton";
                if (c.duringRender)
                    watch.start(0);
                QPushButton *end = window->findChild<QPushButton *>(QLatin1String(button));
                ASSERT_TRUE(end);
                QTest::mouseClick(end, Qt::LeftButton);
            }),
            kRunWatchdogMs);
        EXPECT_EQ(result.code, c.exitCode);
        EXPECT_EQ(cancelClicked, c.duringRender);
        // A bar that no progress reached yet reads -1.
        if (c.duringRender) {
            EXPECT_LT(barAtCancel, 100);
        }
        EXPECT_EQ(fixtures::fileBytes(photo), bytes);
        EXPECT_EQ(QDir(QFileInfo(photo).absolutePath()).entryList(QDir::Files), QStringList{"cups.jpg"});
    }
}
