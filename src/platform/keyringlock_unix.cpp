#include "platform/keyringlock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");
constexpr int answerTimeoutMs = 5000;

// One property of a Secret Service object; invalid when it does not answer.
QVariant property(const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        secretService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    // Block: waits without running the caller's event loop.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

} // namespace

namespace KeyringLock {

bool anyLocked()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return false;
    const QVariant collections = property(QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Collections"));
    if (!collections.canConvert<QDBusArgument>())
        return false;
    QList<QDBusObjectPath> paths;
    collections.value<QDBusArgument>() >> paths;
    for (const QDBusObjectPath& path : std::as_const(paths)) {
        if (property(path.path(), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"))
                .toBool())
            return true;
    }
    return false;
}

} // namespace KeyringLock
