// The size view on a live filter whose host shows a 4000 x 3000 image, after
// its first reload: what typing, the unit and resolution boxes, swap and
// reset and the reloads report, in order, and which keys reach the window.
#include "ComboBoxDriver.h"
#include "ControlOwner.h"
#include "ControlTestSupport.h"
#include "LiveFilterFixture.h"
#include "ShownText.h"

#include "filter/SettingLimits.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeLineEdit.h"

#include <QDoubleValidator>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include <memory>

namespace {

namespace K = ParameterKey;

class AmpliroSizeViewTest : public LiveFilterFixture
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        LiveFilterFixture::SetUp();
        view = new AmpliroSizeView;
        window = std::make_unique<StandInWindow>(view, 460);
        ASSERT_TRUE(owner.connectControl(view));
        // As the window does: every edit goes into the current parameters.
        QObject::connect(view, &ParameterControl::ValueChanged, [this](int key, QVariant value) {
            parameters().setValue(key, value);
            noteEdit(view->editUnderWay());
        });
        // The edit reaches the other photos when it is given, reported
        // values or not.
        QObject::connect(view, &AmpliroSizeView::SizeEditGiven, [this] { noteEdit(view->editUnderWay()); });
        QObject::connect(view, &AmpliroSizeView::PixelWidthChangedInUI,
                         [this](ImageSize s, ValueUpdateTrigger::source_type r) { logSize('W', s, r); });
        QObject::connect(view, &AmpliroSizeView::PixelHeightChangedInUI,
                         [this](ImageSize s, ValueUpdateTrigger::source_type r) { logSize('H', s, r); });
        QObject::connect(view, &AmpliroSizeView::ValueChangedWasInconsequential,
                         [this] { owner.events << "inconsequential"; });
        ASSERT_TRUE(window->showActive());
        // Proportional resize, as a new user finds it.
        setParameters({{K::RetargetMethod, ImageResizeModes::Proportional}});
        view->InitialImageLoaded();
        owner.clear();
    }

    void logSize(char side, const ImageSize &size, ValueUpdateTrigger::source_type reason)
    {
        owner.events << QStringLiteral("%1%2@%3").arg(side).arg(size.pixels()).arg(int(reason));
    }
    std::string log() const { return owner.events.join(' ').toStdString(); }

    // What the user's edit gives other photos, as the window learns it
    // with the values: once per edit.
    void noteEdit(const SizeEdit &edit)
    {
        if (edit.kind == SizeEdit::None || edit.serial == lastSerial)
            return;
        lastSerial = edit.serial;
        switch (edit.kind) {
        case SizeEdit::Given:
            if (edit.given.kind == SizeGiven::OwnSize)
                edits << QStringLiteral("own size");
            else
                edits << QStringLiteral("%1 %2x%3")
                             .arg(edit.given.kind == SizeGiven::Percent ? "percent" : "box")
                             .arg(edit.given.width)
                             .arg(edit.given.height);
            break;
        case SizeEdit::Unit:
            edits << QStringLiteral("unit %1").arg(edit.unit);
            break;
        case SizeEdit::Resolution:
            edits << QStringLiteral("resolution %1%2").arg(edit.resolutionPpi).arg(edit.keepPrintSize ? " print" : "");
            break;
        case SizeEdit::Swap:
            edits << QStringLiteral("swap");
            break;
        default:
            break;
        }
    }
    std::string editsGiven() const { return edits.join(", ").toStdString(); }
    QStringList edits;
    int lastSerial = 0;

    template <class W>
    W *named(const char *name) const
    {
        W *widget = view->findChild<W *>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    SizeLineEdit *widthField() const { return named<SizeLineEdit>("widthField"); }
    SizeLineEdit *heightField() const { return named<SizeLineEdit>("heightField"); }
    SizeLineEdit *resolutionField() const { return named<SizeLineEdit>("resolutionField"); }
    ComboBox *unitBox() const { return named<ComboBox>("unitBox"); }
    ComboBox *resolutionUnitBox() const { return named<ComboBox>("resolutionUnitBox"); }
    ResolutionComboBox *presetBox() const { return named<ResolutionComboBox>("resolutionPresetBox"); }
    QPushButton *swapButton() const { return named<QPushButton>("swapButton"); }
    QPushButton *resetButton() const { return named<QPushButton>("resetButton"); }

    // Replaces the first character of a field by typing.
    void overtypeFirst(QLineEdit *edit, const QString &typed)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClicks(edit, typed);
    }
    void retype(QLineEdit *edit, const QString &typed)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
    }

    AmpliroSizeView *view = nullptr;
    std::unique_ptr<StandInWindow> window;
    ControlOwner owner;
};

} // namespace

TEST_F(AmpliroSizeViewTest, FirstReloadShowsTheImageAndStoresItsOriginals)
{
    host.stored.clear();
    view->InitialImageLoaded();
    EXPECT_EQ(widthField()->text(), "4000");
    EXPECT_EQ(heightField()->text(), "3000");
    EXPECT_EQ(resolutionField()->text(), "300");
    // The defaults hold no sizes: the image's are reported and recorded.
    setParameters({{K::Width, -1.0}, {K::Height, -1.0}, {K::OriginalWidth, -1}, {K::OriginalHeight, -1}});
    owner.clear();
    view->InitialImageLoaded();
    EXPECT_EQ(log(), "W4000@1 H3000@1 SSrh=3000 SSrw=4000 SSph=100 SSpw=100 SSoh=3000 SSow=4000 "
                     "W4000@2 H3000@2 undo");
    EXPECT_EQ(host.stored.intValue(K::OriginalWidth), 4000);
    EXPECT_EQ(host.stored.intValue(K::OriginalHeight), 3000);
}

TEST_F(AmpliroSizeViewTest, TypedWidthMovesTheLinkedHeightFirst)
{
    ASSERT_EQ(widthField()->text(), "4000");
    overtypeFirst(widthField(), "2");
    EXPECT_EQ(log(), "") << "taken when the entry ends";
    QTest::keyClick(widthField(), Qt::Key_Return);
    EXPECT_EQ(log(), "SSrh=1500 SSph=50 H1500@4 SSrw=2000 SSpw=50 SSwl=true SSa8=false W2000@0 undo");
    EXPECT_EQ(heightField()->text(), "1500");
    EXPECT_EQ(editsGiven(), "box 2000x1500") << "the box the fields show, from the first value reported";
    EXPECT_EQ(view->editUnderWay().kind, SizeEdit::None) << "between edits";

    owner.clear();
    QTest::keyClick(widthField(), Qt::Key_End);
    QTest::keyClick(widthField(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClicks(widthField(), "0");
    QTest::keyClick(widthField(), Qt::Key_Return);
    EXPECT_EQ(widthField()->text(), "2000");
    // The value shown, typed again, changes no size of the photo shown; it
    // is still a size given to the other photos selected (Auto Rotate off,
    // as for any size typed).
    EXPECT_EQ(log(), "SSa8=false undo") << "the value shown, typed again";
    EXPECT_EQ(editsGiven(), "box 2000x1500, box 2000x1500");
}

// Typing changes nothing until the entry ends: the digits on the way to a
// size (3, 30, 300) never reach the parameters, and Escape drops them all.
TEST_F(AmpliroSizeViewTest, DigitsOnTheWayAreNoSizes)
{
    retype(widthField(), "3000");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(view->sizeModel().widthPixels(), 4000);
    QTest::keyClick(widthField(), Qt::Key_Escape);
    EXPECT_EQ(widthField()->text(), "4000");
    EXPECT_EQ(log(), "");

    // Leaving the field takes it, once.
    retype(widthField(), "3000");
    heightField()->setFocus();
    EXPECT_EQ(log(), "SSrh=2250 SSph=75 H2250@4 SSrw=3000 SSpw=75 SSwl=true SSa8=false W3000@0 undo");
}

TEST_F(AmpliroSizeViewTest, UnitsFormatTheFieldsAndBoundTheirValidators)
{
    ASSERT_TRUE(chooseItem(unitBox(), "inches"));
    EXPECT_EQ(log(), "SSru=2 undo");
    EXPECT_EQ(heightField()->text(), "10.00");
    EXPECT_EQ(widthField()->text(), "13.33");
    const auto *validator = qobject_cast<const QDoubleValidator *>(heightField()->validator());
    ASSERT_TRUE(validator);
    // The longest side an output file may have (the image has no JPEG name
    // here: the program's own 131072 pixels), in inches at 300 pixels per
    // inch.
    EXPECT_DOUBLE_EQ(validator->top(), 131072.0 / 300.0);
    EXPECT_EQ(validator->decimals(), 2);
    EXPECT_EQ(validator->notation(), QDoubleValidator::StandardNotation);

    owner.clear();
    // Over the top, or a third decimal: the whole entry is typed, then
    // refused with its reason, and the field shows the value in use again.
    retype(heightField(), "1001");
    EXPECT_EQ(heightField()->text(), "1001");
    EXPECT_TRUE(view->refusalShown().startsWith("1001 inches is too large")) << view->refusalShown().toStdString();
    QTest::keyClick(heightField(), Qt::Key_Return);
    EXPECT_EQ(heightField()->text(), "10.00");
    EXPECT_TRUE(view->refusalShown().startsWith("1001 inches is too large")) << view->refusalShown().toStdString();
    retype(heightField(), "8.125");
    QTest::keyClick(heightField(), Qt::Key_Return);
    EXPECT_EQ(heightField()->text(), "10.00");
    EXPECT_EQ(view->refusalShown(), "8.125 inches is refused: inches take at most 2 decimals.");
    EXPECT_EQ(log(), "");
    retype(heightField(), "8.12");
    QTest::keyClick(heightField(), Qt::Key_Return);
    EXPECT_EQ(view->refusalShown(), "");
    EXPECT_DOUBLE_EQ(view->sizeModel().heightPixels(), 2436);

    ASSERT_TRUE(chooseItem(unitBox(), "percent"));
    EXPECT_EQ(heightField()->text(), "81.2");
    ASSERT_TRUE(chooseItem(unitBox(), "pixels"));
    EXPECT_EQ(heightField()->text(), "2436");
}

TEST_F(AmpliroSizeViewTest, ResolutionPresetsKeepPhysicalSizesOrPixels)
{
    // In pixels only the resolution is reported.
    ASSERT_TRUE(chooseItem(presetBox(), "240"));
    EXPECT_EQ(log(), "SSrr=240 undo");
    EXPECT_EQ(view->sizeModel().heightPixels(), 3000);

    ASSERT_TRUE(chooseItem(presetBox(), "300"));
    ASSERT_TRUE(chooseItem(unitBox(), "inches"));
    owner.clear();
    ASSERT_TRUE(chooseItem(presetBox(), "240"));
    EXPECT_EQ(heightField()->text(), "10.00");
    EXPECT_EQ(view->sizeModel().heightPixels(), 2400);
    EXPECT_EQ(view->sizeModel().widthPixels(), 3200);
    EXPECT_EQ(log(), "SSrw=3200 SSpw=80 W3200@3 SSrh=2400 SSph=80 H2400@3 SSrr=240 undo");
    EXPECT_EQ(editsGiven(), "resolution 240, resolution 300, unit 2, resolution 240 print");

    // The resolution the photo shown has, chosen or typed again, changes
    // nothing shown and is still given to the other photos the edit
    // reaches (theirs may differ).
    owner.clear();
    edits.clear();
    ASSERT_TRUE(chooseItem(presetBox(), "240"));
    retype(resolutionField(), "240");
    QTest::keyClick(resolutionField(), Qt::Key_Return);
    EXPECT_EQ(log(), "undo undo");
    EXPECT_EQ(view->sizeModel().heightPixels(), 2400);
    EXPECT_EQ(editsGiven(), "resolution 240 print, resolution 240 print");
}

// A resolution the view shows (after an undo, a switch, a refused entry) is
// no choice of the user's: leaving the field, or Return in it, gives it to
// no photo, also where the list's current item is another resolution.
TEST_F(AmpliroSizeViewTest, AResolutionShownIsNoResolutionChosen)
{
    ASSERT_TRUE(chooseItem(presetBox(), "240"));
    setParameters({{K::ResizedResolution, 300.0}});
    view->UpdateForUndo();
    ASSERT_EQ(resolutionField()->text(), "300");
    owner.clear();
    edits.clear();
    resolutionField()->setFocus();
    widthField()->setFocus();
    EXPECT_EQ(editsGiven(), "");
    retype(resolutionField(), "abc");
    QTest::keyClick(resolutionField(), Qt::Key_Return);
    ASSERT_EQ(resolutionField()->text(), "300");
    widthField()->setFocus();
    resolutionField()->setFocus();
    QTest::keyClick(resolutionField(), Qt::Key_Return);
    widthField()->setFocus();
    EXPECT_EQ(editsGiven(), "");
    EXPECT_EQ(log(), "");
}

TEST_F(AmpliroSizeViewTest, ResolutionUnitIsOnlyADisplayChoice)
{
    ASSERT_TRUE(chooseItem(resolutionUnitBox(), "pixels/cm"));
    EXPECT_EQ(resolutionField()->text(), "118.1");
    EXPECT_EQ(presetBox()->itemText(4), "118");
    EXPECT_EQ(log(), "");
    ASSERT_TRUE(chooseItem(resolutionUnitBox(), "pixels/in"));
    EXPECT_EQ(resolutionField()->text(), "300");
    EXPECT_EQ(presetBox()->count(), 6);
}

// Resolution takes 1 pixel/inch to 4800 pixels/cm, the range a setting may
// hold, in either of its units: a value is taken in one unit exactly when it
// is in that range, and the value in use, switched to the other unit, shows
// as one the field takes back there (1969 pixels/cm is 5001.3 pixels/in).
TEST_F(AmpliroSizeViewTest, TheResolutionInUseIsTakenBackInEitherUnit)
{
    // In pixels a resolution moves no pixels: only its own range counts.
    ASSERT_EQ(unitBox()->currentText(), "pixels");
    const char *units[] = {"pixels/in", "pixels/cm"};
    const struct
    {
        int unit;
        const char *typed;
        const char *reason; // where refused
    } rows[] = {
        {0, "1", nullptr},
        {0, "0.9", "0.9 pixels/in is too small: the resolution is at least 1 pixel/in."},
        {0, "0", "0 pixels/in is too small: the resolution is at least 1 pixel/in."},
        {0, "300", nullptr},
        {0, "4800", nullptr},
        {0, "4801", nullptr},
        {0, "5001.3", nullptr},
        {0, "12192", nullptr},
        {0, "12192.1", "12192.1 pixels/in is too large: the resolution is at most 12192 pixels/in."},
        {0, "12193", "12193 pixels/in is too large: the resolution is at most 12192 pixels/in."},
        {0, "99999", "99999 pixels/in is too large: the resolution is at most 12192 pixels/in."},
        {1, "0.4", nullptr},
        {1, "0.3", "0.3 pixels/cm is too small: the resolution is at least 0.4 pixels/cm."},
        {1, "1", nullptr},
        {1, "118.1", nullptr},
        {1, "1889.8", nullptr},
        {1, "1969", nullptr},
        {1, "4799.9", nullptr},
        {1, "4800", nullptr},
        {1, "4800.1", "4800.1 pixels/cm is too large: the resolution is at most 4800 pixels/cm."},
        {1, "12192", "12192 pixels/cm is too large: the resolution is at most 4800 pixels/cm."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.typed) + " " + units[row.unit]);
        ASSERT_TRUE(chooseItem(resolutionUnitBox(), units[row.unit]));
        setParameters({{K::ResizedResolution, 300.0}});
        view->UpdateForUndo();
        // The range the user is promised, in pixels per inch.
        const double ppi = QString(row.typed).toDouble() * (row.unit == 1 ? 2.54 : 1.0);
        const bool inRange = ppi >= 1.0 && ppi <= 4800 * 2.54;
        EXPECT_EQ(inRange, row.reason == nullptr);
        // A setting holding it is refused exactly when the field refuses it.
        EXPECT_EQ(settingValueProblem(K::ResizedResolution, ppi).isEmpty(), inRange);

        retype(resolutionField(), QString::fromLatin1(row.typed));
        EXPECT_EQ(resolutionField()->finishEntry(), inRange) << view->refusalShown().toStdString();
        if (!inRange) {
            EXPECT_EQ(view->refusalShown().toStdString(), row.reason);
            // The value in use shows again.
            EXPECT_EQ(resolutionField()->text(), row.unit == 1 ? "118.1" : "300");
            continue;
        }
        EXPECT_NEAR(parameters().doubleValue(K::ResizedResolution), ppi, 1e-9);
        // Switched to the other unit, the value shows with one decimal, and
        // typed back there it is taken: the resolution in use moves by no
        // more than that decimal's rounding.
        const int other = 1 - row.unit;
        ASSERT_TRUE(chooseItem(resolutionUnitBox(), units[other]));
        const QString shown = resolutionField()->text();
        const double perUnit = other == 1 ? 2.54 : 1.0;
        EXPECT_NEAR(shown.toDouble(), ppi / perUnit, 0.05 + 1e-9) << shown.toStdString();
        retype(resolutionField(), shown);
        EXPECT_TRUE(resolutionField()->finishEntry()) << shown.toStdString() << " " << units[other] << ": "
                                                      << view->refusalShown().toStdString();
        EXPECT_NEAR(parameters().doubleValue(K::ResizedResolution), shown.toDouble() * perUnit, 1e-9);
        EXPECT_NEAR(parameters().doubleValue(K::ResizedResolution), ppi, 0.05 * perUnit + 1e-9);
    }
}

// The field shows the resolution in use: choosing the preset that is still
// the box's current item after a typed value sets that preset again.
TEST_F(AmpliroSizeViewTest, ChoosingTheCurrentPresetAgainSetsIt)
{
    ASSERT_TRUE(chooseItem(presetBox(), "300"));
    // A value that is no preset: one that is (250) becomes the box's
    // current item when the field is left.
    retype(resolutionField(), "275");
    QTest::keyClick(resolutionField(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view->sizeModel().resolutionPpi(), 275);
    owner.clear();
    ASSERT_TRUE(chooseItem(presetBox(), "300"));
    EXPECT_EQ(resolutionField()->text(), "300");
    EXPECT_DOUBLE_EQ(view->sizeModel().resolutionPpi(), 300);
    EXPECT_EQ(log(), "SSrr=300 undo");
}

// OK and Save end the entry of the field that has the keyboard through
// finishEntry: a value the output can take is taken (once), one it cannot
// is refused as a whole, the field shows the size in use and says why.
TEST_F(AmpliroSizeViewTest, AnEntryEndedFromOutsideIsTakenOrRefused)
{
    auto *width = widthField();
    // No JPEG name here: an image of at most 2^30 pixels, with the height
    // linked at 4:3.
    retype(width, "200000");
    EXPECT_FALSE(width->finishEntry());
    EXPECT_EQ(width->text(), "4000");
    EXPECT_EQ(view->sizeModel().widthPixels(), 4000);
    // Only numbers typed and the limit are named, not the size of the
    // output just past it.
    EXPECT_EQ(view->refusalShown(), "200000 pixels is too large: the width is at most 37837 pixels here. Images "
                                    "have at most 1073741824 pixels.");
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(width->finishEntry()) << "nothing typed since";
    // Digits past what a double holds: too large, told by their start.
    retype(width, QString(400, QLatin1Char('9')));
    EXPECT_EQ(width->text().size(), 400) << "typed in full";
    EXPECT_FALSE(width->finishEntry());
    EXPECT_TRUE(view->refusalShown().startsWith(QString(15, QLatin1Char('9')) + QChar(0x2026) +
                                                " pixels is too large: the width is at most 37837 pixels"))
        << view->refusalShown().toStdString();
    EXPECT_EQ(width->text(), "4000");

    retype(width, "3000");
    EXPECT_TRUE(width->finishEntry());
    EXPECT_EQ(view->refusalShown(), "");
    EXPECT_EQ(log(), "SSrh=2250 SSph=75 H2250@4 SSrw=3000 SSpw=75 SSwl=true SSa8=false W3000@0 undo");
    owner.clear();
    EXPECT_TRUE(width->finishEntry());
    EXPECT_EQ(log(), "");
}

// A resolution preset that would take a size shown in inches beyond what
// the output can hold is refused like a typed one: the field keeps showing
// the resolution in use.
TEST_F(AmpliroSizeViewTest, ARefusedPresetLeavesTheResolutionInUse)
{
    ASSERT_TRUE(chooseItem(unitBox(), "inches"));
    retype(widthField(), "120");
    QTest::keyClick(widthField(), Qt::Key_Return);
    ASSERT_EQ(view->sizeModel().widthPixels(), 36000);
    owner.clear();
    ASSERT_TRUE(chooseItem(presetBox(), "360"));
    EXPECT_EQ(resolutionField()->text(), "300");
    EXPECT_DOUBLE_EQ(view->sizeModel().resolutionPpi(), 300);
    EXPECT_EQ(view->sizeModel().widthPixels(), 36000);
    EXPECT_EQ(view->refusalShown(), "360 pixels/in is refused: Images have at most 1073741824 pixels.");
    EXPECT_EQ(log(), "");
}

// Each reason says what helps, naming only what was typed and the limit:
// a comma that may separate thousands offers both numbers it may mean, a
// limit of 1 names its unit in the singular.
TEST_F(AmpliroSizeViewTest, ARefusalOffersWhatWasMeantAndNamesOnlyTheTypedAndTheLimit)
{
    const struct
    {
        const char *unit;
        bool resolution;
        const char *typed;
        const char *reason;
    } rows[] = {
        {"pixels", false, "1,000",
         "1,000 is refused: a comma is not taken. Type 1000 for the number in thousands, or 1 for the decimal number."},
        {"inches", false, "1,250",
         "1,250 is refused: a comma is not taken. Type 1250 for the number in thousands, or 1.25 for the decimal "
         "number."},
        {"inches", false, "2,125",
         "2,125 is refused: a comma is not taken. Type thousands without a separator (2125)."},
        {"pixels", false, "12,5", "12,5 is refused: a comma is not taken, and pixels take no decimals."},
        {"pixels", false, "12,500,000",
         "12,500,000 is refused: a comma is not taken. Type thousands without a separator (12500000)."},
        {"inches", false, "8,5", "8,5 is refused: a comma is not taken. Type the decimal point as a full stop (8.5)."},
        {"inches", false, "1,2,3",
         "1,2,3 is refused: a comma is not taken. Type the decimal point as a full stop, and thousands without a "
         "separator."},
        {"pixels", true, "0.5", "0.5 pixels/in is too small: the resolution is at least 1 pixel/in."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        ASSERT_TRUE(chooseItem(unitBox(), row.unit));
        SizeLineEdit *field = row.resolution ? resolutionField() : widthField();
        retype(field, row.typed);
        EXPECT_FALSE(field->finishEntry());
        EXPECT_EQ(view->refusalShown().toStdString(), row.reason);
    }
}

// Each is an undo step of its own: the next action's undo does not take it
// back with it.
TEST_F(AmpliroSizeViewTest, SwapAndResetReportSizesAndAStepEach)
{
    EXPECT_FALSE(swapButton()->isEnabled()) << "no swap in proportional mode";
    view->UpdateMode(ImageResizeModes::Stretch);
    ASSERT_TRUE(swapButton()->isEnabled());
    QTest::mouseClick(swapButton(), Qt::LeftButton);
    EXPECT_EQ(log(), "SSrh=4000 SSph=133.33333333333331 H4000@0 SSrw=3000 SSpw=75 W3000@0 SSa8=false "
                     "W3000@0 H4000@0 undo");
    owner.clear();
    QTest::mouseClick(resetButton(), Qt::LeftButton);
    EXPECT_EQ(log(), "SSrh=3000 SSph=100 H3000@0 SSrw=4000 SSpw=100 W4000@0 W4000@0 H3000@0 undo");
    EXPECT_EQ(editsGiven(), "swap, own size");
}

TEST_F(AmpliroSizeViewTest, PushesChangeNothing)
{
    view->SetValueWithKey(K::Width, 500);
    view->SetValueWithKey(K::Height, 500);
    EXPECT_EQ(widthField()->text(), "4000");
    EXPECT_EQ(view->sizeModel().widthPixels(), 4000);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(view->keys(), QVector<int>({K::Width, K::Height, K::ResizedResolution, K::ResizeUnit,
                                          K::WidthLastTouched, K::AutoRotate, K::HeightPercentage,
                                          K::WidthPercentage}));
}

TEST_F(AmpliroSizeViewTest, FactorySettingKeepsTheResolutionInUse)
{
    ASSERT_TRUE(chooseItem(presetBox(), "240"));
    setParameters({{K::ResizedResolution, 300.0}, {K::Width, 4000.0}, {K::Height, 3000.0},
                   {K::OriginalWidth, 4000}, {K::OriginalHeight, 3000}});
    owner.clear();
    view->UpdateFromNewFactorySetting();
    EXPECT_EQ(log(), "W4000@1 H3000@1 SSrr=240 undo");
    EXPECT_EQ(resolutionField()->text(), "240");

    // A user setting brings its own.
    owner.clear();
    setParameters({{K::ResizedResolution, 300.0}});
    view->UpdateFromNewUserSetting();
    EXPECT_EQ(resolutionField()->text(), "300");
    EXPECT_EQ(log(), "W4000@1 H3000@1");
}

TEST_F(AmpliroSizeViewTest, ReloadsThatAreRefusedChangeNothing)
{
    setParameters({{K::Height, 2.0}, {K::RetargetMethod, ImageResizeModes::Stretch}});
    for (auto reload : {&AmpliroSizeView::InitialImageLoaded, &AmpliroSizeView::UpdateForRedo,
                        &AmpliroSizeView::UpdateFromNewFactorySetting}) {
        (view->*reload)();
        EXPECT_EQ(log(), "");
        EXPECT_EQ(heightField()->text(), "3000");
        EXPECT_FALSE(swapButton()->isEnabled());
    }
    // An undo reports nothing either: the set it shows carries its own
    // modified mark.
    view->UpdateForUndo();
    EXPECT_EQ(log(), "");
    owner.clear();
    view->PresetDidLoad(K::DocumentSize, true);
    EXPECT_EQ(log(), "undo");
}

TEST_F(AmpliroSizeViewTest, PresetKeepsTheModeAndEndsWithAnUndoStep)
{
    view->UpdateMode(ImageResizeModes::Stretch);
    owner.clear();
    // Long and short sides the other way round than the image's.
    setParameters({{K::Width, 1000.0}, {K::Height, 2000.0}, {K::AutoRotate, true},
                   {K::RetargetMethod, ImageResizeModes::Proportional}});
    view->PresetDidLoad(K::DocumentSize, false);
    EXPECT_EQ(view->sizeModel().mode(), ImageResizeModes::Stretch);
    EXPECT_EQ(log(), "W2000@1 H1000@1 SSrh=1000 SSrw=2000 SSph=33.33333333333333 SSpw=50 SSoh=3000 SSow=4000 "
                     "W2000@2 H1000@2 undo inconsequential undo");
}

TEST_F(AmpliroSizeViewTest, SizeFieldKeys)
{
    int undos = 0, tools = 0;
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z), window.get());
    auto *hand = new QShortcut(QKeySequence(Qt::Key_H), window.get());
    QObject::connect(undo, &QShortcut::activated, [&] { ++undos; });
    QObject::connect(hand, &QShortcut::activated, [&] { ++tools; });

    ASSERT_TRUE(chooseItem(unitBox(), "inches"));
    owner.clear();
    QLineEdit *edit = heightField();
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    // Every character stays as typed, and the whole text is refused.
    const QString before = edit->text();
    QTest::keyClicks(edit, "-8,5");
    EXPECT_EQ(edit->text(), "-8,5");
    EXPECT_TRUE(view->refusalShown().startsWith("-8,5 is refused: the height takes no sign"))
        << view->refusalShown().toStdString();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), before);
    EXPECT_EQ(log(), "");
    for (const char *typed : {"8,5", "1e1", "8in", "8 5", "8%", "8.5.1", "+8"}) {
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        EXPECT_EQ(edit->text(), typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), before) << typed;
        EXPECT_TRUE(view->refusalShown().startsWith(QString::fromLatin1(typed) + " is refused"))
            << view->refusalShown().toStdString();
    }
    EXPECT_EQ(log(), "");
    // Letters are typed, the window's tool keys too: "8.5h" is refused as
    // a whole, and no tool is switched. Ctrl+Z reaches the window's undo.
    edit->selectAll();
    QTest::keyClicks(edit, "8.5");
    QTest::keyClick(edit, Qt::Key_H);
    EXPECT_EQ(edit->text(), "8.5h");
    EXPECT_EQ(tools, 0);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(edit->text(), "8.5h");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), before);
    EXPECT_TRUE(view->refusalShown().startsWith("8.5h is refused")) << view->refusalShown().toStdString();
}

// What the user typed (or pasted) is named in the refusal as typed, in the
// panel and in the field's tool tip: markup in it is text.
TEST_F(AmpliroSizeViewTest, TypedMarkupIsNamedAsTyped)
{
    auto *label = view->findChild<QLabel *>(QStringLiteral("sizeRefusal"));
    ASSERT_TRUE(label);
    for (const char *typed : {"<b>8</b>", "<i>8</i>&amp;", "8<br>9"}) {
        SCOPED_TRACE(typed);
        SizeLineEdit *field = widthField();
        retype(field, QString::fromLatin1(typed));
        EXPECT_FALSE(field->finishEntry());
        const QString refusal = view->refusalShown();
        ASSERT_TRUE(refusal.startsWith(QString::fromLatin1(typed) + " is refused")) << refusal.toStdString();
        EXPECT_EQ(shownText(*label).toStdString(), refusal.toStdString());
        EXPECT_EQ(shownToolTip(field, field->rect().center()).toStdString(), refusal.toStdString());
    }
}

// A value the view shows in a field that has the keyboard (an entry taken
// or refused, another photo, an undo step, the same value again) is
// selected: the next key replaces it, and is never joined to it.
TEST_F(AmpliroSizeViewTest, AValueShownInAFieldWithTheKeyboardIsReplacedByTheNextKey)
{
    struct Row
    {
        const char *what;
        std::function<void(SizeLineEdit *)> show;
        QString shown;
    };
    const Row rows[] = {
        {"an entry taken with Return",
         [&](SizeLineEdit *field) {
             retype(field, "0800");
             QTest::keyClick(field, Qt::Key_Return);
         },
         "800"},
        {"an entry refused with Return",
         [&](SizeLineEdit *field) {
             retype(field, "2");
             QTest::keyClick(field, Qt::Key_Return);
         },
         "800"},
        {"another photo's width",
         [&](SizeLineEdit *) {
             parameters().setValue(K::Width, 3200.0);
             parameters().setValue(K::Height, 2400.0);
             view->UpdateForNewImageSelected();
         },
         "3200"},
        {"the same width again",
         [&](SizeLineEdit *field) {
             field->deselect();
             field->end(false);
             view->UpdateForNewImageSelected();
         },
         "3200"},
        {"an undo step", [&](SizeLineEdit *) { view->UpdateForUndo(); }, "3200"},
        {"Escape",
         [&](SizeLineEdit *field) {
             retype(field, "12");
             QTest::keyClick(field, Qt::Key_Escape);
         },
         "3200"},
    };
    SizeLineEdit *field = widthField();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.show(field);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(field->text(), row.shown);
        EXPECT_EQ(field->selectedText(), row.shown);
        QTest::keyClick(field, Qt::Key_7);
        EXPECT_EQ(field->text(), "7");
        // Back to the value in use for the next row.
        QTest::keyClick(field, Qt::Key_Escape);
    }
}

// The keyboard leaves a field and comes back: another window takes it (a
// dialog, the program a photo is dragged from), or a click elsewhere in the
// window. A value the view put in meanwhile (a photo arrived, which ends
// the entry first) is selected when the keyboard comes back without a
// click, so that the next key replaces it; a click into the field places
// the cursor where it lands, also when it is the click that brings the
// keyboard back; what the user was typing, or where the user had put the
// cursor, stays as it was. The resolution's list puts its item into the
// field selected (an arrow key, the list opened).
TEST_F(AmpliroSizeViewTest, AValueShownWhileTheKeyboardWasAwayIsReplacedByTheNextKey)
{
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("another window"));
    elsewhere.resize(200, 100);
    const auto awayToAnotherWindow = [&] {
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(waitForActiveWindow(&elsewhere));
    };
    const auto backByTheWindow = [&] {
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
    };
    // A click at the field's left end, where the cursor goes before the
    // first digit.
    const auto clickAtStart = [](QLineEdit *field) {
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(1, field->height() / 2));
    };
    const auto type = [](QLineEdit *field, const QString &text) {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), text);
    };
    // A photo arrives: the window ends the entry, then shows the photo.
    const auto photoArrives = [&](SizeLineEdit *field) {
        field->finishEntry();
        parameters().setValue(K::Width, 3200.0);
        parameters().setValue(K::Height, 2400.0);
        view->UpdateForNewImageSelected();
    };
    struct Row
    {
        const char *what;
        bool resolution;
        std::function<void(SizeLineEdit *)> steps;
        // The field's text once "7" is typed.
        QString expected;
    };
    const Row rows[] = {
        {"12 typed, another window, a photo arrives, the window back", false,
         [&](SizeLineEdit *field) {
             type(field, "12");
             awayToAnotherWindow();
             photoArrives(field);
             backByTheWindow();
         },
         "7"},
        {"12 typed, another window, a photo arrives, a click at the field's start brings the keyboard back", false,
         [&](SizeLineEdit *field) {
             type(field, "12");
             awayToAnotherWindow();
             photoArrives(field);
             // The click reaches the field before the window has the
             // keyboard, as it can from the X server.
             clickAtStart(field);
             backByTheWindow();
         },
         "73200"},
        {"12 typed, another window, nothing arrives, the window back", false,
         [&](SizeLineEdit *field) {
             type(field, "12");
             awayToAnotherWindow();
             backByTheWindow();
         },
         "127"},
        // An arrow key places the cursor as a click does, in a value taken
        // and in one shown.
        {"1250 typed, Return, Left, another window, the window back", false,
         [&](SizeLineEdit *field) {
             type(field, "1250");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             ASSERT_EQ(field->text(), "1250");
             ASSERT_FALSE(field->isModified());
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
             awayToAnotherWindow();
             backByTheWindow();
         },
         "12570"},
        {"the value shown, Left, another window, the window back", false,
         [&](SizeLineEdit *field) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
             awayToAnotherWindow();
             backByTheWindow();
         },
         "40070"},
        {"the cursor clicked before the value, another window, the window back", false,
         [&](SizeLineEdit *field) {
             clickAtStart(field);
             awayToAnotherWindow();
             backByTheWindow();
         },
         "74000"},
        {"12 typed, a click elsewhere, a photo arrives, the window gives the field the keyboard", false,
         [&](SizeLineEdit *field) {
             type(field, "12");
             QTest::mouseClick(window->other, Qt::LeftButton);
             photoArrives(field);
             field->setFocus(Qt::OtherFocusReason);
         },
         "7"},
        {"12 typed, a click elsewhere, a photo arrives, Tab back", false,
         [&](SizeLineEdit *field) {
             type(field, "12");
             QTest::mouseClick(window->other, Qt::LeftButton);
             photoArrives(field);
             field->setFocus(Qt::TabFocusReason);
         },
         "7"},
        {"12 typed, a click elsewhere, a photo arrives, a click at the field's start", false,
         [&](SizeLineEdit *field) {
             type(field, "12");
             QTest::mouseClick(window->other, Qt::LeftButton);
             photoArrives(field);
             clickAtStart(field);
         },
         "73200"},
        {"the resolution clicked at its start, Down", true,
         [&](SizeLineEdit *field) {
             clickAtStart(field);
             const QString before = field->text();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
             ASSERT_NE(field->text(), before) << "the list moved to no other item";
         },
         "7"},
        {"12 typed into the resolution, Up", true,
         [&](SizeLineEdit *field) {
             type(field, "12");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
             ASSERT_NE(field->text(), "12") << "the list moved to no other item";
         },
         "7"},
        {"360 typed into the resolution, Down onto 360", true,
         [&](SizeLineEdit *field) {
             type(field, "360");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
             ASSERT_EQ(presetBox()->currentText(), "360");
         },
         "7"},
        {"the resolution clicked at its start, 240 chosen from the list", true,
         [&](SizeLineEdit *field) {
             clickAtStart(field);
             ASSERT_TRUE(chooseItem(presetBox(), "240"));
             ASSERT_EQ(field->text(), "240");
         },
         "7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts with the field showing the value in use, the
        // keyboard in it.
        parameters().setValue(K::Width, 4000.0);
        parameters().setValue(K::Height, 3000.0);
        parameters().setValue(K::ResizedResolution, 300.0);
        view->UpdateForNewImageSelected();
        SizeLineEdit *field = row.resolution ? resolutionField() : widthField();
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        row.steps(field);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        QTest::keyClicks(QApplication::focusWidget(), "7");
        EXPECT_EQ(field->text().toStdString(), row.expected.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
}

// With no photo shown (the host's bounds empty) a resolution is checked
// only against what holds without a photo: taken in every unit, at any
// value from 1 to the top, refused otherwise with a reason that names no
// output side.
TEST_F(AmpliroSizeViewTest, WithNoPhotoShownAResolutionIsCheckedOnlyForItsOwnLimits)
{
    window.reset();
    host.bounds = Rect();
    parameters().setValue(K::ResizedResolution, 300.0);
    auto *empty = new AmpliroSizeView;
    StandInWindow shown(empty, 460);
    ASSERT_TRUE(shown.showActive());
    QObject::connect(empty, &ParameterControl::ValueChanged,
                     [this](int key, QVariant value) { parameters().setValue(key, value); });
    empty->UpdateWithoutPhoto();
    auto *field = empty->findChild<SizeLineEdit *>(QStringLiteral("resolutionField"));
    auto *units = empty->findChild<ComboBox *>(QStringLiteral("unitBox"));
    ASSERT_TRUE(field && units);
    for (int unit = 0; unit < units->count(); ++unit) {
        SCOPED_TRACE(units->itemText(unit).toStdString());
        units->setCurrentIndex(unit);
        // Down to 1 pixel/inch, where a print size of a photo would keep
        // but a few pixels.
        for (const char *typed : {"1", "72", "4800"}) {
            retype(field, typed);
            EXPECT_TRUE(field->finishEntry()) << typed << ": " << empty->refusalShown().toStdString();
            EXPECT_EQ(parameters().doubleValue(K::ResizedResolution), QString(typed).toDouble());
        }
    }
    const struct
    {
        const char *typed;
        const char *reason;
    } refused[] = {
        {"0", "0 pixels/in is too small: the resolution is at least 1 pixel/in."},
        {"12193", "12193 pixels/in is too large: the resolution is at most 12192 pixels/in."},
        {"72.25", "72.25 pixels/in is refused: pixels/in take at most one decimal."},
    };
    for (const auto &row : refused) {
        retype(field, row.typed);
        EXPECT_FALSE(field->finishEntry()) << row.typed;
        EXPECT_EQ(empty->refusalShown().toStdString(), row.reason);
        EXPECT_EQ(field->text(), "4800");
    }
}
