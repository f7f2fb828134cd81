// The colour control with a test host whose colour picker answers queued
// colours: the menu's choices, the picker, the shared history and where it
// is kept.
#include "ColorTestHost.h"
#include "ControlOwner.h"
#include "ControlTestSupport.h"

#include "params/ParameterKeys.h"
#include "platform/ProductResources.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/ColorControlSwatch.h"

#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// A key of the test's own; colour controls need no filter parameter.
constexpr int kKey = fourCC("TCol");

// Samples the single pixel at (8, 8) of a 16 by 16 rendering, so a frame drawn round the icon's
// edge does not affect the result.
QColor iconColor(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

// The trailing space belongs to the text: rgbText(1, 2, 3) gives "RGB: 1 2 3 ", and the tests
// compare whole strings, so dropping it would break them.
QString rgbText(int r, int g, int b)
{
    return QStringLiteral("RGB: %1 %2 %3 ").arg(r).arg(g).arg(b);
}

class ColorControlTest : public ColorHostFixture
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ColorHostFixture::SetUp();
        registerProductResources();
    }
    void TearDown() override
    {
        // The window goes first, while the owner, the host fixture and the product resources are
        // still there. Left to the destructors, it would outlive the owner, which is declared
        // after it and so destroyed before it.
        window.reset();
        ColorHostFixture::TearDown();
        unregisterProductResources();
    }

    ColorControl *show(bool eyedropper = false)
    {
        auto *control = new ColorControl(kKey, "Color 1", "tip", eyedropper);
        // A second call builds the new control and window before the assignment destroys the old
        // window. Tests that need the old control gone before the next one is created call
        // window.reset() first. The pointer from an earlier call must not be used afterwards.
        window = std::make_unique<StandInWindow>(control);
        EXPECT_TRUE(owner.connectControl(control));
        EXPECT_TRUE(window->showActive());
        return control;
    }

    // Presses the menu button (which rebuilds the menu) and clicks the entry
    // in the menu that opens; false when there was no such entry.
    bool chooseFromMenu(ColorControl *control, const QString &text)
    {
        bool found = false;
        // Queued before the press because an open menu runs its own event loop and the press does
        // not return until the menu closes. The timer fires inside that loop, so capturing locals
        // by reference works and found is set by the time it is read.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *entry : menu->actions())
                if (entry->text() == text) {
                    found = true;
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                      menu->actionGeometry(entry).center());
                    return;
                }
            // With no matching entry the menu has to be closed here, or the press below would stay
            // blocked.
            menu->close();
        });
        QTest::mouseClick(control->menuButton(), Qt::LeftButton);
        return found;
    }
    void clickSwatch(ColorControl *control)
    {
        QTest::mouseClick(control->swatch(), Qt::LeftButton);
    }
    // The colours the history entries of the control's menu show, 0 first.
    static QList<QColor> historyShown(ColorControl *control)
    {
        // Reads the menu as it was last built and does not rebuild it, so a history changed
        // through another control does not show here yet.
        QList<QColor> colors;
        for (QAction *entry : control->pickerMenu()->actions())
            if (entry->text().startsWith("History "))
                colors << iconColor(entry->icon());
        return colors;
    }
    // The default of 6 is the length of the history, so the result compares directly with
    // historyShown().
    static QList<QColor> repeated(const QColor &c, int n = 6)
    {
        QList<QColor> colors;
        for (int i = 0; i < n; ++i)
            colors << c;
        return colors;
    }

    std::unique_ptr<StandInWindow> window;
    ControlOwner owner;
};

} // namespace

TEST_F(ColorControlTest, MenuChoicesReportEvenTheColourShown)
{
    ColorControl *control = show();
    // White is set beforehand so that the first case below picks the colour already shown. Setting
    // a value from outside raises no owner event, as the next line checks.
    control->SetValueWithKey(kKey, rgbText(255, 255, 255));
    ASSERT_TRUE(owner.events.isEmpty());

    struct Case
    {
        const char *entry;
        QString value;
    };
    for (const Case &c : {Case{"White", rgbText(255, 255, 255)}, Case{"Black", rgbText(0, 0, 0)},
                          Case{"Foreground Color", rgbText(170, 170, 170)},
                          Case{"Background Color", rgbText(85, 85, 85)},
                          Case{"History 3", rgbText(192, 192, 192)}}) {
        SCOPED_TRACE(c.entry);
        // Clearing in each round lets the comparison demand exactly two events, the value first
        // and then the undo step.
        owner.clear();
        ASSERT_TRUE(chooseFromMenu(control, c.entry));
        EXPECT_EQ(owner.events, QStringList({"TCol=" + c.value, "undo"}));
        EXPECT_EQ(control->color().toString(), c.value);
    }
    EXPECT_EQ(historyShown(control), repeated(QColor(192, 192, 192))) << "menu choices join no history";
    EXPECT_EQ(host.pickerOpened, 0);
}

TEST_F(ColorControlTest, PickedColoursJoinTheHistoryNewestFirst)
{
    ColorControl *control = show();
    // The same colour twice, to show that equal picks are not merged: they take two history
    // entries and make two undo steps.
    host.picks = {BFColor(10, 20, 30), BFColor(10, 20, 30)};
    clickSwatch(control);
    clickSwatch(control);
    EXPECT_EQ(owner.undoSteps, 2);
    EXPECT_EQ(historyShown(control).mid(0, 3),
              QList<QColor>({QColor(10, 20, 30), QColor(10, 20, 30), QColor(192, 192, 192)}));

    // Seven more picks for six places: (1, 2, 3) and both (10, 20, 30) entries drop off the end,
    // leaving (7, 14, 21) down to (2, 4, 6).
    for (int i = 1; i <= 7; ++i)
        host.picks << BFColor(i, 2 * i, 3 * i);
    for (int i = 0; i < 7; ++i)
        clickSwatch(control);
    QList<QColor> expected;
    for (int i = 7; i >= 2; --i)
        expected << QColor(i, 2 * i, 3 * i);
    EXPECT_EQ(historyShown(control), expected);
    EXPECT_EQ(control->color().toString(), rgbText(7, 14, 21));
    EXPECT_EQ(owner.events.mid(owner.events.size() - 2),
              QStringList({"TCol=" + rgbText(7, 14, 21), "undo"}));

    // The dialog goes: the history is in the settings, and the next one
    // shows it in the same order.
    window.reset();
    QSettings stored;
    stored.beginGroup("ColorHistory");
    // One key per history place, "0" being the newest and "5" the oldest.
    EXPECT_EQ(stored.childKeys().size(), 6);
    EXPECT_EQ(stored.value("0").toString(), rgbText(7, 14, 21));
    EXPECT_EQ(stored.value("5").toString(), rgbText(2, 4, 6));
    ColorControl *next = show();
    EXPECT_EQ(historyShown(next), expected);
}

TEST_F(ColorControlTest, CancelledPickerChangesNothing)
{
    ColorControl *control = show();
    control->SetValueWithKey(kKey, rgbText(1, 2, 3));
    // No colour is queued, so the picker opens and gives none back.
    clickSwatch(control);
    EXPECT_EQ(host.pickerOpened, 1);
    EXPECT_EQ(control->color().toString(), rgbText(1, 2, 3));
    EXPECT_TRUE(owner.events.isEmpty());
    EXPECT_EQ(historyShown(control), repeated(QColor(192, 192, 192)));
}

TEST_F(ColorControlTest, PushedTextThatIsNoColourShowsGrey)
{
    ColorControl *control = show();
    control->SetValueWithKey(kKey, rgbText(1, 2, 3));
    // Unreadable text replaces the earlier colour with the default grey instead of leaving 1 2 3
    // in place.
    control->SetValueWithKey(kKey, "not a colour");
    EXPECT_EQ(control->color().toString(), rgbText(192, 192, 192));
    // A key that is not the control's own is ignored, even with a valid colour.
    control->SetValueWithKey(kKey + 1, rgbText(9, 9, 9));
    EXPECT_EQ(control->color().toString(), rgbText(192, 192, 192));
    EXPECT_TRUE(owner.events.isEmpty());
    EXPECT_EQ(control->keys(), QVector<int>{kKey});
}

TEST_F(ColorControlTest, TwoControlsShareOneHistory)
{
    auto *first = new ColorControl(1, "Color 1", "", false);
    auto *second = new ColorControl(2, "Color 2", "", false);
    QWidget *both = new QWidget;
    auto *layout = new QVBoxLayout(both);
    layout->addWidget(first);
    layout->addWidget(second);
    window = std::make_unique<StandInWindow>(both);
    ASSERT_TRUE(window->showActive());

    host.picks = {BFColor(40, 50, 60)};
    clickSwatch(first);
    // The pick went through the first control, so the second one's menu still shows the old
    // entries until its button is pressed.
    EXPECT_EQ(historyShown(second).first(), QColor(192, 192, 192)) << "not rebuilt yet";
    ASSERT_TRUE(chooseFromMenu(second, "History 0"));
    EXPECT_EQ(historyShown(second).first(), QColor(40, 50, 60));
    EXPECT_EQ(second->color().toString(), rgbText(40, 50, 60));

    // A history kept by the settings is read by the first control.
    window.reset();
    // Written after the window has gone, so that its own save cannot overwrite these values. Entry
    // 0 remains from that save, entry 2 is replaced, and the unreadable entry 3 comes back as the
    // default grey.
    QSettings stored;
    stored.beginGroup("ColorHistory");
    stored.setValue("2", rgbText(1, 1, 1));
    stored.setValue("3", "rubbish");
    stored.endGroup();
    ColorControl *control = show();
    const QList<QColor> shown = historyShown(control);
    EXPECT_EQ(shown[0], QColor(40, 50, 60));
    EXPECT_EQ(shown[2], QColor(1, 1, 1));
    EXPECT_EQ(shown[3], QColor(192, 192, 192));
}

TEST_F(ColorControlTest, MenuWithoutEyedropperUnlessOffered)
{
    for (bool offered : {false, true}) {
        ColorControl *control = show(offered);
        QStringList entries;
        for (QAction *entry : control->pickerMenu()->actions())
            if (!entry->isSeparator())
                entries << entry->text();
        EXPECT_EQ(entries.first(), offered ? "Eyedropper" : "Foreground Color");
        // Four fixed choices (foreground, background, white, black) and six history entries make
        // 10; the eyedropper makes 11. Separators are not counted.
        EXPECT_EQ(entries.size(), offered ? 11 : 10);
        EXPECT_EQ(entries.last(), "History 5");
    }
}

TEST_F(ColorControlTest, HistoryIsSavedWhenTheApplicationQuitsAtTheLatest)
{
    ColorControl *control = show();
    host.picks = {BFColor(9, 8, 7)};
    clickSwatch(control);
    // Picking alone stores nothing, so the value found at the end must have been written when the
    // application quit.
    ASSERT_FALSE(QSettings().childGroups().contains("ColorHistory"));

    // The event loop ends while the control still lives.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    // Read before TearDown destroys the window, since that would save the history as well and hide
    // a missing save on quitting.
    QSettings stored;
    stored.beginGroup("ColorHistory");
    EXPECT_EQ(stored.value("0").toString(), rgbText(9, 8, 7));
}
