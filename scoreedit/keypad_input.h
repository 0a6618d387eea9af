// The note-entry keypad's buttons in the score: a press applies the button
// to each selected symbol (one undo step in all), to the caret symbol alone,
// or, with neither, arms placing so that the next click in the score view
// inserts a note or rest built from the keypad's state. The record builder
// rewrites the active template from the keypad's toggles (note value, dots,
// rest, articulations, accidentals, beams, stem, voice, tie) and stores it.
// Each entry is handed the drawing state whose editor view and drawn-symbol
// table it works on.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

struct KeypadInput;
struct RenderState;

// One byte per keypad action code, non-zero while that button is down.
using KeypadToggles = std::array<std::uint8_t, 256>;

struct KeypadEntryState {
    // The layout whose button armed keypad placing (-1 none).
    int armLayout = -1;
};
KeypadEntryState& keypadEntryState();
void resetKeypadEntryState();

// The keypad's press; answers false (the keypad keeps its buttons).
bool applyKeypadButtonToSelection(RenderState& rs, const KeypadInput& input);

// Rewrites the active template (the caret's record, or the record a click
// places) and stores it: replace over the caret, or insert after it.
// voiceFlag gives the record the current voice; code is the button's action
// code, -2 for a voice button or -1 for the whole keypad state; perSymbol
// applies only the pressed button's own change. Returns the correction to a
// caller's selection index (-1 when a selected tie after the note went).
int buildKeypadRecord(RenderState& rs, bool replace, bool voiceFlag, int code, bool perSymbol,
                      const KeypadToggles& toggles);

// Splits the caret chord when only some of its heads are selected: the
// unselected heads go into a new note after it, the selected ones stay in
// the template with the stem of the current voice.
void moveSelectedHeadsToVoice(RenderState& rs);

}  // namespace cx
