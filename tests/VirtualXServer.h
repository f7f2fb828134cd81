// An X server of the test's own (Xvfb), on which a test publishes the
// display's colour profile as a colour-managed desktop would.
#pragma once
#include "Patience.h"

#ifdef AMPLIRO_TEST_HAVE_XCB

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

class VirtualXServer
{
public:
    // Starts Xvfb with one screen of the given size ("WxHxDepth"), told not
    // to reset when its last client leaves (a reset would drop the published
    // profile), unless it is to reset as a bare X server does by default:
    // resets then drop every connection still being set up. display() is
    // empty when there is no Xvfb or it did not start.
    //
    // The display number is drawn at random from a range far above the
    // numbers that servers choosing their own (the lowest free one) take:
    // a number given up when this server stops is then not taken at once by
    // another test's server, which a test asking the stopped display would
    // reach instead. A number that proves taken is drawn again.
    //
    // Keys held down are not repeated, unless the server is to repeat them
    // as a user's X server does by default: after 660 ms, 25 times a second.
    enum class LastClient { KeepsTheServer, ResetsTheServer };
    enum class KeyRepeat { None, AsAUsersServer };

    explicit VirtualXServer(const char *screen = "64x64x24", LastClient lastClient = LastClient::KeepsTheServer,
                            KeyRepeat keyRepeat = KeyRepeat::None)
        : m_resets(lastClient == LastClient::ResetsTheServer), m_repeats(keyRepeat == KeyRepeat::AsAUsersServer)
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        for (int attempt = 0; attempt < 20 && m_display.isEmpty(); ++attempt) {
            const int number = 2000 + int(QRandomGenerator::global()->bounded(40000));
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            start(server, number, screen);
        }
    }
    ~VirtualXServer() { stop(); }
    VirtualXServer(const VirtualXServer &) = delete;
    VirtualXServer &operator=(const VirtualXServer &) = delete;

    const QByteArray &display() const { return m_display; }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(patient(30000))) {
                m_process.kill();
                m_process.waitForFinished(-1);
            }
        }
    }

    // Ends the server at once with the signal, as a server dies: SIGKILL
    // drops every client without a word, SIGTERM lets it close them. The
    // lock file and socket that a killed server leaves are removed, so that
    // no later server is kept off the display number.
    void kill(int signal)
    {
        const qint64 pid = m_process.processId();
        if (m_process.state() == QProcess::NotRunning || pid <= 0)
            return;
        ::kill(pid_t(pid), signal);
        if (!m_process.waitForFinished(patient(30000))) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
        const QString number = QString::fromLatin1(m_display.mid(1));
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
        if (lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == pid) {
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
            lock.close();
            lock.remove();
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
    // Runs Xvfb on display :number; -displayfd tells when it is ready, or
    // the server ends at once when the number is taken.
    void start(const QString &server, int number, const char *screen)
    {
        // No key repeats unless asked: on a loaded machine a key a test
        // presses through XTest may be held past the repeat delay before its
        // release comes, and typed "five" would become "fivee".
        QStringList arguments{QStringLiteral(":%1").arg(number), "-displayfd", "1", "-nolisten", "tcp"};
        if (m_repeats)
            arguments << QStringList{"-ardelay", "660", "-arinterval", "40"};
        else
            arguments << QStringList{"-r", "-ardelay", "60000"};
        arguments << QStringList{"-screen", "0", QString::fromLatin1(screen)};
        if (!m_resets)
            arguments << QStringLiteral("-noreset");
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
        // Generous: a loaded machine may take long to start a process.
        if (!m_process.waitForStarted(patient(60000)))
            return;
        QByteArray written;
        while (!written.contains('\n') && m_process.waitForReadyRead(patient(60000)))
            written += m_process.readAllStandardOutput();
        if (written.trimmed() == QByteArray::number(number)) {
            m_display = ":" + QByteArray::number(number);
            return;
        }
        stop();
    }

    bool m_resets = false;
    bool m_repeats = false;
    QProcess m_process;
    QByteArray m_display;
};

#endif
