#include "platform/driverhelp.h"

// tavrix is a 64-bit program: only a 64-bit driver, registered in the 64-bit
// half of the registry, is found by it.
const char* DriverHelp::missingDriverAdvice()
{
    return "The ODBC driver \"%1\" is not registered on this machine for 64-bit programs: install the 64-bit "
           "MySQL Connector/ODBC 5.3 (with the Visual C++ runtime its installer asks for). The Drivers tab of the "
           "64-bit ODBC Data Sources tool (C:\\Windows\\System32\\odbcad32.exe) must then list \"%1\"; a 32-bit "
           "driver alone is not found by tavrix.";
}
