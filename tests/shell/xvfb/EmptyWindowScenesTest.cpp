// The window started without files shows, in its unit, resolution and mode,
// what a photograph opened in it gets: those of the last accepted run, or of
// the setting chosen meanwhile. Before, it showed 300 pixels/inch in pixels
// whatever the run before had ended with, and the photograph opened with
// Ctrl+O then came up, and was saved, at the other run's 240 pixels/inch in
// percent.
#include "BatchScenesFixture.h"

#include "app/ImageIO.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ImageSize.h"

#include <QScrollArea>
#include <QSettings>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

class EmptyWindowScenesTest : public BatchScenesTest
{
protected:
    static QLineEdit *field(FilterWindow *window, const char *name)
    {
        return window->findChild<QLineEdit *>(QLatin1String(name));
    }
    static QComboBox *unitBox(FilterWindow *window)
    {
        return window->findChild<QComboBox *>(QStringLiteral("unitBox"));
    }
    static AmpliroModeSwitchView *modes(FilterWindow *window) { return window->findChild<AmpliroModeSwitchView *>(); }

    static double dpiOf(const QString &path)
    {
        ImageIO io;
        io.load(path);
        return io.dpiX;
    }

    // Ctrl+O with photo, which the empty window then shows, its preview
    // drawn.
    void openTheOnePhoto(FilterWindow *window, IHostAdapter *host, const QString &photo, const QSize &own)
    {
        QTimer answer;
        ASSERT_NO_FATAL_FAILURE(openWithCtrlO(window, answer, photo));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return host->imageCount() == 1 && live().intValue(K::OriginalWidth) == own.width(); }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    // The user's settings file as the window writes it.
    static QString settingsFile()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halcyra Software"),
                         QStringLiteral("Ampliro 3"))
            .fileName();
    }
};

// What the window should show and a photograph get: the unit's name in the
// list, the resolution as the field shows it, the mode.
struct Values
{
    QString unit;
    double resolution;
    ImageResizeModes::mode_type mode;
};

const QStringList unitNames{QStringLiteral("pixels"), QStringLiteral("percent"), QStringLiteral("inches"),
                            QStringLiteral("cm"),     QStringLiteral("mm"),      QStringLiteral("points"),
                            QStringLiteral("picas")};

} // namespace

// A run ends accepted with a photograph at 240 pixels/inch, in percent and
// "Stretch". The next start without files shows those; so it does what is
// typed and chosen in it, a setting of the user's (180 pixels/inch,
// inches, "Crop & Resize") clicked in it, and Reset All Controls (the
// factory setting's unit and mode, the resolution in use kept, as the
// README promises for a shipped setting). A photograph then opened with
// Ctrl+O comes up with them, at its own size, and is saved at that
// resolution.
TEST_F(EmptyWindowScenesTest, APhotoOpenedGetsTheValuesTheEmptyWindowShows)
{
    const QSize own(640, 400);
    const Values lastRun{QStringLiteral("percent"), 240.0, ImageResizeModes::Stretch};
    {
        const QString first = photoFrom(autumn, QStringLiteral("first.jpg"), own);
        const int code = run({first}, [&](FilterWindow *window, IHostAdapter *) {
            QLineEdit *resolution = field(window, "resolutionField");
            ASSERT_TRUE(resolution);
            typeOver(resolution, QStringLiteral("240"));
            x.typeKey(KeySym::Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::ResizedResolution) == 240.0; }, kWaitMs));
            ASSERT_NO_FATAL_FAILURE(choose(unitBox(window), lastRun.unit));
            ASSERT_NO_FATAL_FAILURE(clickMode(window, lastRun.mode));
            finish(window, QStringLiteral("empty-window-last-run.png"));
        });
        ASSERT_EQ(code, 0);
        ASSERT_EQ(dpiOf(first), 240.0);
    }
    const QByteArray afterLastRun = bytesOf(settingsFile());
    ASSERT_FALSE(afterLastRun.isEmpty());

    // A setting of the user's, in inches at 180 pixels/inch.
    FilterParameters print;
    print.setValue(K::Width, 1200.0);
    print.setValue(K::Height, 900.0);
    print.setValue(K::ResizeUnit, int(ImageSize::Inches));
    print.setValue(K::ResizedResolution, 180.0);
    print.setValue(K::RetargetMethod, int(ImageResizeModes::CropAndResize));
    names(print, QStringLiteral("Print 180"));
    ASSERT_TRUE(writeSettingFile(userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() +
                                     QStringLiteral("/Ampliro/Print 180.f1s"),
                                 print, QStringLiteral("Ampliro")));
    // The factory setting as shipped: its unit and mode, the resolution in
    // use.
    FilterParameters factory;
    QString why;
    const QString factoryFile = QStringLiteral(AMPLIRO_SOURCE_DIR) +
                                QStringLiteral("/resources/appdata/Brindle Fox/Ampliro 3/Ampliro/Factory Default.f1s");
    ASSERT_TRUE(readSettingFile(factoryFile, factory, why)) << why.toStdString();

    struct Row
    {
        const char *what;
        // The user's step in the empty window, if any.
        std::function<void(FilterWindow *)> step;
        Values expected;
    };
    const Row rows[] = {
        {"nothing chosen", nullptr, lastRun},
        {"a resolution typed and a unit chosen",
         [&](FilterWindow *window) {
             typeOver(field(window, "resolutionField"), QStringLiteral("200"));
             x.typeKey(KeySym::Return);
             ASSERT_TRUE(
                 QTest::qWaitFor([&] { return live().doubleValue(K::ResizedResolution) == 200.0; }, kWaitMs));
             ASSERT_NO_FATAL_FAILURE(choose(unitBox(window), QStringLiteral("cm")));
         },
         {QStringLiteral("cm"), 200.0, lastRun.mode}},
        {"a setting of the user's clicked",
         [&](FilterWindow *window) {
             clickSetting(window, true, QStringLiteral("Print 180"));
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return live().value(K::SettingName).toString() == QLatin1String("Print 180"); }, kWaitMs));
         },
         {QStringLiteral("inches"), 180.0, ImageResizeModes::CropAndResize}},
        {"Reset All Controls",
         [&](FilterWindow *window) {
             // Below the fold: scrolled to, as the user does.
             auto *reset = window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton"));
             ASSERT_TRUE(reset);
             QScrollArea *page = nullptr;
             for (QWidget *above = reset->parentWidget(); above && !page; above = above->parentWidget())
                 page = qobject_cast<QScrollArea *>(above);
             ASSERT_TRUE(page);
             page->ensureWidgetVisible(reset);
             click(reset);
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return live().intValue(K::ResizeUnit) == factory.intValue(K::ResizeUnit); }, kWaitMs));
         },
         {unitNames.value(factory.intValue(K::ResizeUnit)), lastRun.resolution, factory.intValue(K::RetargetMethod)}},
    };
    int count = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        {
            QFile settings(settingsFile());
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly) && settings.write(afterLastRun) == afterLastRun.size());
        }
        const QString photo = photoFrom(water, QStringLiteral("opened-%1.jpg").arg(++count), own);
        const QString shot = QStringLiteral("empty-window-%1").arg(count);
        const Values &expected = row.expected;
        const int code = runWindow({}, [&](FilterWindow *window, IHostAdapter *host) {
            QLineEdit *resolution = field(window, "resolutionField");
            ASSERT_TRUE(resolution && unitBox(window) && modes(window));
            if (row.step) {
                ASSERT_NO_FATAL_FAILURE(row.step(window));
            }
            const auto shows = [&](const char *when) {
                SCOPED_TRACE(when);
                EXPECT_EQ(resolution->text().toStdString(), QString::number(expected.resolution).toStdString());
                EXPECT_EQ(unitBox(window)->currentText().toStdString(), expected.unit.toStdString());
                EXPECT_EQ(modes(window)->checkedMode(), expected.mode);
            };
            shows("the empty window");
            shoot(window, shot + QStringLiteral("-empty.png"));

            ASSERT_NO_FATAL_FAILURE(openTheOnePhoto(window, host, photo, own));
            const FilterParameters held = host->parameters(host->currentImageID());
            EXPECT_EQ(held.doubleValue(K::ResizedResolution), expected.resolution);
            EXPECT_EQ(unitNames.value(held.intValue(K::ResizeUnit)).toStdString(), expected.unit.toStdString());
            EXPECT_EQ(held.intValue(K::RetargetMethod), expected.mode);
            shows("the photograph opened");
            finish(window, shot + QStringLiteral("-opened.png"));
        });
        EXPECT_EQ(code, 0);
        // At its own size, at the resolution shown.
        EXPECT_EQ(sizeOf(photo), "640x400");
        EXPECT_EQ(dpiOf(photo), expected.resolution);
        if (HasFatalFailure())
            return;
    }
}


// With no photograph shown there is no output side to check: a resolution
// typed is taken in every unit, and the photograph then opened with Ctrl+O
// comes up with it and is saved at it, at its own size. Before, in inches,
// cm, mm and points a resolution under the one in use was refused with "A
// side of the output needs at least 4 pixels." and the photograph got the
// old resolution.
TEST_F(EmptyWindowScenesTest, AResolutionTypedInTheEmptyWindowIsTakenInEveryUnit)
{
    const QSize own(640, 400);
    // Each run ends accepted, and the next window starts with its values: a
    // resolution of its own for each unit, under the one in use (a print
    // size whose pixels would shrink).
    double typed = 250;
    for (const QString &unit : unitNames) {
        typed -= 10;
        const QString text = QString::number(typed);
        SCOPED_TRACE(unit.toStdString() + " at " + text.toStdString());
        const QString photo = photoFrom(water, QStringLiteral("in-%1.jpg").arg(unit), own);
        const int code = runWindow({}, [&](FilterWindow *window, IHostAdapter *host) {
            QLineEdit *resolution = field(window, "resolutionField");
            auto *view = window->findChild<AmpliroSizeView *>();
            ASSERT_TRUE(resolution && view && unitBox(window));
            ASSERT_NO_FATAL_FAILURE(choose(unitBox(window), unit));
            ASSERT_NE(live().doubleValue(K::ResizedResolution), typed);
            typeOver(resolution, text);
            x.typeKey(0xff09); // Tab
            ASSERT_TRUE(QTest::qWaitFor([&] { return !resolution->hasFocus(); }, kWaitMs));
            EXPECT_EQ(view->refusalShown().toStdString(), "");
            EXPECT_EQ(resolution->text(), text);
            EXPECT_EQ(live().doubleValue(K::ResizedResolution), typed);
            shoot(window, QStringLiteral("empty-window-resolution-%1.png").arg(unit));

            ASSERT_NO_FATAL_FAILURE(openTheOnePhoto(window, host, photo, own));
            EXPECT_EQ(host->parameters(host->currentImageID()).doubleValue(K::ResizedResolution), typed);
            EXPECT_EQ(resolution->text(), text);
            EXPECT_EQ(unitBox(window)->currentText(), unit);
            finish(window, QStringLiteral("empty-window-resolution-%1-opened.png").arg(unit));
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(sizeOf(photo), "640x400");
        EXPECT_EQ(dpiOf(photo), typed);
        if (HasFatalFailure())
            return;
    }
}

#endif
