#include "platform/descriptors.h"

#include <algorithm>
#include <sys/resource.h>

namespace Descriptors {

long long ensure(long long needed)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return needed; // nothing known to be short
    if (static_cast<long long>(limit.rlim_cur) >= needed)
        return static_cast<long long>(limit.rlim_cur);
    // Only up to what is needed: more than FD_SETSIZE would break what still
    // waits with select().
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t(needed) : std::min(rlim_t(needed), limit.rlim_max);
    if (wanted > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<long long>(limit.rlim_cur);
}

} // namespace Descriptors
