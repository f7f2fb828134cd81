// The display's profile from the X server, through xcb.
#include "platform/DisplayProfile.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#ifdef AMPLIRO_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#endif

namespace {

// The platform plug-in Qt runs on, read through the property of the
// application object, so that this layer needs no more of Qt than its core.
bool onX11()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property("platformName").toString() == QLatin1String("xcb");
}

#ifdef AMPLIRO_HAVE_XCB

// Profiles are a few kilobytes to a few megabytes; a larger property is not
// a profile.
constexpr quint32 MaximumProfileBytes = 64u << 20;

class X11Connection
{
public:
    ~X11Connection() { close(); }

    // The root window's property, or empty. Connects on first use and again
    // after the connection broke.
    QByteArray rootProperty(const char *name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connection && xcb_connection_has_error(m_connection))
            close();
        if (!m_connection && !open())
            return QByteArray();

        xcb_intern_atom_reply_t *atomReply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, std::uint16_t(std::strlen(name)), name),
            nullptr);
        if (!atomReply)
            return QByteArray();
        const xcb_atom_t atom = atomReply->atom;
        std::free(atomReply);
        if (atom == XCB_ATOM_NONE)
            return QByteArray();

        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, m_root, atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             MaximumProfileBytes / 4),
            nullptr);
        if (!reply)
            return QByteArray();
        QByteArray bytes;
        const int length = xcb_get_property_value_length(reply);
        if (reply->format == 8 && reply->bytes_after == 0 && length > 0)
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), length);
        std::free(reply);
        return bytes;
    }

private:
    bool open()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (!m_connection || xcb_connection_has_error(m_connection)) {
            close();
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            close();
            return false;
        }
        m_root = it.data->root;
        return true;
    }

    void close()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    std::mutex m_mutex;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

#endif

} // namespace

QByteArray displayIccProfile()
{
    if (!onX11())
        return QByteArray();
#ifdef AMPLIRO_HAVE_XCB
    static X11Connection connection;
    return connection.rootProperty("_ICC_PROFILE");
#else
    return QByteArray();
#endif
}
