// The program's internal key codes, which the key-command dispatchers of the
// views consume. Keys are named by their virtual-key codes (letters and
// digits by their characters, F1 0x70, Left 0x25, numeric keypad 0 0x60);
// ui/interface/qt_keys.h gives the code of a Qt key event.
#pragma once

namespace cx {

// Virtual-key codes of the keys with internal codes of their own.
namespace vk {
constexpr int Backspace = 0x08;
constexpr int Tab = 0x09;
constexpr int Enter = 0x0D;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int PageUp = 0x21;
constexpr int PageDown = 0x22;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
constexpr int Numpad0 = 0x60;
constexpr int F1 = 0x70;
constexpr int F10 = 0x79;
constexpr int F11 = 0x7A;
constexpr int F12 = 0x7B;
}  // namespace vk

// The internal code of a key with the given modifiers held. Alt adds 2048
// and nothing else; otherwise Ctrl and Shift add 512 and 1024 to digits and
// letters (numeric keypad keys count as the letter 32 below them), 32 and 16
// to the named keys from 385 on, and Ctrl turns Home (30) into 62.
int mapKeyToKeyCode(int virtualKey, bool shift, bool ctrl, bool alt);
// The same with the modifiers as the keyboard holds them now.
int mapKeyToKeyCode(int virtualKey);

}  // namespace cx
