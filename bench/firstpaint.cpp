// When a program first draws a window of its on the X server, from X events
// rather than by polling: every window created on the root (top-level windows,
// tray icons before they are embedded) gets a DAMAGE object, and the first
// damage to one that carries the program's _NET_WM_PID and a title matching a
// regular expression ends the wait.
//
//   firstpaint <title regex>    ("" matches any title, an icon's none too)
//
// Prints "ready" once it listens; then reads "<pid> <exec time, ns since the
// epoch>" on standard input (the program is started between the two, so the
// shell that starts it stays its parent; pid 0: a window of any process, for a
// program started through another such as strace) and prints the milliseconds
// from exec to that first paint. Exits 1 with a message after 30 s or when the
// program ends first.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <regex.h>
#include <string>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

long long nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// A property's bytes; empty when the window or the property is gone.
std::string property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, type, 0, 1024), nullptr);
    std::string value;
    if (reply) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return value;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: firstpaint <title regex>\n");
        return 2;
    }
    regex_t title;
    if (regcomp(&title, argv[1], REG_EXTENDED | REG_NOSUB) != 0) {
        std::fprintf(stderr, "firstpaint: bad regular expression %s\n", argv[1]);
        return 2;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "firstpaint: cannot connect to the X server\n");
        return 2;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "firstpaint: the X server has no DAMAGE extension\n");
        return 2;
    }
    std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
    const xcb_atom_t pidAtom = atom(x, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(x, "_NET_WM_NAME");
    const xcb_atom_t utf8Atom = atom(x, "UTF8_STRING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    std::printf("ready\n");
    std::fflush(stdout);

    // Windows drawn on so far, first paint's time each.
    std::map<xcb_window_t, long long> painted;
    bool named = false;
    long long pid = 0, execNs = 0;
    const auto matches = [&](xcb_window_t window) {
        const std::string pidBytes = property(x, window, pidAtom, XCB_ATOM_CARDINAL);
        if (pidBytes.size() != 4 || (pid && *reinterpret_cast<const uint32_t*>(pidBytes.data()) != pid))
            return false;
        std::string name = property(x, window, nameAtom, utf8Atom);
        if (name.empty())
            name = property(x, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        return regexec(&title, name.c_str(), 0, nullptr, 0) == 0;
    };
    const auto found = [&](long long paintNs) {
        std::printf("%lld\n", (paintNs - execNs) / 1000000);
        return 0;
    };

    const long long deadline = nowNs() + 30000000000LL;
    pollfd watched[2] = { { xcb_get_file_descriptor(x), POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
    while (nowNs() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const long long at = nowNs();
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                xcb_damage_create(x, xcb_generate_id(x), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(x);
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                if (painted.emplace(drawn->drawable, at).second && named && matches(drawn->drawable)) {
                    std::free(event);
                    return found(at);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(x)) {
            std::fprintf(stderr, "firstpaint: lost the X server\n");
            return 1;
        }
        if (named && pid && kill(pid_t(pid), 0) != 0) {
            std::fprintf(stderr, "firstpaint: the program ended before drawing a window\n");
            return 1;
        }
        if (poll(watched, named ? 1 : 2, 100) < 0 && errno != EINTR)
            return 1;
        if (!named && (watched[1].revents & (POLLIN | POLLHUP))) {
            if (std::scanf("%lld %lld", &pid, &execNs) != 2) {
                std::fprintf(stderr, "firstpaint: expected \"<pid> <exec ns>\" on standard input\n");
                return 2;
            }
            named = true;
            // Drawn on before the program was named: the earliest that is its.
            long long first = 0;
            for (const auto& [window, at] : painted)
                if ((!first || at < first) && matches(window))
                    first = at;
            if (first)
                return found(first);
        }
    }
    std::fprintf(stderr, "firstpaint: no window drawn within 30 s\n");
    return 1;
}
