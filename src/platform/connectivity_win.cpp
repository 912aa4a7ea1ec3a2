#include "platform/connectivity.h"

#include <windows.h>
#include <wininet.h>

namespace Connectivity {

bool isConnected()
{
    // The connection-type flags are not looked at: any connection counts.
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

} // namespace Connectivity
