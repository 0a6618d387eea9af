/*
 * Turns Qt key codes into virtual-key codes for the key mapping. The event overload reads the key
 * and the keypad flag and hands both to the other one, which does the work and keeps no state.
 * There the keypad table is tried first, then the ranges that convert by arithmetic, then the
 * table of single keys; a key found in none of them gives 0. The order matters because keypad and
 * main keys share Qt codes.
 */
#include "ui/interface/qt_keys.h"

#include <QKeyEvent>

#include "interface/key_mapping.h"

namespace cx {

int virtualKeyOf(int key, bool keypad) {
    if (keypad) {
        // Keypad 7 arrives as Key_7 and becomes Numpad0 + 7, or 0x67; without the keypad flag the
        // same key gives '7', 0x37.
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return vk::Numpad0 + (key - Qt::Key_0);
        switch (key) {
            case Qt::Key_Asterisk: return 0x6A;
            case Qt::Key_Plus: return 0x6B;
            case Qt::Key_Minus: return 0x6D;
            case Qt::Key_Period: return 0x6E;
            case Qt::Key_Slash: return 0x6F;
            case Qt::Key_Enter: return vk::Enter;
            default: break;  // the cursor keys of the keypad read as themselves
        }
    }
    // Qt's letter and digit codes equal the upper-case ASCII codes, so they need no conversion:
    // Key_A is 0x41 with or without Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    // Both sets of codes run without gaps, so F5 gives 0x70 + 4, or 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::F1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return vk::Backspace;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Key_Backtab, yet it is the same physical key.
        case Qt::Key_Backtab: return vk::Tab;
        case Qt::Key_Return:
        case Qt::Key_Enter: return vk::Enter;
        case Qt::Key_Escape: return vk::Escape;
        case Qt::Key_Space: return vk::Space;
        case Qt::Key_PageUp: return vk::PageUp;
        case Qt::Key_PageDown: return vk::PageDown;
        case Qt::Key_End: return vk::End;
        case Qt::Key_Home: return vk::Home;
        case Qt::Key_Left: return vk::Left;
        case Qt::Key_Up: return vk::Up;
        case Qt::Key_Right: return vk::Right;
        case Qt::Key_Down: return vk::Down;
        case Qt::Key_Insert: return vk::Insert;
        case Qt::Key_Delete: return vk::Delete;
        // A shifted digit of the main keyboard is still its digit's key.
        case Qt::Key_Exclam: return '1';
        case Qt::Key_At: return '2';
        case Qt::Key_NumberSign: return '3';
        case Qt::Key_Dollar: return '4';
        case Qt::Key_Percent: return '5';
        case Qt::Key_AsciiCircum: return '6';
        case Qt::Key_Ampersand: return '7';
        // Only an asterisk without the keypad flag gets here: the keypad's has already returned
        // 0x6A.
        case Qt::Key_Asterisk: return '8';
        case Qt::Key_ParenLeft: return '9';
        case Qt::Key_ParenRight: return '0';
        // Punctuation keys of the main keyboard.
        case Qt::Key_Semicolon:
        case Qt::Key_Colon: return 0xBA;
        case Qt::Key_Equal:
        case Qt::Key_Plus: return 0xBB;
        case Qt::Key_Comma:
        case Qt::Key_Less: return 0xBC;
        case Qt::Key_Minus:
        case Qt::Key_Underscore: return 0xBD;
        case Qt::Key_Period:
        case Qt::Key_Greater: return 0xBE;
        case Qt::Key_Slash:
        case Qt::Key_Question: return 0xBF;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde: return 0xC0;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft: return 0xDB;
        case Qt::Key_Backslash:
        case Qt::Key_Bar: return 0xDC;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight: return 0xDD;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl: return 0xDE;
        default: return 0;
    }
}

int virtualKeyOf(const QKeyEvent& event) {
    return virtualKeyOf(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

}  // namespace cx
