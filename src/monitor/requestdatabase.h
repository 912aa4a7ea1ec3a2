#pragma once

#include <QString>

// What the monitor asks of the repair-request table: the connection string and
// the three statements of a refresh.
namespace RequestDatabase {

inline const QString waitingStatus = QStringLiteral("报修中");
inline const QString acceptedStatus = QStringLiteral("已接单");
// The ODBC driver the connection string names, as the system registers it.
inline const QString driverName = QStringLiteral("MySQL ODBC 5.3 UNICODE Driver");

struct Settings
{
    QString server;
    QString database;
    QString user;
    QString password;
};

// The ODBC connection string for the MySQL Connector/ODBC Unicode driver. Each
// value stands as it is unless a driver would misread it (";", a leading "{",
// a space at either end): then it is wrapped in braces. Throws Error, naming
// the setting and the character, when a value cannot reach the server whole
// (see unsendable); the message never holds the value itself.
QString connectionString(const Settings& settings);

// The password field of that string, "Password=" and the value as it stands
// there.
QString passwordField(const QString& password);

// What keeps a value from reaching the server whole through the connection
// string, as the end of a sentence about it ("同时含有“}”和“;”:…", see
// Wording); empty when nothing does.
QString unsendable(const QString& value);

// Whether the database drivers drop c from either end of a value: the blanks
// that MariaDB's Connector/ODBC trims (space, tab, LF, VT, FF, CR), braces or not.
bool isDroppedBlank(QChar c);

// What keeps a password from logging in through the connection string:
// unsendable(password), or a dropped blank at either end; empty when nothing does.
QString passwordFault(const QString& password);

// A status as an SQL string literal: in apostrophes, inner apostrophes doubled.
QString statusLiteral(const QString& status);

QString waitingCountSql();
QString acceptedListSql();
QString waitingListSql();

} // namespace RequestDatabase
