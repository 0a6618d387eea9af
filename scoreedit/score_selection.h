// The score editor's selection: the caret symbol (the one symbol being
// edited), the list of selected symbols and the flags that pick heads inside
// a chord (kept in the editor view the page drawing reads), and what goes
// with them here: loading a symbol into the edit template of its kind,
// placing an insertion caret at the pointer, tidying the list, the limits of
// a horizontal drag of the caret symbol and the score's copy buffer. Symbols
// are named by their index in the drawn-symbol table of the page on screen.
// Each function is handed the drawing state that holds the editor view and
// the drawn-symbol and staff-row tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cx {

struct RenderState;

inline constexpr int kSelectionCapacity = 1024;

struct ScoreCaretState {
    // The insertion caret stands before the first symbol of its row rather
    // than after the symbol it names.
    bool caretBeforeSymbol = false;
    // The caret's box in the page store's layout units (left, right, top,
    // bottom; y down the page).
    double caretLeft = 0, caretRight = 0, caretTop = 0, caretBottom = 0;
    // The caret frame: the box grown by 8 layout units, and its centre.
    double frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
    double centreX = 0, centreY = 0;
    // The caret outline: the symbol's drawn box (page units) grown by 4.
    double outlineLeft = 0, outlineRight = 0, outlineTop = 0, outlineBottom = 0;
    // Where the last insertion caret was placed: the pointer's x in layout
    // units, which placing a template reads.
    int pointerLayoutX = 0;
    // Left and right x limits (page units) of a horizontal drag of the caret
    // symbol; neutral 0 and 16384.
    int dragLimitLeft = 0;
    int dragLimitRight = 16384;
    // The voice (0..3) new notes and rests receive.
    int currentVoice = 0;
    // The score's copy buffer.
    std::vector<std::uint8_t> symbolClipboard;
    bool symbolClipboardEmpty = true;
    // One edit template per record kind, the kind in use (-1 none) and the
    // length of the record it was loaded from (0 for a new template).
    std::array<std::vector<std::uint8_t>, 8> templates{};
    int activeKind = -1;
    int activeTemplateLength = 0;
    // The head of the caret chord under the pointer (-1 none), the staff
    // label clicked (-1 none) and the grab flags of a symbol drag.
    int headUnderPointer = -1;
    int clickedStaffLabel = -1;
    bool dragGrabStart = false;
    bool dragGrabEnd = false;
    // The next store with an empty selection takes its own undo step.
    bool storeTakesUndo = false;
};
ScoreCaretState& scoreCaretState();
// Back to the start: templates of a quarter note on the middle line and a
// quarter rest, voice 0, nothing copied.
void resetScoreCaretState();
// The active template (null when none is active).
std::uint8_t* activeTemplate();

// The record of a drawn symbol in its staff's stream and the bytes left from
// it to the stream's end; null for an index outside the table.
std::uint8_t* drawnSymbolRecord(const RenderState& rs, int index, int* available = nullptr);

// Head flags.
void selectAllHeads(RenderState& rs);
void clearHeadSelection(RenderState& rs);
void selectOnlyHead(RenderState& rs, int n);
void addHeadToSelection(RenderState& rs, int n);
// Flips flag n and returns the first selected head of the record; when none
// of its heads stays selected the current symbol leaves the selection (its
// former position in the list is returned) or stops being the caret.
int toggleHeadSelection(RenderState& rs, int n, const std::uint8_t* record);
// The first selected head of the record (every flag for a record that is no
// chord, or none), else 0.
int firstSelectedHead(const RenderState& rs, const std::uint8_t* record);

// The selection list.
int firstSelectedSymbol(const RenderState& rs);
int lastSelectedSymbol(const RenderState& rs);
// Removes the -1 entries; one entry left becomes the caret (the list
// empties), none leaves no caret. Returns the caret, or the entries examined.
int compactSelection(RenderState& rs);
// Adds a symbol to the list (up to 1024 entries); false when full or listed.
bool addToSelection(RenderState& rs, int index);
// Empties the list and the caret.
void clearSelection(RenderState& rs);
// A symbol is the caret or symbols are selected.
bool scoreHasCaretOrSelection(const RenderState& rs);

// Makes drawn symbol currentSymbolIndex the caret symbol; with a negative
// index places an insertion caret at the pointer (window pixels) in the
// staff row under it. False when no symbol qualifies.
bool loadSymbolForEdit(RenderState& rs, double pointerX = 0, double pointerY = 0);
// The next click places the active template.
void armSymbolPlacement(RenderState& rs);
// Fills the caret's drag limits.
void findCaretDragLimits(RenderState& rs);
// Edit > Copy: the first selected symbol, or the caret's template with only
// its selected heads, into the copy buffer. -1 when the first selected entry
// is none, else 0.
int copySymbolRecord(RenderState& rs);

}  // namespace cx
