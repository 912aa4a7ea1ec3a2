// tavrix-password: stores, replaces or removes the database password that
// tavrix reads from the current user's credential store. The password is
// never echoed or printed.

#include "platform/credentialstore.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QString>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

const char usage[] = "Usage: tavrix-password [set]\n"
                     "       tavrix-password --delete\n"
                     "       tavrix-password --help\n"
                     "\n"
                     "Stores the database password of tavrix in the current user's credential store\n"
                     "(service \"tavrix\", key \"database\"), replacing a stored one, or removes it.\n"
                     "\n"
                     "On a terminal the password is typed twice and not shown. Otherwise it is the\n"
                     "first line of standard input, in UTF-8.\n"
                     "\n"
                     "Exit status: 0 on success, 1 when nothing was stored or removed, 2 on wrong use.\n";

// One line of standard input, without its line end.
std::optional<QString> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

#ifdef _WIN32

HANDLE input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

bool inputIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(input(), &mode) != 0;
}

// Shows the prompt once the echo is off, so nothing typed after it is shown;
// reads one line.
std::optional<QString> readHiddenLine(const char* promptText)
{
    DWORD saved = 0;
    GetConsoleMode(input(), &saved);
    SetConsoleMode(input(), saved & ~ENABLE_ECHO_INPUT);
    std::cerr << promptText << std::flush;
    std::wstring line;
    bool ended = false;
    wchar_t c = 0;
    DWORD count = 0;
    while (ReadConsoleW(input(), &c, 1, &count, nullptr) && count == 1) {
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r')
            line += c;
    }
    SetConsoleMode(input(), saved);
    std::cerr << std::endl;
    if (!ended && line.empty())
        return std::nullopt;
    return QString::fromStdWString(line);
}

#else

termios savedTerminal;

void restoreTerminal()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

// Ctrl+C while the echo is off must not leave the terminal silent.
void restoreAndRaise(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

// Shows the prompt once the echo is off (typed-ahead input is dropped, as
// getpass does), so nothing typed after it is shown; reads one line.
std::optional<QString> readHiddenLine(const char* promptText)
{
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        std::cerr << promptText << std::flush;
        return readLine();
    }
    termios hidden = savedTerminal;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    std::signal(SIGINT, restoreAndRaise);
    std::signal(SIGTERM, restoreAndRaise);
    std::signal(SIGHUP, restoreAndRaise);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    std::cerr << promptText << std::flush;
    auto line = readLine();
    restoreTerminal();
    std::cerr << std::endl;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    return line;
}

#endif

int fail(const QString& message)
{
    std::cerr << "tavrix-password: " << message.toLocal8Bit().constData() << std::endl;
    return 1;
}

int setPassword()
{
    std::optional<QString> password;
    if (inputIsTerminal()) {
        password = readHiddenLine("Database password: ");
        if (!password)
            return fail(QStringLiteral("No password was typed; nothing was stored."));
        const auto again = readHiddenLine("Type it again: ");
        if (!again || *again != *password)
            return fail(QStringLiteral("The two passwords differ; nothing was stored."));
    } else {
        password = readLine();
        if (!password)
            return fail(QStringLiteral("No password on standard input; nothing was stored."));
    }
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
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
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
