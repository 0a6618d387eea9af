// The Edit menu of the wave view: Delete, Cut, Copy and Paste of time or
// notes through the track document's time editing, Select All and Deselect
// All. The keys that type the same commands in the view end here too.
#pragma once

namespace cx {

struct WaveEditState {
    // The edit range kind of the last Copy or Cut (0 none).
    int lastCopyKind = 0;
    // A Paste without a target waits for a click that gives it one: the
    // kind it pastes (0 none).
    int pastePending = 0;
};

WaveEditState& waveEditState();
void resetWaveEditState();

// Delete (and Backspace): the selected chord entries, or the selected time
// with its audio; then a selected barline merges its two bars when the
// notes fit. backspace selects the note before the deleted one.
void deleteEditSelection(bool backspace);
// Copy, and Cut (Copy then Delete): the edit range to the time clipboard
// when it is longer than half a block.
void copyEditRange(bool cut);
// Paste at the edit range (replacing a time selection), or at the start
// bar of a selection that lies beyond the song, which is lengthened first.
void pasteEditRange();
void selectAllEdit();
// Deselect All: stops input or playback when they run; otherwise clears the
// selection (or, with nothing selected, the track selection).
void deselectAllEdit();

// Whether the time clipboard holds notes to paste.
bool trackClipboardHasNotes();

}  // namespace cx
