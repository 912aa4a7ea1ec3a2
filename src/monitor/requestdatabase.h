#pragma once

#include <QString>

// What the monitor asks of the repair-request table: the connection string and
// the three statements of a refresh.
namespace RequestDatabase {

inline const QString waitingStatus = QStringLiteral("报修中");
inline const QString acceptedStatus = QStringLiteral("已接单");

struct Settings
{
    QString server;
    QString database;
    QString user;
    QString password;
};

// The ODBC connection string for the MySQL Connector/ODBC Unicode driver.
QString connectionString(const Settings& settings);

// A value as it may stand in a connection string: as it is, unless it could
// change the string's meaning (";", "{", "}", "=", blanks at either end), in
// which case it is wrapped in braces with "}" doubled.
QString connectionValue(const QString& value);

// Whether a password reaches the server unchanged through the connection
// string. MariaDB's Connector/ODBC strips blanks from both ends of every value,
// braces or not, so a password that begins or ends with one never logs in.
bool passwordSurvivesConnectionString(const QString& password);

// A status as an SQL string literal: in apostrophes, inner apostrophes doubled.
QString statusLiteral(const QString& status);

QString waitingCountSql();
QString acceptedListSql();
QString waitingListSql();

} // namespace RequestDatabase
