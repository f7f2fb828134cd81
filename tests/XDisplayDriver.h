// Drives another program's windows on an X server of the test's own: finds
// a top-level window by its title and where it lies, gives it the keyboard as
// a window manager would, types keys on the server's keyboard (XTest), reads
// the clipboard and grabs the screen.
// Whoever includes this links xcb, xcb-xtest and QtGui.
#pragma once

#ifdef AMPLIRO_TEST_HAVE_XTEST

#include "Patience.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Key symbols used by the tests (X11/keysymdef.h).
namespace KeySym {
constexpr std::uint32_t Escape = 0xff1b;
constexpr std::uint32_t Return = 0xff0d;
constexpr std::uint32_t Tab = 0xff09;
constexpr std::uint32_t F1 = 0xffbe;
constexpr std::uint32_t F4 = 0xffc1;
constexpr std::uint32_t ControlL = 0xffe3;
constexpr std::uint32_t ShiftL = 0xffe1;
constexpr std::uint32_t Letter(char lower) { return std::uint32_t(lower); }
} // namespace KeySym

class XDisplayDriver
{
public:
    explicit XDisplayDriver(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~XDisplayDriver()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    XDisplayDriver(const XDisplayDriver &) = delete;
    XDisplayDriver &operator=(const XDisplayDriver &) = delete;

    bool isValid() const { return m_connection != nullptr; }

    // A viewable top-level window whose title contains the text; 0 when
    // none appears within the time.
    xcb_window_t waitForWindow(const QString &titlePart, int milliseconds = patient(7500))
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            if (const xcb_window_t window = findWindow(titlePart))
                return window;
            QThread::msleep(50);
        }
        return 0;
    }

    // True once no viewable top-level window's title contains the text.
    bool waitForWindowGone(const QString &titlePart, int milliseconds = patient(2500))
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            if (!findWindow(titlePart))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    xcb_window_t findWindow(const QString &titlePart)
    {
        if (!m_connection)
            return 0;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr);
        if (!tree)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && !found; --i)
            if (isViewable(children[i]) && title(children[i]).contains(titlePart))
                found = children[i];
        std::free(tree);
        return found;
    }

    // The viewable top-level windows whose title contains the text, from
    // the bottom of the stack to the top.
    std::vector<xcb_window_t> findWindows(const QString &titlePart)
    {
        std::vector<xcb_window_t> found;
        for (const xcb_window_t window : topLevelWindows())
            if (isViewable(window) && title(window).contains(titlePart))
                found.push_back(window);
        return found;
    }

    // Every top-level window, from the bottom of the stack to the top.
    std::vector<xcb_window_t> topLevelWindows()
    {
        std::vector<xcb_window_t> windows;
        if (!m_connection)
            return windows;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr);
        if (!tree)
            return windows;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        return windows;
    }

    // The process that made the window, as it says (_NET_WM_PID); 0 when
    // it does not say.
    qint64 processOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = 0;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    // Whether the window asks to be modal (its _NET_WM_STATE holds
    // _NET_WM_STATE_MODAL): a message box or a dialog that its program
    // waits on for an answer. A window shown beside work under way (a
    // render's progress) is not.
    bool isModal(xcb_window_t window)
    {
        const xcb_atom_t modal = atom("_NET_WM_STATE_MODAL");
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
            nullptr);
        bool found = false;
        if (reply && reply->format == 32) {
            const auto *states = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4 && !found; ++i)
                found = states[i] == modal;
        }
        std::free(reply);
        return found;
    }

    // The viewable top-level windows of the process (as they say,
    // _NET_WM_PID) that are modal: the boxes and dialogs it shows and waits
    // on, from the bottom of the stack to the top. On a server without a
    // window manager, whose top-level windows are the programs' own.
    std::vector<xcb_window_t> modalWindowsOf(qint64 pid)
    {
        std::vector<xcb_window_t> found;
        if (pid <= 0)
            return found;
        for (const xcb_window_t window : topLevelWindows())
            if (isViewable(window) && processOf(window) == pid && isModal(window))
                found.push_back(window);
        return found;
    }

    // The same where a window manager frames the windows: the programs'
    // windows it manages (its _NET_CLIENT_LIST), in the order it took them.
    std::vector<xcb_window_t> managedModalWindowsOf(qint64 pid)
    {
        std::vector<xcb_window_t> found;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        std::vector<xcb_window_t> clients;
        if (reply && reply->format == 32) {
            const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            clients.assign(windows, windows + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        for (const xcb_window_t window : clients)
            if (pid > 0 && isViewable(window) && processOf(window) == pid && isModal(window))
                found.push_back(window);
        return found;
    }

    // A plain window of another program over the whole screen, shown on top
    // of the others; it goes with this driver.
    xcb_window_t coverScreen()
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {m_screen->white_pixel};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_screen->root, 0, 0,
                          m_screen->width_in_pixels, m_screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    QString title(xcb_window_t window)
    {
        const xcb_atom_t netName = atom("_NET_WM_NAME");
        QString text = property(window, netName);
        return text.isEmpty() ? property(window, xcb_atom_t(XCB_ATOM_WM_NAME)) : text;
    }

    // Gives the window the keyboard, as a window manager does when the
    // user clicks it, and waits for the server to have done it.
    void focus(xcb_window_t window)
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }

    // Presses and releases the key, holding Control with control.
    void typeKey(std::uint32_t keySymbol, bool control = false)
    {
        const xcb_keycode_t ctrl = keycode(KeySym::ControlL);
        const xcb_keycode_t key = keycode(keySymbol);
        if (control)
            fake(XCB_KEY_PRESS, ctrl);
        fake(XCB_KEY_PRESS, key);
        fake(XCB_KEY_RELEASE, key);
        if (control)
            fake(XCB_KEY_RELEASE, ctrl);
        sync();
    }

    // The halves of typeKey: the key (with Control held, with control)
    // pressed and held, and let go, so that a test can look at what a key
    // held down does.
    void keyDown(std::uint32_t keySymbol, bool control = false)
    {
        if (control)
            fake(XCB_KEY_PRESS, keycode(KeySym::ControlL));
        fake(XCB_KEY_PRESS, keycode(keySymbol));
        sync();
    }
    void keyUp(std::uint32_t keySymbol, bool control = false)
    {
        fake(XCB_KEY_RELEASE, keycode(keySymbol));
        if (control)
            fake(XCB_KEY_RELEASE, keycode(KeySym::ControlL));
        sync();
    }

    // Presses and releases the key with Shift held (Shift+Tab: the
    // keyboard's way back).
    void typeKeyWithShift(std::uint32_t keySymbol)
    {
        const xcb_keycode_t shift = keycode(KeySym::ShiftL);
        fake(XCB_KEY_PRESS, shift);
        typeKey(keySymbol);
        fake(XCB_KEY_RELEASE, shift);
        sync();
    }

    // Types each character of text on its own key: digits, letters ('A' to
    // 'Z' with Shift held), '.', '-', ' ', and the characters a key gives
    // with Shift held ('+', '%') with Shift held.
    void typeText(const QString &text)
    {
        for (const QChar c : text) {
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || isShifted(c.unicode())) {
                const xcb_keycode_t shift = keycode(KeySym::ShiftL);
                fake(XCB_KEY_PRESS, shift);
                if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                    typeKey(c.toLower().unicode());
                else
                    typeKey(c.unicode());
                fake(XCB_KEY_RELEASE, shift);
                sync();
            } else {
                typeKey(c.unicode());
            }
        }
    }

    // Moves the pointer to (x, y) on the screen and clicks the left button
    // there.
    void click(int x, int y) { clickWith(x, y, 1, false); }

    // Clicks button (1 left, 3 right) at (x, y), holding Control with
    // control: a Ctrl+click, or the click that opens a context menu.
    void clickWith(int x, int y, std::uint8_t button, bool control)
    {
        const xcb_keycode_t ctrl = keycode(KeySym::ControlL);
        if (control)
            fake(XCB_KEY_PRESS, ctrl);
        moveTo(x, y);
        for (const std::uint8_t type : {std::uint8_t(XCB_BUTTON_PRESS), std::uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_test_fake_input(m_connection, type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            sync();
            QThread::msleep(20);
        }
        if (control)
            fake(XCB_KEY_RELEASE, ctrl);
        sync();
    }

    // Turns the wheel one notch at (x, y), away from the user (up) or
    // towards the user (down): buttons 4 and 5, as a mouse reports a notch.
    void turnWheel(int x, int y, bool up)
    {
        moveTo(x, y);
        const std::uint8_t button = up ? 4 : 5;
        for (const std::uint8_t type : {std::uint8_t(XCB_BUTTON_PRESS), std::uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_test_fake_input(m_connection, type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            sync();
        }
    }

    // The pieces of a drag: the left button pressed at a point, the pointer
    // moved, the button let go. (A drag runs an event loop of the
    // application's: a test steps it from a timer that runs in that loop.)
    void moveTo(int x, int y)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, std::int16_t(x),
                            std::int16_t(y), 0);
        sync();
    }
    void press(int x, int y)
    {
        moveTo(x, y);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void release()
    {
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // Where the window lies on the screen (its own area, without the frame
    // a window manager puts round it); empty when it is gone.
    QRect placeOf(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return QRect();
        const QSize size(geometry->width, geometry->height);
        std::free(geometry);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_screen->root, 0, 0), nullptr);
        if (!origin)
            return QRect();
        const QRect place(QPoint(origin->dst_x, origin->dst_y), size);
        std::free(origin);
        return place;
    }

    // The window with the frame the window manager puts round it (its
    // _NET_FRAME_EXTENTS), on the screen.
    QRect framedPlaceOf(xcb_window_t window)
    {
        QRect place = placeOf(window);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto *extents = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
            place.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        }
        std::free(reply);
        return place;
    }

    // The text on the clipboard (what Ctrl+C put there), as UTF-8 asked of
    // the program that holds it; empty when none answers within the time.
    QString clipboardText(int milliseconds = patient(5000))
    {
        const xcb_window_t asker = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, asker, m_screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, m_screen->root_visual, 0, nullptr);
        const xcb_atom_t into = atom("AMPLIRO_TEST_CLIPBOARD");
        xcb_convert_selection(m_connection, asker, atom("CLIPBOARD"), atom("UTF8_STRING"), into, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        QString text;
        bool answered = false;
        QElapsedTimer clock;
        clock.start();
        while (!answered && clock.elapsed() < milliseconds) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                QThread::msleep(10);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
                answered = notify->requestor == asker;
                if (answered && notify->property != XCB_ATOM_NONE) {
                    xcb_get_property_reply_t *reply = xcb_get_property_reply(
                        m_connection,
                        xcb_get_property(m_connection, 1, asker, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                        nullptr);
                    if (reply && reply->format == 8)
                        text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                                 xcb_get_property_value_length(reply));
                    std::free(reply);
                }
            }
            std::free(event);
        }
        xcb_destroy_window(m_connection, asker);
        sync();
        return text;
    }

    // The whole screen as the server shows it.
    QImage grabScreen()
    {
        const int width = m_screen->width_in_pixels;
        const int height = m_screen->height_in_pixels;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, 0, std::uint16_t(width),
                          std::uint16_t(height), ~0u),
            nullptr);
        if (!reply)
            return QImage();
        const int length = xcb_get_image_data_length(reply);
        QImage image;
        if (reply->depth == 24 && length >= width * height * 4)
            image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }

private:
    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable;
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    QString property(xcb_window_t window, xcb_atom_t name)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        QString text;
        if (reply && reply->format == 8)
            text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }

    // Whether the key symbol is found only on the shifted level of its key
    // ('+' on the key of '=').
    bool isShifted(std::uint32_t keySymbol)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(count)), nullptr);
        bool shifted = false;
        if (mapping) {
            const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
            const int perCode = mapping->keysyms_per_keycode;
            bool found = false;
            for (int code = 0; code < count && !found; ++code)
                for (int i = 0; i < perCode && i < 2 && !found; ++i)
                    if (symbols[code * perCode + i] == keySymbol) {
                        found = true;
                        shifted = i == 1;
                    }
            std::free(mapping);
        }
        return shifted;
    }

    xcb_keycode_t keycode(std::uint32_t keySymbol)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(count)), nullptr);
        xcb_keycode_t result = 0;
        if (mapping) {
            const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping);
            const int perCode = mapping->keysyms_per_keycode;
            for (int code = 0; code < count && !result; ++code)
                for (int i = 0; i < perCode && !result; ++i)
                    if (symbols[code * perCode + i] == keySymbol)
                        result = xcb_keycode_t(setup->min_keycode + code);
            std::free(mapping);
        }
        return result;
    }

    void fake(std::uint8_t type, xcb_keycode_t code)
    {
        xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        // Key presses closer together than a hand types merge in no one's
        // favour; a short pause keeps them apart.
        QThread::msleep(20);
    }

    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

#endif
