// What the page drawing reads of the score editor: the selection and caret,
// the current staff row, the performance-mode screens and the two requests
// the editor makes of the drawing. The editor writes these; the drawing reads
// them and clears the requests it has answered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace cx {

inline constexpr int kChordHeadSlots = 31;

struct PerformanceScreen {
    int firstRow = 0;
    int lastRow = -1;
};

struct ScoreEditorView {
    // Drawn-symbol indices of the selection.
    std::vector<std::int16_t> selectionList;
    // The symbol loaded for editing, and the symbol being edited (-1 none).
    int currentSymbolIndex = -1;
    int caretSymbol = -1;
    // One byte per head of the caret chord; non-zero = selected.
    std::array<std::uint8_t, kChordHeadSlots> headSelectionFlags{};
    // The editor's current staff row (row counter of the page), -1 none.
    int currentStaffRow = -1;
    // The staff row under the mouse pointer, -1 none.
    int mouseStaffRow = -1;
    int editorCurrentStaff = -1;
    // Palette colour of selected symbols.
    int selectionColour = 56;
    // Performance mode: the screen shown and the rows of each screen.
    int performanceScreen = 0;
    std::vector<PerformanceScreen> performanceScreens;
    // Set after changes that move symbols: the barline columns are cleared at
    // the next pass and the request is reset when the columns have settled.
    bool realignRequest = false;
    // While set, adjustNotesOnPage runs after each pass; the drawing clears it.
    bool noteFixupRequest = false;
    // The editor's note fix-ups over the drawn symbols; true when something changed.
    std::function<bool()> adjustNotesOnPage;
};

// Whether every head of the chord record has its head-selection flag set (31
// heads for a null record or one that is not a chord).
bool allChordHeadsSelected(const ScoreEditorView& editor, const std::uint8_t* record);
bool isSymbolSelected(const ScoreEditorView& editor, int index);
// The rows of the current performance screen (empty when none is set).
PerformanceScreen currentPerformanceScreen(const ScoreEditorView& editor);

}  // namespace cx
