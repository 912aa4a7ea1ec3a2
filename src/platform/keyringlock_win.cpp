#include "platform/keyringlock.h"

namespace KeyringLock {

bool anyLocked()
{
    // A user's Windows credentials are open whenever the user is logged in.
    return false;
}

} // namespace KeyringLock
