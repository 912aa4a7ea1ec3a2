#include "core/error.h"
#include "core/wording.h"
#include "platform/connectivity.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <optional>
#include <sys/socket.h>

namespace {

// How long a tick waits for NetworkManager: the window does not run meanwhile.
constexpr int networkManagerWaitMs = 500;

// NetworkManager's NMState values.
enum NetworkManagerState : uint {
    Disconnected = 20,
    Disconnecting = 30,
    ConnectedLocal = 50,
    ConnectedSite = 60,
    ConnectedGlobal = 70,
};

// One system-bus connection for the process. One that failed or was lost is
// dropped, so the next tick connects afresh (the bus may have come up since).
QDBusConnection systemBus()
{
    const QString name = QStringLiteral("tavrix-connectivity");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    if (!bus.isConnected())
        QDBusConnection::disconnectFromBus(name);
    return bus;
}

// What NetworkManager's State says: true for connected (locally, to a site or
// globally: like the Windows query, a local network alone counts), false for
// disconnected or disconnecting, nothing when NetworkManager does not run or
// does not know (asleep, connecting): then the interfaces decide.
std::optional<bool> networkManagerConnected()
{
    const QDBusConnection bus = systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"),
        QStringLiteral("/org/freedesktop/NetworkManager"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.NetworkManager") << QStringLiteral("State");
    // Not started on demand: one that is not running is not there.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, networkManagerWaitMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        // Running but silent: neither online nor offline.
        if (error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut)
            throw Error(Wording::networkProbeFailed(Wording::networkManagerSilent(networkManagerWaitMs)));
        return std::nullopt; // not running, or not ours to ask
    }
    if (reply.arguments().size() != 1)
        return std::nullopt;
    bool isNumber = false;
    const uint state = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    switch (state) {
    case ConnectedLocal:
    case ConnectedSite:
    case ConnectedGlobal:
        return true;
    case Disconnected:
    case Disconnecting:
        return false;
    default:
        return std::nullopt;
    }
}

// A fresh look at the kernel's interfaces on every call: one up and running,
// other than loopback, with an address.
bool anyInterfaceConnected()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        throw Error(Wording::networkProbeFailed(QString::fromLocal8Bit(std::strerror(errno))));
    bool connected = false;
    for (const ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        const bool hasAddress
            = entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6);
        const unsigned flags = entry->ifa_flags;
        connected = hasAddress && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return connected;
}

} // namespace

namespace Connectivity {

bool isConnected()
{
    if (const std::optional<bool> connected = networkManagerConnected())
        return *connected;
    return anyInterfaceConnected();
}

} // namespace Connectivity
