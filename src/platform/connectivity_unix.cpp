#include "core/error.h"
#include "core/wording.h"
#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Qt's NetworkManager backend, when NetworkManager runs. Tried once per
// process. Other backends are not used: the glib one of Qt 6.4 never updates
// the value it read when it was loaded.
QNetworkInformation* networkManager()
{
    static QNetworkInformation* const information = []() -> QNetworkInformation* {
        if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
            return nullptr;
        QNetworkInformation* loaded = QNetworkInformation::instance();
        return loaded && loaded->backendName() == QLatin1String("networkmanager") ? loaded : nullptr;
    }();
    return information;
}

// Why Qt found no interface: it asks the kernel through a netlink socket, and
// says nothing when it cannot open one.
QString whyNoInterfaces()
{
    const int probe = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    const int reason = probe < 0 ? errno : ENODEV;
    if (probe >= 0)
        ::close(probe);
    return QString::fromLocal8Bit(std::strerror(reason));
}

// A fresh look at the interfaces on every call.
bool anyInterfaceConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    // Every network namespace has its loopback interface: no interface at all
    // means the kernel was not asked.
    if (interfaces.isEmpty())
        throw Error(Wording::networkProbeFailed(whyNoInterfaces()));
    for (const QNetworkInterface& candidate : interfaces) {
        const auto flags = candidate.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !candidate.addressEntries().isEmpty())
            return true;
    }
    return false;
}

} // namespace

namespace Connectivity {

bool isConnected()
{
    if (QNetworkInformation* information = networkManager()) {
        // Like the Windows query, a local network alone counts as connected.
        switch (information->reachability()) {
        case QNetworkInformation::Reachability::Online:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Local:
            return true;
        case QNetworkInformation::Reachability::Disconnected:
            return false;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
    }
    return anyInterfaceConnected();
}

} // namespace Connectivity
