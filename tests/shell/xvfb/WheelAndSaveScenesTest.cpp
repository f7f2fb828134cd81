// Real photographs in the window, driven through the X server as a user
// drives it, in three scenes where a photograph once got a size nobody gave
// it: wheel turns that scroll the control panel over its boxes and sliders,
// a setting saved from a typed size and the photograph shown again, and a
// click on the lit mode button with two photographs selected. The saved
// files' pixel sizes are checked.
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
        ASSERT_NO_FATAL_FAILURE(openList(amount));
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

// The first of two photographs alone, Crop & Resize, 800 x 1000 typed (a
// portrait box on a landscape photograph), saved as a setting with the
// dialog left as it opens; the other photograph shown, then the first
// again: it still shows and is saved 800 x 1000. The dialog's "Auto-rotate
// size" opens as the photograph's own Auto Rotate, off after a typed size,
// and the file holds what the dialog said.
TEST_F(WheelAndSaveScenesTest, SavingASettingLeavesThePhotographItsSize)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString square = photoFrom(autumn, QStringLiteral("square.jpg"), QSize(1280, 1024));
    bool offered = false;
    bool ticked = true;
    const int code = run({leaves, square}, [&](FilterWindow *window, IHostAdapter *host) {
        // The first is shown already: the click selects it alone.
        clickThumbnail(window, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectedRows(window) == QList<int>{0}; }, kWaitMs))
            << "the click left " << selectedRows(window).size() << " photographs selected";
        ASSERT_TRUE(waitForPass(window));
        clickMode(window, ImageResizeModes::CropAndResize);
        typeAndTab(window, "widthField", QStringLiteral("800"));
        typeAndTab(window, "heightField", QStringLiteral("1000"));
        ASSERT_EQ(live().doubleValue(K::Width), 800.0);
        ASSERT_EQ(live().doubleValue(K::Height), 1000.0);
        EXPECT_FALSE(live().boolValue(K::AutoRotate)) << "a typed size leaves Auto Rotate on";

        ModalSteps steps;
        QPointer<EditSettingsDlg> editor;
        steps.then([&] {
            editor = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
            if (!editor || !editor->nameEdit->hasFocus())
                return false;
            offered = editor->autoRotateCheck != nullptr;
            ticked = offered && editor->autoRotateCheck->isChecked();
            shootScreen(QStringLiteral("save-dialog-as-it-opens.png"));
            x.typeKey(KeySym::Letter('a'), true);
            x.typeText(QStringLiteral("Portrait"));
            return true;
        });
        steps.then([&] {
            if (!editor || editor->nameEdit->text() != QLatin1String("Portrait"))
                return false;
            x.typeKey(KeySym::Return);
            return true;
        });
        click(window->findChild<QPushButton *>(QStringLiteral("saveButton")));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return steps.done() && live().value(K::SettingName).toString() == QLatin1String("Portrait"); },
            kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        shoot(window, QStringLiteral("save-setting-saved.png"));
        EXPECT_TRUE(offered) << "the dialog has no Auto-rotate size box";
        EXPECT_FALSE(ticked) << "the dialog's Auto-rotate size box opened ticked";
        FilterParameters saved;
        const QString file = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() +
                             QStringLiteral("/Ampliro/") + settingFileName(QString(), QStringLiteral("Portrait"));
        ASSERT_TRUE(readSettingParameters(file, saved)) << file.toStdString();
        EXPECT_EQ(saved.boolValue(K::AutoRotate), ticked) << "the file holds another Auto Rotate than the dialog";
        EXPECT_EQ(saved.doubleValue(K::Width), 800.0);
        EXPECT_EQ(saved.doubleValue(K::Height), 1000.0);

        clickThumbnail(window, 1);
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("square.jpg")));
        clickThumbnail(window, 0);
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("leaves.jpg")));
        auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        auto *height = window->findChild<QLineEdit *>(QStringLiteral("heightField"));
        ASSERT_TRUE(width && height);
        EXPECT_EQ(width->text(), QStringLiteral("800"));
        EXPECT_EQ(height->text(), QStringLiteral("1000"));
        finish(window, QStringLiteral("save-shown-again.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(leaves), "800x1000");
    EXPECT_EQ(sizeOf(square), "1280x1024");
}

// The second of two photographs alone in Resize; the first shown (Crop &
// Resize); the second Ctrl+clicked into the selection; the lit Crop &
// Resize clicked; 1000 x 1000 typed: both are saved 1000 x 1000.
TEST_F(WheelAndSaveScenesTest, TheLitModeButtonGivesItsModeToTheSelection)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString square = photoFrom(autumn, QStringLiteral("square.jpg"), QSize(1280, 1024));
    const int code = run({leaves, square}, [&](FilterWindow *window, IHostAdapter *host) {
        clickThumbnail(window, 1);
        ASSERT_EQ(selectedRows(window), QList<int>{1});
        clickMode(window, ImageResizeModes::Proportional);
        clickThumbnail(window, 0);
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("leaves.jpg")));
        ASSERT_EQ(live().intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
        MultipleThumbnailsWidget *list = strip(window);
        const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).center());
        x.clickWith(at.x(), at.y(), 1, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->item(1)->isSelected(); }, kWaitMs));
        ASSERT_EQ(selectedRows(window), (QList<int>{0, 1}));
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("leaves.jpg")));
        auto *modes = window->findChild<AmpliroModeSwitchView *>();
        ASSERT_TRUE(modes);
        ASSERT_TRUE(modes->button(ImageResizeModes::CropAndResize)->isChecked()) << "Crop & Resize is not lit";
        click(modes->button(ImageResizeModes::CropAndResize));
        ASSERT_TRUE(waitForPass(window));
        typeAndTab(window, "widthField", QStringLiteral("1000"));
        typeAndTab(window, "heightField", QStringLiteral("1000"));
        finish(window, QStringLiteral("lit-mode-both-selected.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(leaves), "1000x1000");
    EXPECT_EQ(sizeOf(square), "1000x1000");
}

#endif
