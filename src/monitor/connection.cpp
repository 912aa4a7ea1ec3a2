#include "monitor/connection.h"

#include "core/error.h"
#include "core/wording.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>
#include <memory>

// One connect attempt, shared by the window that waits for it and the thread
// that makes it.
struct Connection::Attempt
{
    QMutex mutex;
    QWaitCondition done;
    bool finished = false;
    bool abandoned = false; // the window stopped waiting: the thread cleans up
    QString error; // empty when the connection is open
    QString errorCode; // the driver's native code of that error
};

// The whole set-up on a thread of its own, so the window can stop waiting at
// the bound while the driver's own limits (per network wait, not per set-up)
// run on. A Qt SQL connection may be used only on the thread its driver lives
// on: the thread makes the connection and hands the driver over to the
// window's thread, or, when it failed or the window gave up, closes and
// removes it. A failure is told only once the connection is removed: the
// caller may end the process next, and the driver must not be torn down
// underneath its exit.
void Connection::connectOnItsOwn(const std::shared_ptr<Attempt>& attempt, const QString& name,
    const QString& databaseName, const QString& options, QThread* owner)
{
    QString error;
    QString errorCode;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        if (!db.isValid()) {
            error = Wording::odbcDriverMissing();
        } else {
            db.setDatabaseName(databaseName);
            db.setConnectOptions(options);
            if (!db.open()) {
                error = Connection::driverMessage(db.lastError());
                errorCode = db.lastError().nativeErrorCode();
            }
        }
        if (error.isEmpty()) {
            QMutexLocker lock(&attempt->mutex);
            if (!attempt->abandoned) {
                db.driver()->moveToThread(owner);
                db = QSqlDatabase(); // from here on only the owner's thread holds the connection
                attempt->finished = true;
                attempt->done.wakeAll();
                return;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    QMutexLocker lock(&attempt->mutex);
    attempt->finished = true;
    attempt->error = error;
    attempt->errorCode = errorCode;
    attempt->done.wakeAll();
}

Connection::Connection(QObject* parent)
    : QObject(parent)
{
}

Connection::~Connection()
{
    dropAhead();
    close();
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
    return m_name.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(m_name, false);
}

QString Connection::handedOver(const QString& connectionString)
{
    // Qt 6.4's ODBC driver passes the string on with a length that counts the
    // terminating NUL; MariaDB's driver then fails to parse a string whose last
    // character is ';' ("Error while parsing DSN"). The final ';' only ends the
    // last attribute, so dropping it leaves the same attributes.
    QString handedOver = connectionString;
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
    // and a server that stalls enforces nothing. These bound each wait on the
    // network; the set-up as a whole is bounded by the wait in open().
    handedOver += QStringLiteral(";CONN_TIMEOUT=%1;READ_TIMEOUT=%2;WRITE_TIMEOUT=%2;readtimeout=%2;writetimeout=%2")
                      .arg(connectTimeoutSeconds)
                      .arg(statementTimeoutSeconds);
    return handedOver;
}

Connection::Started Connection::start(const QString& handedOver) const
{
    const QString options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(connectTimeoutSeconds);
    Started started { handedOver, QStringLiteral("tavrix-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        std::make_shared<Attempt>(), QDeadlineTimer(connectTimeoutSeconds * 1000) };
    QThread* const owner = thread();
    QThread* const worker = QThread::create([attempt = started.attempt, name = started.name, handedOver, options,
                                                owner] { connectOnItsOwn(attempt, name, handedOver, options, owner); });
    // Deleted on the connection's thread, whichever thread starts it.
    worker->moveToThread(owner);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->setObjectName(QStringLiteral("tavrix-connect"));
    worker->start();
    return started;
}

void Connection::abandon(const Started& started)
{
    QMutexLocker lock(&started.attempt->mutex);
    if (!started.attempt->finished) {
        started.attempt->abandoned = true; // the thread closes what it makes
        return;
    }
    lock.unlock();
    // Made and handed over to this thread, or already removed after a failure.
    if (QSqlDatabase::contains(started.name)) {
        QSqlDatabase::database(started.name, false).close();
        QSqlDatabase::removeDatabase(started.name);
    }
}

void Connection::openAhead(const QString& connectionString)
{
    if (connectionString.isEmpty() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        return;
    QMutexLocker lock(&m_aheadMutex);
    if (m_aheadClosed || m_ahead)
        return;
    m_ahead = std::make_unique<Started>(start(handedOver(connectionString)));
}

void Connection::dropAhead()
{
    QMutexLocker lock(&m_aheadMutex);
    m_aheadClosed = true;
    const std::unique_ptr<Started> ahead = std::move(m_ahead);
    lock.unlock();
    if (ahead)
        abandon(*ahead);
}

void Connection::open()
{
    std::unique_ptr<Started> ahead;
    {
        QMutexLocker lock(&m_aheadMutex);
        m_aheadClosed = true;
        ahead = std::move(m_ahead);
    }
    if (isConnected()) {
        if (ahead)
            abandon(*ahead);
        return;
    }
    m_failureCode.clear();
    const bool driverAvailable = QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"));
    if (!driverAvailable || m_connectionString.isEmpty()) {
        if (ahead)
            abandon(*ahead);
        throw Error(driverAvailable ? Wording::noConnectionString() : Wording::odbcDriverMissing());
    }
    const QString string = handedOver(m_connectionString);
    // A connect made ahead with this very string is this connect, begun earlier.
    if (ahead && ahead->handedOver != string) {
        abandon(*ahead);
        ahead.reset();
    }
    const Started started = ahead ? *ahead : start(string);
    const std::shared_ptr<Attempt>& attempt = started.attempt;

    QMutexLocker lock(&attempt->mutex);
    while (!attempt->finished && attempt->done.wait(&attempt->mutex, started.deadline)) { }
    if (!attempt->finished) {
        attempt->abandoned = true;
        throw Error(Wording::connectTimedOut(connectTimeoutSeconds));
    }
    if (!attempt->error.isEmpty()) {
        m_failureCode = attempt->errorCode;
        throw Error(attempt->error);
    }
    m_name = started.name;
}

void Connection::close()
{
    if (m_name.isEmpty())
        return;
    if (isConnected())
        emit aboutToDisconnect();
    database().close();
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}
