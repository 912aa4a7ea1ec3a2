#include "platform/driverpreload.h"

void DriverPreload::load(const QString&)
{
    // The driver manager loads the driver at the connect.
}
