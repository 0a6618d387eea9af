/*
 * Builds the list of transposition targets, turns the chosen size, quality and direction into a
 * spelled interval, and applies it to one staff or to all of them. transposeScoreTargets runs the
 * command: after the undo point it moves the written notes of each staff without tablature, then
 * sends every target staff through transposeStaffSymbols. Staff 0 is neither listed nor covered by
 * the whole-score item.
 */
#include "scoreedit/score_transposition.h"

#include <algorithm>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "Unicode/Utils/text_codec.h"
#include "exchange/niff_writer_error.h"
#include "exchange/transposer.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_room.h"
#include "score/note_respelling.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"

namespace cx {

namespace {

constexpr int kTransposeProblem = 10293;

std::u16string utf16(const std::string& text) { return utf8ToUtf16(text); }

}  // namespace

TransposeChoice& transposeMemory() {
    static TransposeChoice memory;
    return memory;
}

void resetTransposeMemory() { transposeMemory() = {}; }

// Size 2 with quality 2 gives step 2 and alteration -1 upwards, step -2 and alteration 1
// downwards; quality 1 gives alteration 0 both ways.
CInterval transposeInterval(const TransposeChoice& c) {
    CInterval interval;
    interval.step = c.down ? -c.size : c.size;
    interval.alteration = c.down ? c.quality - 1 : 1 - c.quality;
    return interval;
}

TransposeTargetList scoreTransposeTargets(RenderState& rs) {
    const ScoreModel& m = scoreModel();
    TransposeTargetList list;
    list.items.push_back(utf16(loadResString(11543)));
    const int last = std::min(m.staffCount, kStaffSlots) - 1;
    for (int s = 1; s <= last; ++s) {
        const std::u16string& name = m.staves.staffNames[std::size_t(s)];
        list.items.push_back(name.empty() ? utf16(loadResString(302) + " " + std::to_string(s)) : name);
    }
    const int caret = rs.editor.caretSymbol;
    // A caret outside the drawn table, or on staff 0, leaves item 0 selected.
    if (caret >= 0 && caret < std::min<int>(rs.drawnSymbols.count, kDrawnSymbolCapacity)) {
        const int staff = rs.drawnSymbols.entries[std::size_t(caret)].staff;
        if (staff >= 1 && staff <= last) list.selected = staff;
    }
    return list;
}

bool transposeStaffSymbols(int staff, const TransposeChoice& choice) {
    try {
        CTransposer transposer(scoreModel(), transposeInterval(choice));
        transposer.AttachAt(0, staff);
        transposer.TransposeStaff(true);
    } catch (const CNiffWriterError&) {
        // The view is redrawn on failure too, because part of the staff may already be rewritten.
        invalidateScoreView();
        showInfoMessage(kTransposeProblem);
        return false;
    }
    invalidateScoreView();
    return true;
}

void transposeScoreTargets(RenderState& rs, int item, const TransposeChoice& choice) {
    ScoreModel& m = scoreModel();
    const int last = std::min(m.staffCount, kStaffSlots) - 1;
    // Item numbers equal staff numbers, with 0 standing for all, so no offset is needed below.
    if (item < 0 || item > last || last < 1) return;
    const int first = item == 0 ? 1 : item;
    const int end = item == 0 ? last : item;
    // A step left pending by Undo or Redo is not this command's: the
    // command always takes its own before the first change.
    endScoreCommand();
    takeScoreUndoPoint(rs);
    for (int s = first; s <= end; ++s) {
        // Tablature staves skip this move and go through the transposer only. The first staff is
        // passed here as 0, hence s - 1, while the transposer takes s itself.
        if (m.staves.staffTabFlags[std::size_t(s)] == 0)
            transposeStaffByStep(m, choice.down, choice.transposeKeys, s - 1, choice.size, choice.quality);
        transposeStaffSymbols(s, choice);
    }
    // A key signature that gained accidentals needs the room the layout
    // gave the symbols after it.
    makeRoomAfterSignaturesOnEveryPage(rs);
    setScoreSaved(false);
    invalidateScoreView();
    endScoreCommand();
}

}  // namespace cx
