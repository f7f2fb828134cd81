// The zoom field inside a zoom box built as the tool bar builds it, and the
// combo box that never passes on a cleared selection.
#include "ControlTestSupport.h"

#include "ui/controls/ComboBox.h"
#include "ui/controls/ZoomLineEdit.h"

#include <QComboBox>
#include <QShortcut>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Drives a ZoomLineEdit inside an editable combo box with real clicks and keys, and records each
// NewZoomLevel it sends. Zoom runs two ways: typed text goes out through the signal when it is
// entered or the field is left, and newZoomValue brings the preview's zoom back in without sending
// anything. Every test starts at a zoom of 0.25, shown as "25.00%", with nothing sent. The
// ComboBox tests at the end need no fixture and check which indexes the box forwards when its
// selection is cleared.
class ZoomFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before the first widget is made.
        widgetTestApplication();
        zoomBox = new QComboBox;
        zoomBox->setEditable(true);
        zoomBox->addItems({"12.5%", "25%", "50%", "75%", "100%"});
        field = new ZoomLineEdit;
        field->setAlignment(Qt::AlignRight);
        field->setMaxLength(7);
        // The box takes ownership of the field here and gives it a completer of its own, so the
        // completer can be removed only after this call.
        zoomBox->setLineEdit(field);
        // Inline completion would turn a typed "12.5" into the item "12.5%".
        field->setCompleter(nullptr);
        // Choosing an item from the list is thereby handled as an edit of the text.
        QObject::connect(zoomBox, qOverload<int>(&QComboBox::activated), field,
                         &ZoomLineEdit::textModified);
        window = std::make_unique<StandInWindow>(zoomBox);
        sent = std::make_unique<QSignalSpy>(field, &ZoomLineEdit::NewZoomLevel);
        ASSERT_TRUE(window->showActive());
        field->newZoomValue(0.25);
    }

    // Replaces the field's text by typing and presses Enter.
    void enter(const QString &typed)
    {
        // The click gives the field the focus, which it must have before it can later lose it or
        // take keys as on a desktop.
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Enter);
    }

    // The zoom carried by each signal, in sending order, repeats included.
    QList<double> zooms() const
    {
        QList<double> values;
        for (const QList<QVariant> &arguments : *sent)
            values << arguments.at(0).toDouble();
        return values;
    }

    QComboBox *zoomBox = nullptr;
    ZoomLineEdit *field = nullptr;
    std::unique_ptr<StandInWindow> window;
    // Declared after the window, so the spy is destroyed before the window deletes the field it
    // watches.
    std::unique_ptr<QSignalSpy> sent;
};

} // namespace

TEST_F(ZoomFieldTest, TypedPercentagesAreClampedSentAndShown)
{
    struct Case
    {
        const char *typed;
        double zoom;
        const char *shown;
    };
    // Zooms are held between 0.01 and 1. "250" moves by 150 points and is rewritten as "100%",
    // while "0.5" is sent as 0.01 but moves by only half a point, so its figure stays and gains
    // the percent sign.
    const Case cases[] = {
        {"50", 0.5, "50%"},
        {"250", 1.0, "100%"},
        {"0.5", 0.01, "0.5%"},
        {"12.5", 0.125, "12.5%"},
        // Moved by no more than a percentage point: the typed figure stays.
        {"0", 0.01, "0%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        sent->clear();
        enter(c.typed);
        // The box may hand the rewritten text back once more (it looks the
        // shown text up among its items); that sends the same zoom again.
        ASSERT_FALSE(zooms().isEmpty());
        // The number of signals is left open, but each of them must carry the same zoom.
        for (double zoom : zooms())
            EXPECT_DOUBLE_EQ(zoom, c.zoom);
        // Read before the preview answers, because newZoomValue writes its own format, such as
        // "50.00%".
        EXPECT_EQ(field->text(), c.shown);
        // The preview answers with the zoom it took.
        field->newZoomValue(c.zoom);
    }
}

TEST_F(ZoomFieldTest, PreviewZoomIsShownAndSendsNothing)
{
    field->newZoomValue(0.5);
    // Zooms from the preview show two decimals, except a full 100.
    EXPECT_EQ(field->text(), "50.00%");
    field->newZoomValue(1.0);
    EXPECT_EQ(field->text(), "100%");
    field->newZoomValue(0.125);
    EXPECT_EQ(field->text(), "12.50%");
    field->newZoomValue(1.0 / 3.0);
    EXPECT_EQ(field->text(), "33.33%");
    // The field keeps the exact zoom behind the rounded "33.33%". Sending the shown text on
    // leaving would change the zoom to 0.3333.
    EXPECT_DOUBLE_EQ(field->zoom(), 1.0 / 3.0);

    // Into the field and out again without an edit.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(sent->isEmpty());
}

TEST_F(ZoomFieldTest, OnlyDigitsAndTheFullStopAreTyped)
{
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "1a2,5%-x");
    // The letters, comma, percent sign and minus are dropped one by one, while the digits around
    // them stay.
    EXPECT_EQ(field->text(), "125");
    QTest::keyClick(field, Qt::Key_Backspace);
    // A capital letter is refused too, so "12" is still there when ".5" is added.
    QTest::keyClick(field, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClicks(field, ".5");
    EXPECT_EQ(field->text(), "12.5");
    EXPECT_TRUE(sent->isEmpty());
}

// Keys with Control are the field's commands: Ctrl+A selects the whole
// text, so that what is typed next replaces it.
TEST_F(ZoomFieldTest, CtrlASelectsTheWholeText)
{
    QTest::mouseClick(field, Qt::LeftButton);
    // Drops any selection, so that the selected text below can only come from Ctrl+A.
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "25.00%");
    QTest::keyClicks(field, "50");
    EXPECT_EQ(field->text(), "50");
    EXPECT_TRUE(sent->isEmpty());
}

TEST_F(ZoomFieldTest, TextThatDoesNotReadResendsTheCurrentZoom)
{
    // A lone full stop can be typed but is no number. The zoom from SetUp goes out once and the
    // text is left for the user to correct.
    enter(".");
    EXPECT_EQ(zooms(), QList<double>{0.25});
    EXPECT_EQ(field->text(), ".");
}

TEST_F(ZoomFieldTest, LeavingAnEditedFieldSendsItsZoom)
{
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, "75");
    // No Enter is pressed: losing the focus to the other field is what sends the zoom.
    QTest::mouseClick(window->other, Qt::LeftButton);
    ASSERT_FALSE(zooms().isEmpty());
    for (double zoom : zooms())
        EXPECT_DOUBLE_EQ(zoom, 0.75);
    EXPECT_EQ(field->text(), "75%");
}

TEST_F(ZoomFieldTest, UndoKeysReachTheWindow)
{
    int undos = 0, redos = 0;
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z), window.get());
    auto *redo = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Y), window.get());
    QObject::connect(undo, &QShortcut::activated, [&] { ++undos; });
    QObject::connect(redo, &QShortcut::activated, [&] { ++redos; });
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, "40");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);
    // A line edit normally undoes its own typing on Ctrl+Z. The unchanged text shows that the
    // field left both keys to the window's shortcuts.
    EXPECT_EQ(field->text(), "40");
}

TEST(ComboBoxTest, ClearedSelectionReturnsToTheLastValidIndex)
{
    widgetTestApplication();
    ComboBox box;
    QSignalSpy forwarded(&box, &ComboBox::sanitizedCurrentIndexChanged);
    box.setCurrentIndex(-1);
    EXPECT_TRUE(forwarded.isEmpty()) << "an empty box has no valid index";

    box.addItems({"Pixels", "Percent", "Inches"});
    // The first items added to an empty box select index 0, which is forwarded like any other
    // valid index.
    ASSERT_EQ(forwarded.size(), 1);
    forwarded.clear();
    box.setCurrentIndex(2);
    ASSERT_EQ(forwarded.size(), 1);
    EXPECT_EQ(forwarded[0][0].toInt(), 2);

    forwarded.clear();
    box.setCurrentIndex(-1);
    // The box goes back to index 2 and forwards 2 once more, so a listener sees a repeat and not
    // -1.
    EXPECT_EQ(box.currentIndex(), 2);
    ASSERT_EQ(forwarded.size(), 1);
    EXPECT_EQ(forwarded[0][0].toInt(), 2);
}

TEST(ComboBoxTest, BoxThatNeverHadAValidIndexForwardsNothing)
{
    widgetTestApplication();
    ComboBox box;
    QSignalSpy forwarded(&box, &ComboBox::sanitizedCurrentIndexChanged);
    {
        // With its signals blocked the box does not note index 0 as valid, so it later has nothing
        // to return to. The scope ends the blocking before the selection is cleared.
        const QSignalBlocker quiet(&box);
        box.addItems({"a", "b"});
    }
    ASSERT_EQ(box.currentIndex(), 0) << "filled silently";
    box.setCurrentIndex(-1);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_TRUE(forwarded.isEmpty());
}
