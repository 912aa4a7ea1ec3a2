#pragma once

// What to tell a desk whose ODBC driver manager cannot give tavrix its
// driver: where this system registers ODBC drivers and how the driver gets
// there; and the few other remarks on a failure that hold only on one system.
// One text per system: driverhelp_unix.cpp, driverhelp_win.cpp.
// The texts are Chinese, whole sentences ending in "。", for the desk user and
// the administrator they call; the driver manager's own text is shown beside them.
namespace DriverHelp {

// UTF-8; "%1" stands for the driver's name. The driver manager does not know
// the name (Windows: IM002 "Data source name not found").
const char* missingDriverAdvice();

// UTF-8; "%1" stands for the driver's name. The name is registered, but its
// library does not load (Windows: IM003 "Specified driver could not be
// loaded"; unixODBC: "Can't open lib").
const char* unloadableDriverAdvice();

// UTF-8. Said after the advice to connect the machine to the network: how
// this system decides that it is online. Empty where nothing needs saying.
const char* onlineRule();

// UTF-8. Said after the advice to check the sound output: how to see on this
// system whether there is one. Empty where nothing needs saying.
const char* soundOutputHint();

} // namespace DriverHelp
