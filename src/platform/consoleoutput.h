#pragma once

#include <string>

// Writing text for a person to read in a console. One implementation per
// system: consoleoutput_unix.cpp, consoleoutput_win.cpp.
//
// On Windows a console shows bytes in its own code page (437 on an English
// desk, 936 on a Chinese one), which holds few of the characters the tools
// say; so text to a console goes as UTF-16 (WriteConsoleW), which every
// console shows whatever its code page, and text redirected to a file or a
// pipe goes as UTF-8. Elsewhere the text goes out as UTF-8 bytes, the
// encoding of the terminals and locales tavrix is run in.
namespace ConsoleOutput {

// Writes utf8 to standard output (toError: standard error) at once.
void write(const std::string& utf8, bool toError = false);

} // namespace ConsoleOutput
