#include "platform/consoleoutput.h"

#include <string>
#include <windows.h>

void ConsoleOutput::write(const std::string& utf8, bool toError)
{
    if (utf8.empty())
        return;
    const HANDLE stream = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (!GetConsoleMode(stream, &mode)) {
        // A file or a pipe: the bytes as they are.
        WriteFile(stream, utf8.data(), DWORD(utf8.size()), &written, nullptr);
        return;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
    // A console takes a limited amount per call on older Windows: in pieces.
    constexpr int piece = 8192;
    for (int done = 0; done < length; done += piece)
        WriteConsoleW(
            stream, wide.data() + done, DWORD(length - done < piece ? length - done : piece), &written, nullptr);
}
