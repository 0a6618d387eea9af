#include "scoreedit/symbol_room.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_page_measure.h"
#include "render/staff_row_table.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"

namespace cx {

namespace {

int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
const DrawnSymbol& entry(const RenderState& rs, int i) { return rs.drawnSymbols.entries[static_cast<std::size_t>(i)]; }

int rowCount(const RenderState& rs) { return std::clamp(rs.staffRows.count, 0, kPageRowCapacity); }

int systemOfRow(const RenderState& rs, int row) {
    return row >= 0 && row < rowCount(rs) ? rs.staffRows.rows[static_cast<std::size_t>(row)].system : -1;
}

PageLayout& layout() { return pageStore().currentLayout; }

bool hasBox(const DrawnSymbol& d) {
    return d.recordIndex >= 0 && d.recordIndex < static_cast<int>(layout().boxes.size());
}

// A symbol that stands on its staff row with a place of its own: barlines,
// clefs, shown key signatures, real time signatures, notes and rests. Lines,
// texts, markers and hidden key changes take no room.
bool takesPlace(const RenderState& rs, int i) {
    const DrawnSymbol& d = entry(rs, i);
    if (d.row < 0 || d.left < 0 || !hasBox(d)) return false;
    const std::uint8_t* r = drawnSymbolRecord(rs, i);
    if (!r) return false;
    switch (recordKind(r)) {
    case SymbolKind::Barline: return isBarlineByte(r[0]);
    case SymbolKind::Clef: return true;
    case SymbolKind::KeySignature: return !keyHidden(r[0]);
    case SymbolKind::TimeSignature: return !timeIsMarker(r);
    case SymbolKind::Chord:
    case SymbolKind::Rest: return true;
    default: return false;
    }
}

bool isSignature(const std::uint8_t* r) {
    const SymbolKind kind = recordKind(r);
    return kind == SymbolKind::Clef || kind == SymbolKind::KeySignature || kind == SymbolKind::TimeSignature;
}

// The voice of a note or rest; -1 for other symbols.
int voiceOf(const std::uint8_t* r) {
    if (recordKind(r) == SymbolKind::Chord) return chordVoice(r);
    if (recordKind(r) == SymbolKind::Rest) return restVoice(r);
    return -1;
}

// The symbol that takes a place next to drawn symbol i on its staff row, in
// drawing order (step +1 after it, -1 before it); -1 when none.
int neighbour(const RenderState& rs, int i, int step) {
    const DrawnSymbol& d = entry(rs, i);
    for (int j = i + step; j >= 0 && j < drawnCount(rs); j += step) {
        const DrawnSymbol& e = entry(rs, j);
        if (e.staff != d.staff || (e.row != d.row && e.row >= 0)) return -1;
        if (takesPlace(rs, j)) return j;
    }
    return -1;
}

// Two symbols of a staff row that must not overlap: notes and rests of
// different voices may share a column.
bool mustClear(const std::uint8_t* a, const std::uint8_t* b) {
    const int va = voiceOf(a), vb = voiceOf(b);
    return va < 0 || vb < 0 || va == vb;
}

double boxLeftInPageUnits(RenderState& rs, const DrawnSymbol& d) {
    return layoutToPageUnits(rs, layout().boxes[static_cast<std::size_t>(d.recordIndex)].left);
}

// Measures the page so that the drawn-symbol table shows where everything
// now stands.
void measure(RenderState& rs) {
    ScoreModel& model = scoreModel();
    relayoutScorePage(rs, model, model.currentPage);
}

// Moves drawn symbol `second` and what follows it `need` further right, off
// `first` before it on its row. The drawing puts a symbol whose box starts
// left of the box before it at that box's x, so the move starts from the
// larger of the two.
bool pushAfter(RenderState& rs, int first, int second, double need) {
    const DrawnSymbol& d = entry(rs, second);
    const double from = std::max(boxLeftInPageUnits(rs, d), boxLeftInPageUnits(rs, entry(rs, first)));
    return moveSystemSymbolsRight(rs, systemOfRow(rs, d.row), from, need, second);
}

bool isRestOfVoice(const std::uint8_t* r, int voice) {
    return recordKind(r) == SymbolKind::Rest && !restIsMultiBar(r) && restVoice(r) == voice;
}

// The rests of its voice that follow drawn symbol `placed` (from `first`
// on) go to the end of the room before the symbol after them (the next
// note or the barline), one beside the other, when they fit there clear of
// `placed`: they are drawn after the note, and a note typed next, between
// them and it, still takes their time. False when they do not fit.
bool packRestsBeforeNext(RenderState& rs, int placed, int first) {
    const int voice = voiceOf(drawnSymbolRecord(rs, placed));
    std::vector<int> rests;
    int after = first;
    while (after >= 0 && isRestOfVoice(drawnSymbolRecord(rs, after), voice)) {
        rests.push_back(after);
        after = neighbour(rs, after, +1);
    }
    if (rests.empty() || rowCount(rs) == 0) return false;
    const DrawnSymbol& p = entry(rs, placed);
    double end = after >= 0 ? entry(rs, after).left
                            : rs.staffRows.rows[static_cast<std::size_t>(std::clamp(p.row, 0, rowCount(rs) - 1))].lineRight;
    double width = 0;
    for (int k : rests) width += entry(rs, k).right - entry(rs, k).left + kNoteClearance;
    if (p.right + kNoteClearance + width > end) return false;
    // Right to left, each rest's box where its drawn left is to come.
    for (std::size_t n = rests.size(); n-- > 0;) {
        const DrawnSymbol& d = entry(rs, rests[n]);
        const double w = d.right - d.left;
        const double left = end - kNoteClearance - w;
        DrawnSymbolBox& b = layout().boxes[static_cast<std::size_t>(d.recordIndex)];
        const std::int32_t boxWidth = b.right - b.left;
        // A rest is drawn from the x of its box.
        b.left = static_cast<std::int32_t>(std::lround(pageToLayoutUnits(rs, left)));
        b.right = b.left + boxWidth;
        end = left;
    }
    return true;
}

}  // namespace

bool moveSystemSymbolsRight(RenderState& rs, int system, double from, double shift, int firstMoved) {
    if (system < 0 || !(shift > 0) || !pageHasRecordBoxes()) return false;
    std::vector<bool> inSystem(static_cast<std::size_t>(rowCount(rs)), false);
    double end = 0;
    for (int r = 0; r < rowCount(rs); ++r) {
        const StaffRowEntry& row = rs.staffRows.rows[static_cast<std::size_t>(r)];
        if (row.system != system) continue;
        inSystem[static_cast<std::size_t>(r)] = true;
        end = std::max(end, row.lineRight);
    }
    // The system closes up between the moved symbols and its end; without
    // room for the shift it stays as it is.
    if (end - from <= shift + 1) return false;
    const double scale = (end - from - shift) / (end - from);
    auto moved = [&](double v) { return v < from ? v : from + shift + (v - from) * scale; };
    auto movedLayout = [&](std::int32_t v) {
        return static_cast<std::int32_t>(std::lround(pageToLayoutUnits(rs, moved(layoutToPageUnits(rs, v)))));
    };
    // On the row of the first symbol moved, the symbols from it on in
    // drawing order move (one standing at the x of the symbol before it
    // moves off it); on the other rows those from `from` on.
    const int cutRow = firstMoved >= 0 && firstMoved < drawnCount(rs) ? entry(rs, firstMoved).row : -1;
    const int cutStaff = cutRow >= 0 ? entry(rs, firstMoved).staff : -1;
    PageLayout& l = layout();
    std::vector<bool> done(l.boxes.size(), false);
    bool any = false;
    for (int i = 0; i < drawnCount(rs); ++i) {
        const DrawnSymbol& d = entry(rs, i);
        if (d.row < 0 || d.row >= rowCount(rs) || !inSystem[static_cast<std::size_t>(d.row)] || !hasBox(d)) continue;
        const std::size_t k = static_cast<std::size_t>(d.recordIndex);
        if (done[k]) continue;
        DrawnSymbolBox& b = l.boxes[k];
        const double left = layoutToPageUnits(rs, b.left);
        if (d.row == cutRow && d.staff == cutStaff) {
            if (i < firstMoved) continue;
        } else if (left < from - 0.01) {
            continue;
        }
        done[k] = true;
        // Both edges move, so that a slur or text box keeps its ends over
        // the notes it spans.
        const std::int32_t right = b.right;
        b.left = static_cast<std::int32_t>(std::lround(pageToLayoutUnits(rs, moved(std::max(left, from)))));
        b.right = std::max(b.left, movedLayout(right));
        any = true;
    }
    return any;
}

bool makeRoomAfterSignatures(RenderState& rs) {
    if (!pageHasRecordBoxes()) return false;
    bool movedAny = false;
    // Each round gives one signature its room; every system of the page
    // needs at most a few.
    const int rounds = 8 + 4 * kPageRowCapacity;
    for (int round = 0; round < rounds; ++round) {
        measure(rs);
        bool moved = false;
        for (int i = 0; i < drawnCount(rs) && !moved; ++i) {
            const std::uint8_t* r = drawnSymbolRecord(rs, i);
            if (!r || !isSignature(r) || !takesPlace(rs, i)) continue;
            const int next = neighbour(rs, i, +1);
            if (next < 0) continue;
            const DrawnSymbol& after = entry(rs, next);
            const double need = entry(rs, i).right + kSignatureClearance - (after.left - after.leftReach);
            if (need < 1) continue;
            moved = pushAfter(rs, i, next, need);
        }
        if (!moved) break;
        movedAny = true;
    }
    if (movedAny) {
        measure(rs);
        storeCurrentPageData(false, true);
    }
    return movedAny;
}

void makeRoomAfterSignaturesOnEveryPage(RenderState& rs) {
    ScoreModel& model = scoreModel();
    const int current = model.currentPage;
    for (int page = 1; page <= model.pageCount && page <= kMaxPages; ++page) {
        model.currentPage = page;
        loadPageStaffLayout();
        makeRoomAfterSignatures(rs);
    }
    model.currentPage = current;
    loadPageStaffLayout();
    measure(rs);
}

bool makeRoomAroundSymbol(RenderState& rs, int staff, int offset) {
    if (!pageHasRecordBoxes()) return false;
    measure(rs);
    bool moved = false;
    for (int side : {-1, +1}) {
        const int i = findDrawnSymbol(rs, staff, offset);
        if (i < 0 || !takesPlace(rs, i)) return moved;
        const std::uint8_t* r = drawnSymbolRecord(rs, i);
        if (voiceOf(r) < 0) return moved;
        const int other = neighbour(rs, i, side);
        if (other < 0 || !mustClear(r, drawnSymbolRecord(rs, other))) continue;
        const bool notes = voiceOf(drawnSymbolRecord(rs, other)) >= 0;
        const double gap = notes ? kNoteClearance : kSignatureClearance;
        // Before it: the symbol put in moves off the one before; after it:
        // the one after moves off it.
        const int first = side < 0 ? other : i;
        const int second = side < 0 ? i : other;
        const double need = entry(rs, first).right + gap - (entry(rs, second).left - entry(rs, second).leftReach);
        if (need < 1) continue;
        if (side > 0 && packRestsBeforeNext(rs, i, other)) {
            moved = true;
            measure(rs);
            continue;
        }
        if (!pushAfter(rs, first, second, need)) continue;
        moved = true;
        measure(rs);
    }
    if (moved) storeCurrentPageData(false, true);
    return moved;
}

}  // namespace cx
