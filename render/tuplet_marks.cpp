#include "render/tuplet_marks.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "render/colour_tables.h"
#include "render/display_switches.h"
#include "render/drawn_symbol_table.h"
#include "render/page_draw_state.h"
#include "render/page_unit_drawing.h"
#include "render/record_drawing_support.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "score/record_predicates.h"

namespace cx {

namespace {

constexpr double kBracketWidth = 0.4;
constexpr double kHook = 8;

}  // namespace

void drawTuplet(PageDrawState& st, int voice, int restoreColour, bool overrun, double endX) {
    VoiceTuplet& t = st.voices.tuplets[std::size_t(voice & 3)];
    if (t.remaining < 0) return;
    int colour = t.colour;
    if (colour == kColourBlack && overrun && !st.performance) colour = kWarningColour;
    if (!st.measure) selectNotationColour(st.rs, colour);

    // The number, or the ratio when the notes' written length does not give
    // the played length.
    const int count = t.count & 0x7F;
    QString text = QString::number(count);
    double textWidth = count < 10 ? 4 : 8;
    if (count >= 100) textWidth += 4;
    if (count > 0 && t.total > 0 && tupletDuration(count, t.total) != t.recordLength) {
        const int second = int(static_cast<long long>(t.recordLength) * count / t.total);
        text += QStringLiteral(":%1").arg(second);
        textWidth += second < 10 ? 6 : 10;
        if (second >= 100) textWidth += 4;
    }

    // Above or below the notes: from the tuplet's own page-record box when
    // the page has one, else by voice (2 and 4 below).
    int bl = 0, bt = 0, br = 0, bb = 0;
    const bool boxed = st.page.hasBoxes() && getPageRecordBox(st.page.boxes, t.recordIndex, isSmallStaff(st.model, st.staff),
                                                              int(std::trunc(st.top)), bl, bt, br, bb);
    const bool lower = boxed ? (bt + bb) / 2.0 > st.top + 2 * st.spacing : (voice == 1 || voice == 3);
    double base, zoneTop, zoneBottom, bracketY, hook, numberY;
    // The number and bracket stand clear of the tuplet's notes: a page
    // record's box may be that of the group's first head.
    const bool reached = t.notesTop <= t.notesBottom;
    if (lower) {
        base = boxed ? bt : st.top + 4 + 4 * st.spacing;
        if (reached) base = std::max(base, t.notesBottom + 2);
        zoneTop = base;
        zoneBottom = base + 12;
        bracketY = base + 8;
        hook = -kHook;
        numberY = base + 14;
    } else {
        base = boxed ? bb : st.top - 4;
        if (reached) base = std::min(base, t.notesTop - 2);
        zoneTop = base - 12;
        zoneBottom = base;
        bracketY = base - 8;
        hook = kHook;
        numberY = base - 3;
    }
    const double start = t.startX;
    const double end = endX;
    if (!st.measure) {
        if (t.count & 0x80) {
            const double length = std::max(0.0, (end - start) / 2 - textWidth);
            lineSegmentPU(st.rs, start, -bracketY, length, 0, kBracketWidth);
            lineSegmentPU(st.rs, end, -bracketY, -length, 0, kBracketWidth);
            lineSegmentPU(st.rs, start, -bracketY, 0, -hook, kBracketWidth);
            lineSegmentPU(st.rs, end, -bracketY, 0, -hook, kBracketWidth);
        }
        drawMusicGlyph(st.rs, (start + end) / 2 - textWidth, -numberY, text.toStdU16String(), colour,
                       st.rs.scoreTextStyles.tuplet, true, false, true, -1);
        if (showAttachment(st.rs) && (colour == 56 || colour == 57)) {
            const double mid = (start + end) / 2;
            const double from = lower ? zoneTop : zoneBottom;
            const double to = lower ? st.top + st.height : st.top;
            dottedSegmentPU(st.rs, mid, -from, 0, from - to, kBracketWidth);
        }
    }
    t.remaining = -1;
    updateDrawnSymbol(st.rs.drawnSymbols, start, end, zoneTop, zoneBottom, st.rowCounter, t.drawnIndex);
    // The number's glyph stands a little above the zone.
    st.rowReaches.push_back(RowReach{start, end, zoneTop - 2});
    if (!st.measure) selectNotationColour(st.rs, restoreColour);
}

}  // namespace cx
