// tavrix-password: stores, replaces or removes the database password that
// tavrix reads from the current user's credential store. The password is
// never echoed or printed.

#include "monitor/requestdatabase.h"
#include "platform/console.h"
#include "platform/credentialstore.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QString>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

const char usage[] = "Usage: tavrix-password [set]\n"
                     "       tavrix-password --delete\n"
                     "       tavrix-password --help   (or /?)\n"
                     "\n"
                     "Stores the database password of tavrix in the current user's credential store\n"
                     "(service \"tavrix\", key \"database\"), replacing a stored one, or removes it.\n"
                     "\n"
                     "On a terminal the password is typed twice and not shown. Otherwise it is the\n"
                     "first line of standard input, in UTF-8. It may not begin or end with a blank\n"
                     "(space, tab, line feed, vertical tab, form feed, carriage return): the database\n"
                     "driver drops those. Nor may it hold \"}\" together with \";\", or begin with \"{\"\n"
                     "and hold \"}\": the MySQL ODBC 5.3 driver ends such a value at its first \"}\".\n"
                     "\n"
                     "Exit status: 0 on success, 1 when nothing was stored or removed, 2 on wrong use.\n";

// A line as the tool handles it: UTF-8 text.
std::optional<QString> text(const std::optional<std::string>& line)
{
    if (!line)
        return std::nullopt;
    return QString::fromUtf8(line->data(), qsizetype(line->size()));
}

int fail(const QString& message)
{
    std::cerr << "tavrix-password: " << message.toLocal8Bit().constData() << std::endl;
    return 1;
}

int setPassword()
{
    std::optional<QString> password;
    if (Console::inputIsTerminal()) {
        password = text(Console::readHiddenLine("Database password: "));
        if (!password)
            return fail(QStringLiteral("No password was typed; nothing was stored."));
        const auto again = text(Console::readHiddenLine("Type it again: "));
        if (!again || *again != *password)
            return fail(QStringLiteral("The two passwords differ; nothing was stored."));
    } else {
        password = text(Console::readLine());
        if (!password)
            return fail(QStringLiteral("No password on standard input; nothing was stored."));
    }
    if (const QString fault = RequestDatabase::passwordFault(*password); !fault.isEmpty())
        return fail(QStringLiteral("The password %1, so it could never log in; nothing was stored.").arg(fault));
    try {
        CredentialStore::writePassword(*password);
    } catch (const Error& error) {
        return fail(error.message());
    }
    std::cout << "The database password is stored." << std::endl;
    return 0;
}

int deletePassword()
{
    try {
        CredentialStore::deletePassword();
    } catch (const Error& error) {
        return fail(error.message());
    }
    std::cout << "No database password is stored now." << std::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const char* command = argc > 1 ? argv[1] : "set";
    if (argc > 2) {
        std::cerr << usage;
        return 2;
    }
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "/?") == 0) {
        std::cout << usage;
        return 0;
    }
    if (std::strcmp(command, "set") == 0)
        return setPassword();
    if (std::strcmp(command, "--delete") == 0)
        return deletePassword();
    std::cerr << "tavrix-password: unknown argument \"" << command << "\"\n\n" << usage;
    return 2;
}
