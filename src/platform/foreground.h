#pragma once

class QWidget;

// Bringing a top-level window to the front after it was restored from the tray.
// One implementation per system: foreground_win.cpp, foreground_unix.cpp.
namespace Foreground {

// Raises the window and gives it the keyboard focus. Windows: also asks the
// system to make it the foreground window, which a background process may
// otherwise only flash on the taskbar.
void bringToFront(QWidget* window);

} // namespace Foreground
