#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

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

// A fresh look at the interfaces on every call.
bool anyInterfaceConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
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
