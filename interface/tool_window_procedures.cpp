/*
 * Turns a press and its modifier flags into pointer codes, and flips the shown setting of a tool
 * window.
 */
#include "interface/tool_window_procedures.h"

#include "common/app_settings.h"

namespace cx {

int outImagePressCode(bool alt, bool doubleClick) {
    if (doubleClick) return alt ? kPointerAltDoubleClick : kPointerDoubleClick;
    return alt ? kPointerAltLeftPress : kPointerLeftPress;
}

int detailPressCode(bool ctrl, bool doubleClick) {
    if (doubleClick) return kPointerDoubleClick;
    // Ctrl yields the same code that Alt gives in outImagePressCode.
    return ctrl ? kPointerAltLeftPress : 0;
}

int rhythmErrorPressCode(bool doubleClick) { return doubleClick ? 0 : kPointerAltLeftPress; }

int meterPressCode(bool doubleClick) { return doubleClick ? kPointerDoubleClick : kPointerAltLeftPress; }

bool* toolWindowShownSetting(PointerWindowRole role) {
    // The pointer returned leads into the application settings themselves, so writing through it
    // changes them.
    AppSettings& s = appSettings();
    switch (role) {
        case PointerWindowRole::Detail: return &s.viewFullDetail;
        case PointerWindowRole::RhythmError: return &s.viewRhythmErrors;
        case PointerWindowRole::Keypad: return &s.viewPalette;
        default: return nullptr;
    }
}

bool toggleToolWindowShown(PointerWindowRole role) {
    bool* shown = toolWindowShownSetting(role);
    // A role without a setting also gives false, the same answer as a window just hidden.
    if (!shown) return false;
    *shown = !*shown;
    return *shown;
}

}  // namespace cx
