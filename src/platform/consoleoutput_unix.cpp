#include "platform/consoleoutput.h"

#include <cstdio>

void ConsoleOutput::write(const std::string& utf8, bool toError)
{
    std::FILE* stream = toError ? stderr : stdout;
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}
