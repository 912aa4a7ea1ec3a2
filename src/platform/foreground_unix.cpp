#include "platform/foreground.h"

#include <QWidget>

namespace Foreground {

void bringToFront(QWidget* window)
{
    // The window manager decides; raising and activating is all X11 and Wayland let us ask for.
    window->raise();
    window->activateWindow();
}

} // namespace Foreground
