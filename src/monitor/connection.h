#pragma once

#include <QObject>
#include <QString>

class QSqlDatabase;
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
    QString m_name; // of the open connection; empty while there is none
    QString m_connectionString;
    QString m_failureCode;
};
