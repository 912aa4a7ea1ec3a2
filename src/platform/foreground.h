#pragma once

#include <cstdint>

// Making a restored window the foreground window. One implementation per
// system: foreground_win.cpp, foreground_unix.cpp.
namespace Foreground {

// nativeWindow: the window's native handle (QWidget::winId()). Windows: asks the
// system to make it the foreground window, which a background process may
// otherwise only flash on the taskbar. Elsewhere the window manager decides:
// raising and activating through Qt is all there is, and this does nothing.
void bringToFront(std::uintptr_t nativeWindow);

} // namespace Foreground
