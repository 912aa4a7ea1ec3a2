#include "platform/driverpreload.h"

void DriverPreload::load(const char*)
{
    // The driver manager loads the driver at the connect.
}

bool DriverPreload::connectsAhead()
{
    return false;
}
