// Values typed into the window's fields on a real photograph, with keys and
// clicks that come through the X server as a user's do: a value reaches the
// parameters, and so the render, only as a whole and only once its entry
// ends (Return, Tab, or OK and Save ending it first); a value too large or
// too small for its unit is refused as a whole with its reason, and the
// field then shows the value in use; a slider and its number box never
// part from their parameter; Ctrl+A selects the whole text of every field.
#include "app/ImageIO.h"
#include "WindowActivation.h"
#include "XDisplayDriver.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/preview/Preview.h"
#include "ui/settings/EditSettingsDlg.h"
#include "PhotographWindowTest.h"
#include "ProgramRunSupport.h"
#include "shell/ShellTestSupport.h"
#include "PreviewPassWaiting.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPath.h"
#include "WindowDriving.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace K = ParameterKey;

namespace {

constexpr std::uint32_t kTab = 0xff09;

FilterParameters current()
{
    return GeneralFilter::instance()->parameters();
}

QString resolutionShown(double resolution)
{
    QString text = QString::number(resolution, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

class FieldEntryTest : public PhotographWindowTest
{
protected:
    void SetUp() override
    {
        PhotographWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        photo = photoFrom(water, QStringLiteral("water.jpg"), QSize(1680, 1050));
        original = bytesOf(photo);
    }

    // Every event the X server sent before this one has been handled once
    // the field shows its whole text selected again.
    void settle(QLineEdit *field) { selectAll(field); }

    // Click, Ctrl+A, and text pasted with Ctrl+V.
    void pasteOver(QLineEdit *field, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        clickInto(field);
        selectAll(field);
        x.typeKey(KeySym::Letter('v'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == text; }, kWaitMs))
            << "pasted " << text.toStdString() << ", the field shows " << field->text().toStdString();
    }

    static void shoot(QWidget *window, const char *name)
    {
        PhotographWindowTest::shoot(window, QString::fromLatin1(name));
    }

    QString photo;
    QByteArray original;
};

struct SizeFields
{
    AmpliroSizeView *view = nullptr;
    QLineEdit *width = nullptr;
    QLineEdit *height = nullptr;
    QLineEdit *resolution = nullptr;
    QComboBox *unit = nullptr;
    QLabel *refusal = nullptr;
};

SizeFields sizeFieldsOf(FilterWindow *window)
{
    SizeFields f;
    f.view = window->findChild<AmpliroSizeView *>();
    if (!f.view)
        return f;
    f.width = f.view->findChild<QLineEdit *>(QStringLiteral("widthField"));
    f.height = f.view->findChild<QLineEdit *>(QStringLiteral("heightField"));
    f.resolution = f.view->findChild<QLineEdit *>(QStringLiteral("resolutionField"));
    f.unit = f.view->findChild<QComboBox *>(QStringLiteral("unitBox"));
    f.refusal = f.view->findChild<QLabel *>(QStringLiteral("sizeRefusal"));
    return f;
}

IntSliderControl *sliderFor(QWidget *window, int key)
{
    for (IntSliderControl *control : window->findChildren<IntSliderControl *>())
        if (control->keys().contains(key))
            return control;
    return nullptr;
}

} // namespace

// Width on one photograph in pixels, each value typed and OK clicked at
// once, without Tab: 65501 (JPEG files hold at most 65500 pixels a side),
// and text that is no number, "-5", "1e3", "12,5" and "five". The window
// stays, nothing is rendered, the reason for that text shows (said as soon
// as it is typed), the keyboard stays in the field, and the field shows the
// width in use, no character of the text dropped and the rest taken (5, 13,
// 125). Then 3000 typed and OK clicked at once: the photograph is saved
// 3000 pixels wide, not a prefix of it.
TEST_F(FieldEntryTest, OkTakesTheTypedWidthOrRefusesItWithoutRendering)
{
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    bool clickedOk = false;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            const SizeFields f = sizeFieldsOf(window);
            ASSERT_TRUE(f.width && f.refusal);
            auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
            ASSERT_TRUE(ok);
            ASSERT_EQ(f.width->text(), QStringLiteral("1680"));
            const struct
            {
                const char *typed;
                const char *reason;
                const char *screenshot;
            } rows[] = {{"65501",
                         "pixels is too large: the width is at most 65500 pixels here. JPEG files are at most 65500 "
                         "pixels wide and high.",
                         "field-entry-ok-refused.png"},
                        {"99999999",
                         "pixels is too large: the width is at most 65500 pixels here. JPEG files are at most 65500 "
                         "pixels wide and high.",
                         nullptr},
                        {"-5", "takes no sign", nullptr},
                        {"1e3", "without an exponent", nullptr},
                        {"12,5", "a comma is not taken", nullptr},
                        {"five", "letters are not taken", "field-entry-ok-refuses-text.png"}};
            for (const auto &row : rows) {
                SCOPED_TRACE(row.typed);
                typeOver(f.width, QString::fromLatin1(row.typed));
                EXPECT_TRUE(f.refusal->isVisible());
                EXPECT_TRUE(f.view->refusalShown().contains(QLatin1String(row.reason)))
                    << f.view->refusalShown().toStdString();
                EXPECT_EQ(current().doubleValue(K::Width), 1680) << "a character on the way was taken";
                click(ok);
                ASSERT_TRUE(QTest::qWaitFor([&] { return f.width->text() == QLatin1String("1680"); }, kWaitMs))
                    << f.width->text().toStdString();
                settle(f.width);
                ASSERT_TRUE(window->isVisible()) << "rendered";
                EXPECT_EQ(bytesOf(photo), original);
                EXPECT_EQ(current().doubleValue(K::Width), 1680);
                EXPECT_TRUE(f.refusal->isVisible());
                EXPECT_TRUE(f.view->refusalShown().startsWith(QString::fromLatin1(row.typed) + QLatin1Char(' ')))
                    << f.view->refusalShown().toStdString();
                EXPECT_TRUE(f.view->refusalShown().contains(QLatin1String(row.reason)))
                    << f.view->refusalShown().toStdString();
                EXPECT_TRUE(f.width->hasFocus()) << "the keyboard stays where the user was typing";
                if (row.screenshot)
                    shoot(window, row.screenshot);
            }

            x.typeText(QStringLiteral("3000"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.width->text() == QLatin1String("3000"); }, kWaitMs));
            EXPECT_EQ(current().doubleValue(K::Width), 1680) << "taken before the entry ended";
            clickedOk = true;
            click(ok);
        }),
        kRunWatchdogMs);
    ASSERT_TRUE(clickedOk);
    EXPECT_EQ(result.code, 0);
    // Crop and resize: the height stays.
    EXPECT_EQ(ImageIO::readImageSize(photo), QSize(3000, 1050));
}

// Typed values per unit (pixels, percent, inches, cm, mm, and the
// resolution), each left with Tab: the field then shows what the
// parameters hold, in every row; a value too large, too small or with too
// many decimals for its unit is refused as a whole, with a reason that
// names it, never cut to the digits that would fit, and so is text that is
// no number (a sign, a leading plus, an exponent, a comma, letters, a
// trailing unit, spaces inside), never taken with a character left out.
// The reason shown is always the last entry's, and a value taken clears
// it. The same in every language: the program runs this under LANG=C and
// under German, whose decimal point is a comma. Then, in percent, OK on a
// refused 3900 renders nothing and OK on 200 saves the photograph at twice
// its width.
TEST_F(FieldEntryTest, EveryTypedValueIsTakenOrRefusedAsAWholeInEveryUnit)
{
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    QSize expected;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            const SizeFields f = sizeFieldsOf(window);
            ASSERT_TRUE(f.width && f.height && f.resolution && f.unit && f.refusal);
            std::cout << "locale " << QLocale().name().toStdString() << ", decimal point '"
                      << QString(QLocale().decimalPoint()).toStdString() << "'\n";
            struct Row
            {
                const char *unit;  // chosen in the unit box first
                QLineEdit *field;
                const char *typed;
                // Taken: what the field then shows. Refused: null, and a
                // part of the reason.
                const char *shown;
                const char *reason;
                // Pasted (Ctrl+V) instead of typed: Space typed in a size
                // field shows the original photograph instead.
                bool pasted = false;
            };
            // Why text that is no number is refused.
            const char *const sign = "takes no sign";
            const char *const comma = "a comma is not taken";
            const char *const exponent = "without an exponent";
            const char *const letters = "letters are not taken";
            const char *const spaces = "no spaces inside";
            const char *const others = "only the digits 0 to 9";
            // The photograph is 1680 x 1050, at 300 pixels per inch; the
            // output is a JPEG file (at most 65500 pixels a side).
            const Row rows[] = {
                {"pixels", f.width, "3000", "3000", nullptr},
                {"pixels", f.width, "65501", nullptr, "at most 65500 pixels"},
                {"pixels", f.width, "99999999", nullptr, "at most 65500 pixels"},
                {"pixels", f.width, "0", nullptr, "at least 4 pixels"},
                {"pixels", f.width, "12.5", nullptr, "no decimals"},
                {"pixels", f.width, "-5", nullptr, sign},
                {"pixels", f.width, "+5", nullptr, sign},
                {"pixels", f.width, "1e3", nullptr, "in full (1000), without an exponent"},
                {"pixels", f.width, "12,5", nullptr, comma},
                {"pixels", f.width, "1,000", nullptr, comma},
                {"pixels", f.width, "five", nullptr, letters},
                {"pixels", f.width, "5px", nullptr, letters},
                {"pixels", f.width, "1 000", nullptr, spaces, true},
                {"pixels", f.width, "3001", "3001", nullptr},
                {"pixels", f.height, "2000", "2000", nullptr},
                {"percent", f.width, "150", "150.0", nullptr},
                {"percent", f.width, "3900", nullptr, "at most 3898.8 percent"},
                {"percent", f.width, "99999999", nullptr, "at most 3898.8 percent"},
                {"percent", f.width, "0.1", nullptr, "at least 0.3 percent"},
                {"percent", f.width, "-20", nullptr, sign},
                {"percent", f.width, "+150", nullptr, sign},
                {"percent", f.width, "1.5e2", nullptr, exponent},
                {"percent", f.width, "150,5", nullptr, comma},
                {"percent", f.width, "150%", nullptr, others},
                {"percent", f.width, "1 50", nullptr, spaces, true},
                {"percent", f.height, "200", "200.0", nullptr},
                {"inches", f.width, "10", "10.00", nullptr},
                {"inches", f.width, "218.34", nullptr, "at most 218.33 inches"},
                {"inches", f.width, "99999999", nullptr, "at most 218.33 inches"},
                {"inches", f.width, "8.125", nullptr, "at most 2 decimals"},
                {"inches", f.width, "-10", nullptr, sign},
                {"inches", f.width, "+10", nullptr, sign},
                {"inches", f.width, "1e1", nullptr, exponent},
                {"inches", f.width, "8,5", nullptr, comma},
                {"inches", f.width, "ten", nullptr, letters},
                {"inches", f.width, "10in", nullptr, letters},
                {"inches", f.width, "1 0", nullptr, spaces, true},
                {"inches", f.width, "8.5", "8.50", nullptr},
                {"cm", f.width, "25.4", "25.40", nullptr},
                {"cm", f.width, "554.6", nullptr, "at most 554.56 cm"},
                {"cm", f.width, "99999999", nullptr, "at most 554.56 cm"},
                {"cm", f.width, "-25.4", nullptr, sign},
                {"cm", f.width, "+25.4", nullptr, sign},
                {"cm", f.width, "2.54E1", nullptr, exponent},
                {"cm", f.width, "25,4", nullptr, comma},
                {"cm", f.width, "25cm", nullptr, letters},
                {"cm", f.width, "25 4", nullptr, spaces, true},
                {"cm", f.resolution, "240", "240", nullptr},
                {"cm", f.resolution, "99999", nullptr, "at most 12192 pixels/in"},
                {"cm", f.resolution, "0.5", nullptr, "at least 1 pixel/in."},
                {"cm", f.resolution, "72.25", nullptr, "at most one decimal"},
                {"cm", f.resolution, "-240", nullptr, sign},
                {"cm", f.resolution, "+240", nullptr, sign},
                {"cm", f.resolution, "2.4e2", nullptr, exponent},
                {"cm", f.resolution, "240,5", nullptr, comma},
                {"cm", f.resolution, "240dpi", nullptr, letters},
                {"cm", f.resolution, "2 40", nullptr, spaces, true},
                {"cm", f.width, "254", "254.00", nullptr},
                {"cm", f.resolution, "700", nullptr, "JPEG files are at most 65500 pixels"},
                {"mm", f.width, "254", "254.0", nullptr},
                {"mm", f.width, "-254", nullptr, sign},
                {"mm", f.width, "+254", nullptr, sign},
                {"mm", f.width, "2.54e2", nullptr, exponent},
                {"mm", f.width, "254,5", nullptr, comma},
                {"mm", f.width, "254mm", nullptr, letters},
                {"mm", f.width, "25 4", nullptr, spaces, true},
                {"mm", f.height, "100.5", "100.5", nullptr},
            };
            // What the parameters hold, as the field shows it.
            const auto held = [&](QLineEdit *field, const QString &unit) {
                const FilterParameters p = current();
                const double resolution = p.doubleValue(K::ResizedResolution);
                if (field == f.resolution)
                    return resolutionShown(resolution);
                const bool width = field == f.width;
                const double pixels = p.doubleValue(width ? K::Width : K::Height);
                if (unit == QLatin1String("pixels"))
                    return QString::number(pixels, 'f', 0);
                if (unit == QLatin1String("percent"))
                    return QString::number(p.doubleValue(width ? K::WidthPercentage : K::HeightPercentage), 'f', 1);
                if (unit == QLatin1String("inches"))
                    return QString::number(pixels / resolution, 'f', 2);
                if (unit == QLatin1String("mm"))
                    return QString::number(pixels / (resolution / 2.54) * 10, 'f', 1);
                return QString::number(pixels / (resolution / 2.54), 'f', 2);
            };
            const auto parametersOf = [](const FilterParameters &p) {
                return QStringLiteral("%1 x %2 px, %3 x %4 %, %5 ppi")
                    .arg(p.doubleValue(K::Width))
                    .arg(p.doubleValue(K::Height))
                    .arg(p.doubleValue(K::WidthPercentage), 0, 'f', 1)
                    .arg(p.doubleValue(K::HeightPercentage), 0, 'f', 1)
                    .arg(p.doubleValue(K::ResizedResolution));
            };
            std::cout << "unit | field | typed | shown after the entry | parameters | reason\n";
            QString unit;
            for (const Row &row : rows) {
                SCOPED_TRACE(std::string(row.unit) + " " + row.field->objectName().toStdString() + " " + row.typed);
                if (unit != QLatin1String(row.unit)) {
                    unit = QString::fromLatin1(row.unit);
                    ASSERT_TRUE(chooseWithKeys(f.unit, unit));
                }
                const QString before = row.field->text();
                const FilterParameters was = current();
                if (row.pasted)
                    pasteOver(row.field, QString::fromLatin1(row.typed));
                else
                    typeOver(row.field, QString::fromLatin1(row.typed));
                x.typeKey(kTab);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !row.field->hasFocus(); }, kWaitMs));
                const QString shown = row.field->text();
                const QString reason = f.view->refusalShown();
                std::cout << row.unit << " | " << row.field->objectName().toStdString() << " | " << row.typed
                          << " | " << shown.toStdString() << " | " << parametersOf(current()).toStdString() << " | "
                          << (reason.isEmpty() ? "taken" : reason.toStdString()) << "\n";
                EXPECT_EQ(shown, held(row.field, unit));
                if (row.shown) {
                    EXPECT_EQ(shown, QString::fromLatin1(row.shown));
                    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
                    EXPECT_FALSE(f.refusal->isVisible());
                } else {
                    EXPECT_EQ(shown, before);
                    EXPECT_EQ(parametersOf(current()), parametersOf(was));
                    EXPECT_TRUE(reason.startsWith(QString::fromLatin1(row.typed) + QLatin1Char(' ')))
                        << reason.toStdString();
                    EXPECT_TRUE(reason.contains(QLatin1String(row.reason))) << reason.toStdString();
                    EXPECT_TRUE(f.refusal->isVisible());
                }
                ASSERT_TRUE(window->isVisible());
            }
            shoot(window, "field-entry-refused-resolution.png");
            EXPECT_EQ(bytesOf(photo), original);

            // OK on a refused entry, then on a good one.
            ASSERT_TRUE(chooseWithKeys(f.unit, QStringLiteral("percent")));
            auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
            ASSERT_TRUE(ok);
            typeOver(f.width, QStringLiteral("3900"));
            click(ok);
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.width->text() != QLatin1String("3900"); }, kWaitMs));
            settle(f.width);
            EXPECT_TRUE(window->isVisible()) << "rendered";
            EXPECT_TRUE(f.view->refusalShown().startsWith(QLatin1String("3900 percent is too large")));
            shoot(window, "field-entry-percent-refused.png");
            EXPECT_EQ(bytesOf(photo), original);
            x.typeText(QStringLiteral("200"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.width->text() == QLatin1String("200"); }, kWaitMs));
            expected = QSize(3360, qRound(current().doubleValue(K::Height)));
            click(ok);
        }),
        kRunWatchdogMs);
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(ImageIO::readImageSize(photo), expected);
}

// Resolution 300 pixels/in, its unit switched to pixels/cm: the field shows
// 118.1 with every digit in view. Width, Height and Resolution show their
// whole values in every unit, also the longest ones (65500 pixels at 1
// pixel/cm: 1856692.9 points, 154724.41 picas). Then 100 pixels/cm, 20 cm typed as the
// width, OK: the photograph is saved 2000 pixels wide.
TEST_F(FieldEntryTest, EveryFieldShowsItsWholeValueInEveryUnit)
{
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    bool clickedOk = false;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            const SizeFields f = sizeFieldsOf(window);
            ASSERT_TRUE(f.width && f.height && f.resolution && f.unit);
            auto *resolutionUnit = f.view->findChild<QComboBox *>(QStringLiteral("resolutionUnitBox"));
            ASSERT_TRUE(resolutionUnit);
            // Every character of the field's text is in view: the first at
            // the field's left edge or right of it, the last at its right
            // edge or left of it, as the field was last drawn.
            const auto wholeTextShown = [](QLineEdit *field) {
                field->repaint();
                const int middle = field->height() / 2;
                return field->cursorPositionAt(QPoint(1, middle)) == 0 &&
                       field->cursorPositionAt(QPoint(field->width() - 2, middle)) == field->text().size();
            };
            ASSERT_EQ(f.resolution->text(), QStringLiteral("300"));
            ASSERT_TRUE(chooseWithKeys(resolutionUnit, QStringLiteral("pixels/cm")));
            EXPECT_EQ(f.resolution->text(), QStringLiteral("118.1"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return wholeTextShown(f.resolution); }, 5000)) << "118.1 is cut";
            shoot(window, "field-entry-resolution-per-cm.png");

            typeOver(f.width, QStringLiteral("65500"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::Width) == 65500; }, kWaitMs));
            typeOver(f.resolution, QStringLiteral("1"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::ResizedResolution) == 2.54; }, kWaitMs))
                << f.view->refusalShown().toStdString();
            for (const char *unit : {"pixels", "percent", "inches", "cm", "mm", "points", "picas"}) {
                ASSERT_TRUE(chooseWithKeys(f.unit, QString::fromLatin1(unit)));
                for (QLineEdit *field : {f.width, f.height, f.resolution}) {
                    // Once the panel has made room for the value.
                    EXPECT_TRUE(QTest::qWaitFor([&] { return wholeTextShown(field); }, 5000))
                        << unit << ": " << field->objectName().toStdString() << " shows " << field->text().toStdString()
                        << " cut";
                }
                if (QLatin1String(unit) == QLatin1String("points"))
                    shoot(window, "field-entry-longest-values.png");
            }
            EXPECT_EQ(f.width->text(), QStringLiteral("154724.41")) << "65500 pixels at 1 pixel/cm in picas";

            // In pixels a new resolution keeps the pixels: the longest
            // resolution, just under 4800 pixels/cm, which shows as 12191.7
            // pixels/in.
            ASSERT_TRUE(chooseWithKeys(f.unit, QStringLiteral("pixels")));
            typeOver(f.resolution, QStringLiteral("4799.9"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::ResizedResolution) > 12191; }, kWaitMs))
                << f.view->refusalShown().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return wholeTextShown(f.resolution); }, 5000)) << "4799.9 is cut";
            ASSERT_TRUE(chooseWithKeys(resolutionUnit, QStringLiteral("pixels/in")));
            EXPECT_EQ(f.resolution->text(), QStringLiteral("12191.7"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return wholeTextShown(f.resolution); }, 5000)) << "12191.7 is cut";
            ASSERT_TRUE(chooseWithKeys(resolutionUnit, QStringLiteral("pixels/cm")));
            typeOver(f.resolution, QStringLiteral("100"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::ResizedResolution) == 254; }, kWaitMs))
                << f.view->refusalShown().toStdString();
            ASSERT_TRUE(chooseWithKeys(f.unit, QStringLiteral("cm")));
            typeOver(f.width, QStringLiteral("20"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::Width) == 2000; }, kWaitMs))
                << f.view->refusalShown().toStdString();
            EXPECT_EQ(bytesOf(photo), original);
            clickedOk = true;
            click(window->findChild<QPushButton *>(QStringLiteral("okButton")));
        }),
        kRunWatchdogMs);
    ASSERT_TRUE(clickedOk);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(ImageIO::readImageSize(photo).width(), 2000);
}

// A resolution typed in one unit, the unit switched, and the value shown
// then (or one beside it) typed in the other unit: taken, as every
// resolution from 1 pixel/inch to 4800 pixels/cm is in either unit. Before,
// 1969 pixels/cm showed as 5001.3 pixels/in, which the field refused, as it
// refused 5000. In pixels, so that a resolution moves no pixels.
TEST_F(FieldEntryTest, AResolutionTakenInOneUnitIsTakenBackInTheOther)
{
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    bool done = false;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            const SizeFields f = sizeFieldsOf(window);
            auto *resolutionUnit = f.view->findChild<QComboBox *>(QStringLiteral("resolutionUnitBox"));
            ASSERT_TRUE(f.resolution && f.unit && resolutionUnit);
            ASSERT_EQ(f.unit->currentText(), QStringLiteral("pixels"));
            const struct
            {
                const char *unit;
                const char *typed;
                const char *other;
                const char *shown;   // there
                const char *retyped; // there
            } rows[] = {
                {"pixels/cm", "1969", "pixels/in", "5001.3", "5001.3"},
                {"pixels/cm", "1969", "pixels/in", "5001.3", "5000"},
                {"pixels/cm", "4800", "pixels/in", "12192", "12192"},
                {"pixels/in", "12192", "pixels/cm", "4800", "4800"},
                {"pixels/in", "1", "pixels/cm", "0.4", "0.4"},
                {"pixels/cm", "0.4", "pixels/in", "1", "1"},
            };
            const auto enter = [&](const char *unit, const char *typed) {
                ASSERT_TRUE(chooseWithKeys(resolutionUnit, QString::fromLatin1(unit)));
                typeOver(f.resolution, QString::fromLatin1(typed));
                x.typeKey(kTab);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !f.resolution->hasFocus(); }, kWaitMs));
                const double ppi = QString::fromLatin1(typed).toDouble() *
                                   (QLatin1String(unit) == QLatin1String("pixels/cm") ? 2.54 : 1.0);
                EXPECT_TRUE(f.view->refusalShown().isEmpty()) << f.view->refusalShown().toStdString();
                EXPECT_NEAR(current().doubleValue(K::ResizedResolution), ppi, 1e-9);
            };
            for (const auto &row : rows) {
                SCOPED_TRACE(std::string(row.typed) + " " + row.unit + ", then " + row.retyped + " " + row.other);
                enter(row.unit, row.typed);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_TRUE(chooseWithKeys(resolutionUnit, QString::fromLatin1(row.other)));
                EXPECT_EQ(f.resolution->text(), QString::fromLatin1(row.shown));
                enter(row.other, row.retyped);
                ASSERT_FALSE(HasFatalFailure());
            }
            EXPECT_EQ(bytesOf(photo), original);
            done = true;
            window->close();
        }),
        kRunWatchdogMs);
    EXPECT_TRUE(done);
    EXPECT_EQ(result.windowsSeen, 1);
}

// Sharpen Edges' number box: its text selected, 60 typed (the slider
// follows), Escape: the box, the slider and the parameter all hold the
// value from before, and so does a setting saved then.
TEST_F(FieldEntryTest, EscapeInANumberBoxPutsSliderBoxAndParameterBackTogether)
{
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    QString saved;
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            // Enlarged, the sharpening is on.
            const SizeFields f = sizeFieldsOf(window);
            ASSERT_TRUE(f.width);
            typeOver(f.width, QStringLiteral("3000"));
            x.typeKey(KeySym::Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::Width) == 3000; }, kWaitMs));
            IntSliderControl *sharpen = sliderFor(window, K::SharpenAmount);
            ASSERT_TRUE(sharpen);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sharpen->isEnabled(); }, kWaitMs));
            IntSpinBox *box = sharpen->intSpinBox();
            QLineEdit *number = box->findChild<QLineEdit *>();
            ASSERT_TRUE(number);
            const int before = current().intValue(K::SharpenAmount);
            ASSERT_NE(before, 60);
            const QString beforeText = QString::number(before);

            typeOver(number, QStringLiteral("60"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return sharpen->slider()->value() == 60; }, kWaitMs))
                << "the slider follows the digits";
            EXPECT_EQ(current().intValue(K::SharpenAmount), before);
            x.typeKey(KeySym::Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return number->text() == beforeText; }, kWaitMs))
                << number->text().toStdString();
            EXPECT_EQ(box->value(), before);
            EXPECT_EQ(sharpen->slider()->value(), before);
            EXPECT_EQ(current().intValue(K::SharpenAmount), before);
            EXPECT_TRUE(window->isVisible());
            shoot(window, "field-entry-sharpen-escaped.png");

            // Saved now, the setting holds that value too.
            auto *save = window->findChild<QPushButton *>(QStringLiteral("saveButton"));
            ASSERT_TRUE(save);
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto *dialog = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                answer.stop();
                dialog->nameEdit->setText(QStringLiteral("Sharp as before"));
                dialog->accept();
            });
            answer.start(20);
            click(save);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.isActive(); }, kWaitMs)) << "no save dialog";
            QDirIterator files(env.path(), {QStringLiteral("*.f1s")}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                if (bytesOf(file).contains("Sharp as before"))
                    saved = QString::fromUtf8(bytesOf(file));
            }
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    ASSERT_FALSE(saved.isEmpty()) << "no setting saved";
    const QString sharpenParameter = QStringLiteral("<param keyid=\"%1\">").arg(quint32(K::SharpenAmount));
    const int at = saved.indexOf(sharpenParameter);
    ASSERT_GE(at, 0) << saved.toStdString();
    EXPECT_EQ(saved.mid(at + sharpenParameter.size()).section(QLatin1Char('<'), 0, 0).toInt(),
              current().intValue(K::SharpenAmount));
    EXPECT_NE(saved.mid(at + sharpenParameter.size()).section(QLatin1Char('<'), 0, 0).toInt(), 60);
    EXPECT_EQ(bytesOf(photo), original);
}

// Ctrl+A in every line edit and number box of the window selects its whole
// text, and what is typed then replaces it (Escape brings the value back);
// the batch list keeps its selection. In Width, a click, Ctrl+A and 3000
// give 3000.
TEST_F(FieldEntryTest, CtrlASelectsTheWholeTextOfEveryField)
{
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            const SizeFields f = sizeFieldsOf(window);
            ASSERT_TRUE(f.width);
            // Enlarged, the sliders' number boxes are on.
            typeOver(f.width, QStringLiteral("3000"));
            x.typeKey(kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return current().doubleValue(K::Width) == 3000; }, kWaitMs));
            EXPECT_EQ(f.width->text(), QStringLiteral("3000"));
            IntSliderControl *sharpen = sliderFor(window, K::SharpenAmount);
            ASSERT_TRUE(sharpen);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sharpen->isEnabled(); }, kWaitMs));

            QStringList tried;
            for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
                if (!field->isVisible() || !field->isEnabled() || field->isReadOnly() || field->text().isEmpty())
                    continue;
                // Fields of the open-photo and setting dialogs are not the window's.
                if (field->window() != window)
                    continue;
                const QString name = field->objectName().isEmpty()
                                         ? QString::fromLatin1(field->parentWidget()->metaObject()->className())
                                         : field->objectName();
                SCOPED_TRACE(name.toStdString());
                tried << name;
                const QString before = field->text();
                clickInto(field);
                selectAll(field);
                x.typeText(QStringLiteral("3"));
                EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QLatin1String("3"); }, kWaitMs))
                    << "typing after Ctrl+A gave " << field->text().toStdString();
                x.typeKey(KeySym::Escape);
                EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == before; }, kWaitMs))
                    << field->text().toStdString();
            }
            std::cout << "Ctrl+A tried in: " << tried.join(QStringLiteral(", ")).toStdString() << "\n";
            for (const char *kind : {"widthField", "heightField", "resolutionField"})
                EXPECT_TRUE(tried.contains(QLatin1String(kind))) << kind;
            EXPECT_TRUE(window->findChild<ZoomLineEdit *>() &&
                        tried.contains(QLatin1String(window->findChild<ZoomLineEdit *>()->parentWidget()->metaObject()->className())))
                << "the zoom box";
            EXPECT_GE(tried.count(QStringLiteral("IntSpinBox")), 2) << "the sliders' number boxes";
            EXPECT_EQ(current().doubleValue(K::Width), 3000);
            EXPECT_TRUE(window->isVisible());
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(bytesOf(photo), original);
}

#endif
