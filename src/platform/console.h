#pragma once

#include <optional>
#include <string>

// Reading lines, a secret among them, from standard input. Text is UTF-8.
// One implementation per system of the terminal parts: console_win.cpp,
// console_unix.cpp; readLine lives in console.cpp.
namespace Console {

// Whether standard input is an interactive terminal (on Windows: a console).
bool inputIsTerminal();

// One line of standard input without its line end (LF or CR LF); nullopt when
// the input has ended before anything was read.
std::optional<std::string> readLine();

// Writes prompt to standard error and reads one line with the echo off, so
// nothing typed shows; the echo is back on when it returns. Input that is no
// terminal is read as readLine does.
std::optional<std::string> readHiddenLine(const char* prompt);

} // namespace Console
