/*
 * Holds the one shared table of tray callbacks, made on first use.
 */
#include "app/tray_services.h"

namespace cx {

TrayServices& trayServices() {
    static TrayServices services;
    return services;
}

void resetTrayServices() { trayServices() = TrayServices{}; }

}  // namespace cx
