// Return and Escape held down in a message box, the file dialog, the
// preferences, Save As Preset and Settings Properties, on an X server that
// repeats a key held down as a user's does, on a desktop with a window
// manager: the press closes the dialog, and the repeats and the release that
// then reach the window, or the question or message the dialog's OK opens,
// do nothing there. Before, the first repeat of Return rendered over every
// photo and the next one cancelled that render, one of Escape ended the
// window, and one of Return answered the question whether to replace a
// setting with Yes before it could be read. Space held in a message box
// presses its OK and never shows the original in the window behind, which
// the repeats after the box had gone did again and again. A short press
// closes the dialog alone, as ever; Return held in the window itself renders
// once, and the render's progress window takes none of the repeats for a
// cancel. A box that the window manager is late to give the keyboard
// blocks the window behind it: Return typed meanwhile reaches the program
// and does nothing in the window.
#include "DialogScenesFixture.h"
#include "VirtualXServer.h"
#include "WindowManagerSession.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <functional>
#include <string>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// The test's display: an X server of its own that repeats a key held down
// as a user's does, made the display before the fixture connects to one.
class RepeatingDisplay
{
protected:
    RepeatingDisplay()
        : server("1600x1200x24", VirtualXServer::LastClient::KeepsTheServer,
                 VirtualXServer::KeyRepeat::AsAUsersServer),
          display("DISPLAY", server.display())
    {
    }

    VirtualXServer server;
    ScopedEnvironment display;
};

// The repeats and releases of one key as the application gets them from the
// X server, each counted once: where it first arrives, at the surface of the
// window that has the keyboard. As each arrives, whether the window shows
// the original is looked at: what the events before it did.
class KeyCount : public QObject
{
public:
    explicit KeyCount(int key, FilterWindow *window) : m_key(key), m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~KeyCount() override { qApp->removeEventFilter(this); }

    // Whether the window shows the original now.
    bool showsOriginal() const
    {
        const Preview *preview = m_window ? m_window->findChild<Preview *>() : nullptr;
        return qApp->property("spaceKeyHeld").toBool() || (preview && preview->showsOriginal());
    }

    int repeats = 0;
    int releases = 0;
    bool originalShown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && event->spontaneous() &&
            qobject_cast<QWindow *>(watched)) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == m_key && key->isAutoRepeat() == (type == QEvent::KeyPress))
                ++(type == QEvent::KeyPress ? repeats : releases);
            originalShown = originalShown || showsOriginal();
        }
        return false;
    }

private:
    int m_key;
    QPointer<FilterWindow> m_window;
};

// The key presses and releases the application gets from the X server,
// whatever Qt then does with them: a window that a box blocks gets none.
class ServerKeys : public QAbstractNativeEventFilter
{
public:
    ServerKeys() { qApp->installNativeEventFilter(this); }
    ~ServerKeys() override { qApp->removeNativeEventFilter(this); }

    int presses = 0;
    int releases = 0;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const int type = static_cast<xcb_generic_event_t *>(message)->response_type & ~0x80;
        if (type == XCB_KEY_PRESS)
            ++presses;
        if (type == XCB_KEY_RELEASE)
            ++releases;
        return false;
    }
};

// The window with the keyboard, the dialog or box open, and the window
// Qt gives keys to: what a wait for a window's keyboard found instead.
std::string whereTheKeyboardIs()
{
    const auto named = [](const QWidget *widget) {
        return widget ? std::string(widget->metaObject()->className()) + " \"" +
                            widget->windowTitle().toStdString() + "\""
                      : std::string("none");
    };
    const QWindow *focus = QGuiApplication::focusWindow();
    return "the active window is " + named(QApplication::activeWindow()) + ", the open dialog " +
           named(QApplication::activeModalWidget()) + ", the window given keys " +
           (focus ? "\"" + focus->title().toStdString() + "\"" : std::string("none"));
}

// Waits until the condition holds as the program's own loop waits, woken
// by each event as it comes, and ends with the box's loop if one is given
// (the box then goes at once, as the program's own boxes go). QTest::qWaitFor
// looks every 10 ms, by when Qt has a held key's repeated press at hand with
// its release and marks both as a repeat; a program on an idle desktop is
// often given the release alone, unmarked, as a key let go.
bool waitAsTheProgram(const std::function<bool()> &condition, int milliseconds, QDialog *box = nullptr)
{
    QEventLoop loop;
    if (box)
        QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (condition())
        return true;
    look.start(5);
    deadline.start(milliseconds);
    loop.exec();
    return condition();
}

// What the dialog's OK opens, where the user typed the name of a setting or
// preset that exists, or of a file that is no photo.
enum class Then
{
    Nothing,
    Question,
    Message
};

class HeldKeysTest : protected RepeatingDisplay, public DialogScenesTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb could not be started";
        DialogScenesTest::SetUp();
    }

    // In the dialog, what the user does before the key: the name of a photo
    // in the file dialog's name field, a preset's name in Save As Preset.
    void fillIn(QDialog *dialog, Place place, const QString &name)
    {
        if (place == Place::FileName) {
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(field);
            ASSERT_NO_FATAL_FAILURE(clickInto(field));
            field->setText(name);
            // The name's completions, which would take the key, let go.
            if (QWidget *completions = QApplication::activePopupWidget())
                completions->close();
        } else if (auto *settings = qobject_cast<EditSettingsDlg *>(dialog)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return settings->nameEdit->hasFocus(); }, kWaitMs));
            settings->nameEdit->setText(name);
        }
    }
};

} // namespace

// Each row on two photos copied for it: the dialog opened, the key pressed
// in it and held 1.5 s (the X server's repeats reaching the window once the
// press has closed the dialog), or typed. The window is still open 5 s
// after the key was let go, its photos as they were (the one chosen in
// Ctrl+O added), and it never showed the original; the window saved
// nothing over a photo, also once it is closed. Where the dialog's OK opens
// a question (a setting's or preset's name that exists) or a message (a
// file that is no photo), the key is let go with it open: it is still open
// then, and the setting or preset file holds what it held. Return held in
// the window renders both photos and ends the run as finished.
TEST_F(HeldKeysTest, AKeyHeldInADialogEndsWithTheDialog)
{
    const struct
    {
        const char *name;
        Place place;
        std::uint32_t symbol;
        int qtKey;
        bool held;
        Then then = Then::Nothing;
        // The window manager gives the box the keyboard only after the key
        // was typed once: the key goes to the window behind it.
        bool managerLate = false;
    } rows[] = {
        {"Return held in a message box", Place::MessageBox, KeySym::Return, Qt::Key_Return, true},
        {"Return typed in a message box", Place::MessageBox, KeySym::Return, Qt::Key_Return, false},
        {"Return typed while a message box waits for the keyboard, then in it", Place::MessageBox, KeySym::Return,
         Qt::Key_Return, false, Then::Nothing, true},
        {"Space held in a message box", Place::MessageBox, KeySym::Letter(' '), Qt::Key_Space, true},
        {"Return held in Ctrl+O's file name field", Place::FileName, KeySym::Return, Qt::Key_Return, true},
        {"Return typed in Ctrl+O's file name field", Place::FileName, KeySym::Return, Qt::Key_Return, false},
        {"Return held in Ctrl+O's file name field on a file that is no photo", Place::FileName, KeySym::Return,
         Qt::Key_Return, true, Then::Message},
        {"Escape held in the preferences", Place::Preferences, KeySym::Escape, Qt::Key_Escape, true},
        {"Escape typed in the preferences", Place::Preferences, KeySym::Escape, Qt::Key_Escape, false},
        {"Return held in Save As Preset", Place::SaveAsPreset, KeySym::Return, Qt::Key_Return, true},
        {"Return typed in Save As Preset", Place::SaveAsPreset, KeySym::Return, Qt::Key_Return, false},
        {"Return held in Save As Preset on a preset that exists", Place::SaveAsPreset, KeySym::Return,
         Qt::Key_Return, true, Then::Question},
        {"Return held in Settings Properties on a setting that exists", Place::SettingsProperties, KeySym::Return,
         Qt::Key_Return, true, Then::Question},
        {"Return held in the window", Place::Window, KeySym::Return, Qt::Key_Return, true},
    };
    const QString emptyFolder = env.path() + QStringLiteral("/nothing here");
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    // The setting and the size preset the fixture saved, whose names a
    // question's rows type.
    const QString settings = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder();
    const QString setting = settings + QStringLiteral("/Ampliro/Web 1000.f1s");
    const QString preset = settings + QStringLiteral("/Size-Presets/Web 1000 px.f1s");
    int number = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ++number;
        const QStringList batch{photoFrom(water, QStringLiteral("r%1-a.jpg").arg(number)),
                                photoFrom(autumn, QStringLiteral("r%1-b.jpg").arg(number))};
        QString chosen = photoFrom(autumn, QStringLiteral("r%1-c.jpg").arg(number));
        if (row.then == Then::Message) {
            // A shopping list saved under a photo's name.
            QFile text(chosen);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                        text.write("bread, film, batteries\n") > 0);
        }
        QString typedName = QStringLiteral("Print");
        if (row.then == Then::Question)
            typedName = row.place == Place::SettingsProperties ? QStringLiteral("Web 1000")
                                                               : QStringLiteral("Web 1000 px");
        QList<QByteArray> before;
        for (const QString &file : batch + QStringList{chosen, setting, preset})
            before << bytesOf(file);
        bool endedAlone = false;
        const int code = run(batch, [&](FilterWindow *shown, IHostAdapter *host) {
            QPointer<FilterWindow> window(shown);
            const auto gone = [&] { return !window || !window->isVisible(); };
            KeyCount count(row.qtKey, shown);
            QElapsedTimer held;
            bool pressed = false;
            // Let go where the key's hold was watched to its end.
            bool letGo = false;
            const auto press = [&] {
                pressed = true;
                if (row.held) {
                    x.keyDown(row.symbol);
                    held.start();
                } else {
                    x.typeKey(row.symbol);
                }
            };
            // Held as long as a firm press on a slow desktop lasts, and
            // until the X server's repeats are seen arriving where the key
            // did not press; then let go.
            const auto holdAndLetGo = [&](const std::function<bool()> &stop, const char *where) {
                const int repeatsBefore = count.repeats;
                const bool repeated = waitAsTheProgram(
                    [&] { return (held.elapsed() >= 1500 && count.repeats >= repeatsBefore + 5) || stop(); },
                    kWaitMs);
                const int released = count.releases;
                x.keyUp(row.symbol);
                letGo = true;
                EXPECT_TRUE(repeated) << "the X server repeated the key " << count.repeats - repeatsBefore
                                      << " times once " << where;
                return QTest::qWaitFor([&] { return count.releases > released || stop(); }, kWaitMs);
            };
            ModalSteps steps;
            bool menuClicked = false;
            bool followed = false;
            if (row.place == Place::MessageBox) {
                env.onShownMessage = [&](QMessageBox &box) {
                    if (row.managerLate) {
                        // The box is up, and the window manager has not yet
                        // shown it: the key typed goes to the window behind,
                        // which the box blocks.
                        ServerKeys server;
                        x.typeKey(row.symbol);
                        EXPECT_TRUE(QTest::qWaitFor([&] { return server.releases > 0; }, kWaitMs))
                            << "the key typed did not reach the program";
                        EXPECT_TRUE(window && window->isVisible()) << "the key meant for the box acted in the window";
                        EXPECT_TRUE(box.isVisible()) << "the key closed the box it did not reach";
                        EXPECT_TRUE(windowManager->resume());
                    }
                    if (!QTest::qWaitFor([&] { return box.isVisible() && box.isActiveWindow(); }, kWaitMs)) {
                        ADD_FAILURE() << "the message box did not take the keyboard: " << whereTheKeyboardIs();
                        return;
                    }
                    press();
                    // Space clicks the box's OK as it is let go: a repeat
                    // that Qt does not mark as one does so too.
                    const bool closes = waitAsTheProgram(
                        [&] {
                            return !box.isVisible() || (row.qtKey == Qt::Key_Space && held.elapsed() >= 1500);
                        },
                        kWaitMs, &box);
                    if (closes && box.isVisible()) {
                        EXPECT_TRUE(holdAndLetGo([&] { return !box.isVisible(); }, "the box was open"));
                    }
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs))
                        << "the key did not close the message";
                };
            } else if (row.then != Then::Nothing) {
                env.onShownMessage = [&](QMessageBox &box) {
                    // The question or message the dialog's OK opened, the
                    // key held all the while.
                    followed = true;
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible() || box.isActiveWindow(); }, kWaitMs))
                        << "the box did not take the keyboard: " << whereTheKeyboardIs();
                    EXPECT_TRUE(holdAndLetGo([&] { return !box.isVisible(); }, "the dialog had opened a box"))
                        << "the release was not delivered";
                    EXPECT_TRUE(box.isVisible()) << "the held key answered the box the dialog's OK opened";
                    if (!box.isVisible())
                        return;
                    // Answered as a user who read it: keep the file.
                    click(box.button(row.then == Then::Question ? QMessageBox::No : QMessageBox::Ok));
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs));
                };
            }
            if (row.place != Place::MessageBox && row.place != Place::Window) {
                steps.then([&] {
                    return actInDialog(row.place, menuClicked, [&](QDialog *dialog) {
                        fillIn(dialog, row.place,
                               row.place == Place::FileName ? QFileInfo(chosen).fileName() : typedName);
                        if (!HasFatalFailure())
                            press();
                        else
                            dialog->reject();
                    });
                });
            }
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(shown));
            if (row.managerLate) {
                ASSERT_TRUE(windowManager->pause());
            }
            if (row.place == Place::Window)
                press();
            else
                open(window, row.place, emptyFolder);
            // A second start the window did not take brings no message.
            const auto startRefused = [&] {
                return row.place == Place::MessageBox && startRole != -1 &&
                       startRole != int(SingleInstanceSegment::Role::HandedOver);
            };
            const bool closed = QTest::qWaitFor(
                                    [&] {
                                        return (pressed && steps.done() &&
                                                followed == (row.then != Then::Nothing) &&
                                                !QApplication::activeModalWidget()) ||
                                               startRefused();
                                    },
                                    kWaitMs) &&
                                !startRefused();
            // What the wait found instead, before anything is closed.
            const std::string found = closed ? std::string() : whereTheKeyboardIs();
            if (!closed && row.held && !letGo)
                x.keyUp(row.symbol);
            if (secondStart.joinable())
                secondStart.join();
            env.onShownMessage = nullptr;
            EXPECT_TRUE(closed) << "waited for the dialog to open, the key to be pressed in it and every dialog to "
                                   "close; "
                                << (pressed ? "the key was pressed" : "the key was never pressed")
                                << (steps.done() ? "" : ", the step in the dialog did not act") << "; " << found
                                << (row.place == Place::MessageBox ? "; " + secondStartOutcome() : std::string());
            EXPECT_EQ(followed, row.then != Then::Nothing) << "the dialog's OK opened no box";
            if (!closed) {
                // The run ends now, not at its watchdog.
                windowManager->resume();
                if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    open->reject();
                if (window)
                    window->close();
                return;
            }
            if (row.held && !letGo) {
                // The repeats reach the window, or wherever the keyboard is
                // when the window has ended.
                const bool released = holdAndLetGo(gone, "the dialog had gone");
                if (row.place == Place::Window)
                    return;
                EXPECT_TRUE(released) << "the release was not delivered";
            }
            // Five seconds after the key was let go the window is still up.
            QElapsedTimer watched;
            watched.start();
            endedAlone = QTest::qWaitFor([&] { return gone() || watched.elapsed() >= 5000; }, kWaitMs) && !gone();
            EXPECT_TRUE(endedAlone) << "the window ended";
            if (!endedAlone)
                return;
            EXPECT_FALSE(count.originalShown || count.showsOriginal()) << "the window showed the original";
            EXPECT_EQ(host->imageCount(), row.place == Place::FileName && row.then == Then::Nothing ? 3 : 2);
            shoot(window, QStringLiteral("held-keys-%1.png").arg(number));
            window->close();
        });
        if (row.place == Place::Window) {
            EXPECT_EQ(code, 0) << "the render did not finish";
            for (int i = 0; i < batch.size(); ++i) {
                EXPECT_TRUE(bytesOf(batch.at(i)) != before.at(i)) << batch.at(i).toStdString() << " was not rendered";
                EXPECT_EQ(sizeOf(batch.at(i)), "2560x1600");
            }
        } else {
            EXPECT_TRUE(endedAlone);
            EXPECT_EQ(code, 0);
            const QStringList files = batch + QStringList{chosen, setting, preset};
            for (int i = 0; i < before.size(); ++i)
                EXPECT_TRUE(bytesOf(files.at(i)) == before.at(i)) << files.at(i).toStdString() << " was replaced";
        }
    }
}

#endif
