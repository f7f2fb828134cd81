// The resize mode switch and the output sharpening view, driven with real
// clicks and pushes: what they report, in order, and what they show.
#include "ComboBoxDriver.h"
#include "ControlOwner.h"
#include "ControlTestSupport.h"

#include "params/FilterParameters.h"
#include "platform/ProductResources.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroOutputSharpenView.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/DoubleSliderControl.h"
#include "ui/controls/DoubleSpinBox.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace K = ParameterKey;
using namespace ImageResizeModes;

// Drives the resize mode switch and the output sharpening view with clicks, drags and pushed
// parameters, and compares what they report as one ordered text. Each fixture puts its view in a
// shown window and connects it to a ControlOwner, whose event list also receives the view's extra
// signals, so the order between the different signals can be checked. User actions are expected to
// end in one undo entry. Pushed values travel the other way through SetValueWithKey and are
// reported back only in the cases spelled out below. Icons are compared as rendered images.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Records mode changes and mode reports beside the parameter events. Modes are four-character
// codes, and "SSrm" appears in two roles: as the key of RetargetMethod and as the code of
// CropAndResize.
class ModeSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        // The icons come from these resources, so they are registered before the view is built.
        registerProductResources();
        view = new AmpliroModeSwitchView;
        window = std::make_unique<StandInWindow>(view);
        ASSERT_TRUE(owner.connectControl(view));
        QObject::connect(view, &AmpliroModeSwitchView::ModeChanged, [this](int mode) {
            owner.events << "mode=" + ControlOwner::keyText(mode);
        });
        QObject::connect(view, &AmpliroModeSwitchView::ModeReport, [this](int mode) {
            owner.events << "report=" + ControlOwner::keyText(mode);
        });
        ASSERT_TRUE(window->showActive());
    }
    void TearDown() override
    {
        // The view goes first, while the resources behind its icons are still registered.
        window.reset();
        unregisterProductResources();
    }

    // The modes whose button carries the green dot.
    QStringList greenDots() const
    {
        const QImage green = iconImage(QIcon(QStringLiteral(":/icons/green_dot")));
        const QImage grey = iconImage(QIcon(QStringLiteral(":/icons/grey_dot")));
        // If neither icon could be loaded, both images would be empty and equal, and every button
        // would count as green.
        EXPECT_NE(green, grey);
        QStringList marked;
        for (int mode : {CropAndResize, Proportional, Stretch})
            if (iconImage(view->button(mode)->icon()) == green)
                marked << ControlOwner::keyText(mode);
        return marked;
    }

    AmpliroModeSwitchView *view = nullptr;
    std::unique_ptr<StandInWindow> window;
    ControlOwner owner;
};

// Starts every test with method 1 and an empty record.
class OutputSharpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        view = new AmpliroOutputSharpenView;
        window = std::make_unique<StandInWindow>(view);
        ASSERT_TRUE(owner.connectControl(view));
        QObject::connect(view, &AmpliroOutputSharpenView::EnableSlider, [this](bool on) {
            owner.events << QStringLiteral("slider=%1").arg(on ? "on" : "off");
        });
        ASSERT_TRUE(window->showActive());
        // Gives a known starting choice. The push may itself be reported, so the record is cleared
        // after it.
        view->SetValueWithKey(K::OutputSharpeningMethod, 1);
        owner.clear();
    }

    // The radius as the spin box shows it, which may be rounded compared with the value reported.
    double sliderShows() const { return view->radiusSlider()->doubleSpinBox()->value(); }

    AmpliroOutputSharpenView *view = nullptr;
    std::unique_ptr<StandInWindow> window;
    ControlOwner owner;
};

} // namespace

TEST_F(ModeSwitchTest, StartsAtResizeAndReportsAClickInOrder)
{
    EXPECT_TRUE(view->button(Proportional)->isChecked());
    // A doubled ampersand in a button text is drawn as a single one; one alone would mark a
    // shortcut letter.
    EXPECT_EQ(view->button(CropAndResize)->text(), "Crop && Resize");
    EXPECT_EQ(greenDots(), QStringList{"SSrt"});
    EXPECT_EQ(view->keys(), QVector<int>{K::RetargetMethod});

    QTest::mouseClick(view->button(Stretch), Qt::LeftButton);
    // The mode signal comes before the parameter, and the undo step after both. The parameter
    // value is an integer, so it is recorded in decimal and not as four characters.
    EXPECT_EQ(owner.events.join(' '),
              QStringLiteral("mode=SSrs SSrm=%1 undo").arg(Stretch));
    EXPECT_EQ(greenDots(), QStringList{"SSrs"});

    owner.clear();
    QTest::mouseClick(view->button(CropAndResize), Qt::LeftButton);
    view->ModeRequested();
    EXPECT_EQ(owner.events.last(), "report=SSrm");
}

TEST_F(ModeSwitchTest, PushesCheckSilentlyAndOnlyKnownModes)
{
    owner.broadcast({{K::RetargetMethod, CropAndResize}});
    EXPECT_TRUE(view->button(CropAndResize)->isChecked());
    EXPECT_EQ(greenDots(), QStringList{"SSrm"});
    // An unknown mode number, a text that is no number, and a valid mode under another parameter's
    // key. Each must leave the checked button and the green dot alone.
    for (const auto &push : {std::make_pair(int(K::RetargetMethod), QVariant(12345)),
                             std::make_pair(int(K::RetargetMethod), QVariant("text")),
                             std::make_pair(int(K::Width), QVariant(Stretch))}) {
        view->SetValueWithKey(push.first, push.second);
        EXPECT_TRUE(view->button(CropAndResize)->isChecked());
        EXPECT_EQ(greenDots(), QStringList{"SSrm"});
    }
    // Not even the accepted push is reported, so a broadcast adds no undo step.
    EXPECT_TRUE(owner.events.isEmpty()) << owner.events.join(' ').toStdString();
    view->ModeRequested();
    EXPECT_EQ(owner.events, QStringList{"report=SSrm"});
}

TEST_F(OutputSharpenTest, DeviceChoicesSetTheirRadius)
{
    struct Case
    {
        const char *item;
        const char *expected;
        double shown;
    };
    // The order matters: "Custom" sends no radius and keeps the 1.75 left by the glossy paper
    // before it. The long figure is 0.85 held as a float and widened to double, while 3.25 and
    // 1.75 are exact in binary.
    const Case cases[] = {
        {"Inkjet Matte Paper", "slider=off SSom=2 SSso=3.25 undo", 3.25},
        {"None", "slider=off SSom=0 SSso=0.8500000238418579 undo", 0.85},
        {"Inkjet Glossy Paper", "slider=off SSom=4 SSso=1.75 undo", 1.75},
        {"Custom", "slider=on SSom=5 undo", 1.75},
        {"Screen (web)", "slider=off SSom=1 SSso=0.8500000238418579 undo", 0.85},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        owner.clear();
        ASSERT_TRUE(chooseItem(view->deviceBox(), c.item));
        EXPECT_EQ(owner.events.join(' '), c.expected);
        EXPECT_DOUBLE_EQ(sliderShows(), c.shown);
        EXPECT_EQ(view->radiusSlider()->isEnabled(), QString(c.item) == "Custom");
    }
    ASSERT_FALSE(owner.valuesFor(K::OutputSharpeningRadius).isEmpty());
    // Comparing with plain 0.85 would fail, because the reported double carries the float's
    // rounding.
    EXPECT_EQ(owner.valuesFor(K::OutputSharpeningRadius).last(), QVariant(double(0.85f)));
}

TEST_F(OutputSharpenTest, PushesEchoOnlyWhatDiffersFromTheBoxes)
{
    view->SetValueWithKey(K::OutputSharpeningMethod, 3);
    // A push that changes the device is reported like a choice, with its radius and an undo step,
    // but announces the slider state twice where a choice does so once.
    EXPECT_EQ(owner.events.join(' '), "slider=off slider=off SSom=3 SSso=2.25 undo");
    owner.clear();
    view->SetValueWithKey(K::OutputSharpeningMethod, 3);
    // Looks at parameter changes alone, so a repeated slider announcement would not fail the test.
    EXPECT_TRUE(owner.changes.empty());

    view->SetValueWithKey(K::OutputSharpeningRadius, 12.5);
    EXPECT_DOUBLE_EQ(sliderShows(), 12.5);
    // The slider counts in steps of its own, so its position is not the radius.
    EXPECT_EQ(view->radiusSlider()->slider()->value(), 406);
    // A pushed radius does not turn the device into "Custom", and the slider stays disabled.
    EXPECT_FALSE(view->radiusSlider()->isEnabled());
    EXPECT_TRUE(owner.changes.empty());

    view->SetValueWithKey(K::Width, 2);
    EXPECT_EQ(view->deviceBox()->currentIndex(), 3);
    EXPECT_TRUE(owner.changes.empty());
}

TEST_F(OutputSharpenTest, AmountChoice)
{
    ASSERT_TRUE(chooseItem(view->amountBox(), "High"));
    EXPECT_EQ(owner.events.join(' '), "SSoa=2 undo");
    owner.clear();
    view->SetValueWithKey(K::OutputSharpeningAmount, 2);
    // The box already shows 2, so the push brings neither a change nor an undo step.
    EXPECT_TRUE(owner.events.isEmpty());
}

TEST_F(OutputSharpenTest, CustomRadiusDragIsOneUndoStep)
{
    // The slider is enabled only for "Custom"; with another device the drag would do nothing.
    ASSERT_TRUE(chooseItem(view->deviceBox(), "Custom"));
    owner.clear();
    QSlider *slider = view->radiusSlider()->slider();
    // The points where the handle's centre stands at either end, so releasing at the right one
    // gives the maximum of 30.
    const SliderSpan span = sliderSpan(slider);
    const int y = slider->height() / 2 + 5;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(span.from, y));
    // Small steps make the slider report many values in between. They must all belong to the one
    // undo step recorded at the release.
    for (int x = span.from + 5; x <= span.to; x += 5)
        QTest::mouseMove(slider, QPoint(x, y));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(span.to, y));

    EXPECT_GT(owner.valuesFor(K::OutputSharpeningRadius).size(), 10u);
    EXPECT_DOUBLE_EQ(owner.valuesFor(K::OutputSharpeningRadius).last().toDouble(), 30.0);
    EXPECT_EQ(owner.undoSteps, 1);
    EXPECT_EQ(owner.events.last(), "undo");
    // The slider inside the view reports under key 0, and the view passes its values on as
    // OutputSharpeningRadius.
    EXPECT_EQ(owner.valuesFor(0).size(), 0u) << "the inner key never leaves the view";
}
