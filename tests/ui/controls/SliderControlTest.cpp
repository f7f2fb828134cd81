// The slider controls driven with real mouse and key events: what they report
// to their owner, how the slider and the spin box follow each other, and the
// keys and wheel turns they leave to the window.
#include "ControlOwner.h"
#include "ControlTestSupport.h"

#include "params/ParameterKeys.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/FieldEntry.h"
#include "ui/controls/DoubleSliderControl.h"
#include "ui/controls/DoubleSpinBox.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/IntSpinBox.h"

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kSharpen = ParameterKey::SharpenAmount;
constexpr int kRadius = ParameterKey::OutputSharpeningRadius;

// show() puts a control into an active window and connects it to the owner, which logs value
// changes and undo steps. Tests then act on the slider or the line edit inside the spin box and
// compare widgets and log. Those that run several cases reset the window after each one and clear
// the log before the next.
class SliderControlTest : public ::testing::Test
{
protected:
    void SetUp() override { widgetTestApplication(); }

    // Shows the control in an active stand-in window, connected to owner.
    void show(SliderControl *control)
    {
        // Replaces the window of an earlier case. The window must be active, or key events and
        // focus would not behave as they do for a user.
        window = std::make_unique<StandInWindow>(control);
        ASSERT_TRUE(owner.connectControl(control));
        ASSERT_TRUE(window->showActive());
    }

    // Keys and clicks go to the editor inside the spin box, which is the widget that has the
    // keyboard while a user types.
    QLineEdit *lineEditOf(SliderControl *control)
    {
        return control->spinBox()->findChild<QLineEdit *>();
    }

    // Moves one pixel at a time so that no slider position is skipped. From 10 to 13 the moves go
    // to 11, 12 and 13, with atEach called after each; equal ends give a press and a release
    // without a move.
    void drag(QSlider *slider, int fromX, int toX, const std::function<void(int x)> &atEach = {})
    {
        const int y = slider->height() / 2 + 5;
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, y));
        const int step = toX > fromX ? 1 : -1;
        for (int x = fromX + step; x != toX + step; x += step) {
            QTest::mouseMove(slider, QPoint(x, y));
            if (atEach)
                atEach(x);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(toX, y));
    }

    // Declared before the window and so destroyed after it: the controls are gone before the owner
    // they are connected to.
    ControlOwner owner;
    std::unique_ptr<StandInWindow> window;
};

} // namespace

TEST_F(SliderControlTest, PushesShowTheOwnKeyOnlyAndReportNothing)
{
    auto *intControl = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
    auto *doubleControl = new DoubleSliderControl(kRadius, "Radius", "tip", 0.5, 30.0);
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(intControl);
    layout->addWidget(doubleControl);
    ASSERT_TRUE(owner.connectControl(intControl));
    ASSERT_TRUE(owner.connectControl(doubleControl));

    // A broadcast reaches both controls, and neither carries this key, so both stay at their
    // minimum.
    owner.broadcast({{ParameterKey::GrainAmount, 70}});
    EXPECT_EQ(intControl->slider()->value(), 0);
    EXPECT_EQ(intControl->intSpinBox()->value(), 0);
    EXPECT_EQ(doubleControl->slider()->value(), 0);
    EXPECT_DOUBLE_EQ(doubleControl->doubleSpinBox()->value(), 0.5);

    owner.broadcast({{kSharpen, 37}, {kRadius, 15.25}});
    EXPECT_EQ(intControl->slider()->value(), 37);
    EXPECT_EQ(intControl->intSpinBox()->value(), 37);
    // The value 15.25 lies halfway in 0.5 to 30: 14.75 / 29.5 * 1000 = 500.
    EXPECT_EQ(doubleControl->slider()->value(), 500);
    EXPECT_DOUBLE_EQ(doubleControl->doubleSpinBox()->value(), 15.25);
    // A value pushed by the owner must not come back as a change, or each update would be answered
    // with another one.
    EXPECT_TRUE(owner.events.isEmpty()) << owner.events.join(' ').toStdString();

    EXPECT_EQ(intControl->keys(), QVector<int>{kSharpen});
    // Key 0 is kept like any other key and not taken for "no key".
    EXPECT_EQ(DoubleSliderControl(0, "", "", 0.5, 30.0).keys(), QVector<int>{0});
}

TEST_F(SliderControlTest, DragReportsEveryPositionAndOneUndoStepAfterTheLast)
{
    auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
    show(control);
    const SliderSpan span = sliderSpan(control->slider());
    // The range has 101 positions and the drag moves by single pixels, so a shorter span would
    // have to skip values.
    ASSERT_GT(span.to - span.from, 100) << "the slider must be wide enough to pass every position";

    drag(control->slider(), span.from, span.to);

    QVariantList expected;
    // Starts at 1 because the slider already stands at 0 when the mouse goes down there, which is
    // no change.
    for (int v = 1; v <= 100; ++v)
        expected << v;
    EXPECT_EQ(owner.valuesFor(kSharpen), expected);
    // All the changes of one drag form a single undo step, and it comes after the last value.
    EXPECT_EQ(owner.undoSteps, 1);
    EXPECT_EQ(owner.events.last(), "undo");
    EXPECT_EQ(control->intSpinBox()->value(), 100);
    // After the release the spin box has the keyboard with its text selected, so typing replaces
    // the value right away.
    EXPECT_TRUE(control->intSpinBox()->hasFocus());
    EXPECT_EQ(lineEditOf(control)->selectedText(), "100");
}

TEST_F(SliderControlTest, TypedDigitsMoveTheSliderAndReportOnlyOnCommit)
{
    for (const Qt::Key commit : {Qt::Key_Enter, Qt::Key_Tab}) {
        SCOPED_TRACE(commit == Qt::Key_Enter ? "Enter" : "Tab");
        owner.clear();
        auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
        show(control);
        QLineEdit *edit = lineEditOf(control);
        QTest::mouseClick(edit, Qt::LeftButton);
        // With everything selected the first digit replaces the old text, so the slider goes to 4
        // and then to 42.
        edit->selectAll();

        QTest::keyClick(edit, Qt::Key_4);
        EXPECT_EQ(control->slider()->value(), 4);
        QTest::keyClick(edit, Qt::Key_2);
        EXPECT_EQ(control->slider()->value(), 42);
        // Digits move the slider but stay inside the control; the owner hears nothing until the
        // commit.
        EXPECT_TRUE(owner.events.isEmpty()) << owner.events.join(' ').toStdString();

        QTest::keyClick(edit, commit);
        // The whole log is compared, so a second change or undo step from the same commit would
        // fail here.
        EXPECT_EQ(owner.events, QStringList({"SSha=42", "undo"}));
        window.reset();
    }
}

// Digits typed move the slider ahead of the parameter; an edit that ends
// without a new value (Escape, the text typed back, a text that is no
// number left with Tab) brings the slider back to the value, and
// finishEntry (OK or Save while the box has the keyboard) commits what was
// typed. Slider, box and parameter then agree, for both kinds of control.
TEST_F(SliderControlTest, AnEditWithoutANewValueBringsTheSliderBack)
{
    struct Case
    {
        const char *name;
        std::function<SliderControl *()> make;
        QVariant start;
        const char *typed;
        // Ends the edit; true when it commits what was typed.
        std::function<void(SliderControl *, QLineEdit *)> end;
        bool commits;
    };
    // Makes the ending for a single key. The key is captured by value because the returned
    // function is called long after this one has ended.
    const auto key = [](Qt::Key k) { return [k](SliderControl *, QLineEdit *edit) { QTest::keyClick(edit, k); }; };
    const auto makeInt = [] { return new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100); };
    // Position 13 is 0.8835, which the box shows as 0.88, at position 12:
    // the slider goes back to its own position, not to the one of the box's
    // rounded text.
    const auto makeDouble = [] { return new DoubleSliderControl(kRadius, "Radius", "tip", 0.5, 30.0); };
    const Case cases[] = {
        {"int, Escape", makeInt, 25, "60", key(Qt::Key_Escape), false},
        {"int, typed back", makeInt, 25, "25", key(Qt::Key_Tab), false},
        {"int, finishEntry", makeInt, 25, "60",
         [](SliderControl *c, QLineEdit *) { EXPECT_TRUE(dynamic_cast<FieldEntry *>(c->spinBox())->finishEntry()); },
         true},
        {"double, Escape", makeDouble, 13, "12.5", key(Qt::Key_Escape), false},
        {"double, no number left", makeDouble, 13, ".", key(Qt::Key_Tab), false},
        {"double, finishEntry", makeDouble, 13, "12.5",
         [](SliderControl *c, QLineEdit *) { EXPECT_TRUE(dynamic_cast<FieldEntry *>(c->spinBox())->finishEntry()); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SliderControl *control = c.make();
        show(control);
        // The start: a slider position for the double control, a pushed
        // value for the integer one.
        if (qobject_cast<DoubleSliderControl *>(control))
            control->slider()->setValue(c.start.toInt());
        else
            control->SetValueWithKey(kSharpen, c.start);
        // Taken from the slider itself, because for the double control the position cannot be
        // recovered from the rounded text in the box.
        const int position = control->slider()->value();
        QLineEdit *edit = lineEditOf(control);
        const QString shown = edit->text();
        // Moving the double control's slider to its start reports a change, which must not count
        // as part of the edit.
        owner.clear();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        // Two texts are left out: "25" ends at the starting value, and "." is no number the slider
        // could follow.
        if (QLatin1String(c.typed) != QLatin1String("25") && QLatin1String(c.typed) != QLatin1String(".")) {
            EXPECT_NE(control->slider()->value(), position) << "the slider follows the digits";
        }
        c.end(control, edit);
        if (c.commits) {
            EXPECT_NE(edit->text(), shown);
            // Several characters were typed, but a commit reports once, with the final value.
            ASSERT_EQ(owner.changes.size(), 1u);
            EXPECT_EQ(owner.changes[0].value.toString(), QString::fromLatin1(c.typed));
            EXPECT_EQ(owner.events.last(), "undo");
        } else {
            // Without a new value, box and slider are both back where they were and the owner has
            // heard of no change.
            EXPECT_EQ(edit->text(), shown);
            EXPECT_EQ(control->slider()->value(), position);
            EXPECT_TRUE(owner.changes.empty()) << owner.events.join(' ').toStdString();
        }
        window.reset();
    }
}

TEST_F(SliderControlTest, SpinBoxEditsAndSteps)
{
    struct Case
    {
        const char *name;
        int minimum, maximum, start;
        std::function<void(IntSpinBox *)> act;
        int expected;
    };
    // An emptied box falls back to the minimum, 10. Shift makes a step ten times as large: 50 goes
    // to 60 or 40, and 95 would go to 105 but stops at 100. A plain click moves by one.
    const Case cases[] = {
        {"cleared and tabbed away", 10, 100, 50,
         [](IntSpinBox *box) {
             QLineEdit *edit = box->findChild<QLineEdit *>();
             QTest::mouseClick(edit, Qt::LeftButton);
             edit->selectAll();
             QTest::keyClick(edit, Qt::Key_Backspace);
             QTest::keyClick(edit, Qt::Key_Tab);
         },
         10},
        {"Shift+Up near the top", 0, 100, 95,
         [](IntSpinBox *box) {
             QTest::mouseClick(box->findChild<QLineEdit *>(), Qt::LeftButton);
             QTest::keyClick(box->findChild<QLineEdit *>(), Qt::Key_Up, Qt::ShiftModifier);
         },
         100},
        {"Shift+Down", 0, 100, 50,
         [](IntSpinBox *box) {
             QTest::mouseClick(box->findChild<QLineEdit *>(), Qt::LeftButton);
             QTest::keyClick(box->findChild<QLineEdit *>(), Qt::Key_Down, Qt::ShiftModifier);
         },
         40},
        {"Shift-click on the up arrow", 0, 100, 50,
         [](IntSpinBox *box) {
             // The arrows belong to the spin box and not to its line edit, so the click goes to
             // the box, at the place spinArrow() gives.
             QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, spinArrow(box, true));
         },
         60},
        {"Shift-click on the down arrow", 0, 100, 50,
         [](IntSpinBox *box) {
             QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, spinArrow(box, false));
         },
         40},
        {"plain click on the up arrow", 0, 100, 50,
         [](IntSpinBox *box) {
             QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, spinArrow(box, true));
         },
         51},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner.clear();
        auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", c.minimum, c.maximum);
        show(control);
        // A pushed value is not reported, so the log is still empty when the action starts.
        control->SetValueWithKey(kSharpen, c.start);

        c.act(control->intSpinBox());

        EXPECT_EQ(control->intSpinBox()->value(), c.expected);
        EXPECT_EQ(control->slider()->value(), c.expected);
        // Guards the calls of back() and last() below, which need at least one entry. The final
        // change is what matters; earlier ones are allowed.
        ASSERT_FALSE(owner.changes.empty());
        EXPECT_EQ(owner.changes.back().value, QVariant(c.expected));
        EXPECT_EQ(owner.events.last(), "undo");
        window.reset();
    }
}

TEST_F(SliderControlTest, WheelScrollsThePanelAndChangesNoValue)
{
    auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(control);
    // Makes the page far taller than the 200 pixel view, so that there is something to scroll.
    layout->addSpacing(3000);
    QScrollArea area;
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(420, 200);
    ASSERT_TRUE(owner.connectControl(control));
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    control->SetValueWithKey(kSharpen, 50);

    QScrollBar *bar = area.verticalScrollBar();
    for (QWidget *target : {static_cast<QWidget *>(control->slider()),
                            static_cast<QWidget *>(control->spinBox())}) {
        // Read again for each widget, so the slider and the spin box must each let the wheel
        // through to the panel.
        const int before = bar->value();
        // -120 is one notch of a usual wheel, turned towards the user, which scrolls down.
        turnWheel(target, -120);
        EXPECT_GT(bar->value(), before) << target->metaObject()->className();
    }
    EXPECT_EQ(control->slider()->value(), 50);
    EXPECT_EQ(control->intSpinBox()->value(), 50);
    EXPECT_TRUE(owner.events.isEmpty()) << owner.events.join(' ').toStdString();
}

TEST_F(SliderControlTest, DoubleControlMapsItsRangeOntoThousandPositions)
{
    auto *control = new DoubleSliderControl(kRadius, "Radius", "tip", 0.5, 30.0);
    show(control);

    // One position is 29.5 / 1000 = 0.0295, so position 1 means 0.5295. The owner gets this full
    // value while the box shows it with two decimals.
    control->slider()->setValue(1);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_DOUBLE_EQ(owner.changes[0].value.toDouble(), 0.5295);
    EXPECT_EQ(lineEditOf(control)->text(), "0.53");

    owner.clear();
    // (0.53 - 0.5) / 0.0295 is about 1.02, which lands on position 1 again.
    control->SetValueWithKey(kRadius, 0.53);
    EXPECT_EQ(control->slider()->value(), 1);
    // Values far outside the range must be limited before they become a position, since a double
    // this large does not fit into an int.
    control->SetValueWithKey(kRadius, 1e300);
    EXPECT_EQ(control->slider()->value(), 1000);
    control->SetValueWithKey(kRadius, -1e300);
    EXPECT_EQ(control->slider()->value(), 0);
    EXPECT_TRUE(owner.events.isEmpty());

    QLineEdit *edit = lineEditOf(control);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, "15.25");
    // While digits are typed the position may be off by one; after the commit it has to be exactly
    // 500.
    EXPECT_NEAR(control->slider()->value(), 500, 1) << "the slider follows the digits";
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(control->slider()->value(), 500) << "a committed value rounds";
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_DOUBLE_EQ(owner.changes[0].value.toDouble(), 15.25);
    EXPECT_EQ(owner.events.last(), "undo");
}

TEST_F(SliderControlTest, DoubleClickResetsToZeroWithinTheRange)
{
    struct Case
    {
        const char *name;
        std::function<SliderControl *()> make;
        int start;
        int expectedPosition;
        QVariant expectedValue;
    };
    // The reset goes to the value nearest to zero that the range allows: 10 for 10 to 100, 0 for
    // -50 to 50, and 0.5, at position 0, for the double control.
    const Case cases[] = {
        {"10..100", [] { return new IntSliderControl(kSharpen, "S", "", 10, 100); }, 70, 10,
         QVariant(10)},
        {"-50..50", [] { return new IntSliderControl(kSharpen, "S", "", -50, 50); }, 30, 0,
         QVariant(0)},
        {"double 0.5..30", [] { return new DoubleSliderControl(kSharpen, "S", "", 0.5, 30.0); },
         20, 0, QVariant(0.5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner.clear();
        SliderControl *control = c.make();
        show(control);
        control->SetValueWithKey(kSharpen, c.start);
        QSlider *slider = control->slider();
        const SliderSpan span = sliderSpan(slider);

        // The double click lands three quarters along the groove, near 25 in the range -50 to 50.
        // That is far from the expected result, so a jump to the mouse cannot pass for a reset.
        QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier,
                           QPoint((span.from + span.to * 3) / 4, slider->height() / 2 + 5));

        EXPECT_EQ(slider->value(), c.expectedPosition);
        ASSERT_FALSE(owner.changes.empty());
        // The last change is compared, so what the slider reports earlier in the double click does
        // not matter.
        EXPECT_EQ(owner.changes.back().value, c.expectedValue);
        EXPECT_EQ(owner.events.last(), "undo");
        window.reset();
    }
}

TEST_F(SliderControlTest, SymmetricRangeHoldsAtZeroNearTheCentreAndMarksIt)
{
    // Both ranges span 100 values, so the same drag passes the same pixels and differs only in
    // whether zero lies at the centre.
    for (const int minimum : {-50, 0}) {
        SCOPED_TRACE(minimum);
        owner.clear();
        auto *control = new IntSliderControl(kSharpen, "S", "", minimum, minimum + 100);
        show(control);
        CustomSlider *slider = control->slider();
        const SliderSpan span = sliderSpan(slider);
        const bool symmetric = minimum == -50;

        int heldAtZero = 0, nearCentre = 0;
        drag(slider, span.from, span.to, [&](int x) {
            // Distances below 5 cover the pixels from centre - 4 to centre + 4, which makes the
            // nine checked below.
            if (std::abs(x - span.centre) < 5) {
                ++nearCentre;
                heldAtZero += slider->value() == 0;
            }
        });
        EXPECT_EQ(nearCentre, 9);
        // In the range 0 to 100 the centre stands for about 50, so the slider must not rest at
        // zero there.
        EXPECT_EQ(heldAtZero, symmetric ? 9 : 0);
        EXPECT_EQ(owner.undoSteps, 1);

        // The mark lies under the handle at zero: look with the handle aside.
        control->SetValueWithKey(kSharpen, minimum + 100);
        const QImage image = slider->grab().toImage();
        // The row lies halfway between row 13 and the row a quarter of the way down, counted from
        // an offset of 10. With a height of 30 that is 20 / 4 + 10 = 15, so y is 13 + 2 / 2 = 14.
        const int x = slider->width() / 2 - 1;
        const int y = 13 + ((slider->height() - 10) / 4 + 10 - 13) / 2;
        // Holds from a height of 22 on, where 12 / 4 + 10 is exactly 13; on a lower slider the
        // sampled stretch would be turned upside down.
        ASSERT_GE((slider->height() - 10) / 4 + 10, 13);
        EXPECT_EQ(image.pixelColor(x, y) == QColor(Qt::black), symmetric);
        window.reset();
    }
}

TEST_F(SliderControlTest, UndoKeysInTheSpinBoxReachTheWindowsShortcuts)
{
    // Both controls share one window and are not connected to the owner, since this test is about
    // where the keys go.
    auto *intControl = new IntSliderControl(kSharpen, "S", "", 0, 100);
    auto *doubleControl = new DoubleSliderControl(kRadius, "R", "", 0.5, 30.0);
    auto *both = new QWidget;
    auto *layout = new QVBoxLayout(both);
    layout->addWidget(intControl);
    layout->addWidget(doubleControl);
    window = std::make_unique<StandInWindow>(both);
    int undos = 0, redos = 0;
    // The shortcuts have the window as parent, so they act for all of its fields and are deleted
    // along with it.
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z), window.get());
    auto *redo = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Y), window.get());
    QObject::connect(undo, &QShortcut::activated, [&] { ++undos; });
    QObject::connect(redo, &QShortcut::activated, [&] { ++redos; });
    ASSERT_TRUE(window->showActive());

    int expected = 0;
    for (SliderControl *control : {static_cast<SliderControl *>(intControl),
                                   static_cast<SliderControl *>(doubleControl)}) {
        QLineEdit *edit = lineEditOf(control);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        // Typing gives the line edit something to undo, so it would have a reason to take Ctrl+Z
        // for itself.
        QTest::keyClicks(edit, "12");
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier);
        ++expected;
        // The counts grow by one per control, so a key that is lost, or that fires twice, shows up
        // at the control where it happens.
        EXPECT_EQ(undos, expected);
        EXPECT_EQ(redos, expected);
        // Unchanged text shows that the keys went to the window alone and did not also act inside
        // the field.
        EXPECT_EQ(edit->text(), "12") << "the field's own undo ran";
    }
}
