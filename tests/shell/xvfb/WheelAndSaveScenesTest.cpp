// Real photographs in the window, driven through the X server as a user
// drives it, in scenes where a photograph once got a size nobody gave it:
// wheel turns that scroll the control panel over its boxes and sliders. The
// saved files' pixel sizes are checked.
#include "filter/SettingFileNames.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/SliderControl.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "BatchScenesFixture.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <vector>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// Every wheel turn that reaches a widget of the application from the window
// system, and the widget under the pointer that it reached first.
class WheelWitness : public QObject
{
public:
    WheelWitness() { QApplication::instance()->installEventFilter(this); }
    ~WheelWitness() override { QApplication::instance()->removeEventFilter(this); }

    std::vector<QPointer<QObject>> reached;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A turn passed on to a parent is no longer spontaneous.
        if (event->type() == QEvent::Wheel && event->spontaneous() && watched->isWidgetType())
            reached.emplace_back(watched);
        return false;
    }
};

class WheelAndSaveScenesTest : public BatchScenesTest
{
protected:
    // One notch of the wheel with the pointer at that point of the screen,
    // and a wait until the window has had it.
    void turnAt(WheelWitness &witness, const QPoint &at, bool up)
    {
        const std::size_t seen = witness.reached.size();
        x.turnWheel(at.x(), at.y(), up);
        ASSERT_TRUE(QTest::qWaitFor([&] { return witness.reached.size() > seen; }, kWaitMs))
            << "the wheel turn at " << at.x() << ", " << at.y() << " reached no widget";
    }
    // The same over the middle of the widget.
    void turnOver(WheelWitness &witness, QWidget *widget, bool up)
    {
        turnAt(witness, widget->mapToGlobal(widget->rect().center()), up);
    }

    // Whether the turn reached the widget, or one inside it, first.
    static bool reachedFirst(const WheelWitness &witness, std::size_t from, const QWidget *widget)
    {
        for (std::size_t i = from; i < witness.reached.size(); ++i) {
            const QObject *first = witness.reached[i];
            for (; first; first = first->parent())
                if (first == widget)
                    return true;
        }
        return false;
    }

    static QScrollArea *panelAround(QWidget *widget)
    {
        for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(parent))
                return area;
        return nullptr;
    }

    static QComboBox *boxWithItem(QWidget *parent, const QString &item)
    {
        for (QComboBox *box : parent->findChildren<QComboBox *>())
            if (box->findText(item) >= 0)
                return box;
        return nullptr;
    }

    // Types a value into the field of that name and leaves it with Tab.
    void typeAndTab(FilterWindow *window, const char *fieldName, const QString &text)
    {
        auto *field = window->findChild<QLineEdit *>(QLatin1String(fieldName));
        ASSERT_TRUE(field) << fieldName;
        typeOver(field, text);
        x.typeKey(0xff09); // Tab
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    // The whole screen, with the dialogs over the window.
    void shootScreen(const QString &name)
    {
        const QString shot = screenshotPath(name);
        if (!shot.isEmpty())
            x.grabScreen().save(shot);
    }

    // What a photograph is saved with, and what the wheel must leave
    // alone, as "width 1680, height 1050, ...".
    static std::string valuesOf(const FilterParameters &set)
    {
        const std::pair<int, const char *> keys[] = {
            {K::Width, "width"},
            {K::Height, "height"},
            {K::ResizedResolution, "resolution"},
            {K::ResizeUnit, "unit"},
            {K::RetargetMethod, "mode"},
            {K::SharpenAmount, "sharpen"},
            {K::GrainAmount, "grain"},
            {K::OutputSharpeningMethod, "output device"},
            {K::OutputSharpeningAmount, "output amount"},
            {K::OutputSharpeningRadius, "output radius"},
            {K::AutoRotate, "auto rotate"},
        };
        QStringList texts;
        for (const auto &key : keys)
            texts << QStringLiteral("%1 %2").arg(QLatin1String(key.second), set.value(key.first).toString());
        return texts.join(QStringLiteral(", ")).toStdString();
    }
};

} // namespace

// One photograph in a window of 800 x 600, its sizes shown in inches. The
// wheel over the Width field scrolls the control panel to its end, the
// resolution box passing under the pointer; then one notch straight over
// each box, slider and number of the panel that the user has not clicked
// into: each turn scrolls the panel and changes nothing. A box clicked into
// takes a turn. The photograph is saved at its own size.
TEST_F(WheelAndSaveScenesTest, TheWheelScrollsThePanelAndChangesNoValue)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({leaves}, [&](FilterWindow *window, IHostAdapter *) {
        window->resize(800, 600);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 800 && window->height() == 600; }, kWaitMs));
        auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        auto *resolution = window->findChild<QComboBox *>(QStringLiteral("resolutionPresetBox"));
        auto *units = window->findChild<QComboBox *>(QStringLiteral("unitBox"));
        auto *resolutionUnits = window->findChild<QComboBox *>(QStringLiteral("resolutionUnitBox"));
        auto *sharpen = window->findChild<AmpliroOutputSharpenView *>();
        auto *presets = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(width && resolution && units && resolutionUnits && sharpen && presets);
        QScrollArea *panel = panelAround(width);
        ASSERT_TRUE(panel);
        QScrollBar *bar = panel->verticalScrollBar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, kWaitMs)) << "the panel does not scroll";
        ASSERT_NO_FATAL_FAILURE(choose(units, QStringLiteral("inches")));
        ASSERT_TRUE(waitForPass(window));
        ASSERT_EQ(width->text(), QStringLiteral("5.60"));
        ASSERT_EQ(resolution->currentText(), QStringLiteral("300"));
        ASSERT_EQ(bar->value(), 0);
        const std::string before = valuesOf(live());
        shoot(window, QStringLiteral("wheel-inches-before-scrolling.png"));

        // Down with the pointer over the lower edge of the Width field, so
        // that what is below it passes under the pointer soonest, until the
        // panel is at its end.
        WheelWitness witness;
        const QPoint pointer = width->mapToGlobal(QPoint(width->width() / 2, width->height() - 3));
        for (int notch = 0; notch < 10 && bar->value() < bar->maximum(); ++notch)
            ASSERT_NO_FATAL_FAILURE(turnAt(witness, pointer, false));
        ASSERT_TRUE(waitForPass(window));
        shoot(window, QStringLiteral("wheel-panel-scrolled.png"));
        EXPECT_TRUE(reachedFirst(witness, 0, resolution)) << "the resolution box never passed under the pointer";
        EXPECT_EQ(bar->value(), bar->maximum()) << "the panel stopped scrolling";
        EXPECT_EQ(resolution->currentText(), QStringLiteral("300"));
        EXPECT_EQ(valuesOf(live()), before);

        // The custom radius makes its slider live; the keyboard then goes to
        // the Width field, where the wheel does nothing.
        QComboBox *device = boxWithItem(sharpen, QStringLiteral("Custom"));
        QComboBox *amount = boxWithItem(sharpen, QStringLiteral("Medium"));
        ASSERT_TRUE(device && amount);
        panel->ensureWidgetVisible(device);
        ASSERT_NO_FATAL_FAILURE(choose(device, QStringLiteral("Custom")));
        ASSERT_TRUE(waitForPass(window));
        panel->ensureWidgetVisible(width);
        ASSERT_NO_FATAL_FAILURE(clickInto(width));
        const std::string custom = valuesOf(live());

        // One notch straight over each: the panel moves, nothing else.
        std::vector<std::pair<const char *, QWidget *>> targets = {
            {"resolution box", resolution},
            {"resolution unit box", resolutionUnits},
            {"unit box", units},
            {"Document Size box", presets->comboBox()},
            {"output device box", device},
            {"output amount box", amount},
        };
        for (SliderControl *control : window->findChildren<SliderControl *>()) {
            targets.emplace_back("slider", control->slider());
            targets.emplace_back("slider's number", control->spinBox());
        }
        for (const auto &target : targets) {
            SCOPED_TRACE(target.first);
            panel->ensureWidgetVisible(target.second, 0, 0);
            const int from = bar->value();
            const bool up = from == bar->maximum();
            const std::size_t seen = witness.reached.size();
            const std::string was = valuesOf(live());
            ASSERT_NO_FATAL_FAILURE(turnOver(witness, target.second, up));
            EXPECT_TRUE(reachedFirst(witness, seen, target.second)) << "the pointer missed it";
            EXPECT_TRUE(up ? bar->value() < from : bar->value() > from) << "the panel did not scroll";
            EXPECT_EQ(valuesOf(live()), was);
        }
        EXPECT_EQ(valuesOf(live()), custom);
        EXPECT_EQ(resolution->currentText(), QStringLiteral("300"));
        EXPECT_EQ(units->currentText(), QStringLiteral("inches"));
        ASSERT_TRUE(waitForPass(window));
        shoot(window, QStringLiteral("wheel-notches-over-the-controls.png"));

        // Clicked into (its list opened and shut with Escape), a box takes
        // a turn as a choice.
        panel->ensureWidgetVisible(amount);
        click(amount);
        ASSERT_TRUE(QTest::qWaitFor([&] { return amount->view()->isVisible(); }, kWaitMs));
        x.typeKey(KeySym::Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !amount->view()->isVisible() && amount->hasFocus(); }, kWaitMs));
        const int from = bar->value();
        ASSERT_NO_FATAL_FAILURE(turnOver(witness, amount, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return amount->currentText() == QLatin1String("Medium"); }, kWaitMs))
            << amount->currentText().toStdString();
        EXPECT_EQ(bar->value(), from);
        EXPECT_EQ(live().intValue(K::OutputSharpeningAmount), 1);
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("wheel-box-clicked-into.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(leaves), "1680x1050");
}

#endif
