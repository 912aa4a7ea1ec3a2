#include "platform/foreground.h"

#include <QWidget>
#include <windows.h>

namespace Foreground {

void bringToFront(QWidget* window)
{
    window->raise();
    window->activateWindow();
    // A click on the tray icon gives this process the right to take the foreground.
    SetForegroundWindow(reinterpret_cast<HWND>(window->winId()));
}

} // namespace Foreground
