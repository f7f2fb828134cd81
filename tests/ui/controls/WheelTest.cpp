// The wheel over the boxes, numbers, sliders and fields of the controls in a
// scroll area, as in the control panel: a turn scrolls the area and changes
// nothing, unless the user has clicked into the box under the pointer, which
// then takes it as a choice or a step. The keyboard that a box has from the
// window, from Tab or from the program is no click, and the wheel never
// gives a box the keyboard.
#include "ControlOwner.h"
#include "ControlTestSupport.h"

#include "params/ParameterKeys.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/DoubleSpinBox.h"
#include "ui/controls/IntSliderControl.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/controls/ResolutionComboBox.h"
#include "ui/controls/SizeLineEdit.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kSharpen = ParameterKey::SharpenAmount;

// A scroll area much taller inside than out, holding the control at its top
// and a line edit below it (somewhere else for the keyboard to be). The
// control comes first, so the window's first keyboard goes to it, as it may
// in the control panel.
class Panel
{
public:
    explicit Panel(QWidget *control)
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addWidget(control);
        elsewhere = new QLineEdit;
        column->addWidget(elsewhere);
        column->addSpacing(3000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(420, 200);
    }

    bool showActive()
    {
        area.show();
        area.activateWindow();
        return waitForActiveWindow(&area);
    }

    // Shift+Tab from the line edit: the keyboard goes back into the
    // control.
    void backTab()
    {
        elsewhere->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(elsewhere, Qt::Key_Backtab, Qt::ShiftModifier);
    }

    int scrolled() const { return area.verticalScrollBar()->value(); }
    void scrollToTop() { area.verticalScrollBar()->setValue(0); }

    QScrollArea area;
    QLineEdit *elsewhere = nullptr;
};

// The innermost widget at the middle of target, which the window system
// gives a wheel turn or a click there.
QWidget *underMiddleOf(QWidget *target)
{
    QWidget *under = target->childAt(target->rect().center());
    return under ? under : target;
}

// One notch towards the user, sent as the window system sends it.
void notchDownOver(QWidget *target)
{
    QWidget *receiver = underMiddleOf(target);
    const QPoint at = receiver->mapFrom(target, target->rect().center());
    QWheelEvent event(at, receiver->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(receiver, &event);
}

// A click at the middle of target; a list it opens is shut with Escape.
void clickInto(QWidget *target)
{
    QWidget *receiver = underMiddleOf(target);
    QTest::mouseClick(receiver, Qt::LeftButton, Qt::NoModifier, receiver->mapFrom(target, target->rect().center()));
    if (QWidget *popup = QApplication::activePopupWidget()) {
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }));
    }
}

struct Row
{
    const char *name;
    // The control laid into the panel, and the widget of it under the
    // pointer.
    std::function<QWidget *()> make;
    std::function<QWidget *(QWidget *control)> target;
    std::function<QString(QWidget *control)> value;
    // Whether the target takes a turn once clicked into.
    bool takesAfterClick;
};

QWidget *itself(QWidget *control)
{
    return control;
}

const Row kRows[] = {
    {"unit box",
     [] {
         auto *box = new ComboBox;
         box->addItems({"pixels", "percent", "inches", "cm", "mm", "points", "picas"});
         box->setCurrentIndex(2);
         return box;
     },
     itself, [](QWidget *w) { return static_cast<QComboBox *>(w)->currentText(); }, true},
    {"resolution box",
     [] {
         // As the size view builds it: editable, its text a size field.
         auto *box = new ResolutionComboBox;
         box->setEditable(true);
         box->setLineEdit(new SizeLineEdit);
         box->setInsertPolicy(QComboBox::NoInsert);
         box->lineEdit()->setCompleter(nullptr);
         box->addItems({"72", "100", "240", "250", "300", "360"});
         box->setCurrentIndex(4);
         return box;
     },
     itself, [](QWidget *w) { return static_cast<QComboBox *>(w)->currentText(); }, true},
    {"integer number",
     [] {
         auto *box = new IntSpinBox;
         box->setRange(0, 100);
         box->setValue(50);
         return box;
     },
     itself, [](QWidget *w) { return static_cast<QAbstractSpinBox *>(w)->text(); }, true},
    {"real number",
     [] {
         auto *box = new DoubleSpinBox;
         box->setRange(0.5, 30.0);
         box->setValue(10.0);
         return box;
     },
     itself, [](QWidget *w) { return static_cast<QAbstractSpinBox *>(w)->text(); }, true},
    {"slider",
     [] {
         auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
         control->SetValueWithKey(kSharpen, 50);
         return control;
     },
     [](QWidget *w) { return static_cast<QWidget *>(static_cast<SliderControl *>(w)->slider()); },
     [](QWidget *w) { return QString::number(static_cast<SliderControl *>(w)->slider()->value()); }, false},
    {"slider's number",
     [] {
         auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
         control->SetValueWithKey(kSharpen, 50);
         return control;
     },
     [](QWidget *w) { return static_cast<QWidget *>(static_cast<SliderControl *>(w)->spinBox()); },
     [](QWidget *w) { return static_cast<SliderControl *>(w)->spinBox()->text(); }, true},
    {"size field",
     [] {
         auto *field = new SizeLineEdit;
         field->setText("1680");
         return field;
     },
     itself, [](QWidget *w) { return static_cast<QLineEdit *>(w)->text(); }, false},
};

class WheelTest : public ::testing::Test
{
protected:
    void SetUp() override { widgetTestApplication(); }
};

} // namespace

TEST_F(WheelTest, ATurnScrollsThePanelUnlessTheBoxUnderThePointerWasClickedInto)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        QWidget *control = row.make();
        Panel panel(control);
        ASSERT_TRUE(panel.showActive());
        QWidget *target = row.target(control);

        // Turned over without being taken: the panel scrolls, the value
        // stays and the keyboard stays where it was.
        const auto passesOn = [&](const char *when) {
            SCOPED_TRACE(when);
            panel.scrollToTop();
            const std::string before = row.value(control).toStdString();
            QWidget *keyboard = QApplication::focusWidget();
            notchDownOver(target);
            EXPECT_GT(panel.scrolled(), 0) << "the panel did not scroll";
            EXPECT_EQ(row.value(control).toStdString(), before);
            EXPECT_EQ(QApplication::focusWidget(), keyboard) << "the turn moved the keyboard";
        };

        // As the window shows it, its first keyboard perhaps in the box;
        // the keyboard elsewhere; the keyboard brought by Tab.
        passesOn("as shown");
        panel.elsewhere->setFocus(Qt::MouseFocusReason);
        passesOn("with the keyboard elsewhere");
        panel.backTab();
        passesOn("after Shift+Tab");

        // Clicked into (a slider's click moves it, a box's opens its list):
        // a box takes the turn and the panel stays; a slider and a text
        // field have nothing to turn and pass it on.
        panel.scrollToTop();
        clickInto(target);
        const std::string clicked = row.value(control).toStdString();
        notchDownOver(target);
        if (row.takesAfterClick) {
            EXPECT_NE(row.value(control).toStdString(), clicked) << "the box clicked into did not take the turn";
            EXPECT_EQ(panel.scrolled(), 0);
        } else {
            EXPECT_EQ(row.value(control).toStdString(), clicked);
            EXPECT_GT(panel.scrolled(), 0);
        }

        // Once the keyboard has gone elsewhere, the click no longer counts,
        // also when Tab brings the keyboard back.
        panel.scrollToTop();
        clickInto(panel.elsewhere);
        passesOn("after a click elsewhere");
        panel.backTab();
        passesOn("back by Shift+Tab");
    }
}

// A turn that a box clicked into takes is an edit like a choice or a step:
// the value reported once and one undo step for each turn.
TEST_F(WheelTest, ATurnTakenIsOneFinishedEdit)
{
    auto *control = new IntSliderControl(kSharpen, "Sharpen Edges", "tip", 0, 100);
    Panel panel(control);
    ControlOwner owner;
    ASSERT_TRUE(owner.connectControl(control));
    ASSERT_TRUE(panel.showActive());
    control->SetValueWithKey(kSharpen, 50);
    clickInto(control->spinBox());
    owner.clear();
    notchDownOver(control->spinBox());
    notchDownOver(control->spinBox());
    EXPECT_EQ(owner.events, (QStringList{"SSha=49", "undo", "SSha=48", "undo"}));
    EXPECT_EQ(control->slider()->value(), 48);

    auto *box = new ComboBox;
    box->addItems({"Low", "Medium", "High"});
    Panel boxPanel(box);
    ASSERT_TRUE(boxPanel.showActive());
    QSignalSpy chosen(box, &ComboBox::sanitizedCurrentIndexChanged);
    clickInto(box);
    notchDownOver(box);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
}
