/*
 * Places the active note by giving it the time of rests already in its voice, so the bar keeps its
 * length. placeNoteIntoRests first gathers the rests from the record stream with restsFrom and
 * maps each to its drawn symbol, and gives up before any edit if something does not fit. It then
 * turns the first rest into the note, deletes the others and inserts padding rests. These edits
 * work through the shared caret and active template, which the steps set up in turn and put back
 * on the note at the end.
 */
#include "scoreedit/rest_filling.h"

#include <algorithm>

#include "exchange/score_undo_steps.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWholeTicks = 1024;
constexpr int kWholeCode = 7;

int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& entry(const RenderState& rs, int i) {
    return rs.drawnSymbols.entries[static_cast<std::size_t>(i)];
}

// Ties a stream record to its drawn symbol by staff and byte offset, because the edits address
// symbols by drawn index; -1 when it is not drawn.
int drawnIndexOf(const RenderState& rs, int staff, int offset) {
    for (int i = 0; i < drawnCount(rs); ++i)
        if (entry(rs, i).staff == staff && entry(rs, i).offset == offset) return i;
    return -1;
}

// The bar length of the time signature in force at the offset (4/4 before
// any); markers are not time signatures.
int barTicksAt(int staff, int offset) {
    const ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    int ticks = kWholeTicks;
    for (int at = 0; at < offset;) {
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), m.scoreFileVersion);
        if (length == 0) break;
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::TimeSignature && (r[1] & 0x80) == 0) {
            const int numerator = r[0] >> 3;
            // 3/4 has value code 5, so 3 * (8 << 5) = 768 ticks; a numerator of 0 leaves the
            // earlier length in force.
            if (numerator > 0) ticks = numerator * (8 << (r[1] & 7));
        }
        at += length;
    }
    return ticks;
}

// A rest that stands for a whole empty bar.
bool isEmptyBarRest(const std::uint8_t* r) {
    if (recordKind(r) != SymbolKind::Rest) return false;
    if (restIsMultiBar(r)) return restBarCount(r) == 1;
    return restValueCode(r) == kWholeCode && restDots(r) == 0;
}

struct HeldRest {
    int offset = 0;
    int ticks = 0;
};

// The rests of the voice from the offset on, up to the voice's next note,
// a tuplet of the voice or the bar's end, until they hold `need` ticks.
std::vector<HeldRest> restsFrom(int staff, int from, int voice, int need) {
    ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    const int end = pageEndOffset(m, m.currentPage, staff);
    std::vector<HeldRest> rests;
    int held = 0;
    for (int at = from; at < end && held < need;) {
        const int length = recordLengthAt(stream, static_cast<std::size_t>(at), m.scoreFileVersion);
        if (length == 0) break;
        const std::uint8_t* r = stream.data() + at;
        const SymbolKind kind = recordKind(r);
        if (kind == SymbolKind::Barline) break;
        if (kind == SymbolKind::Chord && chordVoice(r) == voice) break;
        if (kind == SymbolKind::Group && groupSubtype(r) == 0 && groupVoice(r) == voice) break;
        if (kind == SymbolKind::Rest && restVoice(r) == voice) {
            if (restIsMultiBar(r) && restBarCount(r) != 1) break;
            // A one-bar rest lasts as long as the time signature in force says, 768 ticks in 3/4;
            // other rests count by value and dots.
            const int ticks = restIsMultiBar(r) ? barTicksAt(staff, at) : valueTicks(restValueCode(r), restDots(r));
            rests.push_back(HeldRest{at, ticks});
            held += ticks;
        }
        at += length;
    }
    return rests;
}

}  // namespace

// Each dot adds half of the part before it: code 5 with two dots is 256 + 128 + 64 = 448.
int valueTicks(int valueCode, int dots) {
    const int plain = 8 << std::clamp(valueCode, 0, 8);
    int ticks = plain;
    for (int i = 1; i <= dots; ++i) ticks += plain >> i;
    return ticks;
}

std::vector<int> restCodesFilling(int ticks) {
    std::vector<int> codes;
    // Takes the longest value that still fits: 768 gives codes 6 and 5, a half and a quarter. The
    // whole is the longest tried, so 2048 gives two wholes.
    for (int code = kWholeCode; code >= 0 && ticks > 0; --code) {
        while (ticks >= (8 << code)) {
            codes.push_back(code);
            ticks -= 8 << code;
        }
    }
    return codes;
}

bool placeNoteIntoRests(RenderState& rs, bool replace, bool stampVoice, bool takeUndoStep, bool reanchor) {
    ScoreEditorView& e = rs.editor;
    ScoreCaretState& c = scoreCaretState();
    if (e.caretSymbol < 0 || e.caretSymbol >= drawnCount(rs) || !e.selectionList.empty()) return false;
    const Bytes note = activeTemplateRecord();
    if (note.size() < 6 || recordKind(note.data()) != SymbolKind::Chord || chordHeadCount(note.data()) == 0 ||
        chordAppoggiatura(note.data()))
        return false;
    // The rests must belong to the voice the note will end up in, which stamping makes the current
    // one.
    const int voice = stampVoice ? c.currentVoice : chordVoice(note.data());
    const int need = valueTicks(chordValueCode(note.data()), chordDots(note.data()));
    const int staff = entry(rs, e.caretSymbol).staff;
    const int caretOffset = entry(rs, e.caretSymbol).offset;
    if (staff <= 0 || staff >= kStaffSlots) return false;
    const ScoreModel& m = scoreModel();
    const auto stream = m.stream(staff);
    if (caretOffset < 0 || caretOffset >= static_cast<int>(stream.size())) return false;
    const int caretLength = recordLengthAt(stream, static_cast<std::size_t>(caretOffset), m.scoreFileVersion);
    if (caretLength <= 0) return false;
    const std::uint8_t* caret = stream.data() + caretOffset;

    // Put on a rest, or after an empty bar's rest, the note takes that
    // rest's place.
    const bool onRest = recordKind(caret) == SymbolKind::Rest && restVoice(caret) == voice;
    if (replace && !onRest) return false;
    int from = c.caretBeforeSymbol ? caretOffset : caretOffset + caretLength;
    if (replace || (!c.caretBeforeSymbol && onRest && isEmptyBarRest(caret))) from = caretOffset;
    const std::vector<HeldRest> rests = restsFrom(staff, from, voice, need);
    int held = 0;
    std::vector<int> indices;
    for (const HeldRest& r : rests) {
        held += r.ticks;
        indices.push_back(drawnIndexOf(rs, staff, r.offset));
    }
    // The last way out, with score, caret and template still untouched. A rest that is not drawn
    // has index -1 and also refuses, as the edits below could not address it.
    if (rests.empty() || held < need || std::count(indices.begin(), indices.end(), -1) > 0) return false;

    if (takeUndoStep) {
        // One snapshot covers the whole series of edits, and the flags mark it as taken so that
        // the steps below count as one undo step.
        pushScoreUndo(currentScoreViewSlot(rs));
        scoreUndoRing().undoPointTaken = true;
        c.storeTakesUndo = false;
    }
    const int templateLength = c.activeTemplateLength;
    // The first rest becomes the note, the others go (the last first, so
    // that the earlier indices stay).
    e.caretSymbol = indices.front();
    c.caretBeforeSymbol = false;
    placeTemplateAtCaret(rs, true, stampVoice, false, reanchor, false);
    const Bytes placed = activeTemplateRecord();
    // Stops before index 0, which now holds the note: with three rests it visits 2, then 1.
    for (std::size_t k = indices.size(); k-- > 1;) {
        e.caretSymbol = indices[k];
        deleteCaretSymbol(rs, false, false, false);
    }
    // Rests after the note give back the time the rests held beyond it.
    e.caretSymbol = indices.front();
    // A quarter put into a 4/4 bar rest leaves 1024 - 256 = 768 ticks, so a half and a quarter
    // rest are added. The caret is not reset inside the loop, so each insertion goes on from where
    // the last one left it.
    for (const int code : restCodesFilling(held - need)) {
        const Bytes rest{static_cast<std::uint8_t>(static_cast<int>(SymbolKind::Rest) | (code << 4)),
                         static_cast<std::uint8_t>(voice << 6)};
        setActiveTemplate(rest);
        // Zero because an insertion replaces no record; the length saved earlier is put back after
        // the loop.
        c.activeTemplateLength = 0;
        c.caretBeforeSymbol = false;
        placeTemplateAtCaret(rs, false, false, false, reanchor, false);
    }
    // The note stays the template and the caret, as after an insertion.
    setActiveTemplate(placed);
    c.activeTemplateLength = templateLength;
    e.caretSymbol = indices.front();
    if (takeUndoStep) scoreUndoRing().undoPointTaken = false;
    return true;
}

}  // namespace cx
