#include "platform/console.h"

#include <iostream>
#include <windows.h>

namespace {

HANDLE input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string converted(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), converted.data(), size, nullptr, nullptr);
    return converted;
}

} // namespace

namespace Console {

bool inputIsTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(input(), &mode) != 0;
}

// The prompt shows once the echo is off, so nothing typed after it is shown.
// The console hands over UTF-16 whatever its code page, so the text arrives
// intact.
std::optional<std::string> readHiddenLine(const char* prompt)
{
    DWORD saved = 0;
    if (!GetConsoleMode(input(), &saved)) {
        std::cerr << prompt << std::flush;
        return readLine();
    }
    SetConsoleMode(input(), saved & ~DWORD(ENABLE_ECHO_INPUT));
    std::cerr << prompt << std::flush;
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
    return toUtf8(line);
}

} // namespace Console
