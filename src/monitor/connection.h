#pragma once

#include <QObject>
#include <QString>

class QSqlDatabase;

// The database connection: an ODBC connection string, connected and
// disconnected on demand. It never prompts for a login; closing it closes every
// query that runs on it (they listen to aboutToDisconnect).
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
    QString connectionString() const { return m_connectionString; }

    // The connection never asks the user for credentials; kept as a switch so
    // the pass that builds the connection can say so explicitly.
    void setLoginPrompt(bool on) { m_loginPrompt = on; }
    bool loginPrompt() const { return m_loginPrompt; }

    bool isConnected() const;

    // Throws Error(<the driver's message>) when the connection fails.
    void open();
    void close();

    QSqlDatabase database() const;

signals:
    void aboutToDisconnect();

private:
    QString m_name;
    QString m_connectionString;
    bool m_loginPrompt = false;
};
