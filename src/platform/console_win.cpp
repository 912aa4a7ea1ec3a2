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

std::optional<std::string> fromConsoleCodePage(const std::string& bytes)
{
    UINT codePage = GetConsoleCP();
    if (codePage == 0) // no console: a file or a program's output, in the ANSI code page
        codePage = GetACP();
    if (codePage == CP_UTF8)
        return std::nullopt;
    const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring text(std::size_t(size), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), text.data(), size);
    return toUtf8(text);
}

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
