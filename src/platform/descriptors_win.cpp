#include "platform/descriptors.h"

namespace Descriptors {

long long ensure(long long needed)
{
    return needed; // a process's handles have no limit of their own to raise
}

} // namespace Descriptors
