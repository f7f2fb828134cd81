// Return and Escape held down in a message box, the file dialog, the
// preferences and Save As Preset, on an X server that repeats a key held
// down as a user's does, on a desktop with a window manager: the press
// closes the dialog, and the repeats and the release that then reach the
// window do nothing there. Before, the first repeat of Return rendered over
// every photo and the next one cancelled that render, and one of Escape
// ended the window. A short press closes the dialog alone, as ever; Return
// held in the window itself renders once, and the render's progress window
// takes none of the repeats for a cancel.
#include "ui/settings/EditSettingsDlg.h"
#include "BatchScenesFixture.h"
#include "VirtualXServer.h"
#include "WindowManagerSession.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QWindow>

#include <thread>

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
// window that has the keyboard.
class KeyCount : public QObject
{
public:
    explicit KeyCount(int key) : m_key(key) { qApp->installEventFilter(this); }
    ~KeyCount() override { qApp->removeEventFilter(this); }

    int repeats = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && event->spontaneous() &&
            qobject_cast<QWindow *>(watched)) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == m_key && key->isAutoRepeat() == (type == QEvent::KeyPress))
                ++(type == QEvent::KeyPress ? repeats : releases);
        }
        return false;
    }

private:
    int m_key;
};

enum class Place
{
    MessageBox,
    FileName,
    Preferences,
    SaveAsPreset,
    Window
};

class HeldKeysTest : protected RepeatingDisplay, public BatchScenesOnADesktopTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb could not be started";
        BatchScenesOnADesktopTest::SetUp();
    }

    // The dialog of the place, once it is up and has the keyboard.
    static QDialog *dialogOf(Place place)
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->isActiveWindow())
            return nullptr;
        switch (place) {
        case Place::FileName:
            return qobject_cast<QFileDialog *>(modal);
        case Place::Preferences:
            return modal->inherits("PreferencesDialog") ? static_cast<QDialog *>(modal) : nullptr;
        case Place::SaveAsPreset:
            return qobject_cast<EditSettingsDlg *>(modal);
        case Place::MessageBox:
        case Place::Window:
            break;
        }
        return nullptr;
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

    // What the user does to open the place's dialog. A folder without
    // photographs handed over by a second start brings a message.
    void open(FilterWindow *window, Place place, const QString &emptyFolder)
    {
        switch (place) {
        case Place::FileName:
            x.typeKey(KeySym::Letter('o'), true);
            break;
        case Place::Preferences:
            x.typeKey(KeySym::Letter('k'), true);
            break;
        case Place::SaveAsPreset: {
            auto *manage = window->findChild<QToolButton *>(QStringLiteral("managePresetsButton"));
            ASSERT_TRUE(manage);
            click(manage);
            break;
        }
        case Place::MessageBox: {
            // The start waits for the window's word on a thread of its own,
            // so that the message's loop runs in the test's wait.
            const QString key = SingleInstanceSegment::keyFor(SingleInstanceSegment::displayOf(
                QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
            secondStart = std::thread([key, emptyFolder] { SingleInstanceSegment(key).start({emptyFolder}); });
            break;
        }
        case Place::Window:
            break;
        }
    }

    std::thread secondStart;
};

} // namespace

// Each row on two photos copied for it: the dialog opened, the key pressed
// in it and held 1.5 s (the X server's repeats reaching the window once the
// press has closed the dialog), or typed. The window is still open 5 s
// after the key was let go, its photos as they were (the one chosen in
// Ctrl+O added); the window saved nothing over a photo, also once it is
// closed. Return held in the window renders both photos and ends the run
// as finished.
TEST_F(HeldKeysTest, AKeyHeldInADialogEndsWithTheDialog)
{
    const struct
    {
        const char *name;
        Place place;
        std::uint32_t symbol;
        int qtKey;
        bool held;
    } rows[] = {
        {"Return held in a message box", Place::MessageBox, KeySym::Return, Qt::Key_Return, true},
        {"Return typed in a message box", Place::MessageBox, KeySym::Return, Qt::Key_Return, false},
        {"Return held in Ctrl+O's file name field", Place::FileName, KeySym::Return, Qt::Key_Return, true},
        {"Return typed in Ctrl+O's file name field", Place::FileName, KeySym::Return, Qt::Key_Return, false},
        {"Escape held in the preferences", Place::Preferences, KeySym::Escape, Qt::Key_Escape, true},
        {"Escape typed in the preferences", Place::Preferences, KeySym::Escape, Qt::Key_Escape, false},
        {"Return held in Save As Preset", Place::SaveAsPreset, KeySym::Return, Qt::Key_Return, true},
        {"Return typed in Save As Preset", Place::SaveAsPreset, KeySym::Return, Qt::Key_Return, false},
        {"Return held in the window", Place::Window, KeySym::Return, Qt::Key_Return, true},
    };
    const QString emptyFolder = env.path() + QStringLiteral("/nothing here");
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    int number = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ++number;
        const QStringList batch{photoFrom(water, QStringLiteral("r%1-a.jpg").arg(number)),
                                photoFrom(autumn, QStringLiteral("r%1-b.jpg").arg(number))};
        const QString chosen = photoFrom(autumn, QStringLiteral("r%1-c.jpg").arg(number));
        QList<QByteArray> before;
        for (const QString &photo : batch + QStringList{chosen})
            before << bytesOf(photo);
        bool endedAlone = false;
        const int code = run(batch, [&](FilterWindow *shown, IHostAdapter *host) {
            QPointer<FilterWindow> window(shown);
            const auto gone = [&] { return !window || !window->isVisible(); };
            KeyCount count(row.qtKey);
            QElapsedTimer held;
            bool pressed = false;
            const auto press = [&] {
                pressed = true;
                if (row.held) {
                    x.keyDown(row.symbol);
                    held.start();
                } else {
                    x.typeKey(row.symbol);
                }
            };
            ModalSteps steps;
            bool menuClicked = false;
            if (row.place == Place::MessageBox) {
                env.onShownMessage = [&](QMessageBox &box) {
                    if (!QTest::qWaitFor([&] { return box.isVisible() && box.isActiveWindow(); }, kWaitMs))
                        return;
                    press();
                    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs))
                        << "the key did not close the message";
                };
            } else if (row.place != Place::Window) {
                steps.then([&] {
                    QDialog *dialog = dialogOf(row.place);
                    if (!dialog) {
                        // The menu of the preset box: Save As Preset in it.
                        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                        if (row.place == Place::SaveAsPreset && menu && !menuClicked)
                            for (QAction *action : menu->actions())
                                if (action->text() == QLatin1String("Save As Preset")) {
                                    clickAt(menu, menu->actionGeometry(action).center());
                                    menuClicked = true;
                                }
                        return false;
                    }
                    fillIn(dialog, row.place,
                           row.place == Place::FileName ? QFileInfo(chosen).fileName() : QStringLiteral("Print"));
                    if (!HasFatalFailure())
                        press();
                    else
                        dialog->reject();
                    return true;
                });
            }
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(shown));
            if (row.place == Place::Window)
                press();
            else
                open(window, row.place, emptyFolder);
            const bool closed = QTest::qWaitFor(
                [&] { return pressed && steps.done() && !QApplication::activeModalWidget(); }, kWaitMs);
            if (secondStart.joinable())
                secondStart.join();
            env.onShownMessage = nullptr;
            EXPECT_TRUE(closed) << "the dialog did not open, or did not close";
            if (!closed && row.held)
                x.keyUp(row.symbol);
            if (!closed)
                return;
            if (row.held) {
                // Held as long as a firm press on a slow desktop lasts, and
                // until the X server's repeats are seen arriving once the
                // dialog has gone: at the window, or wherever the keyboard
                // is when the window has ended.
                const int repeatsBefore = count.repeats;
                const bool repeated = QTest::qWaitFor(
                    [&] { return held.elapsed() >= 1500 && (count.repeats >= repeatsBefore + 5 || gone()); },
                    kWaitMs);
                const int released = count.releases;
                x.keyUp(row.symbol);
                EXPECT_TRUE(repeated) << "the X server repeated the key " << count.repeats - repeatsBefore
                                      << " times once the dialog had gone";
                if (row.place == Place::Window)
                    return;
                EXPECT_TRUE(QTest::qWaitFor([&] { return count.releases > released || gone(); }, kWaitMs))
                    << "the release was not delivered";
            }
            // Five seconds after the key was let go the window is still up.
            QElapsedTimer watched;
            watched.start();
            endedAlone = QTest::qWaitFor([&] { return gone() || watched.elapsed() >= 5000; }, kWaitMs) && !gone();
            EXPECT_TRUE(endedAlone) << "the window ended";
            if (!endedAlone)
                return;
            EXPECT_EQ(host->imageCount(), row.place == Place::FileName ? 3 : 2);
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
            for (int i = 0; i < before.size(); ++i) {
                const QString photo = i < batch.size() ? batch.at(i) : chosen;
                EXPECT_TRUE(bytesOf(photo) == before.at(i)) << photo.toStdString() << " was replaced";
            }
        }
    }
}

#endif
