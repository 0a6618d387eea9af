/*
 * Turns a Qt key and its modifiers into one integer in two steps. A table lookup gives the bare
 * key's code, then the modifiers are added according to the range that code falls in. A key
 * missing from the table ends the work early with 0.
 */
#include "trackview/ui/view_key_codes.h"

namespace cx {

namespace {

int baseCode(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    // F9 reaches 393 and 394 belongs to Tab, so F10 to F12 need cases of their own below.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F9) return 385 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return 394;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_PageUp: return 415;
        case Qt::Key_PageDown: return 414;
        case Qt::Key_End: return 395;
        case Qt::Key_Home: return 30;
        case Qt::Key_Left: return 396;
        case Qt::Key_Up: return 399;
        case Qt::Key_Right: return 397;
        case Qt::Key_Down: return 398;
        case Qt::Key_Insert: return 461;
        case Qt::Key_Delete: return 127;
        case Qt::Key_F10: return 458;
        case Qt::Key_F11: return 459;
        case Qt::Key_F12: return 460;
        default: return 0;
    }
}

}  // namespace

int waveViewKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
    int code = baseCode(qtKey);
    // Without this return, Alt with an unknown key would come out as 2048.
    if (code == 0) return 0;
    // Shift+Tab arrives as its own key.
    if (qtKey == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
    if (modifiers & Qt::AltModifier) return code + 2048;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        // Ctrl+Shift+A gives 65 + 512 + 1024 = 1601.
        if (ctrl) code += 512;
        if (shift) code += 1024;
    } else if (code >= 385 && code <= 461) {
        if (shift) code += 16;
        if (ctrl) code += 32;
    } else if (code == 30 && ctrl) {
        code = 62;
    }
    // Return, Escape, Space, Backspace and Delete lie outside both ranges, so Ctrl and Shift leave
    // them unchanged.
    return code;
}

}  // namespace cx
