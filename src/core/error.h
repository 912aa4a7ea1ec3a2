#pragma once

#include <QString>
#include <stdexcept>

// The one exception type of the program. Its message is the exact text the
// user sees in the error report.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};
