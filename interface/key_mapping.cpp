/*
 * Turns a virtual key and its modifiers into one number in two steps: namedKeyCode swaps the keys
 * that have codes of their own, then the range the result falls in decides what the modifiers add.
 */
#include "interface/key_mapping.h"

#include "common/ui_state.h"

namespace cx {

namespace {

constexpr int kAltBit = 2048;
constexpr int kCtrlBit = 512;
constexpr int kShiftBit = 1024;
constexpr int kNamedShiftBit = 16;
constexpr int kNamedCtrlBit = 32;
constexpr int kFirstNamedCode = 385;
constexpr int kLastNamedCode = 461;
constexpr int kHomeCode = 30;
constexpr int kCtrlHomeCode = 62;

int namedKeyCode(int key) {
    switch (key) {
        case vk::Backspace: return 8;
        case vk::Tab: return 394;
        case vk::Enter: return 13;
        case vk::Escape: return 27;
        case vk::Space: return 32;
        case vk::PageUp: return 415;
        case vk::PageDown: return 414;
        case vk::End: return 395;
        case vk::Up: return 399;
        case vk::Down: return 398;
        case vk::Insert: return 461;
        case vk::Delete: return 127;
        case vk::F10: return 458;
        case vk::F11: return 459;
        case vk::F12: return 460;
        case vk::Home: return kHomeCode;
        case vk::Left: return 396;
        case vk::Right: return 397;
        default: break;
    }
    // F1 to F9 run on from 385, so F3 gives 387; F10 to F12 have their own cases above.
    if (key >= vk::F1 && key < vk::F10) return 385 + (key - vk::F1);
    return key;
}

}  // namespace

int mapKeyToKeyCode(int virtualKey, bool shift, bool ctrl, bool alt) {
    int code = namedKeyCode(virtualKey);
    // Alt returns before the letter folding below, so numeric keypad 1 with Alt gives 97 + 2048 =
    // 2145.
    if (alt) return code + kAltBit;
    if (code >= '0' && code <= '9') {
        if (ctrl) code += kCtrlBit;
        if (shift) code += kShiftBit;
        return code;
    }
    // The numeric keypad's codes read as the letters 32 below them.
    if (code >= 97 && code <= 122) code -= 32;
    if (code >= 'A' && code <= 'Z') {
        if (ctrl) code += kCtrlBit;
        if (shift) code += kShiftBit;
    } else if (code >= kFirstNamedCode && code <= kLastNamedCode) {
        if (shift) code += kNamedShiftBit;
        if (ctrl) code += kNamedCtrlBit;
    } else if (code == kHomeCode && ctrl) {
        code = kCtrlHomeCode;
    }
    return code;
}

int mapKeyToKeyCode(int virtualKey) {
    return mapKeyToKeyCode(virtualKey, isKeyDown(kKeyShift), isKeyDown(kKeyControl), isKeyDown(kKeyAlt));
}

}  // namespace cx
