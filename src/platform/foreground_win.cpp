#include "platform/foreground.h"

#include <windows.h>

namespace Foreground {

void bringToFront(std::uintptr_t nativeWindow)
{
    // A click on the tray icon gives this process the right to take the foreground.
    SetForegroundWindow(reinterpret_cast<HWND>(nativeWindow));
}

} // namespace Foreground
