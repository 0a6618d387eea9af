#include "render/clef_key_time_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/app_settings.h"
#include "render/barline_drawing.h"
#include "render/colour_tables.h"
#include "render/drawn_symbol_table.h"
#include "render/glyph_drawing.h"
#include "render/glyph_extents.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/record_drawing_support.h"
#include "render/score_view_metrics.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr double kClefAdvance = 28;
constexpr double kAccidentalStep = 7;
constexpr double kKeyAdvance = 10;
// Between the naturals of a key change and the new key's accidentals.
constexpr double kCancelGap = 3;
constexpr double kTimeAdvance = 28;
constexpr int kKeyClefRows = 8;

// Staff positions of the accidentals of key signatures, in the order they
// are written, by clef type; position 9 is the top line, each step half a space.
constexpr int kSharpPositions[kKeyClefRows][7] = {
    {7, 4, 8, 5, 9, 6, 10}, {9, 6, 10, 7, 4, 8, 5}, {4, 8, 5, 9, 6, 10, 7}, {6, 3, 7, 4, 8, 5, 9},
    {8, 5, 9, 6, 3, 7, 4},  {3, 7, 4, 8, 5, 9, 6},  {5, 9, 6, 10, 7, 4, 8}, {7, 4, 8, 5, 2, 6, 3},
};
constexpr int kFlatPositions[kKeyClefRows][7] = {
    {3, 6, 2, 5, 8, 4, 7}, {5, 8, 4, 7, 3, 6, 2}, {7, 10, 6, 9, 5, 8, 4}, {9, 5, 8, 4, 7, 3, 6},
    {4, 7, 3, 6, 2, 5, 1}, {6, 9, 5, 8, 4, 7, 3}, {8, 4, 7, 3, 6, 2, 5}, {3, 6, 2, 5, 1, 4, 0},
};

// The table row of a clef: the clefs drawn as treble clefs (11 to 15) use
// the treble row; tablature and percussion clefs (8 to 10) have none.
int keyRowOf(int clefType) {
    if (clefType >= 0 && clefType < kKeyClefRows) return clefType;
    if (clefType >= 11) return kClefTreble;
    return -1;
}

int digitCount(int v) { return v > 99 ? 3 : v > 9 ? 2 : 1; }

}  // namespace

void drawClefRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    st.currentClefType = clefType(record);
    if (st.countsOnly()) return st.countRecord(offset);
    const double x = st.placeRecordX(record, st.x);
    const int type = clefType(record);
    const double u = st.u;
    // A clef well into the row changes the clef and is drawn small, unless a
    // coda gap opened a new system segment before it.
    const bool cue = x > st.rowLeftX + 6 * u && st.lastBarStyle != kCodaGapStyle;
    setCueMode(st.rs, cue);
    const double topY = -st.top;
    const double bottomY = -st.bottomLine();
    double boxLeft = x, boxRight = x, boxTop = st.top, boxBottom = st.bottomLine();
    const bool draws = !st.measure;

    if (type == kClefBassTab || type == kClefTab) {
        const bool small = type == kClefBassTab;
        if (draws) drawGlyphIfVisible(st.rs, small ? "tabs" : "tab", x, bottomY, false, -1);
        boxRight = x + scaleForStaff(st.rs, small ? (cue ? 5 : 8) : (cue ? 8 : 12));
    } else if (type == kClefPercussion) {
        const double width = 4 * u / 7;
        const double middle = st.middle();
        if (draws) {
            fillPageBox(st.rs, x, middle - u, x + width, middle + u);
            fillPageBox(st.rs, x + 7 * u / 8, middle - u, x + 7 * u / 8 + width, middle + u);
        }
        boxTop = middle - 2 * u;
        boxBottom = middle + 2 * u;
        boxRight = x + (cue ? 5 : 8);
    } else {
        const ClefGlyph g = getClefGlyph(type, x, topY, bottomY, st.spacing, cue);
        const double lift = g.lineOffset * st.spacing;
        const double gy = g.gy + lift;
        const double uy = g.uy + lift;
        int above = 0, below = 0;
        if (draws) {
            drawGlyphIfVisible(st.rs, g.name, g.gx, gy, false, -1);
            drawClefOctaveMark(st.rs, clefOctave(record), g.gx, gy, g.ux, uy, above, below, cue);
        } else {
            // The octave mark's room is kept while measuring too.
            const int mark = clefOctave(record);
            const double f = cue ? 6.66 : 10.0;
            if (mark == 1) below = int(std::trunc(scaleForStaff(st.rs, f)));
            if (mark == 3) below = scaleIntForStaff(st.rs, cue ? 6 : 9);
            if (mark == 2) above = scaleIntForStaff(st.rs, cue ? 6 : 9);
            if (mark == 4) above = int(std::trunc(scaleForStaff(st.rs, f)));
        }
        const QRectF ink = musicGlyphBox(st.rs, g.name, glyphSizeIndex(st.rs));
        if (!ink.isEmpty()) {
            boxTop = -gy + ink.top() - above;
            boxBottom = -gy + ink.bottom();
            if (below > 0) boxBottom = std::max(boxBottom, -uy + below);
        }
        boxRight = x + 14 + (cue ? 0 : 7);
    }
    setCueMode(st.rs, false);
    st.addEntry(boxLeft, boxRight, boxTop, boxBottom, st.rowCounter, offset);
    st.x = x + kClefAdvance;
}

void drawKeySignatureRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    if (st.countsOnly()) return st.countRecord(offset);
    const double x = st.placeRecordX(record, st.x);
    const double top = st.top - 2 * st.u;
    const double bottom = st.top + 6 * st.u;
    StaffKeyMemory& memory = st.keys[std::size_t(std::clamp(st.staff, 0, kStaffSlots - 1))];
    // A key record that is not the first of its staff row changes the key
    // within the row.
    const bool withinRow = memory.row == st.rowCounter;
    memory.row = st.rowCounter;
    if (keyHidden(record[0])) {
        st.addEntry(x - 2, x + 2, top, bottom, st.rowCounter, offset);
        return;
    }
    const int row = keyRowOf(st.currentClefType);
    if (row < 0) {
        // No accidentals on tablature and percussion staves.
        st.addEntry(x - 2, x + 2, top, bottom, st.rowCounter, offset);
        return;
    }
    const int count = keyAccidentalCount(record[0]);
    const bool sharps = keyIsSharps(record[0]);
    const double u = st.u;
    const double h = u / 2.0;
    auto accidentalY = [&](int position) { return st.top + std::trunc(4.5 * u) - std::trunc(h * position); };

    // A change of key within a row first cancels with naturals the
    // accidentals of the staff's key before it that the new key does not
    // keep: all of them when it goes from sharps to flats or back, the last
    // ones when it keeps fewer of the same. The new accidentals stand after
    // the naturals.
    int cancelFrom = 0, cancelled = 0;
    if (count > 0 && withinRow && memory.count > 0) {
        if (memory.sharps != sharps) cancelled = memory.count;
        else if (memory.count > count) cancelFrom = count, cancelled = memory.count - count;
    }
    const double accidentalsX = x + (cancelled > 0 ? kAccidentalStep * cancelled + kCancelGap : 0);

    int shown = count;
    if (!st.measure) {
        if (count > 0) {
            const int(&cancelledPositions)[7] = memory.sharps ? kSharpPositions[row] : kFlatPositions[row];
            for (int i = 0; i < cancelled; ++i)
                drawGlyphIfVisible(st.rs, "natural", x + kAccidentalStep * i, -accidentalY(cancelledPositions[cancelFrom + i]),
                                   false, -1);
            const int(&positions)[7] = sharps ? kSharpPositions[row] : kFlatPositions[row];
            for (int i = 0; i < count; ++i)
                drawGlyphIfVisible(st.rs, sharps ? "sharp" : "flat", accidentalsX + kAccidentalStep * i,
                                   -accidentalY(positions[i]), false, -1);
        } else if (memory.count > 0) {
            // Naturals cancel the staff's last key signature.
            const int(&positions)[7] = memory.sharps ? kSharpPositions[row] : kFlatPositions[row];
            for (int i = 0; i < memory.count; ++i)
                drawGlyphIfVisible(st.rs, "natural", x + kAccidentalStep * i, -accidentalY(positions[i]), false, -1);
        } else if (!st.printing && !st.performance) {
            // No key on the page yet: seven naturals in the hint colour show
            // where the change stands.
            selectNotationColour(st.rs, st.hintColour);
            for (int i = 0; i < 7; ++i)
                drawGlyphIfVisible(st.rs, "natural", x + kAccidentalStep * i, -accidentalY(kFlatPositions[row][i]), false,
                                   -1);
            selectNotationColour(st.rs, st.colour);
        }
    }
    if (count == 0) shown = memory.count > 0 ? memory.count : 7;
    const double right = count > 0 ? accidentalsX + kAccidentalStep * count : x + kAccidentalStep * shown;
    st.addEntry(x, right, top, bottom, st.rowCounter, offset);
    st.x = right + kKeyAdvance;
    if (count > 0) memory = {count, sharps, st.rowCounter};
}

void drawTimeSignatureRecord(PageDrawState& st, const std::uint8_t* record, int offset) {
    const bool marker = timeIsMarker(record);
    if (!marker) {
        // Bar rests last bars of the time signature drawn last.
        const int numerator = timeNumerator(record);
        st.voices.barLength = numerator * (1 << timeDenominatorCode(record));
    }
    if (st.countsOnly()) return st.countRecord(offset);
    if (marker) {
        st.skipRecord();
        st.addEntry(-100, -100, -100, -100 + st.height, st.rowCounter, offset);
        return;
    }
    const bool hidden = timeHidden(record);
    if (hidden && st.printing) return st.countRecord(offset);
    const double x0 = st.placeRecordX(record, st.x);
    const bool highlightedMark = (record[1] & 0x40) != 0;
    int colour = st.colour;
    if (!st.printing && !st.performance && !st.highlighted && (hidden || highlightedMark)) {
        colour = hidden ? st.hintColour : kWarningColour;
        selectNotationColour(st.rs, colour);
    } else {
        colour = tabRhythmColour(st, colour);
    }
    const bool glyphs = !st.measure && !(hidden && st.performance) &&
                        !(st.tablature && !appSettings().printGuitarTabRhythm && (st.printing || st.performance));

    double x = x0;
    double boxRight;
    const double middle = st.middle();
    if (record[1] & 0x20) {
        const int numerator = timeNumerator(record);
        const char* name = numerator == 2 ? "24" : numerator == 4 ? "44" : nullptr;
        if (glyphs && name) drawGlyphIfVisible(st.rs, name, x, -middle, false, -1);
        boxRight = x + 11;
    } else {
        const int numerator = timeNumerator(record);
        const int denominator = 1 << (7 - timeDenominatorCode(record));
        const int nd = digitCount(numerator);
        const int dd = digitCount(denominator);
        const double half = scaleForStaff(st.rs, 10.0) / 2;
        const double numeratorX = x + (nd < dd ? (dd - nd) * half : 0);
        const double denominatorX = x + (dd < nd ? (nd - dd) * half : 0);
        if (glyphs) {
            drawNumberGlyphs(st.rs, numeratorX, -middle, numerator);
            drawNumberGlyphs(st.rs, denominatorX, -(middle + 2 * st.u), denominator);
        }
        if (numerator > 9 || denominator > 9) x += 10;
        if (denominator > 99) x += 10;
        boxRight = x + 9;
    }
    if (record[1] & 0x10) {
        x += 13;
        if (glyphs) drawGlyphIfVisible(st.rs, "ts+", x, -(st.top + 2 * st.spacing + 1), false, -1);
        boxRight = x + 9;
        x -= 9;
    }
    const double h = std::max(4.0 * st.u, st.height);
    st.addEntry(x0, boxRight, middle - h / 2, middle + h / 2, st.rowCounter, offset);
    st.x = x + kTimeAdvance;
    selectNotationColour(st.rs, st.colour);
}

}  // namespace cx
