// The filter window's toolbar, help menu, actions and shortcuts, driven with
// real mouse and key events.
#include "filter/GeneralFilter.h"
#include "WindowActivation.h"
#include "ui/settings/ModalPrompts.h"
#include "params/ParameterKeys.h"
#include "ui/controls/PreferencesDialog.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/CustomButton.h"
#include "ui/window/FilterWindow.h"
#include "WindowTestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

// Opens the window's protected state and calls to the tests. previewTool() reads 0 for the hand, 1
// for the adjustment tool and 2 for the zoom, as the button clicks below show.
class ToolWindow : public FilterWindow
{
public:
    // The flag is set in the constructor because open() calls InitializeUI() right after it; with
    // false the window comes up without the adjustment button.
    explicit ToolWindow(bool inPreviewTool = true) { m_filterHasInPreviewTool = inPreviewTool; }
    int previewTool() const { return m_previewTool; }
    int undoSteps() const { return m_undoList.size(); }
    int undoPosition() const { return m_undoPosition; }
    ZoomLineEdit *zoomField() const { return m_zoomField; }
    void chooseInPreviewTool() { setInPreviewTool(); }
    Preview *scene() const { return m_previewScene; }
    // True only when both steps are unfinished. Call settle() first: it marks both done, so a
    // later true means something has cleared both since.
    bool redrawRestarted() const { return !m_firstStepDone && !m_secondStepDone; }
    void settle() { m_firstStepDone = m_secondStepDone = true; }
    // A control drawn in the preview, on a page of its own.
    QGraphicsItem *addInPreviewControl()
    {
        auto *control = new InPreviewCropRectangle(nullptr);
        // The control goes in through the window's own call, which also puts it into the preview
        // scene; the visibility test asserts this before it presses a key.
        AddParameterControl(control, AddControlPage(QStringLiteral("Crop")));
        return control;
    }
};

class ToolBarTest : public WindowTest<ToolWindow>
{
protected:
    // Replaces any window opened earlier, so a test may call it once per case in a loop.
    // ASSERT_TRUE needs a function returning void, which is why the window is left in the fixture
    // instead of being returned.
    void open(bool inPreviewTool = true)
    {
        window.reset(new ToolWindow(inPreviewTool));
        window->InitializeUI();
        window->show();
        window->activateWindow();
        // Focus and window shortcuts in Qt depend on the active window, so the tests send no key
        // until activation has come through.
        ASSERT_TRUE(waitForActiveWindow(window.get()));
    }
    template <typename T>
    T *child(const char *name)
    {
        // Looks the child up by object name and type and gives null when there is none. The names
        // are thus part of what the tests rely on, and a null result serves as proof that a button
        // does not exist.
        return window->findChild<T *>(QLatin1String(name));
    }
};

} // namespace

TEST_F(ToolBarTest, ToolButtonsChooseOneToolAndStayChecked)
{
    open();
    auto *hand = child<CustomButton>("handToolButton");
    auto *zoom = child<CustomButton>("zoomToolButton");
    auto *adjust = child<CustomButton>("inPreviewToolButton");
    ASSERT_TRUE(hand && zoom && adjust);
    EXPECT_EQ(adjust->toolTip(), QStringLiteral("Switches to the Adjustment Tool; used to adjust the controls in "
                                                "the preview that are specific to this filter."));
    // The second pass clicks a button that is already checked: it must stay checked and not toggle
    // off, which would leave no tool chosen.
    for (int press = 0; press < 2; ++press) {
        QTest::mouseClick(zoom, Qt::LeftButton);
        EXPECT_TRUE(zoom->isChecked());
        EXPECT_FALSE(hand->isChecked());
        EXPECT_FALSE(adjust->isChecked());
        EXPECT_EQ(window->previewTool(), 2);
    }
    // Connected after the zoom clicks, so the count starts here: 1 after the click on the
    // adjustment button, 2 after the A key, and still 2 once the button is disabled.
    QSignalSpy selected(window.get(), &FilterWindow::InPreviewToolSelected);
    QTest::mouseClick(adjust, Qt::LeftButton);
    EXPECT_TRUE(adjust->isChecked());
    EXPECT_FALSE(zoom->isChecked());
    EXPECT_EQ(window->previewTool(), 1);
    EXPECT_EQ(selected.size(), 1);
    QTest::mouseClick(hand, Qt::LeftButton);
    EXPECT_TRUE(hand->isChecked());
    EXPECT_FALSE(adjust->isChecked());
    EXPECT_EQ(window->previewTool(), 0);

    // The keys do the same outside text fields.
    QTest::keyClick(window.get(), Qt::Key_Z);
    EXPECT_EQ(window->previewTool(), 2);
    QTest::keyClick(window.get(), Qt::Key_A);
    EXPECT_EQ(window->previewTool(), 1);
    QTest::keyClick(window.get(), Qt::Key_H);
    EXPECT_EQ(window->previewTool(), 0);
    EXPECT_EQ(selected.size(), 2);

    // A disabled in-preview tool is not chosen, by key or otherwise.
    adjust->setEnabled(false);
    QTest::keyClick(window.get(), Qt::Key_A);
    // Calls the setter directly, past button and key, to show that the setter itself refuses while
    // the button is disabled.
    window->chooseInPreviewTool();
    EXPECT_EQ(window->previewTool(), 0);
    EXPECT_EQ(selected.size(), 2);
}

TEST_F(ToolBarTest, ControlsInThePreviewShowOnlyWithTheAdjustmentTool)
{
    open();
    QGraphicsItem *control = window->addInPreviewControl();
    ASSERT_EQ(control->scene(), window->scene());
    // The control must appear, disappear with the hand, come back, and disappear with the zoom
    // tool. The second A shows that hiding it can be reversed.
    const struct
    {
        Qt::Key key;
        bool visible;
    } steps[] = {{Qt::Key_A, true}, {Qt::Key_H, false}, {Qt::Key_A, true}, {Qt::Key_Z, false}};
    for (const auto &step : steps) {
        QTest::keyClick(window.get(), step.key);
        EXPECT_EQ(control->isVisible(), step.visible) << QKeySequence(step.key).toString().toStdString();
    }
}

TEST_F(ToolBarTest, AFilterWithoutItsOwnToolHasNoAdjustmentButton)
{
    open(false);
    // The button must be missing altogether, not merely hidden or disabled: findChild would still
    // return a hidden one.
    EXPECT_FALSE(child<CustomButton>("inPreviewToolButton"));
    QSignalSpy selected(window.get(), &FilterWindow::InPreviewToolSelected);
    QTest::keyClick(window.get(), Qt::Key_A);
    window->chooseInPreviewTool();
    EXPECT_EQ(window->previewTool(), 0);
    EXPECT_EQ(selected.size(), 0);
}

TEST_F(ToolBarTest, TheZoomFieldTakesOnlyWhatAZoomCanHold)
{
    open();
    ZoomLineEdit *field = window->zoomField();
    ASSERT_TRUE(field);
    field->setFocus();
    field->clear();
    // Each of these characters must be refused on its own account, as the field is still empty
    // afterwards.
    QTest::keyClicks(field, QStringLiteral("a%,-"));
    EXPECT_EQ(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("55.5"));
    EXPECT_EQ(field->text(), QStringLiteral("55.5"));
    // From the end of "55.5", Left puts the cursor between the point and the last 5, so Backspace
    // removes the point and leaves "555". Home and Delete then take the first 5, leaving "55".
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("555"));
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QStringLiteral("55"));
}

TEST_F(ToolBarTest, UndoTypedInTheZoomFieldUndoesTheParameters)
{
    open();
    // One step is stored before the change and one after it, so a single undo leads from 70 back
    // to the earlier value, 15.
    window->AddStepToUndoStack();
    window->OnUIParameterChanged(K::GrainAmount, 70);
    window->AddStepToUndoStack();
    ZoomLineEdit *field = window->zoomField();
    field->setFocus();
    QSignalSpy undone(window.get(), &FilterWindow::UndoOccured);
    // A press without a release keeps the key down, as the repeat below needs. The focus is in the
    // text field, yet the parameters are what must be undone.
    QTest::keyPress(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone.size(), 1);
    EXPECT_EQ(GeneralFilter::instance()->parameters().intValue(K::GrainAmount), 15);
    // Held down: the repeats are dropped.
    window->Redo();
    // The last argument marks the event as an auto-repeat. Redo() has put 70 back, so there is a
    // step to undo again: if the repeat were acted on, the signal count would be 2 and the value
    // 15.
    QTest::simulateEvent(field, true, Qt::Key_Z, Qt::ControlModifier, QString(), true);
    QTest::keyRelease(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone.size(), 1);
    EXPECT_EQ(GeneralFilter::instance()->parameters().intValue(K::GrainAmount), 70);
}

TEST_F(ToolBarTest, ASplitModeChosenInItsBoxReachesThePreviewAndRedraws)
{
    open();
    auto *box = child<QComboBox>("splitModeBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 5);
    // Marks the drawing as finished after opening, so that the check at the end can be met only by
    // a restart that follows.
    window->settle();
    // Chosen from the box's list with the keyboard, as a user does once it
    // is open.
    box->showPopup();
    QAbstractItemView *list = box->view();
    // The list pops up in a window of its own, and the keys go to that list, so it has to be on
    // the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // Three Downs from the first entry go 0, 1, 2, 3, and index 3 must arrive in the scene as
    // SplitBottom.
    EXPECT_EQ(box->currentIndex(), 3);
    EXPECT_EQ(window->scene()->splitMode(), SplitBottom);
    EXPECT_TRUE(window->redrawRestarted());
}

// Ctrl+S asks for the setting's name; cancelled, nothing is saved and the
// parameters stay marked.
TEST_F(ToolBarTest, CtrlSAsksForTheNameAndACancelSavesNothing)
{
    // The user tree asks for the setting's name; the user cancels.
    int asked = 0;
    // Takes the place of running the dialog modally, which would block the test waiting for a
    // user. It counts the dialogs and answers as Cancel does.
    const ModalDialogRunner previous = setModalDialogRunner([&](QDialog &) {
        ++asked;
        return int(QDialog::Rejected);
    });
    open();
    window->OnUIParameterChanged(K::GrainAmount, 70);
    // The mark must be there before the key is pressed, or finding it afterwards would prove
    // nothing.
    ASSERT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    QSignalSpy saves(window.get(), &FilterWindow::SaveCurrentSettings);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    // The signal is a request to save, not a report of success: it is sent once even though the
    // user then cancels.
    EXPECT_EQ(saves.size(), 1);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    EXPECT_EQ(asked, 1);
    // The runner refers to the local counter, so the previous one goes back before that counter is
    // gone.
    setModalDialogRunner(previous);
}

// The help entry names what it opens: the README that ships with the
// program by its file name, another file the settings name likewise, and
// only a web address as the online help.
TEST_F(ToolBarTest, TheHelpMenuSeparatesHelpFromPreferencesAndNamesWhatItOpens)
{
    const struct
    {
        const char *address; // the settings' "Help/Address"; null: none
        const char *entry;
    } cases[] = {
        {nullptr, "Open README.md..."},
        {"/opt/docs/manual.pdf", "Open manual.pdf..."},
        {"https://docs.example/ampliro", "Online Help..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address ? c.address : "no address");
        QSettings settings;
        if (c.address)
            settings.setValue(QStringLiteral("Help/Address"), QString::fromLatin1(c.address));
        else
            settings.remove(QStringLiteral("Help/Address"));
        // The address is stored before open(), since every case checks a newly built window.
        // Removing the key in the null case clears whatever an earlier run or test left there.
        settings.sync();
        open();
        auto *help = child<QToolButton>("toolbarHelpButton");
        ASSERT_TRUE(help && help->menu());
        QStringList entries;
        // Separators are written as "-", so one list comparison checks the texts, their order and
        // the place of the separator.
        for (QAction *action : help->menu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(entries, (QStringList{QString::fromLatin1(c.entry), QStringLiteral("-"),
                                        QStringLiteral("Preferences..."), QStringLiteral("About Ampliro...")}));
        EXPECT_EQ(help->menu()->title(), QStringLiteral("Help"));
        EXPECT_EQ(help->popupMode(), QToolButton::InstantPopup);
    }
}

namespace {

// Writes which of the window's commands a key reached.
class KeyTableWindow : public FilterWindow
{
public:
    // Filled by the overrides below and by the signal connections in the test; a row of the key
    // table passes when its entry is found here.
    QStringList log;
    PreviewView *view() const { return m_previewView; }
    Preview *scene() const { return m_previewScene; }

protected:
    // This override and the next record the call without calling the base class, so the keys load
    // no settings.
    void LoadNeutralSettings() override { log << "LoadNeutralSettings"; }
    void LoadLastSettings(QString) override { log << "LoadLastSettings"; }
    PreferencesDialog *CreatePreferencesDialog() override
    {
        // The real dialog is still created, because the caller needs one to run; the test's dialog
        // runner then rejects it.
        log << "ShowPreferences";
        return FilterWindow::CreatePreferencesDialog();
    }
};

} // namespace

TEST_F(ToolBarTest, EveryKeyOfTheWindowReachesItsCommand)
{
    int beeps = 0;
    const FilterWindow::BeepHook previousBeep = FilterWindow::setBeepHook([&] { ++beeps; });
    const ModalDialogRunner previousRunner = setModalDialogRunner([](QDialog &) { return int(QDialog::Rejected); });
    QStringList opened;
    FilterWindow::setUrlOpener([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });

    struct Case
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Judges the window after the key press; the list holds the addresses opened during that
        // row.
        std::function<bool(KeyTableWindow &, const QStringList &)> reached;
    };
    const auto logged = [](const char *command) {
        return [command](KeyTableWindow &w, const QStringList &) { return w.log.contains(QLatin1String(command)); };
    };
    // Each zoom key changes the view's geometry and leaves the zoom where it
    // leads from the start zoom.
    static constexpr double startZoom = 0.5;
    // Takes a plain function pointer, which the lambdas in the table convert to because they
    // capture nothing. They can still use startZoom since it is static constexpr.
    const auto zoomed = [](bool (*expected)(double)) {
        return [expected](KeyTableWindow &w, const QStringList &) {
            return w.log.contains(QStringLiteral("geometry")) && expected(w.scene()->zoom());
        };
    };
    // The beeps are counted over the whole table, not per row: Ctrl+Z expects 1 and Ctrl+Y expects
    // 2. The check itself raises this number, so it must run exactly once per row, and a beep from
    // any row before these would upset both.
    int undoBeeps = 0;
    const Case cases[] = {
        {"F5", Qt::Key_F5, Qt::NoModifier, logged("LoadNeutralSettings")},
        {"Ctrl+L", Qt::Key_L, Qt::ControlModifier, logged("LoadLastSettings")},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier,
         [](KeyTableWindow &w, const QStringList &) { return w.log.contains(QStringLiteral("SaveCurrentSettings")); }},
        // Nothing to undo or redo: each rings the bell.
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, [&](KeyTableWindow &, const QStringList &) { return beeps == ++undoBeeps; }},
        {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, [&](KeyTableWindow &, const QStringList &) { return beeps == ++undoBeeps; }},
        {"Ctrl+K", Qt::Key_K, Qt::ControlModifier, logged("ShowPreferences")},
        {"F1", Qt::Key_F1, Qt::NoModifier, [](KeyTableWindow &, const QStringList &urls) { return urls.size() == 1; }},
        {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, [](KeyTableWindow &w, const QStringList &) { return w.view()->fitMode(); }},
        {"Ctrl+Alt+0", Qt::Key_0, Qt::ControlModifier | Qt::AltModifier, zoomed([](double z) { return z == 1.0; })},
        {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, zoomed([](double z) { return z > startZoom; })},
        {"Ctrl++", Qt::Key_Plus, Qt::ControlModifier, zoomed([](double z) { return z > startZoom; })},
        {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, zoomed([](double z) { return z < startZoom; })},
        {"Escape", Qt::Key_Escape, Qt::NoModifier,
         [](KeyTableWindow &w, const QStringList &) { return w.log.contains(QStringLiteral("closed")) && w.cancelledFlag(); }},
        {"Enter", Qt::Key_Enter, Qt::NoModifier,
         [](KeyTableWindow &w, const QStringList &) { return w.log.contains(QStringLiteral("closed")) && !w.cancelledFlag(); }},
        {"Return", Qt::Key_Return, Qt::NoModifier,
         [](KeyTableWindow &w, const QStringList &) { return w.log.contains(QStringLiteral("closed")) && !w.cancelledFlag(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Every row gets a new window, as Escape, Enter and Return close theirs and the log must
        // start empty.
        KeyTableWindow table;
        table.InitializeUI();
        QObject::connect(&table, &FilterWindow::SaveCurrentSettings, [&] { table.log << "SaveCurrentSettings"; });
        QObject::connect(&table, &FilterWindow::mainWindowClosed, [&] { table.log << "closed"; });
        table.show();
        table.activateWindow();
        ASSERT_TRUE(waitForActiveWindow(&table));
        // A zoom between the steps, so that every zoom key changes it.
        table.view()->setZoomLevel(startZoom);
        ASSERT_DOUBLE_EQ(table.scene()->zoom(), startZoom);
        // Connected after the start zoom is set, so that this change is not logged and "geometry"
        // can come only from what follows.
        QObject::connect(table.view(), &PreviewView::geometryChanged, [&] { table.log << "geometry"; });
        // Opening the window may already have loaded settings; those entries are dropped so that
        // F5 and Ctrl+L cannot pass without their key having worked.
        table.log.removeAll(QStringLiteral("LoadNeutralSettings"));
        table.log.removeAll(QStringLiteral("LoadLastSettings"));
        QTest::keyClick(&table, Qt::Key(c.key), c.modifiers);
        EXPECT_TRUE(c.reached(table, opened))
            << table.log.join(QLatin1Char(' ')).toStdString() << " zoom " << table.scene()->zoom();
    }
    // The opener, like the beep hook, refers to locals of this test, so all three hooks are
    // replaced before it ends.
    FilterWindow::setUrlOpener(nullptr);
    setModalDialogRunner(previousRunner);
    FilterWindow::setBeepHook(previousBeep);
}
