#include "platform/singleinstance.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long a later start waits for the running program's answer. A program
// that is only busy answers from its event loop within milliseconds; one that
// takes longer is stopped, or stuck in a wait of its own (a stalled statement).
constexpr std::chrono::milliseconds askTime(2000);
constexpr std::chrono::milliseconds retryTime(50);
const char answer = 'y';

// The desktop the window shows on. The display is what every program started
// in a desktop session shares (the session id is missing for those the user's
// service manager starts); without one, the login session. ":1", ":1.0" and
// "unix:1" are one display.
std::string desktop()
{
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    std::string display = variable("DISPLAY");
    if (!display.empty()) {
        if (display.rfind("unix:", 0) == 0)
            display.erase(0, 4);
        const std::size_t colon = display.rfind(':');
        const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos)
            display.erase(dot);
        return "x" + display;
    }
    if (const std::string wayland = variable("WAYLAND_DISPLAY"); !wayland.empty())
        return "w" + wayland;
    if (const std::string session = variable("XDG_SESSION_ID"); !session.empty())
        return "s" + session;
    return std::string();
}

// "\0tavrix-<uid>-<desktop>": the leading zero byte puts the name in the
// abstract namespace, which the kernel frees when the last socket bound to it
// closes. A desktop name too long for the address goes in as a hash.
socklen_t deskAddress(sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string name = "tavrix-" + std::to_string(getuid());
    std::string where = desktop();
    if (where.size() > 64) {
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every build
        for (const unsigned char c : where)
            hash = (hash ^ c) * 1099511628211ull;
        where = "h" + std::to_string(hash);
    }
    if (!where.empty())
        name += "-" + where;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Anyone may bind or connect to an abstract name: only a peer running as this
// user counts.
bool peerIsThisUser(int socket)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

enum class Ask { Answered, NotThisUser, Gone, NoAnswer };

// The running program's answer on a connected socket, waited for until deadline.
Ask awaitAnswer(int socket, Clock::time_point deadline)
{
    pollfd watched { socket, POLLIN, 0 };
    int ready;
    while ((ready = poll(&watched, 1, remainingMs(deadline))) < 0 && errno == EINTR) { }
    if (ready <= 0)
        return Ask::NoAnswer;
    char byte = 0;
    return recv(socket, &byte, 1, 0) == 1 && byte == answer ? Ask::Answered : Ask::Gone;
}

// Connects to the running program (the connection is the request) and waits
// until deadline for its answer. Gone: nothing listens (a program starting or
// ending) or it closed without answering (ending). NoAnswer: its queue of
// requests stayed full, or it did not answer in time.
Ask askRunningToShow(const sockaddr_un& address, socklen_t size, Clock::time_point deadline)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return Ask::Gone;
    int connected;
    while ((connected = connect(socket, reinterpret_cast<const sockaddr*>(&address), size)) != 0) {
        if (errno == EINTR)
            continue;
        // A full queue: the program has not taken the requests before this one.
        if (errno != EAGAIN || Clock::now() + retryTime >= deadline)
            break;
        std::this_thread::sleep_for(retryTime);
    }
    Ask result;
    if (connected != 0)
        result = errno == EAGAIN ? Ask::NoAnswer : Ask::Gone;
    else if (!peerIsThisUser(socket))
        result = Ask::NotThisUser;
    else
        result = awaitAnswer(socket, deadline);
    close(socket);
    return result;
}

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance()
{
    if (m_request >= 0)
        close(int(m_request));
}

SingleInstance::Claim SingleInstance::claim()
{
    sockaddr_un address;
    const socklen_t size = deskAddress(address);
    const Clock::time_point deadline = Clock::now() + askTime;
    for (;;) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0)
            return Claim::Held;
        if (bind(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(socket, 8) == 0) {
            m_request = socket;
            return Claim::Held;
        }
        const int error = errno;
        close(socket);
        if (error != EADDRINUSE)
            return Claim::Held;
        switch (askRunningToShow(address, size, deadline)) {
        case Ask::Answered:
            return Claim::Shown;
        case Ask::NotThisUser:
            return Claim::Held; // someone else holds this user's name: run unguarded
        case Ask::NoAnswer:
            return Claim::NotAnswering;
        case Ask::Gone:
            // The running program may have bound the name but not be listening
            // yet, or may be ending: try again while there is time.
            if (Clock::now() + retryTime >= deadline)
                return Claim::NotAnswering;
            std::this_thread::sleep_for(retryTime);
        }
    }
}

std::intptr_t SingleInstance::requestHandle() const
{
    return m_request;
}

bool SingleInstance::takeRequest()
{
    if (m_request < 0)
        return false;
    bool mine = false;
    // The listening socket does not block: accept until no request is left,
    // so that the starts which queued while this program was busy or stopped
    // give one answer, not one each.
    for (;;) {
        const int peer = accept4(int(m_request), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
            break;
        if (peerIsThisUser(peer)) {
            mine = true;
            // A start that gave up has closed its end: the answer goes nowhere.
            (void)!send(peer, &answer, 1, MSG_NOSIGNAL);
        }
        close(peer);
    }
    return mine;
}
