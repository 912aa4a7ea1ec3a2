// tavrix-password: stores, replaces or removes the database password that
// tavrix reads from the current user's credential store. The password is
// never echoed or printed.

#include "core/error.h"
#include "core/wording.h"
#include "monitor/requestdatabase.h"
#include "platform/console.h"
#include "platform/credentialstore.h"

#include <QCoreApplication>
#include <QString>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Text as the console shows it: the system's own encoding.
std::string local(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// A line as the tool handles it: UTF-8 text.
std::optional<QString> text(const std::optional<std::string>& line)
{
    if (!line)
        return std::nullopt;
    return QString::fromUtf8(line->data(), qsizetype(line->size()));
}

int fail(const QString& message)
{
    std::cerr << "tavrix-password: " << local(message) << std::endl;
    return 1;
}

int setPassword()
{
    std::optional<QString> password;
    if (Console::inputIsTerminal()) {
        password = text(Console::readHiddenLine(local(Wording::passwordPrompt()).c_str()));
        if (!password)
            return fail(Wording::noPasswordTyped());
        const auto again = text(Console::readHiddenLine(local(Wording::passwordPromptAgain()).c_str()));
        if (!again || *again != *password)
            return fail(Wording::passwordsDiffer());
    } else {
        password = text(Console::readLine());
        if (!password)
            return fail(Wording::noPasswordOnInput());
    }
    if (const QString fault = RequestDatabase::passwordFault(*password); !fault.isEmpty())
        return fail(Wording::passwordRefused(fault));
    try {
        CredentialStore::writePassword(*password);
    } catch (const Error& error) {
        return fail(error.message());
    }
    std::cout << local(Wording::passwordStored()) << std::endl;
    return 0;
}

int deletePassword()
{
    try {
        CredentialStore::deletePassword();
    } catch (const Error& error) {
        return fail(error.message());
    }
    std::cout << local(Wording::passwordRemoved()) << std::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const char* command = argc > 1 ? argv[1] : "set";
    if (argc > 2) {
        std::cerr << local(Wording::passwordUsage());
        return 2;
    }
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "/?") == 0) {
        std::cout << local(Wording::passwordUsage());
        return 0;
    }
    if (std::strcmp(command, "set") == 0)
        return setPassword();
    if (std::strcmp(command, "--delete") == 0)
        return deletePassword();
    std::cerr << "tavrix-password: " << local(Wording::unknownArgument(QString::fromLocal8Bit(command))) << "\n\n"
              << local(Wording::passwordUsage());
    return 2;
}
