#pragma once

// A dbus-daemon of the test's own standing in for the system bus: the
// processes a test starts find it through DBUS_SYSTEM_BUS_ADDRESS. It listens
// on a socket file, which every network namespace reaches (an abstract
// socket belongs to the namespace that made it). Ends with this object.

#include <QProcess>
#include <QTemporaryDir>

class SystemBusStandIn
{
public:
    SystemBusStandIn()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:path=") + m_directory.filePath(QStringLiteral("bus")) });
        if (m_daemon.waitForReadyRead(30000))
            m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    }
    ~SystemBusStandIn()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    SystemBusStandIn(const SystemBusStandIn&) = delete;
    SystemBusStandIn& operator=(const SystemBusStandIn&) = delete;

    // Empty when the daemon did not start.
    QString address() const { return m_address; }

private:
    QTemporaryDir m_directory;
    QProcess m_daemon;
    QString m_address;
};
