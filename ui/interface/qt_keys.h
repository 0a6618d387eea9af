// The virtual-key code of a Qt key event, as the key mapping takes it:
// letters and digits by their upper-case characters (the digit under a
// shifted symbol of the main keyboard), numeric keypad digits from 0x60, the
// function keys from 0x70, the cursor and editing keys by their codes.
#pragma once

class QKeyEvent;

namespace cx {

// 0 for a key without a code (a modifier alone, an unknown key).
int virtualKeyOf(const QKeyEvent& event);
int virtualKeyOf(int qtKey, bool keypad);

}  // namespace cx
