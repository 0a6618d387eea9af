// The score editor's keys. Every key pressed while the score view has the
// focus, and the Edit commands of the score window, arrive as one internal
// key code (interface/key_mapping.h): letters and digits keep their
// character code, Ctrl adds 512 and Shift 1024 to them; the special keys
// take 385 to 461 (Left 396, Right 397, Up 399, Down 398, Tab 394, Page Up
// 415, Page Down 414, End 395, Insert 461), Shift adds 16 and Ctrl 32; Home
// is 30 (Ctrl+Home 62), Esc 27, Backspace 8, Delete 127; Alt adds 2048 to
// the code with its other modifiers. scoreKeyCommand applies the code once
// to the caret, or once per selected symbol with a single undo step; the key
// dispatcher maps each code to an edit, a Create command, a dialog, a caret
// move or a scroll of the view.
#pragma once

#include <cstdint>

namespace cx {

struct RenderState;

// The codes of the Edit commands.
inline constexpr int kScoreKeyCopy = 579;
inline constexpr int kScoreKeyCut = 600;
inline constexpr int kScoreKeyPaste = 598;
inline constexpr int kScoreKeyUndo = 602;
inline constexpr int kScoreKeyRedo = 601;
inline constexpr int kScoreKeyDelete = 127;
inline constexpr int kScoreKeySelectAll = 577;
inline constexpr int kScoreKeyEscape = 27;

// True when the code was consumed.
bool scoreKeyCommand(RenderState& rs, int code);
// Applies one code to the present caret (or to the view).
bool scoreKeyDispatch(RenderState& rs, int code);

// The editor's key state: the tablature fret entry and the head position
// after the last caret move.
struct ScoreKeyState {
    std::int64_t lastDigitTime = -1000;  // centiseconds
    int lastHeadPosition = -1;
};
ScoreKeyState& scoreKeyState();
void resetScoreKeyState();

}  // namespace cx
