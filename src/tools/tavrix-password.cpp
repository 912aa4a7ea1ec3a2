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

// A line as the tool handles it: text, decoded from UTF-8 or the console's
// code page. Throws when it is neither: storing a mangled password and calling
// it saved would leave the desk failing to log in.
std::optional<QString> text(const std::optional<std::string>& line)
{
    if (!line)
        return std::nullopt;
    const std::optional<std::string> utf8 = Console::inputAsUtf8(*line);
    if (!utf8)
        throw Error(Wording::passwordNotText());
    return QString::fromUtf8(utf8->data(), qsizetype(utf8->size()));
}

int fail(const QString& message)
{
    std::cerr << "tavrix-password: " << local(message) << std::endl;
    return 1;
}

// allowEmpty: an empty password was asked for on purpose (Enter pressed
// twice, or an empty line piped, is no password).
int setPassword(bool allowEmpty)
{
    std::optional<QString> password;
    try {
        if (Console::inputIsTerminal()) {
            password = text(Console::readHiddenLine(local(Wording::passwordPrompt()).c_str()));
            if (!password)
                return fail(Wording::noPasswordTyped());
            if (password->isEmpty() && !allowEmpty)
                return fail(Wording::emptyPasswordRefused());
            const auto again = text(Console::readHiddenLine(local(Wording::passwordPromptAgain()).c_str()));
            if (!again || *again != *password)
                return fail(Wording::passwordsDiffer());
        } else {
            password = text(Console::readLine());
            if (!password)
                return fail(Wording::noPasswordOnInput());
        }
    } catch (const Error& error) {
        return fail(error.message());
    }
    if (password->isEmpty() && !allowEmpty)
        return fail(Wording::emptyPasswordRefused());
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
    const bool allowEmpty = argc > 1 && std::strcmp(argv[argc - 1], "--allow-empty") == 0;
    if (allowEmpty && argc == 2)
        command = "set";
    if (argc > 3 || (argc == 3 && (!allowEmpty || std::strcmp(command, "set") != 0))) {
        std::cerr << local(Wording::passwordUsage());
        return 2;
    }
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "/?") == 0) {
        std::cout << local(Wording::passwordUsage());
        return 0;
    }
    if (std::strcmp(command, "set") == 0)
        return setPassword(allowEmpty);
    if (std::strcmp(command, "--delete") == 0)
        return deletePassword();
    std::cerr << "tavrix-password: " << local(Wording::unknownArgument(QString::fromLocal8Bit(command))) << "\n\n"
              << local(Wording::passwordUsage());
    return 2;
}
