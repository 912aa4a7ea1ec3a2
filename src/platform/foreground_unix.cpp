#include "platform/foreground.h"

namespace Foreground {

void bringToFront(std::uintptr_t) { }

} // namespace Foreground
