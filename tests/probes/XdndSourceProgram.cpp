// Another X client that drags files with the drop protocol (XDND) as a test
// tells it, line by line on standard input, and as no well-behaved program
// would: it offers thousands of types or a type list of the wrong form, names
// another program's window as the source, answers the request for the files
// with more than a target takes, in pieces (INCR) or never, and dies
// whenever it is told to. It has no window on the screen; its messages go
// straight to the window named.
//
// Standard output: "window ID" once started, "ok" after each command (and
// after all it was sent until then), "status N ACTION" for each XdndStatus
// it gets (1: the target takes the drop), "finished N ACTION" for each
// XdndFinished (1: dropped), ACTION copy, move, none or other, and
// "request" for each request for the files.
//
// Commands (TARGET, SOURCE: window ids; X Y: the pointer on the screen):
//   action copy|move    the action its moves ask for (a copy unless told)
//   types N AT          offer N types, text/uri-list the AT-th (none: 0);
//                       past three, also as the XdndTypeList property
//   typelist TYPE BITS  that property again, of another TYPE or BITS
//   enter TARGET        take the drop's selection, and XdndEnter
//   position TARGET X Y [SOURCE]
//   leave TARGET
//   drop TARGET [SOURCE]
//   answer file PATH    answer requests with the file's bytes
//   answer incr SIZE    ... with INCR, SIZE bytes to come, and no more
//   answer refuse       ... with no property
//   answer never        never answer
//   answer die          end at the request, without an answer
//   die                 end at once
//
//   ampliro_test_xdnd_source   (on $DISPLAY)
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t *connection = nullptr;
xcb_window_t own = 0;
std::map<std::string, xcb_atom_t> atoms;

xcb_atom_t atom(const std::string &name)
{
    const auto known = atoms.find(name);
    if (known != atoms.end())
        return known->second;
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    atoms[name] = value;
    return value;
}

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<xcb_atom_t> types;

// How a request for the files is answered.
enum class Answer
{
    File,
    Incr,
    Refuse,
    Never,
    Die
} answer = Answer::Refuse;
std::string answerBytes;
uint32_t incrSize = 0;
xcb_atom_t action = XCB_ATOM_NONE;

std::string actionName(xcb_atom_t value)
{
    if (value == XCB_ATOM_NONE)
        return "none";
    return value == atom("XdndActionCopy") ? "copy" : value == atom("XdndActionMove") ? "move" : "other";
}

void setTypeList(xcb_atom_t type, uint8_t bits)
{
    const uint32_t bytes = uint32_t(types.size() * sizeof(xcb_atom_t));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, own, atom("XdndTypeList"), type, bits,
                        bytes / (bits / 8), types.data());
}

void send(xcb_window_t target, const std::string &type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = target;
    message.type = atom(type);
    std::memcpy(message.data.data32, data, sizeof data);
    xcb_send_event(connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
}

// The property written whole in pieces that any server takes.
void writeProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string &bytes)
{
    constexpr std::size_t Piece = 1 << 16;
    std::size_t at = 0;
    do {
        const std::size_t size = std::min(Piece, bytes.size() - at);
        xcb_change_property(connection, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, window, property,
                            type, 8, uint32_t(size), bytes.data() + at);
        at += size;
    } while (at < bytes.size());
}

void request(const xcb_selection_request_event_t *event)
{
    say("request");
    if (answer == Answer::Never)
        return;
    if (answer == Answer::Die)
        std::exit(0);
    xcb_atom_t property = event->property ? event->property : event->target;
    if (answer == Answer::File && event->target == atom("text/uri-list")) {
        writeProperty(event->requestor, property, event->target, answerBytes);
    } else if (answer == Answer::Incr && event->target == atom("text/uri-list")) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, event->requestor, property, atom("INCR"), 32, 1,
                            &incrSize);
    } else {
        property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = event->time;
    notify.requestor = event->requestor;
    notify.selection = event->selection;
    notify.target = event->target;
    notify.property = property;
    xcb_send_event(connection, 0, event->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
}

void event(const xcb_generic_event_t *generic)
{
    switch (generic->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(generic);
        const uint32_t *data = message->data.data32;
        if (message->type == atom("XdndStatus"))
            say("status " + std::to_string(data[1] & 1) + " " + actionName(data[4]));
        else if (message->type == atom("XdndFinished"))
            say("finished " + std::to_string(data[1] & 1) + " " + actionName(data[2]));
        break;
    }
    case XCB_SELECTION_REQUEST:
        request(reinterpret_cast<const xcb_selection_request_event_t *>(generic));
        break;
    default:
        break;
    }
}

uint32_t number(std::istream &in)
{
    std::string word;
    in >> word;
    return uint32_t(std::strtoul(word.c_str(), nullptr, 0));
}

void command(const std::string &line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "action") {
        std::string name;
        in >> name;
        action = atom(name == "move" ? "XdndActionMove" : "XdndActionCopy");
    } else if (verb == "types") {
        const uint32_t count = number(in);
        const uint32_t uris = number(in);
        types.clear();
        for (uint32_t i = 1; i <= count; ++i)
            types.push_back(i == uris ? atom("text/uri-list")
                                      : atom("application/x-ampliro-test-" + std::to_string(i)));
        if (count > 3)
            setTypeList(XCB_ATOM_ATOM, 32);
    } else if (verb == "typelist") {
        std::string type;
        in >> type;
        setTypeList(atom(type), uint8_t(number(in)));
    } else if (verb == "enter") {
        const xcb_window_t target = number(in);
        xcb_set_selection_owner(connection, own, atom("XdndSelection"), XCB_CURRENT_TIME);
        uint32_t data[5] = {own, (5u << 24) | (types.size() > 3 ? 1u : 0u), 0, 0, 0};
        for (std::size_t i = 0; i < 3 && i < types.size(); ++i)
            data[2 + i] = types[i];
        send(target, "XdndEnter", data);
    } else if (verb == "position") {
        const xcb_window_t target = number(in);
        const uint32_t x = number(in);
        const uint32_t y = number(in);
        const uint32_t source = number(in);
        send(target, "XdndPosition",
             {source ? source : own, 0, (x << 16) | (y & 0xffff), XCB_CURRENT_TIME,
              action != XCB_ATOM_NONE ? action : atom("XdndActionCopy")});
    } else if (verb == "leave") {
        send(number(in), "XdndLeave", {own, 0, 0, 0, 0});
    } else if (verb == "drop") {
        const xcb_window_t target = number(in);
        const uint32_t source = number(in);
        send(target, "XdndDrop", {source ? source : own, 0, XCB_CURRENT_TIME, 0, 0});
    } else if (verb == "answer") {
        std::string how;
        in >> how;
        if (how == "file") {
            std::string path;
            in >> path;
            std::ifstream file(path, std::ios::binary);
            answerBytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            answer = Answer::File;
        } else if (how == "incr") {
            incrSize = number(in);
            answer = Answer::Incr;
        } else {
            answer = how == "never" ? Answer::Never : how == "die" ? Answer::Die : Answer::Refuse;
        }
    } else if (verb == "die") {
        std::exit(0);
    }
    // A round trip, and every message that came before its answer said:
    // "ok" follows all that the client got until then.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    while (xcb_generic_event_t *next = xcb_poll_for_queued_event(connection)) {
        event(next);
        std::free(next);
    }
    say("ok");
}

} // namespace

int main()
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    own = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, own, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection);
    say("window " + std::to_string(own));

    std::string pending;
    for (;;) {
        while (xcb_generic_event_t *next = xcb_poll_for_event(connection)) {
            event(next);
            std::free(next);
        }
        xcb_flush(connection);
        if (xcb_connection_has_error(connection))
            return 1;
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0)
            continue;
        if (watched[0].revents) {
            char bytes[4096];
            const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
            if (got <= 0)
                return 0;
            pending.append(bytes, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                command(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }
}
