/*
 * Flips rests between hidden and shown, moves notes across staves, and answers whether a tuplet is
 * open or about to start at a place. Both editing commands take drawn indices from commandTargets,
 * look up the record bytes behind each, pass over records of another kind and end in
 * finishNotesCommand, even when nothing changed. The tuplet checks just read: they walk the drawn
 * table, where entries of several staves can mix, so they compare staffs at each step and use
 * barlines as limits.
 */
#include "scoreedit/score_notes_commands.h"

#include <algorithm>
#include <vector>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_window_state.h"
#include "score/note_groups.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& drawn(const RenderState& rs, int index) {
    return rs.drawnSymbols.entries[static_cast<std::size_t>(index)];
}

// The selected symbols, or the caret symbol when nothing is selected.
std::vector<int> commandTargets(const RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    std::vector<int> targets;
    for (std::int16_t index : e.selectionList)
        if (index >= 0) targets.push_back(index);
    // The caret stands in only for a list with no entries. A list holding nothing but negative
    // entries gives no targets at all.
    if (e.selectionList.empty() && e.caretSymbol >= 0) targets.push_back(e.caretSymbol);
    return targets;
}

// After a Notes command: the caret symbol loaded again, the view repainted,
// the score changed when something was.
void finishNotesCommand(RenderState& rs, bool changed) {
    ScoreEditorView& e = rs.editor;
    if (e.caretSymbol >= 0) {
        // loadSymbolForEdit receives no index, so the caret symbol is handed to it through
        // currentSymbolIndex, which gets its earlier value back afterwards.
        const int remembered = e.currentSymbolIndex;
        e.currentSymbolIndex = e.caretSymbol;
        loadSymbolForEdit(rs);
        e.currentSymbolIndex = remembered;
    }
    if (changed) setScoreSaved(false);
    invalidateScoreView();
    endScoreCommand();
}

bool isTupletRecord(const std::uint8_t* r) { return (r[0] & 0x7F) == 6; }

// Whether a note or rest counts for the voice in a tuplet's sum.
bool countsFor(const std::uint8_t* r, int voice) {
    const int v = symbolVoice(r);
    // A symbol marked 2 counts for whichever voice is asked about.
    return v == voice || v == 2;
}

}  // namespace

bool& rewriteNotesOption() {
    static bool option = false;
    return option;
}

void toggleHiddenRests(RenderState& rs) {
    bool changed = false;
    for (int index : commandTargets(rs)) {
        std::uint8_t* r = drawnSymbolRecord(rs, index);
        if (!r || recordKind(r) != SymbolKind::Rest || restIsMultiBar(r)) continue;
        // Taken before the first flip, so one undo step covers all targets, and none is taken when
        // no target qualifies.
        if (!changed) takeScoreUndoPoint(rs);
        toggleRestHidden(r);
        changed = true;
    }
    finishNotesCommand(rs, changed);
}

void moveSelectionToStaff(RenderState& rs, int direction) {
    bool changed = false;
    for (int index : commandTargets(rs)) {
        std::uint8_t* r = drawnSymbolRecord(rs, index);
        if (!r || recordKind(r) != SymbolKind::Chord) continue;
        // The move is tried on a copy first, because the undo point has to be taken while the
        // record is still unchanged. The five bytes must cover whatever moveNoteCrossStaff reads
        // or writes.
        std::uint8_t probe[5];
        std::copy(r, r + 5, probe);
        if (!moveNoteCrossStaff(probe, direction)) continue;
        if (!changed) takeScoreUndoPoint(rs);
        moveNoteCrossStaff(r, direction);
        changed = true;
        if (rewriteNotesOption()) rebeamNoteGroup(scoreModel(), drawn(rs, index).staff, drawn(rs, index).offset);
    }
    finishNotesCommand(rs, changed);
}

bool tupletOpenBefore(RenderState& rs, int index, int voice) {
    if (index <= 0 || index > drawnCount(rs)) return false;
    // An index equal to the count asks about the place after the last symbol, which has no entry
    // of its own, so the last entry gives the staff.
    const int staff = index < drawnCount(rs) ? drawn(rs, index).staff : drawn(rs, index - 1).staff;
    int tuplet = -1;
    for (int i = index - 1; i >= 0; --i) {
        if (drawn(rs, i).staff != staff) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r) continue;
        if (recordKind(r) == SymbolKind::Barline) break;
        if (isTupletRecord(r) && groupVoice(r) == voice) {
            tuplet = i;
            break;
        }
    }
    if (tuplet < 0) return false;
    const std::uint8_t* t = drawnSymbolRecord(rs, tuplet);
    // With tuplet number 3 and 15 in byte 4, full is 3 * 16 = 48. Two members of 16 units leave
    // the sum at 32 and the tuplet open; a third reaches 48 and closes it.
    const int full = tupletNumber(t) * (t[4] + 1);
    int sum = 0;
    for (int i = tuplet; i < index; ++i) {
        if (drawn(rs, i).staff != staff) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r || !countsFor(r, voice)) continue;
        sum += symbolDurationUnits(r);
        if (sum >= full) return false;
    }
    return true;
}

bool tupletStartsWithin(RenderState& rs, int index, int voice, int duration) {
    if (index < 0 || index >= drawnCount(rs)) return false;
    const int staff = drawn(rs, index).staff;
    int sum = 0;
    for (int i = index; i < drawnCount(rs); ++i) {
        if (drawn(rs, i).staff != staff) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r) continue;
        if (recordKind(r) == SymbolKind::Barline) return false;
        if (isTupletRecord(r) && groupVoice(r) == voice) return true;
        if (countsFor(r, voice)) {
            sum += symbolDurationUnits(r);
            // For a duration of 32, a tuplet after one symbol of 16 units is still found; after
            // two such symbols the sum is 32 and the search ends.
            if (sum >= duration) return false;
        }
    }
    return false;
}

void showAllTupletBrackets(bool show) {
    setAllTupletBrackets(scoreModel(), show);
    invalidateScoreView();
}

}  // namespace cx
