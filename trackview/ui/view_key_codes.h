// The key codes the wave view hands to the key routing: one integer per key
// and modifier state (letters and digits keep their character code, special
// keys take 385 to 461, Alt adds 2048 and nothing else; otherwise Ctrl adds
// 512 and Shift 1024 to letters and digits, and Shift 16 and Ctrl 32 to the
// special keys; Ctrl+Home is 62).
#pragma once

#include <Qt>

namespace cx {

// 0 for a key without a code.
int waveViewKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace cx
