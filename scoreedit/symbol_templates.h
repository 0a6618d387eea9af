// The symbol templates and the Create commands of the score window. Every
// symbol the user adds starts in the template buffer of its record kind
// (scoreCaretState().templates): a Create command (menu item, pop-up item,
// key or dialog) fills the buffer of its kind and then
//   - replaces the caret symbol with it when the template may take its place,
//   - attaches it to the caret note or rest (tuplets, slurs, hairpins, texts,
//     chord symbols, fingerings, ornaments, pedal marks; scoreedit/symbol_attach.h),
//   - or arms placing, so that the next click in the score view places it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cx {

struct RenderState;

// The dialogs of the score editor that the Create commands and keys open.
enum class ScoreDialog { Clef, TimeSignature, KeySignature, Multirest, Tuplet, Text, ChordSymbol, Fingering };
// The pop-ups of the Create menu that keys open at the pointer.
enum class CreatePopup { KeySignature, Line, Symbol };

struct SymbolCommandState {
    // The next commit replaces the caret symbol without asking whether the
    // template may take its place (the click handler sets it).
    bool editClickedSymbol = false;
    // The attach routines open no dialog (a paste).
    bool skipSymbolDialog = false;
    // Placing was armed from the keypad.
    bool keypadPlacing = false;
    // A press on empty space may insert a new record (the click placing).
    bool newSymbolPlacing = false;
    // Tuplets made by the menu commands and keys get a bracket.
    bool tupletBracket = true;
    // A symbol drag runs.
    bool symbolDragActive = false;
    // A key command applies itself to each selected symbol (it has taken
    // the undo step and refreshes the page at its end).
    bool selectionCommandRunning = false;
    // The editor's staff-space unit u = 24 x the score scale, and 5u.
    int unitValue = 24;
    int unitValue5 = 120;
};
SymbolCommandState& symbolCommandState();
void resetSymbolCommandState();

// What the Create commands and the editor's keys ask of their neighbours;
// empty slots do nothing (false).
struct ScoreEditorServices {
    // Opens a symbol dialog over the score view; the dialogs call the
    // template fillers below with the user's choice.
    std::function<void(ScoreDialog dialog)> openScoreDialog;
    // Shows a pop-up of the Create menu at the pointer.
    std::function<void(CreatePopup popup)> showCreatePopup;
    // The note-entry keypad: shows the properties of the selection, and the
    // voice of the caret symbol.
    std::function<void()> updateKeypadState;
    std::function<void(int voice)> selectKeypadVoice;
    // Performance mode: leaving it, stepping its system groups (1 first, -1
    // last, 2 next, -2 previous; false when there is no such group) and
    // fitting a newly shown page (direction 1 or -1).
    std::function<void()> leavePerformanceMode;
    std::function<bool(int step)> stepSystemGroup;
    std::function<void(int direction)> fitPerformancePage;
    // Ends a running or pending symbol drag (its timer claim, the press and
    // the mouse capture); the key command then undoes what it changed.
    std::function<void()> cancelSymbolDrag;
};
ScoreEditorServices& scoreEditorServices();

// Writes the default of each template buffer (only the bytes of the
// default; the rest of a buffer is kept) and clears the score undo history.
// The start-up's initSymbolTemplates (score/score_document.h) runs it.
void initSymbolTemplateBuffers();

// Writes a record into the template buffer of its kind (the buffer grows
// when the record is longer; bytes beyond it are kept) and makes that buffer
// the active template of a new symbol.
void setActiveTemplate(std::span<const std::uint8_t> record);
// The record held by the active template (empty when none).
std::vector<std::uint8_t> activeTemplateRecord();

// Arms placing for a Create command: the keypad's placing ends, and the next
// click places the active template.
void armPlacingForCommand(RenderState& rs);
// Replaces the caret symbol by the active template when it may take its
// place, else arms placing. A clef or key signature never takes the place of
// a note or rest: it goes in before it.
void commitActiveTemplate(RenderState& rs);
// Whether a template that may take the place of a record goes in before it
// instead: a clef or key signature for a note or rest, which would otherwise
// lose the note (and the time it fills in its bar).
bool goesBeforeInsteadOfReplacing(const std::uint8_t* templateRecord, const std::uint8_t* record);
// The template fillers: each makes its buffer the active template and
// commits it.
void setKeySignatureTemplate(RenderState& rs, int index);  // 0..14: 7 flats .. 7 sharps
void createKeySignatureFromMenu(RenderState& rs, int index);
void setTimeSignatureTemplate(RenderState& rs, int numerator, int noteValueCode, bool symbol, bool hidden);
void createBarRest(RenderState& rs, int bars);
void createBarline(RenderState& rs, int index);  // 0..6
void createClef(RenderState& rs, int index);     // 0..16

// Tuplets: to the caret (count 2..127; value 0 takes the default ratio), or
// from the tuplet dialog (arms placing without a caret).
void applyTupletToCaret(RenderState& rs, int count, int value, bool bracket);
void createTupletFromDialog(RenderState& rs, int count, int value, bool bracket);

// The attaching Create commands: fill the template and attach it to the
// first selected symbol (the caret), or arm placing when nothing is
// selected.
// type: 0 crescendo, 1 diminuendo, 2 slur above, 3 slur below, 4 repeat ending.
void createLine(RenderState& rs, int type);
// type: 0 expression, 1 technique, 2 tempo, 3 lyrics, 4 miscellaneous, 256 rehearsal mark.
void createTextSymbol(RenderState& rs, int type);
void createChordDiagram(RenderState& rs);
void createChordSymbol(RenderState& rs);
void createSymbolFromPalette(RenderState& rs, int code);  // 208, 209 pedal; 211..215 ornaments; 224 coda; 225 segno
void createFingering(RenderState& rs);

// Create > Text > Title .. Copyright (which 5..9): the page text with its
// default text becomes the active template and placing is armed.
void createTitleText(RenderState& rs, int which);

// A text record with its header bytes and text in the layout of the score
// version (8-bit length and characters below version 3).
std::vector<std::uint8_t> makeHeaderTextRecord(int subtype, std::span<const std::uint8_t> header,
                                               const std::u16string& text, int version);

}  // namespace cx
