// The colour control's eyedropper and the preferences dialogs on a real X
// server: a pixel read from the screen, and the screenshots.
#include "XvfbScreen.h"

#include "ui/controls/ColorTestHost.h"
#include "ui/controls/ControlOwner.h"
#include "ui/controls/AmpliroPreferencesDialog.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/ColorControlSwatch.h"

#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Fixture for tests that need real screen pixels. The server and application have to exist before
// the base fixture is set up, and without them each test is skipped, not failed.
class ColorScreenTest : public ColorHostFixture
{
protected:
    void SetUp() override
    {
        if (!xvfbApplication())
            GTEST_SKIP() << "Xvfb is not there or did not start";
        ColorHostFixture::SetUp();
    }
};

} // namespace

// Runs one pick from end to end: menu, override cursor, click on a window of known colour, then
// the result as seen in the control, its signal, the owner's events and the history entry.
TEST_F(ColorScreenTest, EyedropperPicksThePixelUnderThePointer)
{
    const QColor known(12, 160, 200);
    QWidget target;
    target.setAutoFillBackground(true);
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, known);
    target.setPalette(palette);
    // Covers x 600 to 799, leaving the left of the screen to the panel at (0, 0), which must not
    // hide the pixel to be picked.
    target.setGeometry(600, 100, 200, 200);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    auto *control = new ColorControl(fourCC("TCol"), "Color", "tip", true);
    QWidget panel;
    (new QVBoxLayout(&panel))->addWidget(control);
    panel.move(0, 0);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ControlOwner owner;
    ASSERT_TRUE(owner.connectControl(control));
    QList<QRgb> picked;
    QObject::connect(control, &ColorControl::colorSelected, [&](QRgb rgb) { picked << rgb; });

    // The button opens its menu on the press; "Eyedropper" is clicked in it.
    bool chosen = false;
    // Armed before the press because the open menu holds up mousePress until it closes; the timer
    // fires inside that wait. With no popup, chosen stays false and the assertion after the press
    // fails.
    QTimer::singleShot(50, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *eyedropper = menu->actions().value(0);
        chosen = eyedropper && eyedropper->text() == "Eyedropper";
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(eyedropper).center());
    });
    QTest::mousePress(control->menuButton(), Qt::LeftButton);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(QApplication::overrideCursor()) << "the eyedropper cursor";

    const QPoint over(100, 100);
    // QTest's click is delivered to the widget without moving the server's pointer, so the pointer
    // is put there first: (100, 100) in the target is (700, 200) on the screen. The wait lets the
    // move arrive.
    QCursor::setPos(target.mapToGlobal(over));
    QTest::qWait(100);
    QTest::mouseClick(&target, Qt::LeftButton, Qt::NoModifier, over);

    // Exact equality is possible because the screen is 24 bits deep, which keeps 8 bits for each
    // channel.
    EXPECT_EQ(control->color().toQColor(), known);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(QColor(picked[0]), known);
    const QString text = QStringLiteral("RGB: 12 160 200 ");
    // One value and one undo step, in that order; the trailing space belongs to the reported text.
    EXPECT_EQ(owner.events, QStringList({"TCol=" + text, "undo"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QAction *history0 = nullptr;
    for (QAction *entry : control->pickerMenu()->actions())
        if (entry->text() == "History 0")
            history0 = entry;
    ASSERT_TRUE(history0);
    // Samples the middle of the 16 x 16 icon, clear of any border.
    EXPECT_EQ(history0->icon().pixmap(16, 16).toImage().pixelColor(8, 8), known);
}

TEST_F(ColorScreenTest, PreferencesDialogs)
{
    host.newLayer = true;
    for (bool product : {false, true}) {
        // Owned by the loop body, so the first dialog is gone before the second is shown in the
        // same corner.
        std::unique_ptr<PreferencesDialog> dialog;
        if (product) {
            dialog = std::make_unique<AmpliroPreferencesDialog>(nullptr);
            dialog->loadPreferences();
        } else {
            dialog = std::make_unique<PreferencesDialog>(nullptr);
        }
        dialog->move(0, 0);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Exposed does not yet mean fully painted, hence the extra time before the screenshot.
        QTest::qWait(200);
        const QString path = saveScreenshot(
            dialog->frameGeometry(),
            product ? QStringLiteral("product-preferences.png") : QStringLiteral("preferences.png"));
        ASSERT_FALSE(path.isEmpty());
        // Only a rough check that an image was written; its content is not compared.
        EXPECT_GT(QFileInfo(path).size(), 1000);
    }
}
