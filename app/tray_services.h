// What the application core asks of the notification-area Input Assistant:
// showing its icon and bringing the main window back from it (or hiding it
// there). The Input Assistant installs them; empty entries do nothing.
#pragma once

#include <functional>

namespace cx {

struct TrayServices {
    std::function<void()> showTrayIcon;
    std::function<void()> toggleTrayMainWindow;
};

TrayServices& trayServices();
void resetTrayServices();

}  // namespace cx
