#include "platform/console.h"

#include <csignal>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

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

} // namespace

namespace Console {

// Terminals and files here speak UTF-8.
std::optional<std::string> fromConsoleCodePage(const std::string&)
{
    return std::nullopt;
}

bool inputIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

// The prompt shows once the echo is off (typed-ahead input is dropped, as
// getpass does), so nothing typed after it is shown.
std::optional<std::string> readHiddenLine(const char* prompt)
{
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        std::cerr << prompt << std::flush;
        return readLine();
    }
    termios hidden = savedTerminal;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    std::signal(SIGINT, restoreAndRaise);
    std::signal(SIGTERM, restoreAndRaise);
    std::signal(SIGHUP, restoreAndRaise);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    std::cerr << prompt << std::flush;
    auto line = readLine();
    restoreTerminal();
    std::cerr << std::endl;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    return line;
}

} // namespace Console
