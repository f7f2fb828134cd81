// Message boxes through QtWidgets.
#include "uninstaller/widgets/MessageBoxPrompt.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef AMPLIRO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// Decides whether a desktop display can be used and, if so, shows prompts as message boxes.
// CreateDesktopPrompt probes X11 first and Wayland second, and builds a MessageBoxPrompt, with its
// QApplication, only after a probe succeeds. That order matters because QApplication ends the
// process when it cannot reach a display. An empty environment variable counts as unset in the
// probes.
bool variableSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// Built without AMPLIRO_HAVE_XCB this is false, which leaves Wayland as the one way to a desktop.
bool x11Opens()
{
#ifdef AMPLIRO_HAVE_XCB
    if (!variableSet("DISPLAY"))
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when connecting failed, so the error check decides, and a
    // failed connection still has to be released.
    const bool opens = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return opens;
#else
    return false;
#endif
}

bool waylandOpens()
{
    if (!variableSet("WAYLAND_DISPLAY"))
        return false;
    std::string socketPath = std::getenv("WAYLAND_DISPLAY");
    // A relative name such as "wayland-0" is looked up in XDG_RUNTIME_DIR; an absolute path is
    // used as it is.
    if (socketPath[0] != '/') {
        if (!variableSet("XDG_RUNTIME_DIR"))
            return false;
        socketPath = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + socketPath;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the ending zero, which copy does not write; it comes from the zeroed
    // address.
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    socketPath.copy(address.sun_path, socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool opens = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    if (!opens)
        return false;
    // A listening compositor is not enough: without this plugin Qt could not use it.
    const QDir platforms(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

QMessageBox::Icon qtIcon(Prompt::Icon icon)
{
    switch (icon) {
    case Prompt::Icon::Error:
        return QMessageBox::Critical;
    case Prompt::Icon::Question:
        return QMessageBox::Question;
    case Prompt::Icon::Warning:
        return QMessageBox::Warning;
    case Prompt::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}

QMessageBox::StandardButtons qtButtons(Prompt::Buttons buttons)
{
    switch (buttons) {
    case Prompt::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Prompt::Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case Prompt::Buttons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

} // namespace

// QApplication keeps the reference to argc, so argc and argv must outlive this object.
MessageBoxPrompt::MessageBoxPrompt(int &argc, char **argv) : m_application(new QApplication(argc, argv))
{
}

// Defined here, where QApplication is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
MessageBoxPrompt::~MessageBoxPrompt() = default;

Prompt::Answer MessageBoxPrompt::show(const std::string &caption, const std::string &text, Buttons buttons,
                                      Icon icon)
{
    QMessageBox box(qtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), qtButtons(buttons));
    // Paths from the log are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Retry:
        return Answer::Retry;
    default:
        // Also reached when the box is closed without choosing a button, so dismissing a question
        // counts as No and never as consent.
        return buttons == Buttons::RetryCancel ? Answer::Cancel : buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
}

bool DesktopDisplayOpens()
{
    return x11Opens() || waylandOpens();
}

std::unique_ptr<Prompt> CreateDesktopPrompt(int &argc, char **argv)
{
    if (x11Opens())
        return std::make_unique<MessageBoxPrompt>(argc, argv);
    // The variable has to be set before QApplication is constructed, since Qt picks its platform
    // then. A value the user has set is kept.
    if (waylandOpens()) {
        // Qt 5 goes to X11 first; here only the Wayland display is there.
        if (!variableSet("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return std::make_unique<MessageBoxPrompt>(argc, argv);
    }
    return nullptr;
}
