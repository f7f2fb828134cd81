// The window on real photographs, typed at through the X server as a user
// types: Return and Escape in a field act on that field only, a size field
// shows exactly what the parameters hold or refuses what it cannot use, and
// photographs added to an open batch keep their own sizes. Every photograph
// stays byte for byte as it was until the user really renders.
#include "app/ImageIO.h"
#include "WindowActivation.h"
#include "XDisplayDriver.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "ui/settings/EditSettingsDlg.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "PhotographWindowTest.h"
#include "ProgramRunSupport.h"
#include "app/SingleInstanceSegment.h"
#include "shell/ShellTestSupport.h"
#include "PreviewPassWaiting.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPath.h"
#include "WindowDriving.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QFile>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace K = ParameterKey;

namespace {

FilterParameters current()
{
    return GeneralFilter::instance()->parameters();
}

class FieldKeysTest : public PhotographWindowTest
{
protected:
    void SetUp() override
    {
        PhotographWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The wallpaper's sizes are one photograph: the small one is cut
        // from it.
        small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
        large[0] = photoFrom(autumn, QStringLiteral("autumn.jpg"));
        large[1] = photoFrom(water, QStringLiteral("water.jpg"));
        for (const QString &photo : {small, large[0], large[1]})
            original[photo] = bytesOf(photo);
    }

    // Every photograph as it was before the run.
    void expectUntouched()
    {
        for (auto it = original.cbegin(); it != original.cend(); ++it)
            EXPECT_TRUE(bytesOf(it.key()) == it.value()) << it.key().toStdString() << " changed";
    }

    // A click of the X server's pointer in the middle of the widget, and
    // the keyboard there.
    void clickOn(QWidget *widget)
    {
        click(widget);
        QWidget *focus = widget->focusProxy() ? widget->focusProxy() : widget;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QWidget *now = QApplication::focusWidget();
                return now && (now == focus || now == widget || now->focusProxy() == widget ||
                               widget->isAncestorOf(now) || now->isAncestorOf(widget));
            },
            kWaitMs))
            << widget->objectName().toStdString() << " did not take the keyboard";
    }

    // Clicks the field and selects its text, so that typing replaces it.
    void enter(QLineEdit *field)
    {
        clickOn(field);
        field->selectAll();
    }

    QString small;
    QString large[2];
    QMap<QString, QByteArray> original;
};

struct Fields
{
    QLineEdit *width = nullptr;
    QLineEdit *height = nullptr;
    QLineEdit *resolution = nullptr;
    QComboBox *unit = nullptr;
};

Fields fieldsOf(FilterWindow *window)
{
    auto *view = window->findChild<AmpliroSizeView *>();
    if (!view)
        return {};
    return {view->findChild<QLineEdit *>(QStringLiteral("widthField")),
            view->findChild<QLineEdit *>(QStringLiteral("heightField")),
            view->findChild<QLineEdit *>(QStringLiteral("resolutionField")),
            view->findChild<QComboBox *>(QStringLiteral("unitBox"))};
}

IntSliderControl *sliderFor(QWidget *window, int key)
{
    for (IntSliderControl *control : window->findChildren<IntSliderControl *>())
        if (control->keys().contains(key))
            return control;
    return nullptr;
}

QString resolutionShown(double ppi)
{
    QString text = QString::number(ppi, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

} // namespace

// Return and Escape typed into the zoom box, Width, Resolution and a
// slider's number box take or drop what was typed there; Escape in the
// setting editor's name is that dialog's Cancel; none renders or ends the
// run. Afterwards Return on the preview
// renders as before.
TEST_F(FieldKeysTest, ReturnAndEscapeInAFieldActOnThatFieldOnly)
{
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    bool reachedTheEnd = false;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            // The preview has the keyboard from the start.
            QWidget *preview = window->findChild<PreviewView *>();
            ASSERT_TRUE(preview);
            EXPECT_TRUE(preview->hasFocus())
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
            const auto stillRunning = [&] {
                ASSERT_TRUE(window->isVisible()) << "the run ended";
                expectUntouched();
            };

            auto *zoom = window->findChild<ZoomLineEdit *>();
            ASSERT_TRUE(zoom);
            enter(zoom);
            x.typeText(QStringLiteral("400"));
            x.typeKey(KeySym::Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return zoom->text() == QLatin1String("100%"); }, kWaitMs))
                << zoom->text().toStdString();
            stillRunning();
            zoom->selectAll();
            x.typeText(QStringLiteral("25"));
            x.typeKey(KeySym::Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return zoom->text() == QLatin1String("100%"); }, kWaitMs))
                << zoom->text().toStdString();
            stillRunning();

            const Fields fields = fieldsOf(window);
            ASSERT_TRUE(fields.width && fields.resolution);
            enter(fields.width);
            x.typeText(QStringLiteral("3000"));
            x.typeKey(KeySym::Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::Width) == 3000; }, kWaitMs));
            EXPECT_EQ(fields.width->text(), QStringLiteral("3000"));
            stillRunning();
            // A size too small to use, dropped with Escape.
            fields.width->selectAll();
            x.typeText(QStringLiteral("3"));
            x.typeKey(KeySym::Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return fields.width->text() == QLatin1String("3000"); }, kWaitMs))
                << fields.width->text().toStdString();
            EXPECT_EQ(current().doubleValue(K::Width), 3000);
            stillRunning();

            enter(fields.resolution);
            x.typeText(QStringLiteral("250"));
            x.typeKey(KeySym::Return);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return current().doubleValue(K::ResizedResolution) == 250; }, kWaitMs));
            stillRunning();
            fields.resolution->selectAll();
            x.typeText(QStringLiteral("0"));
            x.typeKey(KeySym::Escape);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return fields.resolution->text() == QLatin1String("250"); }, kWaitMs))
                << fields.resolution->text().toStdString();
            EXPECT_EQ(current().doubleValue(K::ResizedResolution), 250);
            stillRunning();

            // Enlarged, the sharpening slider is on.
            IntSliderControl *sharpen = sliderFor(window, K::SharpenAmount);
            ASSERT_TRUE(sharpen);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sharpen->isEnabled(); }, kWaitMs));
            QLineEdit *number = sharpen->intSpinBox()->findChild<QLineEdit *>();
            ASSERT_TRUE(number);
            enter(number);
            x.typeText(QStringLiteral("40"));
            x.typeKey(KeySym::Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return current().intValue(K::SharpenAmount) == 40; }, kWaitMs));
            stillRunning();
            number->selectAll();
            x.typeText(QStringLiteral("7"));
            x.typeKey(KeySym::Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return number->text() == QLatin1String("40"); }, kWaitMs))
                << number->text().toStdString();
            EXPECT_EQ(current().intValue(K::SharpenAmount), 40);
            stillRunning();

            {
                EditSettingsDlg editor(window, QStringLiteral("Leaves"), QString(), {}, QString(), true, false);
                editor.show();
                editor.activateWindow();
                ASSERT_TRUE(waitForActiveWindow(&editor));
                enter(editor.nameEdit);
                x.typeText(QStringLiteral("autumn"));
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return editor.nameEdit->text() == QLatin1String("autumn"); }, kWaitMs))
                    << editor.nameEdit->text().toStdString();
                const QString shot = screenshotPath(QStringLiteral("field-keys-setting-editor.png"));
                if (!shot.isEmpty())
                    editor.grab().save(shot);
                // The setting editor is a dialog of its own: Escape is its
                // Cancel (and Return its OK), not the window's.
                x.typeKey(KeySym::Escape);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.isVisible(); }, kWaitMs));
                EXPECT_EQ(editor.result(), int(QDialog::Rejected));
                if (editor.isVisible())
                    editor.reject();
            }
            stillRunning();
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(window));

            const QString shot = screenshotPath(QStringLiteral("field-keys-window.png"));
            if (!shot.isEmpty())
                window->grab().save(shot);

            // On the preview, Return is OK: the photograph is rendered.
            clickOn(preview);
            reachedTheEnd = true;
            x.typeKey(KeySym::Return);
        }),
        kRunWatchdogMs);
    EXPECT_TRUE(reachedTheEnd);
    EXPECT_EQ(result.code, 0);
    // Crop and resize: the height stays.
    EXPECT_EQ(ImageIO::readImageSize(small), QSize(3000, 1050));
}

// Right after the start the preview has the keyboard: Return renders.
TEST_F(FieldKeysTest, ReturnRightAfterTheStartRenders)
{
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            x.typeKey(KeySym::Return);
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_FALSE(bytesOf(small) == original.value(small)) << "not rendered";
    EXPECT_EQ(ImageIO::readImageSize(small), QSize(1680, 1050));
}

// Width, Height and Resolution in pixels, percent and inches, each value
// typed and left with Tab: the field shows exactly what the parameters
// hold, never a size a JPEG file cannot take; the photograph stays as it
// was.
TEST_F(FieldKeysTest, ASizeFieldShowsWhatTheParametersHold)
{
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            const Fields fields = fieldsOf(window);
            ASSERT_TRUE(fields.width && fields.height && fields.resolution && fields.unit);
            const char *const typed[] = {"0", "-5", "1e9", "0.5", "99999999", "12abc", "65501"};
            struct Unit
            {
                const char *name;
                int decimals;
            };
            const Unit units[] = {{"pixels", 0}, {"percent", 1}, {"inches", 2}};
            QString refusal;
            for (const Unit &unit : units) {
                ASSERT_TRUE(chooseWithKeys(fields.unit, QString::fromLatin1(unit.name)));
                for (QLineEdit *field : {fields.width, fields.height, fields.resolution}) {
                    for (const char *value : typed) {
                        SCOPED_TRACE(std::string(unit.name) + " " + field->objectName().toStdString() + " " + value);
                        enter(field);
                        x.typeText(QString::fromLatin1(value));
                        if (QLatin1String(value) == QLatin1String("65501") && unit.decimals == 0 &&
                            field != fields.resolution) {
                            // Refused as typed, with the reason at hand.
                            EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QLatin1String("65501"); },
                                                        kWaitMs));
                            refusal = field->toolTip();
                            EXPECT_TRUE(refusal.contains(QLatin1String("65500"))) << refusal.toStdString();
                        }
                        x.typeKey(0xff09); // Tab
                        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, kWaitMs));
                        const FilterParameters p = current();
                        const bool isWidth = field == fields.width;
                        QString held;
                        if (field == fields.resolution)
                            held = resolutionShown(p.doubleValue(K::ResizedResolution));
                        else if (unit.decimals == 0)
                            held = QString::number(p.doubleValue(isWidth ? K::Width : K::Height), 'f', 0);
                        else if (unit.decimals == 1)
                            held = QString::number(
                                p.doubleValue(isWidth ? K::WidthPercentage : K::HeightPercentage), 'f', 1);
                        else
                            held = QString::number(p.doubleValue(isWidth ? K::Width : K::Height) /
                                                       p.doubleValue(K::ResizedResolution),
                                                   'f', 2);
                        EXPECT_EQ(field->text(), held);
                        const double w = p.doubleValue(K::Width);
                        const double h = p.doubleValue(K::Height);
                        EXPECT_TRUE(w >= 4 && h >= 4 && w <= 65500 && h <= 65500 && w * h <= double(1 << 30))
                            << w << " x " << h;
                        ASSERT_TRUE(window->isVisible());
                    }
                }
            }
            EXPECT_FALSE(refusal.isEmpty());
            expectUntouched();
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    expectUntouched();
}

// A batch started on a 1680 x 1050 photograph, a 2560 x 1600 one handed
// over by a second start and another opened with Ctrl+O: Finish Batch with
// no edit renders each at its own size.
TEST_F(FieldKeysTest, PhotographsAddedToABatchKeepTheirOwnSizes)
{
    Arguments args({small});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            IHostAdapter *host = app.hostAdapter();
            ASSERT_NO_FATAL_FAILURE(handOver(large[0]));
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == 2; }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QFileInfo(host->imageName(host->currentImageID())).fileName() == QLatin1String("autumn.jpg"); },
                kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));

            QTimer answer;
            ASSERT_NO_FATAL_FAILURE(openWithCtrlO(window, answer, large[1]));
            ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == 3; }, kWaitMs));
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            // What each photograph holds before Finish Batch.
            for (const int id : host->imageIDs()) {
                const FilterParameters p = host->parameters(id);
                const bool isSmall = QFileInfo(host->imageName(id)).fileName() == QLatin1String("leaves.jpg");
                if (p.contains(K::Width) && p.doubleValue(K::Width) > 0) {
                    EXPECT_EQ(p.doubleValue(K::Width), isSmall ? 1680 : 2560) << host->imageName(id).toStdString();
                    EXPECT_EQ(p.doubleValue(K::Height), isSmall ? 1050 : 1600) << host->imageName(id).toStdString();
                }
            }
            expectUntouched();
            auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
            ASSERT_TRUE(ok);
            EXPECT_EQ(ok->text(), QStringLiteral("Finish Batch"));
            const QPoint centre = ok->mapToGlobal(ok->rect().center());
            x.click(centre.x(), centre.y());
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(ImageIO::readImageSize(small), QSize(1680, 1050));
    EXPECT_EQ(ImageIO::readImageSize(large[0]), QSize(2560, 1600));
    EXPECT_EQ(ImageIO::readImageSize(large[1]), QSize(2560, 1600));
}

#endif
