#include "monitor/connection.h"

#include "core/error.h"
#include "core/wording.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

Connection::Connection(QObject* parent)
    : QObject(parent)
    , m_name(QStringLiteral("tavrix-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
}

Connection::~Connection()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

QString Connection::driverMessage(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

void Connection::setConnectionString(const QString& connectionString)
{
    m_connectionString = connectionString;
}

bool Connection::isConnected() const
{
    return database().isOpen();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::open()
{
    if (isConnected())
        return;
    QSqlDatabase db = database();
    if (!db.isValid())
        throw Error(Wording::odbcDriverMissing());
    if (m_connectionString.isEmpty())
        throw Error(Wording::noConnectionString());
    // Qt 6.4's ODBC driver passes the string on with a length that counts the
    // terminating NUL; MariaDB's driver then fails to parse a string whose last
    // character is ';' ("Error while parsing DSN"). The final ';' only ends the
    // last attribute, so dropping it leaves the same attributes.
    QString handedOver = m_connectionString;
    if (handedOver.endsWith(QLatin1Char(';')))
        handedOver.chop(1);
    // The time limits, in the terms of each driver the string may reach (each
    // ignores the other's keywords; no setting can collide with them, since
    // values that could carry attributes are quoted when the string is built):
    // - MySQL Connector/ODBC 5.3: the login-timeout attribute bounds the connect
    //   and the wait for the server's greeting; readtimeout and writetimeout
    //   bound every read and write on the network, so a statement too.
    // - MariaDB Connector/ODBC ignores that attribute and would wait for a
    //   silent server without end; its keywords are CONN_TIMEOUT, READ_TIMEOUT
    //   and WRITE_TIMEOUT.
    // The drivers' query-timeout attribute is no help: the server enforces it,
    // and a server that stalls enforces nothing.
    handedOver += QStringLiteral(";CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%2;readtimeout=%2;writetimeout=%2")
                      .arg(connectTimeoutSeconds)
                      .arg(statementTimeoutSeconds);
    db.setDatabaseName(handedOver);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(connectTimeoutSeconds));
    if (!db.open())
        throw Error(driverMessage(db.lastError()));
}

void Connection::close()
{
    if (!isConnected())
        return;
    emit aboutToDisconnect();
    database().close();
}
