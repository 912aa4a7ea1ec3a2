#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <memory>

class QSqlDatabase;
class QThread;
class QSqlError;

// The database connection: an ODBC connection string, connected and
// disconnected on demand. It never prompts for a login (there is no prompt to
// turn off); closing it closes every query that runs on it (they listen to
// aboutToDisconnect).
class Connection : public QObject
{
    Q_OBJECT
public:
    // The data-access defaults: how long a connect attempt and a statement may take.
    static constexpr int connectTimeoutSeconds = 15;
    static constexpr int statementTimeoutSeconds = 30;

    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    void setConnectionString(const QString& connectionString);
    bool hasConnectionString() const { return !m_connectionString.isEmpty(); }

    bool isConnected() const;

    // Throws Error(<the driver's message>) when the connection fails. The whole
    // set-up (the network connect, the login, the driver's and Qt's first
    // statements) takes at most connectTimeoutSeconds: past that it throws the
    // error of a connect that timed out.
    void open();
    void close();

    // Starts connecting with connectionString now, from any thread, for the
    // next open() to take over when it is given the same string (it then waits
    // only for what is left of that connect). Ignored once open() or
    // dropAhead() has run: only a first connect is made ahead.
    void openAhead(const QString& connectionString);
    // Gives up a connect made ahead that no open() took, and any to come.
    void dropAhead();

    // Invalid while not connected.
    QSqlDatabase database() const;

    // The driver's native code of the error the last open() threw ("1045":
    // the server refused the login); empty when it threw none of the driver's.
    QString failureCode() const { return m_failureCode; }

    // The text of a driver error as the user should see it: the driver's own
    // message where there is one.
    static QString driverMessage(const QSqlError& error);

signals:
    void aboutToDisconnect();

private:
    struct Attempt;
    struct Started
    {
        QString handedOver; // the string the driver was given
        QString name; // of the connection it makes
        std::shared_ptr<Attempt> attempt;
        QDeadlineTimer deadline; // the end of its time limit
    };

    // The string as the drivers are given it: the time limits in each one's terms.
    static QString handedOver(const QString& connectionString);
    static void connectOnItsOwn(const std::shared_ptr<Attempt>& attempt, const QString& name,
        const QString& databaseName, const QString& options, QThread* owner);
    Started start(const QString& handedOver) const;
    static void abandon(const Started& started);

    QMutex m_aheadMutex;
    std::unique_ptr<Started> m_ahead; // a connect made ahead, not yet taken by open()
    bool m_aheadClosed = false; // open() or dropAhead() ran: no more connects ahead

    QString m_name; // of the open connection; empty while there is none
    QString m_connectionString;
    QString m_failureCode;
};
