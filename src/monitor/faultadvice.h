#pragma once

#include <QString>

// What a desk user can do about a failure, told from the failure's own text:
// the driver's and the driver manager's messages (MariaDB's and MySQL's
// Connector/ODBC, unixODBC, Windows' driver manager), the sound's, and the old
// platform's words the program keeps. One line in Chinese, shown beside that
// text, which stays as it is for the administrator.
namespace FaultAdvice {

// The advice for message; empty when the message is the program's own and
// already says what to do, or when it is not one of the common failures.
// Reads only the start and the end of a long message.
QString forMessage(const QString& message);

} // namespace FaultAdvice
