/*
 * Removes the caret's symbol, or just the selected heads of a chord, and folds equal notes of one
 * chord group together. The key command loads the caret's record into the active template and then
 * takes one of three routes: place a rest over the note, remove the record, or place the chord
 * again with fewer heads. The key command and the merge both use deleteCaretSymbol for a removal.
 * They share the drawn-symbol table, whose indices shift with a removal, and the active template
 * with its length, so positions are read before an edit and indices corrected after it.
 */
#include "scoreedit/symbol_deletion.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "scoreedit/column_passes.h"
#include "render/drawn_symbol_table.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/pointer_tracking.h"
#include "scoreedit/score_editor_keys.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "render/score_view_invalidation.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/note_groups.h"
#include "score/note_respelling.h"
#include "score/page_store.h"
#include "score/record_predicates.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "exchange/score_undo_steps.h"
#include "render/render_state.h"
#include "score/staff_record.h"
#include "scoregen/chord_assembly.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The clamp keeps loops over the table inside its fixed capacity, because entry() does no range
// check of its own.
int drawnCount(RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
DrawnSymbol& entry(RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }

bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

// loadSymbolForEdit works on the current symbol, so symbol i takes that role for the call and the
// previous index is put back afterwards.
void loadCaret(RenderState& rs, int i) {
    ScoreEditorView& e = rs.editor;
    const int remembered = e.currentSymbolIndex;
    e.currentSymbolIndex = i;
    loadSymbolForEdit(rs);
    e.currentSymbolIndex = remembered;
}

// Pushes the command's undo step when the selection is empty (a command
// over a selection has taken its own). True when it did.
bool takeStepForCaret(RenderState& rs) {
    // On true the caller has to close the step with endScoreCommand when its edits are done; on
    // false the step belongs to the command that runs over the selection.
    if (!rs.editor.selectionList.empty()) return false;
    pushScoreUndo(currentScoreViewSlot(rs));
    scoreUndoRing().undoPointTaken = true;
    scoreCaretState().storeTakesUndo = false;
    return true;
}

bool ctrlHeld() {
    const auto& held = templatePlacementServices().controlKeyDown;
    return held && held();
}

// Whether the record goes from every staff of the page.
bool removedFromEveryStaff(const std::uint8_t* r) {
    // A multi-bar rest of a single bar goes from its own staff only, and so does a key signature
    // unless Ctrl is held.
    switch (recordKind(r)) {
        case SymbolKind::Barline:
        case SymbolKind::TimeSignature: return true;
        case SymbolKind::Rest: return restIsMultiBar(r) && restBarCount(r) > 1;
        case SymbolKind::KeySignature: return ctrlHeld();
        default: return false;
    }
}

// The caret moves left and then right: onto the symbol that followed the
// removed one, or the one before it at the end of the page.
void stepCaretAfterRemoval(RenderState& rs, int following) {
    // The table is read after the removal, so following must already be an index into the
    // shortened table. An index out of range, such as -1, falls back to the last symbol.
    ScoreEditorView& e = rs.editor;
    const int count = drawnCount(rs);
    if (count == 0) {
        e.caretSymbol = -1;
        return;
    }
    e.caretSymbol = following >= 0 && following < count ? following : count - 1;
    loadCaret(rs, e.caretSymbol);
    scoreKeyDispatch(rs, 396);
    scoreKeyDispatch(rs, 397);
}

// Turns the ties of the voice between the previous note and the note at the
// offset into the neutral record.
void neutraliseTiesBefore(int staff, int offset, int voice) {
    ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    std::vector<int> ties;
    int at = pageStartOffset(m, m.currentPage, staff);
    // The list is emptied at each chord, whatever its voice, so at the end it holds just the ties
    // behind the last chord before the offset. With chord, tie, chord, tie, offset, only the
    // second tie is changed.
    while (at < offset) {
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), m.scoreFileVersion);
        if (length == 0) break;
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::Chord) ties.clear();
        else if (r[0] == kGroupTieByte && groupVoice(r) == voice) ties.push_back(at);
        at += length;
    }
    // Overwriting the kind byte in place moves no bytes, so the caller's offset stays valid for
    // the edit that follows.
    for (int t : ties) stream[static_cast<std::size_t>(t)] = kGroupVoidByte;
}

// The rest that takes a deleted note's place, so that its bar keeps its
// length: the note's value, dots, voice and column. None for a grace note
// and a breve (no rest of that value).
std::optional<Bytes> restInPlaceOf(const std::uint8_t* note) {
    // The value has three bits in the rest's first byte, below the column flag 0x80. A code of 8
    // would give 8 << 4 = 0x80 and run into that flag.
    if (chordAppoggiatura(note) || chordValueCode(note) > 7) return std::nullopt;
    Bytes rest(2);
    rest[0] = static_cast<std::uint8_t>(static_cast<int>(SymbolKind::Rest) | (chordValueCode(note) << 4) |
                                        (chordColumnFlag(note) ? 0x80 : 0));
    // Dots sit in the low bits and the voice in the top two: one dot in voice 2 gives 1 | 2 << 6 =
    // 0x81.
    rest[1] = static_cast<std::uint8_t>(chordDots(note) | (chordVoice(note) << 6));
    return rest;
}

}  // namespace

bool deleteKeyCommand(RenderState& rs, int code) {
    if (code != 8 && code != 127 && code != 600) return false;
    if (symbolCommandState().symbolDragActive) return false;
    if (drawnCount(rs) == 0) return false;
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    // Without a caret nothing is deleted, yet the key counts as handled.
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs)) return true;
    // The caret's record in its template, with the heads as selected.
    loadCaret(rs, e.caretSymbol);
    // Cut copies here, while the template still holds the full record and before any of the routes
    // below changes the score.
    if (code == 600) copySymbolRecord(rs);
    // A copy is needed, since setActiveTemplate replaces the template while the old record is
    // still being read.
    const Bytes record = activeTemplateRecord();
    const bool wholeNote = !record.empty() && recordKind(record.data()) == SymbolKind::Chord &&
                           allChordHeadsSelected(rs.editor, record.data());
    const std::optional<Bytes> rest = wholeNote ? restInPlaceOf(record.data()) : std::nullopt;
    if (rest) {
        // A deleted note leaves a rest of its value: the bar keeps its length.
        const bool own = takeStepForCaret(rs);
        const DrawnSymbol& at = entry(rs, e.caretSymbol);
        // This must precede the placing, while the offset still marks the note. A tie leading into
        // it would otherwise end on a rest.
        neutraliseTiesBefore(at.staff, at.offset, chordVoice(record.data()));
        // The length of the record being replaced is put back after the template changes, so the
        // placing sees the old record's length with the new record's bytes. The last step of the
        // command brings the two into line again.
        const int caretLength = c.activeTemplateLength;
        setActiveTemplate(*rest);
        c.activeTemplateLength = caretLength;
        placeActiveTemplate(rs, true, false, false, e.selectionList.empty(), false);
        if (own) endScoreCommand();
    } else if (record.empty() || recordKind(record.data()) != SymbolKind::Chord || wholeNote) {
        // Takes symbols other than notes, and also whole notes for which no rest could be built.
        // The undo step is left to the callee, so none is pushed here.
        deleteCaretSymbol(rs, true, e.selectionList.empty(), true);
    } else {
        // Only the selected heads go.
        const bool own = takeStepForCaret(rs);
        // Head bytes start at index 5, so the count is also limited to the bytes the record really
        // has.
        const int heads = std::min<int>(chordHeadCount(record.data()), static_cast<int>(record.size()) - 5);
        Bytes note(record.begin(), record.begin() + 5);
        for (int i = 0; i < heads; ++i)
            if (!e.headSelectionFlags[static_cast<std::size_t>(std::min(i, kChordHeadSlots - 1))])
                note.push_back(record[static_cast<std::size_t>(5 + i)]);
        // The first byte holds the head count times 8 plus 4, and has to match the bytes kept: a
        // chord of three heads that loses one gets 2 * 8 + 4 = 20.
        note[0] = static_cast<std::uint8_t>(static_cast<int>(note.size() - 5) * 8 + 4);
        const int row = entry(rs, e.caretSymbol).row;
        const int caretLength = c.activeTemplateLength;
        setActiveTemplate(note);
        c.activeTemplateLength = caretLength;
        placeActiveTemplate(rs, true, false, false, false, false);
        // The selection flags were numbered for the former heads, and those numbers shift when
        // heads go, so the selection starts again at the first head left.
        selectOnlyHead(rs, 0);
        if (row >= 0) invalidateStaffRowRight(rs, row);
        if (own) endScoreCommand();
    }
    if (const std::uint8_t* t = activeTemplate()) c.activeTemplateLength = symbolRecordLength(t);
    return true;
}

// The order matters: refusals come first, then the undo step, then whatever must read the old
// record, then the removal and the repairs after it. Staff, row and offset are copied out at the
// start because the edits change the table they come from.
void deleteCaretSymbol(RenderState& rs, bool takeUndo, bool reanchor, bool moveCaret) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    const int caret = e.caretSymbol;
    const std::uint8_t* r = drawnSymbolRecord(rs, caret);
    if (!r) return;
    const int staff = entry(rs, caret).staff;
    const int row = entry(rs, caret).row;
    const int offset = entry(rs, caret).offset;
    const SymbolKind kind = recordKind(r);
    // The structure marks (system and page breaks, the end) stay.
    if (kind == SymbolKind::Barline && r[0] >= 0x80) return;

    // The first clef or key signature of a staff row stays: a key signature
    // becomes the empty key.
    if (kind == SymbolKind::Clef || kind == SymbolKind::KeySignature) {
        bool earlier = false;
        // Looks backwards along the same staff for a symbol of the same kind. Entries with a
        // negative row do not end the search, while one on a different row does.
        for (int i = caret - 1; i >= 0; --i) {
            const DrawnSymbol& d = entry(rs, i);
            if (d.staff != staff) continue;
            if (d.row >= 0 && d.row != row) break;
            const std::uint8_t* p = drawnSymbolRecord(rs, i);
            if (p && recordKind(p) == kind) {
                earlier = true;
                break;
            }
        }
        if (!earlier) {
            if (kind == SymbolKind::KeySignature) {
                loadCaret(rs, caret);
                // Loading the caret fills in its box and record length. They are saved across the
                // change of template and restored, so that the empty key is placed over the old
                // signature.
                const double left = c.caretLeft, right = c.caretRight, top = c.caretTop, bottom = c.caretBottom;
                const int length = c.activeTemplateLength;
                setActiveTemplate(Bytes{0x82});
                c.activeTemplateLength = length;
                c.caretLeft = left, c.caretRight = right, c.caretTop = top, c.caretBottom = bottom;
                placeActiveTemplate(rs, true, false, takeUndo, reanchor, true);
                e.caretSymbol = -1;
                e.currentSymbolIndex = -1;
            }
            // A first clef is refused before any undo step is pushed, so the refusal leaves no
            // empty step behind.
            return;
        }
    }

    const bool selection = !e.selectionList.empty();
    bool ownStep = false;
    if (takeUndo && !selection) ownStep = takeStepForCaret(rs);

    // The symbol after the caret, kept through the removal for the caret's
    // move (the current symbol is carried along by the edits).
    const int remembered = e.currentSymbolIndex;
    e.currentSymbolIndex = caret + 1 < drawnCount(rs) ? caret + 1 : -1;

    if (removedFromEveryStaff(r)) {
        deleteMatchingOnAllStaves(rs);
        trackScoreViewPointer(rs, false);
        const int following = e.currentSymbolIndex;
        // The index held before the command returns, unless it pointed at the symbol that is now
        // gone.
        e.currentSymbolIndex = remembered == caret ? -1 : remembered;
        if (!selection) {
            stepCaretAfterRemoval(rs, following);
            if (ownStep) endScoreCommand();
        }
        return;
    }

    ScoreModel& m = scoreModel();
    const int version = m.scoreFileVersion;
    const int length = recordLengthAt(m.stream(staff), static_cast<std::size_t>(offset), version);
    // With "Rewrite notes" the notes after a removed clef keep their pitch
    // under the clef in force before it (a key signature is seen to by the
    // removal itself).
    if (rewriteNotesOption() && kind == SymbolKind::Clef) {
        // Both calls need the clef still in the stream: the state is read at its offset, and the
        // respelling starts at offset + length, the first record after it.
        const StaffKeyState before = keyAtPosition(m, staff, offset);
        respellStaffFrom(m, staff, offset + length, true, kKeepCurrent, before.clefType, before.octaveKind,
                         kKeepCurrent);
    }
    bool rebeam = false;
    if (kind == SymbolKind::Chord) {
        neutraliseTiesBefore(staff, offset, chordVoice(r));
        // Decided before the removal, because r describes the record about to go.
        rebeam = rewriteNotesOption() && chordValueCode(r) <= 4 && chordBeamed(r) &&
                 !(caret == 0 && !chordBeamBreak(r));
    }
    deleteRecordAt(rs, staff, offset);
    // After the removal the same offset is where the next record starts, so the regrouping begins
    // there.
    if (rebeam) rebeamNoteGroup(m, staff, offset);
    reorderColumnVoices(rs);
    markColumnCollisions(rs);
    if (reanchor) reanchorAttachedSymbols(rs, staff, e.currentStaffRow >= 0 ? e.currentStaffRow : row);

    const int following = e.currentSymbolIndex;
    e.currentSymbolIndex = remembered == caret ? -1 : remembered;
    // With a selection the margins, redraw, page store and saved flag are not handled here, and
    // the caret index stays as it was.
    if (selection) return;

    applyAutomaticPageMargins(rs, pageStore().currentLayout, true);
    syncScoreViewOrigin(rs);
    invalidateScoreView();
    if (moveCaret) stepCaretAfterRemoval(rs, following);
    else e.caretSymbol = -1;
    trackScoreViewPointer(rs, false);
    storeCurrentPageData(false, true);
    setScoreSaved(false);
    // The selection is empty at this point, so takeUndo alone means that a step was pushed above
    // and has to be closed.
    if (takeUndo) endScoreCommand();
}

// ---------------------------------------------------------------- chord merge

namespace {

// Whether a record ends the walk over a chord group.
bool endsChordGroup(const std::uint8_t* r) {
    // A rest with the column flag shares the group's column and lets the walk go on; marker
    // symbols do too.
    switch (recordKind(r)) {
        case SymbolKind::Rest: return restIsMultiBar(r) || !restColumnFlag(r);
        case SymbolKind::Barline:
        case SymbolKind::Clef:
        case SymbolKind::KeySignature:
        case SymbolKind::TimeSignature: return !isMarkerSymbol(r);
        default: return false;
    }
}

// The notes of the chord group that holds the caret note, in table order.
std::vector<int> chordGroupOf(RenderState& rs, int caret) {
    // A column flag joins a note to the one before it, so a group is an unflagged note plus the
    // flagged ones after it. For notes A, B flagged, C flagged, D unflagged with the caret on C,
    // the walk back stops at A and the walk forward at D, giving A, B, C.
    std::vector<int> notes;
    const std::uint8_t* c = drawnSymbolRecord(rs, caret);
    if (!c || recordKind(c) != SymbolKind::Chord) return notes;
    const int staff = entry(rs, caret).staff;
    int start = caret;
    if (chordColumnFlag(c)) {
        for (int i = caret - 1; i >= 0; --i) {
            if (entry(rs, i).staff != staff) continue;
            const std::uint8_t* r = drawnSymbolRecord(rs, i);
            if (!r) continue;
            if (recordKind(r) == SymbolKind::Chord) {
                start = i;
                if (!chordColumnFlag(r)) break;
                continue;
            }
            if (endsChordGroup(r)) break;
        }
    }
    int end = caret;
    for (int i = caret + 1; i < drawnCount(rs); ++i) {
        if (entry(rs, i).staff != staff) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (!r) continue;
        if (recordKind(r) == SymbolKind::Chord) {
            if (!chordColumnFlag(r)) break;
            end = i;
            continue;
        }
        if (endsChordGroup(r)) break;
    }
    for (int i = start; i <= end; ++i) {
        if (entry(rs, i).staff != staff) continue;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (r && recordKind(r) == SymbolKind::Chord) notes.push_back(i);
    }
    return notes;
}

// The merged chord keeps the first note's five leading bytes, so the voice, value and masked bits
// compared here must agree or the second note's would be lost.
bool mergeable(const std::uint8_t* a, const std::uint8_t* b) {
    return chordVoice(a) == chordVoice(b) && (a[3] & 0x80) == (b[3] & 0x80) && (a[2] & 0x18) == (b[2] & 0x18) &&
           chordValueCode(a) == chordValueCode(b);
}

}  // namespace

// Pushes no undo step: the placing and the removal are both told not to, so a step has to be taken
// before the call.
void mergeChordGroup(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    int own = e.caretSymbol;
    const std::uint8_t* caretRecord = drawnSymbolRecord(rs, own);
    if (!caretRecord || recordKind(caretRecord) != SymbolKind::Chord) return;
    const int staff = entry(rs, own).staff;
    if (isTablature(staff)) return;
    const int mode = isTablature(staff) ? 1 : 0;

    // Each pass merges at most one pair and then collects the group afresh, since the removal
    // shifts table indices. The loop ends when no pair matches.
    for (bool merged = true; merged;) {
        merged = false;
        const std::vector<int> group = chordGroupOf(rs, own);
        for (std::size_t a = 0; a < group.size() && !merged; ++a) {
            for (std::size_t b = a + 1; b < group.size() && !merged; ++b) {
                const int f = group[a];
                const int j = group[b];
                const std::uint8_t* rf = drawnSymbolRecord(rs, f);
                const std::uint8_t* rj = drawnSymbolRecord(rs, j);
                if (!rf || !rj || !mergeable(rf, rj)) continue;
                // f takes j's heads (31 at most), sorted.
                loadCaret(rs, f);
                Bytes note = activeTemplateRecord();
                const int heads = chordHeadCount(note.data());
                // The limit also keeps the count byte in range: 31 heads give 31 * 8 + 4 = 252,
                // while 32 would give 260 and overflow. A chord of 30 heads takes one more at
                // most.
                const int added = std::min(chordHeadCount(rj), kChordHeadSlots - heads);
                for (int h = 0; h < added; ++h) note.push_back(rj[5 + h]);
                const int total = heads + added;
                note[0] = static_cast<std::uint8_t>(total * 8 + 4);
                if (total > 1) sortChordNoteBytes(note.data(), 5, 5 + total - 1, mode);
                const int length = c.activeTemplateLength;
                setActiveTemplate(note);
                c.activeTemplateLength = length;
                placeActiveTemplate(rs, true, false, false, false, false);
                // j goes.
                e.caretSymbol = j;
                // The group is in table order, so f lies before j and its index survives the
                // removal. The caret may be moved by this call, which is why own is tracked
                // separately.
                deleteCaretSymbol(rs, false, e.selectionList.size() < 2, true);
                std::erase(e.selectionList, static_cast<std::int16_t>(-1));
                // Follows the caret's note through the removal. With f = 4 and j = 6, an own of 6
                // becomes 4, 7 becomes 6, and 5 stays.
                if (own == j) own = f;
                else if (own > j) --own;
                merged = true;
            }
        }
    }
    // Undoes the caret moves made by the removals and loads the merged note, so that template and
    // length describe the caret's symbol again.
    e.caretSymbol = own;
    e.currentSymbolIndex = own;
    loadSymbolForEdit(rs);
    if (const std::uint8_t* t = activeTemplate()) c.activeTemplateLength = symbolRecordLength(t);
}

}  // namespace cx
