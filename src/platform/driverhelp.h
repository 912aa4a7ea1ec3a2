#pragma once

// What to tell someone whose ODBC driver manager does not know tavrix's
// driver: where this system registers ODBC drivers and how the driver gets
// there. One text per system: driverhelp_unix.cpp, driverhelp_win.cpp.
namespace DriverHelp {

// UTF-8; "%1" stands for the driver's name.
const char* missingDriverAdvice();

} // namespace DriverHelp
