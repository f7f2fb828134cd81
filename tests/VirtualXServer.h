// An X server of the test's own (Xvfb), on which a test publishes the
// display's colour profile as a colour-managed desktop would.
#pragma once

#ifdef AMPLIRO_TEST_HAVE_XCB

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

class VirtualXServer
{
public:
    // Starts Xvfb on a display it chooses itself, told not to reset when
    // its last client leaves (a reset would drop the published profile),
    // with one screen of the given size ("WxHxDepth").
    // display() is empty when there is no Xvfb or it did not start.
    explicit VirtualXServer(const char *screen = "64x64x24")
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        QStringList arguments{"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                              QString::fromLatin1(screen)};
        // The server goes with the test process however that ends (a crash,
        // _Exit, a server kept for the whole suite): a server left behind
        // would hold whatever the test run inherited, a lock file among them.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (!setpriv.isEmpty()) {
            arguments.prepend(server);
            arguments = QStringList{"--pdeathsig", "TERM"} + arguments;
            m_process.start(setpriv, arguments);
        } else {
            m_process.start(server, arguments);
        }
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        number = number.trimmed();
        if (!number.isEmpty())
            m_display = ":" + number;
    }
    ~VirtualXServer() { stop(); }
    VirtualXServer(const VirtualXServer &) = delete;
    VirtualXServer &operator=(const VirtualXServer &) = delete;

    const QByteArray &display() const { return m_display; }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Sets (or with empty bytes deletes) the root window's _ICC_PROFILE.
    bool publishProfile(const QByteArray &bytes) const
    {
        int screen = 0;
        xcb_connection_t *c = xcb_connect(m_display.constData(), &screen);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_ICC_PROFILE"), nullptr);
        if (!atom) {
            xcb_disconnect(c);
            return false;
        }
        if (bytes.isEmpty())
            xcb_delete_property(c, root, atom->atom);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                                std::uint32_t(bytes.size()), bytes.constData());
        std::free(atom);
        // A round trip, so that the change is made before anyone reads it.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        return true;
    }

private:
    QProcess m_process;
    QByteArray m_display;
};

#endif
