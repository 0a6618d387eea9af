// Attaching symbols to the caret: a tuplet, slur, hairpin, repeat ending,
// text, chord symbol, fingering, ornament or pedal mark belongs to a note or
// rest, so its Create command stores it next to the caret symbol at once:
// where the record goes (before or after the caret), the span it covers and
// the box it takes until the page is laid out again, then the symbol's
// dialog. Also the free placing of a page text (title, composer, ...) at a
// page point, and Edit > Paste, which reuses the attach routines.
#pragma once

#include <cstdint>
#include <span>

namespace cx {

struct RenderState;

// The value an attach routine returns when it extended the selection.
inline constexpr int kSelectionExtended = 1024;

// Each works on the caret symbol and does nothing (0) without one; the
// template is the record to attach, which becomes the active template. They
// return the stored record's length, or kSelectionExtended.
int attachTupletToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);
int attachSlurToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);
int attachLineTextToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);
int attachTextToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);
int attachChordToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);
int attachPaletteSymbolToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);
int attachFingeringToCaret(RenderState& rs, std::span<const std::uint8_t> templateRecord);

// Stores a page text (the active template) at a page point (page units);
// only without a caret. False when nothing was placed.
bool placeFreeText(RenderState& rs, double x, double y);
// The same without an undo step of its own or without the Text dialog (a
// text that changes its style into a page text).
bool placeFreeText(RenderState& rs, double x, double y, bool takeUndoStep, bool openTextDialog);

// Edit > Paste.
void pasteSymbol(RenderState& rs);

// The length of a note or rest in 128ths of a whole note; 0 for other
// records and multi-bar rests.
int noteOrRestLength(const std::uint8_t* record);
// The span (128ths) of the notes of the caret's voice that follow the caret
// on its staff: up to the first such note with an empty selection, else up
// to the last selected symbol. endNote gets the last note counted (-1 none).
int spanAfterCaret(RenderState& rs, int& endNote);

}  // namespace cx
