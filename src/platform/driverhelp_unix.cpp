#include "platform/driverhelp.h"

const char* DriverHelp::missingDriverAdvice()
{
    return "The ODBC driver \"%1\" is not registered on this machine (odbcinst -q -d lists the registered ones): "
           "reinstall the tavrix package, or register MariaDB's Connector/ODBC under that name as the README says.";
}
