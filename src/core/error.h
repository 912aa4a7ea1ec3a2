#pragma once

#include <QString>
#include <stdexcept>

// The exception type the program's parts throw. Its message is the exact text
// the user sees in the error report. PasswordPending (monitor/passwordsource.h)
// derives from it, so the window can tell a pass that waits for the keyring
// from one that failed.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};
