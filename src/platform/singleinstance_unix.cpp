#include "platform/singleinstance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// "\0tavrix-<uid>": the leading zero byte puts the name in the abstract
// namespace, which the kernel frees when the last socket bound to it closes.
socklen_t userAddress(sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string name = "tavrix-" + std::to_string(getuid());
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

enum class Ask { Asked, NotThisUser, NoAnswer };

Ask askRunningToShow(const sockaddr_un& address, socklen_t size)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Ask::NoAnswer;
    Ask result = Ask::NoAnswer;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0)
        result = peerIsThisUser(socket) ? Ask::Asked : Ask::NotThisUser; // the connection is the request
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

bool SingleInstance::claim()
{
    sockaddr_un address;
    const socklen_t size = userAddress(address);
    // The running program may have bound the name but not be listening yet, or
    // may be ending: try again for about a second.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0)
            return true;
        if (bind(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(socket, 8) == 0) {
            m_request = socket;
            return true;
        }
        const int error = errno;
        close(socket);
        if (error != EADDRINUSE)
            return true;
        switch (askRunningToShow(address, size)) {
        case Ask::Asked:
            return false;
        case Ask::NotThisUser:
            return true; // someone else holds this user's name: run unguarded
        case Ask::NoAnswer:
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return true;
}

std::intptr_t SingleInstance::requestHandle() const
{
    return m_request;
}

bool SingleInstance::takeRequest()
{
    if (m_request < 0)
        return false;
    const int peer = accept4(int(m_request), nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return false;
    const bool mine = peerIsThisUser(peer);
    close(peer);
    return mine;
}
