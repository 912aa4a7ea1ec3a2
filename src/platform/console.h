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

// Input bytes as UTF-8 text: kept when they are UTF-8 already, else decoded
// from the console's code page where the system has one that is not UTF-8
// (Windows: a .cmd saved on a Chinese desk pipes GBK; with no console, the
// ANSI code page). nullopt when they are text in neither.
std::optional<std::string> inputAsUtf8(const std::string& bytes);

// The bytes decoded from the console's code page as UTF-8; nullopt where the
// system has no such code page (Unix) or they do not decode in it.
std::optional<std::string> fromConsoleCodePage(const std::string& bytes);

// Writes prompt to standard error and reads one line with the echo off, so
// nothing typed shows; the echo is back on when it returns. Input that is no
// terminal is read as readLine does.
std::optional<std::string> readHiddenLine(const char* prompt);

} // namespace Console
