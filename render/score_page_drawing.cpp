/*
 * Draws one score page by walking the record stream of each staff, filling the drawn-symbol and
 * staff-row tables on the way. drawScorePage chooses a target (back buffer, printer or none) and
 * repeats resetPage and walkPage, at most ten times, until fix-ups and barline columns settle.
 * walkPage takes the staves in turn, drawStaffRow reads one staff up to its next system break, and
 * dispatchRecord passes each record to the routine for its kind. All share one PageDrawState,
 * whose offsets, row counter and positions carry over between calls, so the order of calls
 * matters.
 */
#include "render/score_page_drawing.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "common/app_settings.h"
#include "common/string_table.h"
#include "render/bar_numbers.h"
#include "render/bar_timing_marks.h"
#include "render/barline_drawing.h"
#include "render/clef_key_time_drawing.h"
#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawn_symbol_table.h"
#include "render/note_drawing.h"
#include "render/page_background.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "render/staff_labels.h"
#include "render/staff_row_joins.h"
#include "render/staff_row_table.h"
#include "render/text_drawing.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kMaxPasses = 10;
constexpr int kRowStartSubtype = 16;
constexpr int kMessageColour = 11;
constexpr int kPageNotEditable = 10043;
constexpr int kClickToEdit = 10044;
constexpr int kCannotCreateDc = 10141;
constexpr int kCannotCreateDib = 10142;
constexpr int kSystemGap = 20;
constexpr int kRowGap = 62;
constexpr int kRowBand = 40;

std::u16string messageText(int id) { return QString::fromStdString(loadResString(id)).toStdU16String(); }

// Joins two bytes, low byte first, into 0 to 65535 without needing alignment: 0x34, 0x12 gives
// 0x1234.
int read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// One of the page messages, drawn on the window's target at the page's
// top-left corner in window pixels.
void drawPageMessage(RenderState& rs, DrawContext* dc, int id, int originX, int originY) {
    if (!dc) return;
    DrawingState& ds = rs.drawing;
    // The message goes to the given target rather than the current one, so the current target is
    // swapped out for these calls and put back at the end.
    DrawContext* previous = ds.drawDc;
    ds.drawDc = dc;
    const int style = rs.scoreTextStyles.message;
    drawMusicGlyph(rs, 0, 0, std::nullopt, kMessageColour, style, false, false, false, -1);
    const std::u16string text = messageText(id);
    drawMusicGlyph(rs, originX + 16, originY - 32, text, kMessageColour, style, false, false, false, -1);
    drawMusicGlyph(rs, 0, 0, std::nullopt, kMessageColour, style, false, false, false, -1);
    ds.drawDc = previous;
}

// Packs the entry with red in the lowest byte: red 0x11, green 0x22, blue 0x33 gives 0x332211. The
// entry is used as an index unchecked.
std::uint32_t pageColourOf(const ColourTables& tables, int entry) {
    const DibColour& c = tables.dibColours[std::size_t(entry)];
    return std::uint32_t(c.red) | (std::uint32_t(c.green) << 8) | (std::uint32_t(c.blue) << 16);
}

// One device pixel high line from x over length, at y (page units down).
void horizontalHairline(RenderState& rs, double x, double y, double length) {
    if (length <= 0) return;
    // Only the top is snapped; the bottom lies one device pixel below it, so the thickness does
    // not vary with the position of the line.
    const double top = snapToPixelY(rs.view, y);
    fillPixelAlignedBox(rs, snapToPixelX(rs.view, x), top, snapToPixelX(rs.view, x + length), top + devicePixel(rs));
}

void verticalHairline(RenderState& rs, double x, double yTop, double yBottom) {
    const double left = snapToPixelX(rs.view, x);
    fillPixelAlignedBox(rs, left, snapToPixelY(rs.view, yTop), left + devicePixel(rs), snapToPixelY(rs.view, yBottom));
}

// Staff 0 is left out on purpose: walkPage turns to it only after this returns false.
bool anyMusicStaffLeft(const PageDrawState& st, int staves) {
    for (int s = 1; s < staves; ++s)
        if (st.nextOffset[std::size_t(s)] < st.endOffset[std::size_t(s)]) return true;
    return false;
}

bool isRowStartRecord(const std::uint8_t* r) {
    return recordKind(r) == SymbolKind::Text && textSubtype(r) == kRowStartSubtype;
}

// Whether the staff's row from `at` holds records but no row-start record
// (page breaks and the end of the score alone make no row).
bool rowLacksStartRecord(const PageDrawState& st, int at) {
    const int end = st.endOffset[std::size_t(st.staff)];
    const auto stream = st.stream.first(std::size_t(end));
    bool records = false;
    while (at < end) {
        const int length = recordLengthAt(stream, std::size_t(at), st.recordVersion);
        if (length == 0) break;
        const std::uint8_t* r = stream.data() + at;
        if (isSystemBreakByte(r[0])) break;
        // A row-start record settles the question even when other records come before it, since
        // startRow will then run from that record.
        if (isRowStartRecord(r)) return false;
        if (!isPageBreakByte(r[0]) && !isEndOfScoreByte(r[0])) records = true;
        at += length;
    }
    return records;
}

void setRowColours(PageDrawState& st) {
    // The editor's current row stays black. Other rows take colour 3 when shading is on, except in
    // performance mode.
    if (st.rowCounter == st.rs.editor.currentStaffRow)
        st.rowColour = kColourBlack;
    else
        st.rowColour = shadeUnhighlightedMusic(st.rs) && !st.performance ? 3 : kColourBlack;
    st.colour = st.rowColour;
    if (!st.measure) selectNotationColour(st.rs, st.rowColour);
}

// The start of a staff row at (x, y): from its row-start record (offset of
// the record), or for a row without one (offset -1) at the walk's position.
// `barOffset` is the last stream offset counted for the bar number.
void startRow(PageDrawState& st, double x, double y, int offset, int barOffset) {
    st.rowStarted = true;
    st.top = y;
    // A row right after a hidden staff counts as the first of its system again, so it sets the
    // left edge and the system top anew. Later staves ignore their own x and keep the left edge
    // set here.
    const bool firstOfSystem = !st.systemStaffDrawn || st.afterHiddenStaff;
    if (firstOfSystem) {
        st.rowLeftX = x;
        if (st.rowCounter < int(st.page.rowBoxes.size())) st.rowWidth = st.page.rowBoxWidth(st.rowCounter);
        st.systemTop = st.top;
    }
    st.x = st.anchorX = st.rowLeftX + 8;
    // Added before the hidden-staff test, so the row-start record of a hidden staff gets its entry
    // too. Its box lies left of the page, at x -50 to -49.
    if (offset >= 0) st.addEntry(-50, -49, st.top, st.top + 8, st.rowCounter, offset);
    st.hiddenStaff = st.model.staves.staffAttrA[std::size_t(st.staff)] != 0;
    if (st.hiddenStaff) {
        st.rowDrawn = false;
        return;
    }

    setRowColours(st);
    StaffRowTable& rows = st.rs.staffRows;
    // Rows past the table's capacity are still drawn but get no table entry.
    const bool inTable = st.rowCounter >= 0 && st.rowCounter < kPageRowCapacity;
    if (inTable) {
        rows.rows[std::size_t(st.rowCounter)].lineStaff = st.staff;
        rows.rows[std::size_t(st.rowCounter)].lineSystem = st.systemIndex;
        rows.startedCount = st.rowCounter + 1;
    }
    clearJoinedBarlines(st.rs.view);
    // Staff lines belong to the first pass only; the symbol pass draws on top of them without
    // repainting the background.
    const bool draws = !st.symbolPass && st.rowDrawn && !st.measure;

    // Each further staff draws the left edge again from the system top down to its own bottom
    // line, so the edge grows with the system.
    if (!firstOfSystem && draws) verticalHairline(st.rs, st.rowLeftX, st.systemTop, st.bottomLine());

    // Staff lines end 40 units before the page's right edge, or where the
    // page record's row box ends.
    double length = st.rowWidth;
    if (!st.page.hasBoxes() && st.pageWidth > 0) length = st.pageWidth - 40 - st.rowLeftX;
    // A row that starts beyond the right limit gets length 0 and therefore no lines. With a page
    // width of 800 and a left edge of 60 the length is 700.
    length = std::max(0.0, length);
    st.lineLeft = st.rowLeftX;
    st.lineRight = st.rowLeftX + length;
    if (inTable) {
        StaffRowEntry& e = rows.rows[std::size_t(st.rowCounter)];
        e.lineLeft = st.lineLeft;
        e.lineRight = st.lineRight;
        e.recordIndexStart = st.recordIndex;
    }

    if (firstOfSystem && !st.symbolPass && st.rowDrawn && !st.measure) {
        const int bar = barNumberAt(st.model, st.staff, barOffset);
        // Bar 1 goes without a number. The number stands 14 units above the top line of the
        // system's first row.
        if (bar > 1) {
            const std::u16string text = QString::number(bar).toStdU16String();
            drawMusicGlyph(st.rs, st.rowLeftX, -(st.top - 14), text, st.rowColour, st.rs.scoreTextStyles.barNumber, true,
                           false, true, -1);
        }
    }

    if (draws) {
        selectNotationColour(st.rs, st.rowColour);
        // Staves of fewer than four lines are spread to double spacing, matching the height set in
        // drawStaffRow: three lines at spacing 8 span 32 units, as five normal ones do.
        const double step = st.lineCount < 4 ? 2 * st.spacing : st.spacing;
        for (int i = 0; i < st.lineCount; ++i) horizontalHairline(st.rs, st.lineLeft, st.top + i * step, length);
    }

    const double middle = st.middle();
    const ScoreViewMetrics& view = st.rs.view;
    // Without a split view the band reaches 40 units either side of the middle line: a middle of
    // 100 gives 60 to 140.
    const double half = view.splitRowHeight != kNotSplit ? view.splitRowHeight / 2.0 : kRowBand;
    presetDrawnRowBand(st.rs.drawnSymbols, st.rowCounter, int(std::trunc(middle - half)),
                       int(std::trunc(middle + half)));
    // Equal to the row's left edge means that no barline has been met yet; dispatchRecord tests
    // for this.
    st.prevBarlineX = st.rowLeftX;
}

void drawRowStartRecord(PageDrawState& st, const std::uint8_t* r, int offset) {
    st.skipRecord();
    const int header = textHeaderOffset(st.recordVersion);
    const int length = symbolRecordLength(r, st.recordVersion);
    double x = st.rowLeftX;
    double y = st.top;
    // A record too short to hold both coordinates leaves the row at the position the walk has
    // reached.
    if (length >= header + 4) {
        x = read16(r + header) * st.page.positionScale;
        y = read16(r + header + 2) * st.page.positionScale;
    }
    startRow(st, x, y, offset, offset);
}

// Runs only when a system break closes the row. A row cut off by the page end is therefore not
// counted and does not move the next row down.
void endRow(PageDrawState& st) {
    const ScoreEditorView& editor = st.rs.editor;
    if (st.rowDrawn) {
        // Tablature rhythm can be switched off by a setting, but only for printing and performance
        // mode; while editing it is drawn regardless.
        const bool rhythmLeftOut = st.tablature && (st.printing || st.performance) && !appSettings().printGuitarTabRhythm;
        if (!rhythmLeftOut) drawRowBeamGroups(st, st.rowCounter == editor.currentStaffRow ? kColourBlack : st.rowColour);
    }
    drawPendingChordSymbols(st);
    // A row holding nothing but its row-start record takes no row number and no space.
    if (!st.rowHasRecords) return;
    finishRowTies(st, st.x - 16);
    // Leaves before the counter moves, so the next visible staff takes over this row number and
    // position.
    if (st.hiddenStaff) {
        st.afterHiddenStaff = true;
        return;
    }
    StaffRowTable& rows = st.rs.staffRows;
    const double middle = st.middle();
    if (st.rowCounter >= 0 && st.rowCounter < kPageRowCapacity) {
        StaffRowEntry& e = rows.rows[std::size_t(st.rowCounter)];
        // The entry still holds the previous walk's values here, so it must be compared before it
        // is overwritten. The flag stays set over all passes until drawScorePage has rebuilt the
        // label areas.
        if (st.rowCounter >= rows.lastCount || e.staff != st.staff || e.leftX != st.rowLeftX || e.middleY != middle)
            rows.changed = true;
        e.staff = st.staff;
        e.system = st.systemIndex;
        e.leftX = st.rowLeftX;
        e.middleY = middle;
        e.slant = st.rowCounter < int(st.page.rowBoxes.size()) ? -st.page.rowBoxes[std::size_t(st.rowCounter)].slope : 0;
        e.recordIndexEnd = st.recordIndex;
    }
    if (st.rowDrawn) {
        const ScoreTextStyles& styles = st.rs.scoreTextStyles;
        queueJoinedRow(st.rs, st.rowCounter, st.rowLeftX, st.top, st.bottomLine(), styles.composer, styles.chord,
                       st.joinedRows);
    }
    ++st.rowCounter;
    // With the top at 60 and a height of 32 the next row starts at 154; walkPage adds another 20
    // between systems.
    st.nextRowTop = st.top + st.height + kRowGap;
    st.systemStaffDrawn = true;
    st.afterHiddenStaff = false;
}

void dispatchRecord(PageDrawState& st, const std::uint8_t* r, int offset) {
    const ScoreEditorView& editor = st.rs.editor;
    DrawnSymbolTable& symbols = st.rs.drawnSymbols;
    const int recordIndexBefore = st.recordIndex;
    const int countBefore = symbols.count;
    const bool rowStart = isRowStartRecord(r);
    if (!rowStart) st.rowHasRecords = true;

    const SymbolKind kind = recordKind(r);
    // A symbol drawn for this record will take the next table entry, so the present count is its
    // index and the selection can be looked up before drawing.
    const int index = countBefore;
    // A caret chord is coloured as a whole here only when all its heads are selected.
    st.highlighted = isSymbolSelected(editor, index) ||
                     (index == editor.caretSymbol && (kind != SymbolKind::Chord || allChordHeadsSelected(editor, r)));
    st.colour = st.highlighted ? editor.selectionColour : st.rowColour;
    st.hintColour = st.highlighted ? editor.selectionColour : 3;
    if (!st.measure) selectNotationColour(st.rs, st.colour);
    // Every record but the structure marks takes the next page-record box.
    const bool boxed = st.page.hasBoxes() && st.recordIndex < int(st.page.boxes.boxes.size());
    // Barline-kind records with a first byte of 0x80 or more are the structure marks; they get -1,
    // as does any record beyond the last box.
    symbols.pendingRecordIndex = boxed && !(kind == SymbolKind::Barline && r[0] >= 0x80) ? st.recordIndex : -1;

    switch (kind) {
    case SymbolKind::Barline:
        closeOpenTuplets(st);
        if (isBarlineByte(r[0])) {
            // The first bar of a row has no barline to its left, so it is taken to start four
            // staff units in from the row's edge.
            const double barStart = st.prevBarlineX == st.rowLeftX ? st.rowLeftX + 4 * st.u : st.prevBarlineX;
            const double x = drawBarline(st, r, offset);
            addJoinedBarline(st.rs.view, x, st.bottomLine());
            if (barlineTakesIndex(r[0])) continueRepeatEnding(st, barStart, x);
        }
        break;
    case SymbolKind::Clef: drawClefRecord(st, r, offset); break;
    case SymbolKind::KeySignature: drawKeySignatureRecord(st, r, offset); break;
    case SymbolKind::TimeSignature: drawTimeSignatureRecord(st, r, offset); break;
    case SymbolKind::Chord: drawChordRecord(st, r, offset); break;
    case SymbolKind::Rest: drawRestRecord(st, r, offset); break;
    case SymbolKind::Group: drawGroupRecord(st, r, offset); break;
    case SymbolKind::Text:
        if (rowStart)
            drawRowStartRecord(st, r, offset);
        else
            drawTextRecord(st, r, offset);
        break;
    }

    // The colours and the pending index hold for one record only; left in place, they would carry
    // over to whatever is drawn next.
    symbols.pendingRecordIndex = -1;
    st.highlighted = false;
    st.colour = st.rowColour;
    st.hintColour = 3;
    if (!st.measure) selectNotationColour(st.rs, st.rowColour);
    // Texts and groups do not count as the row's last symbol, nor do records that added no table
    // entry.
    if (!rowStart && kind != SymbolKind::Text && kind != SymbolKind::Group && symbols.count > countBefore) {
        st.rowLastSymbol = countBefore;
        st.rowLastSymbolIsBarline = kind == SymbolKind::Barline;
    }
    // Only a record that advanced the record index becomes the previous one. Its symbol is -1 when
    // it was counted without adding an entry.
    if (st.recordIndex != recordIndexBefore) {
        const bool tookIndex = symbols.count > countBefore;
        st.previous = PreviousRecord{r, tookIndex ? countBefore : -1, st.rowCounter};
    }
}

bool rowInPerformanceScreen(const PageDrawState& st) {
    if (!st.performance) return true;
    const PerformanceScreen screen = currentPerformanceScreen(st.rs.editor);
    // A default screen runs from row 0 to row -1 and so holds no row. Rows outside the screen are
    // still walked, which keeps the row numbers right.
    return st.rowCounter >= screen.firstRow && st.rowCounter <= screen.lastRow;
}

void drawStaffRow(PageDrawState& st, int staff) {
    const ScoreModel& m = st.model;
    const auto s = std::size_t(staff);
    st.staff = staff;
    st.stream = m.stream(staff);
    setCurrentStaff(st.rs, st.model, staff);
    st.u = getStaffSpaceUnit(st.model, staff);
    st.tablature = m.staves.staffTabFlags[s] != 0;
    // Tablature lines lie one and a half units apart, rounded to a whole number: a unit of 5 gives
    // 8.
    st.spacing = st.tablature ? std::floor(1.5 * st.u + 0.5) : st.u;
    const int lines = m.staves.staffTabTypes[s];
    // A line count outside 1 to 7 falls back to five lines.
    st.lineCount = lines >= 1 && lines <= 7 ? lines : 5;
    st.height = (st.lineCount - 1) * st.spacing * (st.lineCount < 4 ? 2 : 1);
    st.top = st.nextRowTop;
    st.hiddenStaff = false;
    st.rowDrawn = rowInPerformanceScreen(st);
    st.rowStarted = false;
    st.rowHasRecords = false;
    st.barlineColumn = 0;
    st.lastBarStyle = -1;
    st.rowLastSymbol = -1;
    st.rowLastSymbolIsBarline = false;
    st.pendingChords.clear();
    st.rowReaches.clear();
    st.voices.freeSpanners();
    if (st.beams) st.beams->emptyAll();
    st.x = st.page.hasBoxes() ? 0 : st.rowLeftX + 8;

    const int end = st.endOffset[s];
    int at = st.nextOffset[s];
    // A music staff's row without its row-start record still gets its staff
    // lines, at the walk's row position.
    if (staff != 0 && rowLacksStartRecord(st, at)) startRow(st, st.rowLeftX, st.nextRowTop, -1, at - 1);

    const auto stream = st.stream.first(std::size_t(end));
    while (at < end) {
        const int length = recordLengthAt(stream, std::size_t(at), st.recordVersion);
        if (length == 0) {
            // A record that runs past the page end is not read.
            at = end;
            break;
        }
        const std::uint8_t* r = stream.data() + at;
        const int offset = at;
        // Advanced before the break test, so the stored offset lies behind the system break and
        // the next call starts with the following row.
        at += length;
        if (isSystemBreakByte(r[0])) {
            closeOpenTuplets(st);
            endRow(st);
            break;
        }
        dispatchRecord(st, r, offset);
    }
    // A row the page's end cuts off still shows its chord symbols.
    drawPendingChordSymbols(st);
    st.nextOffset[s] = at;
}

// Puts the walk back to the top of the page, so that each pass lays out from the same start. The
// row entries and lastCount are left alone because endRow compares against them.
void resetPage(PageDrawState& st) {
    st.recordIndex = 0;
    st.previous = {};
    st.rowCounter = 0;
    st.rs.staffRows.startedCount = 0;
    st.systemIndex = 0;
    st.nextRowTop = 60;
    st.rowLeftX = 60;
    st.rowWidth = 600;
    st.systemTop = 60;
    st.systemStaffDrawn = false;
    st.afterHiddenStaff = false;
    st.x = st.page.hasBoxes() ? 0 : st.rowLeftX + 8;
    st.currentClefType = 1;
    st.keys.fill(StaffKeyMemory{});
    st.voices = VoiceNoteState{};
    st.pageTextCorrected = false;
    st.repeatEnding = OpenRepeatEnding{};
    st.joinedRows.clear();
    st.codaGaps.clear();
    st.pendingChords.clear();
    st.rowReaches.clear();
    st.rowColour = st.colour = kColourBlack;
    if (!st.measure) selectNotationColour(st.rs, kColourBlack);
}

void walkPage(PageDrawState& st) {
    const ScoreModel& m = st.model;
    const int page = st.pageNumber;
    if (m.staffCount <= 0 || m.pageCount <= 0 || page < 1 || page > m.pageCount || page > kMaxPages) return;
    const int staves = std::min(m.staffCount, kStaffSlots);
    for (int s = 0; s < staves; ++s) {
        const int length = int(m.stream(s).size());
        // The start is clamped to the stream and the end to between start and stream length, so a
        // bad page table yields an empty range instead of a read outside the stream.
        const int start = std::clamp(pageStartOffset(m, page, s), 0, length);
        st.nextOffset[std::size_t(s)] = start;
        st.endOffset[std::size_t(s)] = std::clamp(pageEndOffset(m, page, s), start, length);
    }

    const int tab = st.rs.scoreTextStyles.tablature;
    drawMusicGlyph(st.rs, 0, 0, std::nullopt, kColourBlack, tab, true, false, true, -1);
    drawMusicGlyph(st.rs, 0, 0, std::u16string_view(u" "), kColourBlack, tab, true, false, true, -1);

    int staff = 1;
    for (;;) {
        // Music staves go first, system by system: with three staves the order is 1, 2, 1, 2 and
        // so on, then staff 0 until its range is used up. A staff that runs out early is still
        // called but has no records to read.
        if (staff != 0 && !anyMusicStaffLeft(st, staves)) {
            clearSystemCodaGaps(st);
            staff = 0;
        }
        if (staff == 0 && st.nextOffset[0] >= st.endOffset[0]) break;
        drawStaffRow(st, staff);
        if (staff == 0) continue;
        // The system is complete: the next one starts lower, and its first row must set the left
        // edge again.
        if (++staff >= staves) {
            clearSystemCodaGaps(st);
            staff = 1;
            ++st.systemIndex;
            st.nextRowTop += kSystemGap;
            st.systemStaffDrawn = false;
            st.afterHiddenStaff = false;
        }
    }
    clearSystemCodaGaps(st);
}

// Restores the drawing target, paint clip and map mode of the caller.
class CallScope {
public:
    CallScope(DrawingState& ds, DrawContext* target) : ds_(ds), previousDc_(ds.drawDc), clip_(ds.paintClip) {
        ds.drawDc = target;
    }
    // Also clears the measure flag, so that every return after the scope is set up leaves the next
    // call free to draw. Returns before that point clear it by hand.
    ~CallScope() {
        DrawingState& ds = ds_;
        ds.drawDc = previousDc_;
        ds.paintClip = clip_;
        ds.measureOnly = false;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    DrawingState& ds_;
    DrawContext* previousDc_;
    IntRect clip_;
};

}  // namespace

// Rounds in device pixels and converts back: with origin 10 and zoom 2, x 3.3 becomes 26.6 pixels,
// then 27, and returns as 3.5.
double snapToPixelX(const ScoreViewMetrics& m, double x) {
    return std::floor((m.originX + x) * m.zoom + 0.5) / m.zoom - m.originX;
}

// Page y counts down while the origin counts up, hence the two sign changes. With origin 10 and
// zoom 2, y 3.3 gives 3.5; an exact half goes to the smaller y.
double snapToPixelY(const ScoreViewMetrics& m, double y) {
    return -(std::floor((m.originY - y) * m.zoom + 0.5) / m.zoom - m.originY);
}

void drawScorePage(RenderState& rs, ScoreModel& model, int page, int originX, int originY, DrawContext* dc,
                   const IntRect& paint, const PrintPageMapping* print) {
    DrawingState& ds = rs.drawing;
    const bool printing = print != nullptr;
    if (ds.printing && !printing) {
        // The flag is used up even though nothing is drawn; otherwise the next call would only
        // measure.
        ds.measureOnly = false;
        return;
    }
    const bool measure = ds.measureOnly;
    const bool screen = !printing;
    const bool performance = servicePerformanceMode();

    setScoreViewOrigin(rs.view, originX, originY);
    setClipBox(rs.view, paint.left, paint.top, paint.right, paint.bottom);
    ds.printing = printing;

    // The target: a back buffer of the paint rectangle on screen, the
    // printer's target when printing, none while measuring.
    QImage buffer;
    // Declared after the image and before the context, so that destruction runs context, painter,
    // image on every early return.
    std::optional<QPainter> bufferPainter;
    std::optional<DrawContext> bufferDc;
    DrawContext* target = nullptr;
    std::optional<PrintedSwitchesCleared> switchesCleared;
    QTransform printerTransform;
    double printerLogicalPerPixel = 1.0;
    if (!measure && screen) {
        const int w = paint.right - paint.left + 1;
        const int h = paint.bottom - paint.top + 1;
        if (w > 0 && h > 0) buffer = QImage(w, h, QImage::Format_RGB32);
        if (!buffer.isNull()) buffer.fill(Qt::black);
        // Catches an empty paint area as well as a failed allocation, since both leave the image
        // null.
        if (buffer.isNull()) {
            drawPageMessage(rs, dc, kCannotCreateDib, originX, originY);
            ds.measureOnly = false;
            return;
        }
        bufferPainter.emplace(&buffer);
        if (!bufferPainter->isActive()) {
            bufferPainter.reset();
            drawPageMessage(rs, dc, kCannotCreateDc, originX, originY);
            ds.measureOnly = false;
            return;
        }
        bufferDc.emplace(*bufferPainter);
        // Window extent k x the paint size against the paint size.
        const int viewport = std::abs(paint.right - paint.left);
        const double k = printScale(rs);
        // The scale is cut to a whole number of logical units over the paint width: k 1.3 over 101
        // pixels gives 131 / 101. A width of zero uses k as it is.
        bufferDc->setIsotropicMapping(viewport > 0 ? std::trunc(k * viewport) / viewport : k);
        target = &*bufferDc;
    } else if (printing) {
        if (!dc) {
            ds.measureOnly = false;
            return;
        }
        switchesCleared.emplace(rs.displaySwitches);
        printerTransform = dc->painter().worldTransform();
        printerLogicalPerPixel = dc->logicalPerPixel();
        const double k = printScale(rs);
        const double unit = print->pageUnitFactor > 0 ? print->pageUnitFactor : 1.0;
        // Logical units per device pixel: a window of 1200 at factor 2 over a viewport of 600
        // gives 1.
        dc->setIsotropicMapping(print->viewportWidth > 0 ? double(print->windowWidth) / unit / print->viewportWidth
                                                         : k);
        const double zoom = rs.view.zoom;
        setScoreViewOrigin(rs.view, int(std::trunc(originX + 1 + zoom * print->pageOriginX / unit)),
                           int(std::trunc(originY + 1 - zoom * print->pageOriginY / unit)));
        target = dc;
    }
    CallScope scope(ds, target);
    if (!measure && screen) {
        // Pixel (0, 0) of the back buffer is the paint area's top-left corner, so the clip moves
        // along: a left edge of 120 in a paint area starting at 100 becomes 20.
        ds.paintClip.left -= paint.left;
        ds.paintClip.right -= paint.left;
        ds.paintClip.top -= paint.top;
        ds.paintClip.bottom -= paint.top;
    }

    PageDrawState st(rs, model, page);
    try {
        st.beams = std::make_unique<BeamGroupBuffers>();
    } catch (const std::bad_alloc&) {
        return;
    }
    st.originX = originX;
    st.originY = originY;
    st.printing = printing;
    st.measure = measure;
    st.performance = performance;
    st.recordVersion = model.scoreFileVersion;
    st.page = currentPageRecordView(rs.services, rs.view);
    const bool split = rs.view.splitRowHeight != kNotSplit;
    st.pageColour = pageColourOf(rs.colourTables, !split || performance ? 0 : 1);
    st.pageWidth = pageExtentPixels(rs, model).width() / rs.view.zoom;

    StaffRowTable& rows = rs.staffRows;
    ScoreEditorView& editor = rs.editor;
    BarlineColumnTable& columns = rs.barlineColumns;
    bool realignPending = editor.realignRequest;
    bool columnMoved = false;
    // Measuring calls count as screen calls here, so they go through the counting pass and the
    // symbol pass too.
    st.countingPass = screen && !performance;
    st.symbolPass = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (screen && !st.symbolPass) drawPageBackground(st);
        rs.drawnSymbols.count = 0;
        // The columns are cleared until a pass has moved one; from then on they are kept, so that
        // later passes can settle on them.
        if (realignPending && !columnMoved) clearBarlineColumns(columns);
        columns.changed = false;
        resetPage(st);
        walkPage(st);
        rows.count = std::min(st.rowCounter, kPageRowCapacity);
        rows.startedCount = rows.count;

        bool justSettled = false;
        if (realignPending) {
            if (columns.changed) {
                columnMoved = true;
            } else {
                realignPending = false;
                editor.realignRequest = false;
                justSettled = true;
            }
        }
        bool another = false;
        // The request stays set during the loop, so the editor's fix-ups run after each pass until
        // they report no change. While they do, the switch to the symbol pass waits.
        if ((editor.noteFixupRequest && editor.adjustNotesOnPage && editor.adjustNotesOnPage()) ||
            st.pageTextCorrected) {
            another = true;
        } else if (screen && st.countingPass) {
            st.countingPass = false;
            st.symbolPass = true;
            another = true;
        }
        // Paper cannot be repainted, so a printed page gets a single pass.
        if (printing) break;
        // The pass in which the columns settle is followed by one more. If the counting pass moves
        // columns and the symbol pass does not, a third pass ends the loop. Pages with boxes do
        // not wait for the columns.
        if (!another && (!(realignPending || justSettled) || st.page.hasBoxes())) break;
    }

    // Closing steps.
    switchesCleared.reset();
    if (screen && performance && !measure && target) drawPerformanceOverlay(rs, model, page, *target);
    if (rows.changed || rows.count != rows.lastCount) buildStaffLabelAreas(rs, model);
    rows.changed = false;
    rows.lastCount = rows.count;
    editor.noteFixupRequest = false;
    // The tables are complete at this point, and what follows only draws.
    if (measure) return;

    if (showBadTiming(rs) && screen && !performance) markBadTimingBars(rs, model, page, true);
    const ScoreTextStyles& styles = rs.scoreTextStyles;
    drawStaffLabelsAndJoinedRows(rs, model, styles.composer, styles.chord, st.joinedRows);

    if (printing) {
        dc->setIsotropicMapping(printerLogicalPerPixel);
        dc->painter().setWorldTransform(printerTransform);
        return;
    }
    if (!performance) {
        const auto& strip = rs.services.drawScoreButtonStrip;
        if (strip && target) {
            // The button strip is placed in plain pixels at window position (4, 1), shifted into
            // the buffer by the paint corner.
            target->setIsotropicMapping(1.0);
            strip(4 - paint.left, 4 - 3 - paint.top);
        }
    }
    // The context uses the painter and the painter uses the image, so they are closed in this
    // order before the image is copied.
    bufferDc.reset();
    bufferPainter->end();
    bufferPainter.reset();
    if (dc) {
        QPainter& p = dc->painter();
        p.save();
        // The paint area is in window pixels, so a transform left on the window's painter would
        // misplace the copy.
        p.resetTransform();
        p.drawImage(paint.left, paint.top, buffer);
        p.restore();
    }
    // Drawn after the copy, which would otherwise cover the message.
    if (!st.page.hasBoxes())
        drawPageMessage(rs, dc, st.page.notEditable ? kPageNotEditable : kClickToEdit, originX, originY);
}

void relayoutScorePage(RenderState& rs, ScoreModel& model, int page) {
    rs.drawnSymbols.count = 0;
    // drawScorePage reads this flag once and clears it before returning. With it set no buffer is
    // made, so the small rectangle and the null target are enough.
    rs.drawing.measureOnly = true;
    drawScorePage(rs, model, page, 0, 0, nullptr, IntRect{0, 0, 100, 100}, nullptr);
}

}  // namespace cx
