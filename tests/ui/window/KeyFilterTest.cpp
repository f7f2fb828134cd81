// The window's application-wide key filter, with real key events sent
// through the application to whichever widget has them.
#include "filter/GeneralFilter.h"
#include "KeyReplay.h"
#include "WindowActivation.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "ui/controls/IntSpinBox.h"
#include "ui/preview/Preview.h"
#include "platform/UserSettingsKeys.h"
#include "ui/window/FilterWindow.h"
#include "ModalBoxWatch.h"
#include "Patience.h"
#include "ScopedEnvironment.h"
#include "WidgetTestApplication.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace K = ParameterKey;

namespace {

class KeyWindow : public FilterWindow
{
public:
    Preview *scene() const { return m_previewScene; }
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    FilterParameters clipboard() const { return m_parameterClipboard; }
};

bool spaceKeyHeld()
{
    return qApp->property("spaceKeyHeld").toBool();
}

class KeyFilterTest : public WindowTest<KeyWindow>
{
protected:
    KeyFilterTest()
        : app(widgetTestApplication()), factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata"),
          userData("XDG_DATA_HOME", dataHome.path().toUtf8())
    {
    }
    void SetUp() override
    {
        WindowTest::SetUp();
        // Not a first start: no window of the case imports the previous
        // version's settings or reports on it in a box.
        UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
        window.reset(new KeyWindow);
        window->InitializeUI();
        // Fields of the kinds the filter treats apart, in the window (over
        // its other widgets): the filter acts on keys aimed at the window
        // alone.
        auto *fields = new QWidget(window.get());
        auto *layout = new QVBoxLayout(fields);
        line = new QLineEdit;
        text = new QTextEdit;
        combo = new QComboBox;
        spin = new IntSpinBox;
        for (QWidget *field : {static_cast<QWidget *>(line), static_cast<QWidget *>(text),
                               static_cast<QWidget *>(combo), static_cast<QWidget *>(spin)})
            layout->addWidget(field);
        combo->setEditable(true);
        fields->adjustSize();
        fields->raise();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        // The keyboard with the window itself, not with a field.
        window->setFocus();
        qApp->setProperty("spaceKeyHeld", false);
    }
    // What the filter's keys change: the factory setting chosen, the
    // preview's tool, the original shown, the parameters copied.
    struct State
    {
        QString setting;
        bool hand = false;
        bool zoom = false;
        bool original = false;
        bool spaceHeld = false;
        FilterParameters clipboard;
        bool operator==(const State &o) const
        {
            return setting == o.setting && hand == o.hand && zoom == o.zoom && original == o.original &&
                   spaceHeld == o.spaceHeld && clipboard == o.clipboard;
        }
    };
    State state() const
    {
        State now;
        now.setting = selectedSetting();
        now.hand = window->findChild<QToolButton *>(QStringLiteral("handToolButton"))->isChecked();
        now.zoom = window->findChild<QToolButton *>(QStringLiteral("zoomToolButton"))->isChecked();
        now.original = window->scene()->showsOriginal();
        now.spaceHeld = spaceKeyHeld();
        now.clipboard = window->clipboard();
        return now;
    }
    // A key typed in the window itself.
    void typeInTheWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.get(), key, modifiers);
    }
    // A key pressed or let go where it is aimed: at a window's surface or a
    // widget as the platform sends a user's key, at any other object as
    // the program sends one.
    static void send(QEvent::Type type, QObject *to, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        const bool down = type == QEvent::KeyPress;
        if (auto *surface = qobject_cast<QWindow *>(to)) {
            down ? QTest::keyPress(surface, key, modifiers) : QTest::keyRelease(surface, key, modifiers);
        } else if (auto *widget = qobject_cast<QWidget *>(to)) {
            down ? QTest::keyPress(widget, key, modifiers) : QTest::keyRelease(widget, key, modifiers);
        } else {
            QKeyEvent event(type, key, modifiers);
            QCoreApplication::sendEvent(to, &event);
        }
    }

    QString selectedSetting() const
    {
        QTreeWidgetItem *item = window->factoryTree()->currentItem();
        return item ? item->text(0) : QString();
    }

    QApplication *app;
    QTemporaryDir dataHome;
    ScopedEnvironment factory;
    ScopedEnvironment userData;
    QLineEdit *line = nullptr;
    QTextEdit *text = nullptr;
    QComboBox *combo = nullptr;
    IntSpinBox *spin = nullptr;
};

} // namespace

TEST_F(KeyFilterTest, SpaceShowsTheOriginalUntilReleasedOrTheApplicationIsLeft)
{
    Preview *scene = window->scene();
    ASSERT_TRUE(scene);
    QTest::keyPress(window.get(), Qt::Key_Space);
    EXPECT_TRUE(scene->showsOriginal());
    EXPECT_TRUE(spaceKeyHeld());
    // Held down: the repeats are swallowed.
    QTest::simulateEvent(window.get(), true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    EXPECT_TRUE(scene->showsOriginal());
    QTest::keyRelease(window.get(), Qt::Key_Space);
    EXPECT_FALSE(scene->showsOriginal());
    EXPECT_FALSE(spaceKeyHeld());

    QTest::keyPress(window.get(), Qt::Key_Space);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(scene->showsOriginal());
    EXPECT_FALSE(spaceKeyHeld());

    // In a text field Space is typed.
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Space);
    EXPECT_FALSE(scene->showsOriginal());
    EXPECT_EQ(line->text(), QStringLiteral(" "));
}

TEST_F(KeyFilterTest, PeriodAndCommaStepTheFactorySettingsOutsideTextFields)
{
    ASSERT_EQ(selectedSetting(), QStringLiteral("Factory Default"));
    QTest::keyClick(window.get(), Qt::Key_Period);
    const QString next = selectedSetting();
    EXPECT_NE(next, QStringLiteral("Factory Default"));
    EXPECT_FALSE(next.isEmpty());
    QTest::keyClick(window.get(), Qt::Key_Comma);
    EXPECT_EQ(selectedSetting(), QStringLiteral("Factory Default"));

    for (QWidget *field : {static_cast<QWidget *>(line), static_cast<QWidget *>(text),
                           static_cast<QWidget *>(combo)}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Period);
        EXPECT_EQ(selectedSetting(), QStringLiteral("Factory Default")) << field->metaObject()->className();
    }
    EXPECT_EQ(line->text(), QStringLiteral("."));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("."));
    EXPECT_EQ(combo->currentText(), QStringLiteral("."));
    // A spin box gets them itself.
    QTest::keyClick(spin, Qt::Key_Period);
    EXPECT_EQ(selectedSetting(), QStringLiteral("Factory Default"));
}

TEST_F(KeyFilterTest, CtrlCCopiesTheParametersOnlyOutsideTextFields)
{
    GeneralFilter::instance()->parameters().setValue(K::GrainAmount, 71);
    line->setFocus();
    QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(window->clipboard().contains(K::GrainAmount));
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(window->clipboard().intValue(K::GrainAmount), 71);
}

// Ctrl+A in a text field, an editable combo box or a number box selects
// its whole text (so that typing replaces it); elsewhere it is the batch
// list's.
TEST_F(KeyFilterTest, CtrlASelectsTheWholeTextOfEveryKindOfField)
{
    line->setText(QStringLiteral("1680"));
    combo->setEditText(QStringLiteral("300"));
    spin->setRange(0, 100);
    spin->setValue(25);
    const struct
    {
        QWidget *field;
        QLineEdit *text;
    } cases[] = {{line, line}, {combo, combo->lineEdit()}, {spin, spin->lineEdit()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field->metaObject()->className());
        c.field->setFocus();
        c.text->setCursorPosition(1);
        ASSERT_TRUE(c.text->selectedText().isEmpty());
        QTest::keyClick(c.field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(c.text->selectedText(), c.text->text());
        EXPECT_FALSE(c.text->text().isEmpty());
    }
}

TEST_F(KeyFilterTest, TheBeforeButtonShowsTheOriginalWhileHeld)
{
    auto *before = window->findChild<QToolButton *>(QStringLiteral("beforeButton"));
    ASSERT_TRUE(before);
    QTest::mousePress(before, Qt::LeftButton);
    EXPECT_TRUE(window->scene()->showsOriginal());
    QTest::mouseRelease(before, Qt::LeftButton);
    EXPECT_FALSE(window->scene()->showsOriginal());
}

namespace {

// The keys the filter acts on, and how each is made to change something
// when it acts: a key typed in the window first, or a value set.
struct FilterKey
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> before;
};

// Where a key may be aimed: the widget or window surface that gets it,
// made ready (shown, given the keyboard) and put away again.
struct Aim
{
    const char *name;
    std::function<QObject *(std::vector<std::unique_ptr<QWidget>> &)> ready;
};

class KeyAimTest : public KeyFilterTest
{
protected:
    // A dialog of the window, as the program opens its own, with a list
    // that has the keyboard.
    QDialog *openDialog(std::vector<std::unique_ptr<QWidget>> &kept)
    {
        auto *dialog = new QDialog(window.get());
        kept.emplace_back(dialog);
        auto *list = new QListWidget(dialog);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        dialog->open();
        dialog->activateWindow();
        EXPECT_TRUE(waitForActiveWindow(dialog));
        list->setFocus();
        return dialog;
    }
    // A menu shown over the window or the dialog, not yet active.
    static QMenu *showMenu(QMenu *menu, QWidget *over)
    {
        menu->addAction(QStringLiteral("Entry"));
        menu->popup(over->mapToGlobal(QPoint(20, 20)));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return menu;
    }

    // Each key pressed and let go where it is aimed: the window acts on it
    // (as it does on the key typed in it) or stays as it was.
    void typeEveryKey(const Aim &aim, bool acts)
    {
        const FilterKey keys[] = {
            {".", Qt::Key_Period, Qt::NoModifier, [this] { typeInTheWindow(Qt::Key_Comma); }},
            {",", Qt::Key_Comma, Qt::NoModifier,
             [this] { typeInTheWindow(Qt::Key_Period); }},
            {"H", Qt::Key_H, Qt::NoModifier, [this] { typeInTheWindow(Qt::Key_Z); }},
            {"Z", Qt::Key_Z, Qt::NoModifier, [this] { typeInTheWindow(Qt::Key_H); }},
            {"Space", Qt::Key_Space, Qt::NoModifier, {}},
            {"Ctrl+C", Qt::Key_C, Qt::ControlModifier,
             [] {
                 // A value the clipboard does not hold yet.
                 static int grain = 30;
                 GeneralFilter::instance()->parameters().setValue(K::GrainAmount, ++grain);
             }},
        };
        for (const FilterKey &key : keys) {
            SCOPED_TRACE(key.name);
            if (key.before)
                key.before();
            std::vector<std::unique_ptr<QWidget>> kept;
            QObject *to = aim.ready(kept);
            ASSERT_TRUE(to);
            const State before = state();
            send(QEvent::KeyPress, to, key.key, key.modifiers);
            const bool changed = !(state() == before);
            send(QEvent::KeyRelease, to, key.key, key.modifiers);
            EXPECT_EQ(changed, acts) << (acts ? "not acted on" : "acted on");
            if (!acts) {
                EXPECT_TRUE(state() == before) << "changed once the key was let go";
            }
            kept.clear();
            qApp->setProperty("spaceKeyHeld", false);
            window->scene()->setShowOriginal(false);
        }
    }
};

} // namespace

// A key aimed at another window of the program is that window's: the
// window's filter leaves it alone, whether the key reaches a widget, a
// window's surface or a menu, and also when it reaches a file dialog that
// is closing. (Ctrl+A, Ctrl+D and Ctrl+V need photos in the strip: the
// tests of the program's window type them in its dialogs.)
TEST_F(KeyAimTest, AKeyAimedAtAnotherWindowIsNotActedOn)
{
    const Aim aims[] = {
        {"a window of its own",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             auto *other = new QWidget;
             kept.emplace_back(other);
             auto *button = new QPushButton(QStringLiteral("Other"), other);
             other->show();
             other->activateWindow();
             EXPECT_TRUE(waitForActiveWindow(other));
             button->setFocus();
             return button;
         }},
        {"a dialog of the window",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             return openDialog(kept)->focusWidget();
         }},
        {"the surface of a dialog of the window",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             return openDialog(kept)->windowHandle();
         }},
        {"a menu of a dialog",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             QDialog *dialog = openDialog(kept);
             return showMenu(new QMenu(dialog), dialog);
         }},
        {"a menu of no parent opened over a dialog",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             QDialog *dialog = openDialog(kept);
             auto *menu = new QMenu;
             kept.emplace_back(menu);
             return showMenu(menu, dialog);
         }},
        {"the surface of a file dialog that is closing",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             auto *dialog = new QFileDialog(window.get());
             kept.emplace_back(dialog);
             dialog->setOption(QFileDialog::DontUseNativeDialog);
             dialog->open();
             dialog->activateWindow();
             EXPECT_TRUE(waitForActiveWindow(dialog));
             dialog->reject();
             return dialog->windowHandle();
         }},
    };
    for (const Aim &aim : aims) {
        SCOPED_TRACE(aim.name);
        typeEveryKey(aim, false);
    }
}

// The keys the window gets however they come are its own: at its surface,
// in a menu of its own (a menu of no parent too, such as the preset menu
// and the preview's menu, opened from the window), with a tool tip shown
// over it, and sent by the program to the preview's scene, also while a
// dialog has the keyboard.
TEST_F(KeyAimTest, TheWindowsOwnKeysAreActedOnHoweverTheyCome)
{
    const Aim aims[] = {
        {"the window's surface",
         [this](std::vector<std::unique_ptr<QWidget>> &) -> QObject * {
             return window->windowHandle();
         }},
        {"a menu of the window",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             auto *menu = new QMenu(window.get());
             kept.emplace_back(menu);
             return showMenu(menu, window.get());
         }},
        {"a menu of no parent opened from the window",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             auto *menu = new QMenu;
             kept.emplace_back(menu);
             return showMenu(menu, window.get());
         }},
        {"a tool tip shown over the window",
         [this](std::vector<std::unique_ptr<QWidget>> &) -> QObject * {
             QToolTip::showText(window->mapToGlobal(QPoint(40, 40)), QStringLiteral("A tip"), window.get());
             EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, patient(1250)));
             return window->windowHandle();
         }},
        {"the preview's scene while a dialog has the keyboard",
         [this](std::vector<std::unique_ptr<QWidget>> &kept) -> QObject * {
             openDialog(kept);
             return window->scene();
         }},
    };
    for (const Aim &aim : aims) {
        SCOPED_TRACE(aim.name);
        typeEveryKey(aim, true);
    }
}

namespace {

// A key the window acts on, held down: the text it types where text is
// typed, and what is done first so that its acting changes something.
struct HeldKey
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *text;
    std::function<void()> before;
};

class HeldKeyTest : public KeyAimTest
{
protected:
    void SetUp() override
    {
        KeyAimTest::SetUp();
        previousBeep = FilterWindow::setBeepHook([this] { ++bells; });
    }
    void TearDown() override
    {
        FilterWindow::setBeepHook(previousBeep);
        KeyAimTest::TearDown();
    }
    // The window shown with the keyboard, as it is when a dialog over it
    // has closed (its shortcuts take keys only then).
    void activate()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
    }
    // What follows a key's press while it is held, as Qt gives the X
    // server's repeats (a press marked as a repeat, or a release and a press
    // both marked), then its release; each to the same object.
    static void repeatsAndRelease(QObject *to, const HeldKey &key)
    {
        const QString text = QString::fromLatin1(key.text);
        const auto sendKey = [&](bool press, bool repeat) {
            if (auto *surface = qobject_cast<QWindow *>(to))
                QTest::simulateEvent(surface, press, key.key, key.modifiers, text, repeat);
            else
                QTest::simulateEvent(static_cast<QWidget *>(to), press, key.key, key.modifiers, text, repeat);
        };
        sendKey(true, true);
        sendKey(false, true);
        sendKey(true, true);
        sendKey(true, true);
        sendKey(false, false);
    }

    int bells = 0;
    FilterWindow::BeepHook previousBeep;
};

const HeldKey heldKeys[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier, "\r", {}},
    {"Enter", Qt::Key_Enter, Qt::NoModifier, "\r", {}},
    {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", {}},
    {"Space", Qt::Key_Space, Qt::NoModifier, " ", {}},
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, "\x1a", {}},
    {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, "\x19", {}},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01", {}},
};

} // namespace

// A key pressed in a dialog (whose press closed it, say) and held down: its
// repeats and its release then reach the window, at its surface, at the
// window itself or at a field of it, and do nothing there. Nothing is
// typed, no tool or setting changes, Ctrl+Z and Ctrl+Y undo nothing (a bell
// when there is nothing to undo), and Return and Escape leave the window
// open. The same holds for a key held while the window takes the keyboard
// from another program: the window saw no press of it at all.
TEST_F(HeldKeyTest, AKeyPressedInAnotherWindowDoesNothingHereWhileHeldOrLetGo)
{
    std::vector<HeldKey> keys(std::begin(heldKeys), std::end(heldKeys));
    keys.push_back({"H", Qt::Key_H, Qt::NoModifier, "h", [this] { typeInTheWindow(Qt::Key_Z); }});
    keys.push_back({"Z", Qt::Key_Z, Qt::NoModifier, "z", [this] { typeInTheWindow(Qt::Key_H); }});
    keys.push_back({".", Qt::Key_Period, Qt::NoModifier, ".", [this] { typeInTheWindow(Qt::Key_Comma); }});
    keys.push_back({",", Qt::Key_Comma, Qt::NoModifier, ",", [this] { typeInTheWindow(Qt::Key_Period); }});
    const struct
    {
        const char *name;
        std::function<QObject *()> ready;
    } receivers[] = {
        {"the window's surface", [this]() -> QObject * { return window->windowHandle(); }},
        {"the window", [this]() -> QObject * { return window.get(); }},
        {"a field of the window",
         [this]() -> QObject * {
             line->setFocus();
             return line;
         }},
    };
    QSignalSpy closed(window.get(), &FilterWindow::mainWindowClosed);
    for (const bool pressedInADialog : {true, false}) {
        SCOPED_TRACE(pressedInADialog ? "pressed in a dialog" : "pressed in another program");
        for (const auto &receiver : receivers) {
            SCOPED_TRACE(receiver.name);
            for (const HeldKey &key : keys) {
                SCOPED_TRACE(key.name);
                closed.clear();
                line->setText(QStringLiteral("1680"));
                if (key.before)
                    key.before();
                if (pressedInADialog) {
                    std::vector<std::unique_ptr<QWidget>> kept;
                    QTest::keyPress(openDialog(kept)->focusWidget(), key.key, key.modifiers);
                }
                ASSERT_NO_FATAL_FAILURE(activate());
                window->setFocus();
                QObject *to = receiver.ready();
                line->setCursorPosition(2);
                const State before = state();
                const int bellsBefore = bells;
                repeatsAndRelease(to, key);
                EXPECT_TRUE(state() == before) << "acted on";
                EXPECT_EQ(bells, bellsBefore) << "undone or redone";
                EXPECT_EQ(closed.count(), 0) << "the window ended";
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(line->text(), QStringLiteral("1680")) << "typed into the field";
                EXPECT_TRUE(line->selectedText().isEmpty()) << "the field's text selected";
                qApp->setProperty("spaceKeyHeld", false);
                window->scene()->setShowOriginal(false);
            }
        }
    }
}

// A key pressed in the window and held: Return and Escape, which render
// over the photos and end the window, act once, by the press; the repeats
// of other keys act as they always did (a letter held in a field of the
// window types it again with each).
TEST_F(HeldKeyTest, TheWindowsOwnReturnAndEscapeActOnceHowLongTheyAreHeld)
{
    ASSERT_NO_FATAL_FAILURE(activate());
    line->setFocus();
    const HeldKey letter{"H", Qt::Key_H, Qt::NoModifier, "h", {}};
    QTest::simulateEvent(line, true, letter.key, letter.modifiers, QStringLiteral("h"), false);
    repeatsAndRelease(line, letter);
    EXPECT_EQ(line->text(), QStringLiteral("hhhh")) << "a letter held in a field is typed once for each repeat";

    QSignalSpy closed(window.get(), &FilterWindow::mainWindowClosed);
    for (const HeldKey &key : {heldKeys[0], heldKeys[1], heldKeys[2]}) {
        SCOPED_TRACE(key.name);
        ASSERT_NO_FATAL_FAILURE(activate());
        window->setFocus();
        closed.clear();
        QTest::simulateEvent(window->windowHandle(), true, key.key, key.modifiers, QString::fromLatin1(key.text),
                             false);
        EXPECT_EQ(closed.count(), 1) << "the press did not act";
        // Still there when the repeats come: they would act on it.
        ASSERT_NO_FATAL_FAILURE(activate());
        repeatsAndRelease(window->windowHandle(), key);
        EXPECT_EQ(closed.count(), 1) << "the repeats acted";
    }
}

// A key pressed in a dialog and held while a message or question opens
// over the dialog (as "The Name cannot be empty" does on OK): its repeats
// and release answer nothing there, wherever in the box they arrive. Before,
// the first repeat of Return answered the question with its default, and
// one of Escape cancelled it, before the user could read it.
TEST_F(HeldKeyTest, AKeyPressedInADialogAnswersNoBoxOpenedWhileItIsHeld)
{
    const struct
    {
        const char *name;
        std::function<QObject *(QMessageBox &)> part;
    } receivers[] = {
        {"the box's surface", [](QMessageBox &box) -> QObject * { return box.windowHandle(); }},
        {"the box", [](QMessageBox &box) -> QObject * { return &box; }},
        {"the box's default button", [](QMessageBox &box) -> QObject * { return box.defaultButton(); }},
    };
    for (const auto &receiver : receivers) {
        SCOPED_TRACE(receiver.name);
        for (const HeldKey &key : {heldKeys[0], heldKeys[1], heldKeys[2]}) {
            SCOPED_TRACE(key.name);
            std::vector<std::unique_ptr<QWidget>> kept;
            QDialog *dialog = openDialog(kept);
            QTest::keyPress(dialog->focusWidget(), key.key, key.modifiers);
            QMessageBox box(QMessageBox::Question, QStringLiteral("Ampliro"),
                            QStringLiteral("'Mine' already exists. Would you like to replace it?"),
                            QMessageBox::Yes | QMessageBox::No, dialog);
            box.setDefaultButton(QMessageBox::Yes);
            QSignalSpy answered(&box, &QDialog::finished);
            box.open();
            box.activateWindow();
            ASSERT_TRUE(waitForActiveWindow(&box));
            repeatsAndRelease(receiver.part(box), key);
            EXPECT_EQ(answered.count(), 0) << "the box was answered";
            EXPECT_TRUE(box.isVisible());
        }
    }
}

// The X server's repeats of Space held in a message box, replayed as Qt
// gives them on an idle desktop, each a release and a press of one moment:
// the first repeat's release comes unmarked, the box's OK clicks on it and
// closes the box, and the press of that repeat goes with the box; Qt marks
// the next pair as a repeat and leaves those after it unmarked. None of
// them shows the original in the window behind. Before, the first unmarked
// press after the box had gone was taken for one of the window's own, and
// the window showed the original until the next release, again and again.
TEST_F(HeldKeyTest, SpaceHeldInABoxThatItsFirstRepeatClosedShowsNoOriginalBehind)
{
    ASSERT_NO_FATAL_FAILURE(activate());
    window->setFocus();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ampliro"),
                    QStringLiteral("Unable to load 'notes.jpg': The image may be corrupt."), QMessageBox::Ok,
                    window.get());
    box.open();
    box.activateWindow();
    ASSERT_TRUE(waitForActiveWindow(&box));
    // The X server's moment in ms; Space's place on the keyboard.
    const auto replay = [](QWindow *to, char kind, unsigned long at) {
        replayKey(to, kind, at, Qt::Key_Space, 65, QStringLiteral(" "));
    };
    // The keyboard on OK, as the box opens on a desktop.
    box.button(QMessageBox::Ok)->setFocus();
    replay(box.windowHandle(), 'P', 100);
    replay(box.windowHandle(), 'R', 760);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, patient(5000)))
        << "the box's OK did not click as Space was let go";
    ASSERT_NO_FATAL_FAILURE(activate());
    window->setFocus();
    const struct
    {
        char kind;
        unsigned long at;
    } behind[] = {{'r', 800}, {'p', 800}, {'R', 840}, {'P', 840}, {'R', 880},
                  {'P', 880}, {'R', 920}, {'P', 920}, {'R', 1010}};
    for (const auto &step : behind) {
        SCOPED_TRACE(std::string(1, step.kind) + " at " + std::to_string(step.at));
        replay(window->windowHandle(), step.kind, step.at);
        EXPECT_FALSE(window->scene()->showsOriginal());
        EXPECT_FALSE(spaceKeyHeld());
    }
}

// A key pressed in a dialog and held goes on acting in the dialog's own
// lists, as ever: Down held in a choice field whose list then opens moves
// the list's choice, and a letter pressed in a field's list of completions
// that closes as it is typed goes on typing in the field.
TEST_F(HeldKeyTest, AKeyHeldInADialogGoesOnInTheDialogsOwnLists)
{
    auto *dialog = new QDialog(window.get());
    std::unique_ptr<QWidget> kept(dialog);
    auto *layout = new QVBoxLayout(dialog);
    auto *choice = new QComboBox;
    choice->addItems({QStringLiteral("Pixels"), QStringLiteral("Inches"), QStringLiteral("cm"),
                      QStringLiteral("Percent"), QStringLiteral("mm")});
    auto *name = new QLineEdit;
    auto *completer = new QCompleter(QStringList{QStringLiteral("water.jpg"), QStringLiteral("waves.jpg")}, name);
    name->setCompleter(completer);
    layout->addWidget(choice);
    layout->addWidget(name);
    dialog->open();
    dialog->activateWindow();
    ASSERT_TRUE(waitForActiveWindow(dialog));

    choice->setFocus();
    QTest::keyPress(choice, Qt::Key_Down);
    ASSERT_EQ(choice->currentIndex(), 1);
    choice->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, patient(5000)));
    QWindow *list = QApplication::activePopupWidget()->windowHandle();
    ASSERT_TRUE(list);
    for (int i = 0; i < 2; ++i)
        QTest::simulateEvent(list, true, Qt::Key_Down, Qt::NoModifier, QString(), true);
    EXPECT_EQ(choice->view()->currentIndex().row(), 3) << "the list's choice did not follow Down held";
    QTest::simulateEvent(list, false, Qt::Key_Down, Qt::NoModifier, QString(), false);
    choice->hidePopup();

    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("wa"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, patient(5000)));
    QTest::simulateEvent(completer->popup(), true, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completer->popup()->isVisible(); }, patient(5000)));
    for (int i = 0; i < 2; ++i)
        QTest::simulateEvent(name, true, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
    QTest::simulateEvent(name, false, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), false);
    EXPECT_EQ(name->text(), QStringLiteral("waxxx")) << "the letter held stopped typing when the list closed";
}

// Two windows of the program at once (a plug-in may ask for a second):
// the release of Control that each sends its preview when a dialog blocks
// it, and one the program sends elsewhere, reach the other window's filter
// as keys aimed past it. Each window ends what the key began in its own
// preview and sends nothing on, and both go on taking their keys.
TEST_F(KeyFilterTest, TwoWindowsPassNoSentKeyBackAndForth)
{
    // A box of the program's would wait for an answer the case never
    // gives: it fails the case at once, by its text.
    ModalBoxWatch boxes(ModalBoxWatch::Unexpected);
    KeyWindow second;
    second.InitializeUI();
    second.show();
    ASSERT_TRUE(boxes.waitFor([&] { return second.windowHandle()->isExposed(); }, kWindowActivationWaitMs));

    QDialog dialog;
    boxes.expect(&dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(boxes.waitForActive(&dialog, kWindowActivationWaitMs));
    QWidget elsewhere;
    send(QEvent::KeyRelease, &elsewhere, Qt::Key_Control, Qt::NoModifier);
    dialog.hide();

    for (KeyWindow *shown : {window.get(), &second}) {
        shown->activateWindow();
        ASSERT_TRUE(boxes.waitForActive(shown, kWindowActivationWaitMs));
        QTest::keyClick(shown, Qt::Key_Z);
        EXPECT_TRUE(shown->findChild<QToolButton *>(QStringLiteral("zoomToolButton"))->isChecked());
        QTest::keyClick(shown, Qt::Key_H);
    }
}
