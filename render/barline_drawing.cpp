#include "render/barline_drawing.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/colour_tables.h"
#include "render/drawn_symbol_table.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "render/staff_row_joins.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

struct StyleGeometry {
    double advance;
    double snapDistance;
    double previousBarlineOffset;  // the previous barline x becomes x + this
    double boxLeft;
    double boxRight;
};

StyleGeometry geometryOf(int style) {
    switch (style) {
    case 1:
    case 6:
    case 8: return {15, 4.85, 4.5, 0, 2.5};
    case 2: return {21, 14, 10, 0, 12};
    case 3: return {21, 11, 10, 0, 12};
    case 4: return {29, 21, 18, 0, 20};
    case 7: return {19, 6, 8, 0, 10};
    case 9: return {16, 4.85, 1, -2, 2};
    default: return {12, 0, 1, -2, 2};
    }
}

// The record after the barline closes the row: a row end, or a shown key
// signature or a marker time signature (or both) followed by one.
bool nextRecordClosesRow(const PageDrawState& st, int offset) {
    const int end = st.endOffset[std::size_t(st.staff)];
    int at = offset + 1;
    bool keySeen = false;
    bool markerSeen = false;
    while (at < end) {
        const int length = recordLengthAt(st.stream.first(std::size_t(end)), std::size_t(at), st.recordVersion);
        if (length == 0) return false;
        const std::uint8_t* r = st.stream.data() + at;
        if (isSystemBreakByte(r[0])) return true;
        if (recordKind(r) == SymbolKind::KeySignature && !keyHidden(r[0]) && !keySeen) {
            keySeen = true;
        } else if (recordKind(r) == SymbolKind::TimeSignature && timeIsMarker(r) && !markerSeen && !keySeen) {
            markerSeen = true;
        } else {
            return false;
        }
        at += length;
    }
    return false;
}

// Where a coda gap's cleared area may start on this staff. Right after a
// barline the gap runs from that barline. After notes it is at most
// kCodaGapWidth wide and starts behind the last note, rest, clef or
// signature drawn on the row, whose ink and staff lines stay. Texts and lines
// attached to the notes do not count: a lyric or chord symbol reaching past
// the gap leaves it as wide as without them.
double codaGapStart(const PageDrawState& st, double x) {
    if (st.rowLastSymbolIsBarline) return st.prevBarlineX - 0.1;
    double from = std::max(st.prevBarlineX, x - kCodaGapWidth);
    const DrawnSymbolTable& table = st.rs.drawnSymbols;
    const int last = st.rowLastSymbol;
    if (last >= 0 && last < std::min<int>(table.count, kDrawnSymbolCapacity))
        from = std::max(from, double(table.entries[std::size_t(last)].right) + 2);
    return from;
}

}  // namespace

bool barlineTakesIndex(std::uint8_t byte) {
    if (byte & 0x80) return false;
    const int style = byte >> 3;
    return style != kInvisibleBarlineStyle && style <= kCodaGapStyle;
}

double drawBarline(PageDrawState& st, const std::uint8_t* record, int offset) {
    if (record[0] & 0x80) return 0;
    const int style = record[0] >> 3;
    st.lastBarStyle = style;
    double x = st.placeRecordX(record, st.x);
    if (!barlineTakesIndex(record[0])) return x;
    if (!st.rowDrawn) {
        st.takeIndex(offset);
        return x;
    }
    if (!st.page.hasBoxes()) alignColumnX(st.rs.barlineColumns, x, st.systemIndex, st.barlineColumn);

    const StyleGeometry g = geometryOf(style);
    const double thin = st.printing ? 0.71 : 1.0;
    const double thick = st.printing ? 3.5 : 4.0;

    // Vertical extent (page units down the page).
    double top = st.top;
    double bottom = st.top + st.height + 0.53;
    if (st.lineCount == 1) {
        top -= 2 * st.spacing;
        bottom += 2 * st.spacing;
    }
    double joinTop = top;
    if (staffRowsMatch(st.rs.services, st.rowCounter)) {
        double jx = 0, jy = 0;
        getJoinedBarline(st.rs.view, jx, jy);
        x = jx;
        joinTop = jy;
    } else if (style == kCodaGapStyle && rowsShareStaffKey(st.rs.services, st.rowCounter)) {
        double jx = 0, jy = 0;
        getJoinedBarline(st.rs.view, jx, jy);
        joinTop = jy;
    }

    if (st.page.hasBoxes() && nextRecordClosesRow(st, offset)) {
        const double target = st.rowLeftX + st.rowWidth - g.snapDistance;
        if (x > target - 16) x = target;
    }
    x = snapToPixelX(st.rs.view, x);
    top = snapToPixelY(st.rs.view, top);
    bottom = snapToPixelY(st.rs.view, bottom);
    joinTop = snapToPixelY(st.rs.view, joinTop);

    if (!st.symbolPass) {
        const int colour = st.colour;
        selectNotationColour(st.rs, colour);
        auto bar = [&](double bx, double width) {
            return drawBarlineBars(st.rs, bx, joinTop, top - joinTop, top, bottom - top, colour, width);
        };
        double dotsBottom = st.bottomLine();
        if (st.lineCount == 2) dotsBottom += st.height / 2 + 0.5;
        const double halfSpace = st.spacing / 2;
        auto dots = [&](double dx) {
            selectNotationColour(st.rs, colour);
            return drawRepeatDots(st.rs, dx, dotsBottom, halfSpace);
        };
        double next = x;
        switch (style) {
        case 1:
        case 6:
        case 8:
            next = bar(x, thin);
            bar(next - 0.5, thin);
            break;
        case 2:
            next = bar(x, thick);
            next = bar(next, thin);
            dots(next);
            break;
        case 3:
            next = dots(x);
            next = bar(next, thin);
            bar(next, thick);
            break;
        case 4:
            next = dots(x);
            next = bar(next, thin);
            next = bar(next, thick);
            next = bar(next, thin);
            dots(next);
            break;
        case 7:
            next = bar(x, thin);
            bar(next, thick);
            break;
        case kCodaGapStyle: {
            // The gap is cleared when the whole system is drawn, as wide on
            // every staff (clearSystemCodaGaps).
            CodaGap gap;
            gap.x = x;
            gap.start = codaGapStart(st, x);
            gap.top = st.top - 1;
            gap.bottom = st.top - 1 + st.height + 2;
            gap.pageColour = !st.printing && st.page.hasBoxes() && st.rowCounter != st.rs.editor.currentStaffRow;
            st.codaGaps.push_back(gap);
            const ScoreTextStyles& styles = st.rs.scoreTextStyles;
            queueJoinedRow(st.rs, st.rowCounter, x, st.top, st.bottomLine(), styles.composer, styles.chord,
                           st.joinedRows);
            // The staff count holds the base staff: more than two staves is a
            // system of at least two, whose new segment starts with a barline.
            if (st.model.staffCount > 2) bar(x, thin);
            break;
        }
        default: bar(x, thin); break;
        }
        selectNotationColour(st.rs, colour);
    }

    if (st.symbolPass) {
        st.takeIndex(offset);
    } else {
        double boxTop = st.top;
        double boxBottom = st.bottomLine();
        if (st.lineCount < 4) {
            boxTop -= 2 * st.spacing;
            boxBottom += 2 * st.spacing;
        }
        st.addEntry(std::trunc(x + g.boxLeft), std::trunc(x + g.boxRight), boxTop, boxBottom, st.rowCounter, offset);
    }
    st.prevBarlineX = x + g.previousBarlineOffset;
    st.x = x + g.advance;
    st.snappedX = x;
    return x;
}

void clearSystemCodaGaps(PageDrawState& st) {
    if (st.codaGaps.empty()) return;
    const std::vector<CodaGap> gaps = std::move(st.codaGaps);
    st.codaGaps.clear();
    if (st.measure) return;
    for (const CodaGap& gap : gaps) {
        // The staves' barlines of one gap stand in one column.
        double start = gap.start;
        for (const CodaGap& other : gaps)
            if (std::abs(other.x - gap.x) < 1) start = std::max(start, other.start);
        if (gap.pageColour)
            setDrawColour(st.rs.drawing, st.pageColour);
        else
            selectDrawColour(st.rs, kColourWhite);
        fillPageBox(st.rs, start, gap.top, gap.x, gap.bottom);
    }
    selectNotationColour(st.rs, st.rowColour);
}

}  // namespace cx
