#pragma once

// Loads the ODBC driver registered under a name, without connecting: for a
// connect soon after to find it loaded (with the libraries it needs, TLS
// among them) rather than load it while the window waits. Any thread; never
// throws and says nothing: a driver that does not load is the connect's to
// report. The driver stays loaded until the program ends, so the driver
// manager does not load it anew for each poll's connection either.
// - Linux (driverpreload_unix.cpp): the library unixODBC names for the driver.
// - Windows (driverpreload_win.cpp): nothing; the driver loads at the connect.
namespace DriverPreload {

// driverName in UTF-8.
void load(const char* driverName);

// Whether the first connect may be begun on the loading thread, before the
// window's first pass asks for it: on Linux; not on Windows, where the
// connect stays the pass's own (begun from that thread, the program crashed
// in Qt's core as a thread ended, under Wine).
bool connectsAhead();

} // namespace DriverPreload
