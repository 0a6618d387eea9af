/*
 * Fits the page to its content: it measures the box round the drawn symbols and staff names,
 * shifts symbol boxes and staff rows so that this box begins at fixed left and top margins, and
 * sizes the page to match. The same shift then goes to the staff rows on screen and to the
 * positions stored in the staff streams, which are read back from the boxes and rows and so must
 * be rewritten after these have moved. Boxes and rows are in layout units, page size and stored
 * positions in page units; the factor between them is shared through a static that the margin pass
 * sets before it measures.
 */
#include "scoreedit/page_margins.h"

#include <algorithm>
#include <cmath>

#include "common/app_settings.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/pointer_tracking.h"
#include "render/score_editor_view.h"
#include "render/score_page_drawing.h"
#include "render/score_view_invalidation.h"
#include "render/score_view_metrics.h"
#include "render/score_view_modes.h"
#include "scoreedit/score_window_state.h"
#include "render/score_view_services.h"
#include "render/staff_row_joins.h"
#include "render/staff_row_table.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kDefaultResolution = 300;
constexpr double kMinimumZoom = 0.1;
constexpr double kMaximumZoom = 8.0;
constexpr int kRowStartSubtype = 16;

// An unset or negative resolution falls back to the default, so the divisions by it in this file
// never meet zero.
int resolution() {
    const int r = pageStore().pageResolution;
    return r > 0 ? r : kDefaultResolution;
}

// The scale factor the margin pass set last (layout units to page units).
double& lastMarginScale() {
    // Until a margin pass has run, the name measurement works with the scale of the default
    // resolution.
    static double m = 127.0 / kDefaultResolution;
    return m;
}

bool takesPositionFromBox(int subtype) {
    switch (subtype) {
        case 5: case 6: case 7: case 8: case 17: case 20: case 25: return true;
        default: return false;
    }
}

// Low byte first; only the lower 16 bits are kept, and read16 gives them back as an unsigned
// value.
void write16(std::uint8_t* at, int value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
int read16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

// The stored positions (page units) of the page texts and row starts follow
// the content: a text that is drawn takes the place of its drawn box (a row
// start that of its row's first point), one that is not is moved by the
// shift.
void rewriteStoredPositions(const RenderState& rs, const PageLayout& page, double m, int dx, int dy, bool onScreen) {
    ScoreModel& model = scoreModel();
    const int version = model.scoreFileVersion;
    const int header = textHeaderOffset(version);
    const int staves = std::min(model.staffCount, kStaffSlots);
    const DrawnSymbolTable& drawn = rs.drawnSymbols;
    const int count = std::clamp<int>(drawn.count, 0, kDrawnSymbolCapacity);
    auto drawnEntry = [&](int staff, int offset) -> const DrawnSymbol* {
        // Off screen this finds nothing, so each text falls through to the shift below. On screen
        // an entry matches by staff and by the byte offset of its record in the stream.
        if (!onScreen) return nullptr;
        for (int i = 0; i < count; ++i) {
            const DrawnSymbol& d = drawn.entries[static_cast<std::size_t>(i)];
            if (d.staff == staff && d.offset == offset) return &d;
        }
        return nullptr;
    };
    // Shifted in layout units: doubled, moved, raised to even and halved.
    auto shifted = [m](int stored, int shift) {
        // With a scale of 127/300, a stored 52 and a shift of 10, 104 / m gives 245, less 20 is
        // 225, and the result is 113 layout units. The floor at zero keeps a text from passing the
        // page's left or top edge.
        const int twice = std::max(0, static_cast<int>(2 * stored / m) - 2 * shift);
        return (twice + 1) / 2;
    };
    for (int s = 0; s < staves; ++s) {
        const auto stream = model.stream(s);
        const int start = pageStartOffset(model, model.currentPage, s);
        const int end = std::min<int>(pageEndOffset(model, model.currentPage, s), static_cast<int>(stream.size()));
        for (int at = start; at < end;) {
            const int length = recordLengthAt(stream, static_cast<std::size_t>(at), version);
            // A record without a length, or one reaching past the page's end, stops the walk of
            // this staff; going on would loop for ever or write outside the page's records.
            if (length <= 0 || at + length > end) break;
            std::uint8_t* r = stream.data() + at;
            const int offset = at;
            at += length;
            // The header must be followed by four bytes, two for x and two for y, or the writes
            // below would run into the next record.
            if (recordKind(r) != SymbolKind::Text || length < header + 4) continue;
            const int subtype = textSubtype(r);
            if (!takesPositionFromBox(subtype) && subtype != kRowStartSubtype) continue;
            // Both staying -1 means that no drawn place was found, which sends the text to the
            // shifted stored position.
            int x = -1, y = -1;
            if (const DrawnSymbol* d = drawnEntry(s, offset)) {
                if (subtype == kRowStartSubtype) {
                    if (d->row >= 0 && d->row < static_cast<int>(page.rows.size())) {
                        const StaffRowLayout& row = page.rows[static_cast<std::size_t>(d->row)];
                        x = row.values[0];
                        y = row.values[2];
                    }
                } else if (d->recordIndex >= 0 && d->recordIndex < static_cast<int>(page.boxes.size())) {
                    const DrawnSymbolBox& box = page.boxes[static_cast<std::size_t>(d->recordIndex)];
                    x = box.left;
                    y = box.top;
                }
            }
            if (x == -1 && y == -1) {
                x = shifted(read16(r + header), dx);
                y = shifted(read16(r + header + 2), dy);
            }
            write16(r + header, static_cast<int>(std::max(0, x) * m));
            write16(r + header + 2, static_cast<int>(std::max(0, y) * m));
        }
    }
}

// The staff rows of the page on screen as last drawn follow the content:
// each row's vertical position and the band round it, and the x where its
// symbols start, move by the shift in page units, so that the hit tests
// find the rows where the next paint will draw them.
void moveDrawnStaffRows(RenderState& rs, double m, int dx, int dy) {
    const double x = dx * m;
    const double y = dy * m;
    // The band moves by whole units while the row's middle keeps the fraction: a dy of 30 at
    // 127/300 is 12.7, so the band moves by 12.
    const int bandShift = static_cast<int>(std::trunc(y));
    StaffRowTable& rows = rs.staffRows;
    DrawnSymbolTable& drawn = rs.drawnSymbols;
    const int count = std::clamp(rows.count, 0, kPageRowCapacity);
    for (std::size_t r = 0; r < static_cast<std::size_t>(count); ++r) {
        rows.rows[r].middleY -= y;
        rows.rows[r].leftX -= x;
        drawn.rowTop[r] -= bandShift;
        drawn.rowBottom[r] -= bandShift;
    }
}

}  // namespace

LayoutBounds measureStaffNameMargin(RenderState& rs, const PageLayout& page) {
    LayoutBounds box;
    const int res = resolution();
    const double m = lastMarginScale();
    const StaffRowTable& table = rs.staffRows;
    // The page's rows and the drawn table are read by the same index, so the shorter of the two
    // sets the limit.
    const int rows = std::min<int>(static_cast<int>(page.rows.size()), std::min(table.count, kPageRowCapacity));
    for (int r = 0; r < rows; ++r) {
        const int staff = table.rows[static_cast<std::size_t>(r)].staff;
        if (staff < 0 || staff >= kStaffSlots) continue;
        const std::u16string& name = staffGroupStartsOnPage(rs, r)
                                         ? scoreModel().staves.staffNames[static_cast<std::size_t>(staff)]
                                         : cachedInstrumentNameForStaff(staff);
        const unsigned minimum = m > 0 ? static_cast<unsigned>(20 / (2 * m)) : 0u;
        // The name's width is estimated from its length, not measured: at resolution 300, ten
        // characters give 3000 / 17 = 176, and a joined row adds 30 for 206. Short or empty names
        // still get the minimum, 23 at the matching scale.
        const unsigned byLength = static_cast<unsigned>(res) * static_cast<unsigned>(name.size()) / 17u;
        int w = static_cast<int>(std::max(minimum, byLength));
        if (isJoinedStaffRow(rs.services, r)) w += res / 10;
        const StaffRowLayout& row = page.rows[static_cast<std::size_t>(r)];
        box.left = std::min(box.left, row.leftX() - w);
        box.right = std::max(box.right, row.rightX());
        box.top = std::min(box.top, row.firstLineY() - res / 2);
        box.bottom = std::max(box.bottom, row.lastLineY() + res / 2);
    }
    return box;
}

LayoutBounds contentBounds(RenderState& rs, const PageLayout& page) {
    LayoutBounds box;
    for (const DrawnSymbolBox& b : page.boxes) {
        // Boxes with a negative left edge don't count towards the bounds, and the margin pass
        // leaves them where they are.
        if (b.left < 0) continue;
        box.left = std::min(box.left, b.left);
        box.right = std::max(box.right, b.right);
        box.top = std::min(box.top, b.top);
        box.bottom = std::max(box.bottom, b.bottom);
    }
    const LayoutBounds names = measureStaffNameMargin(rs, page);
    box.left = std::min(box.left, names.left);
    box.right = std::max(box.right, names.right);
    box.top = std::min(box.top, names.top);
    box.bottom = std::max(box.bottom, names.bottom);
    return box;
}

void applyAutomaticPageMargins(RenderState& rs, PageLayout& page, bool onScreen) {
    if (!appSettings().automaticPageMargins || page.boxes.empty() || page.rows.empty()) return;
    const double m = 127.0 / resolution();
    // Must be set before contentBounds, whose staff name measurement reads it.
    lastMarginScale() = m;
    const double b = 2 * m;
    const LayoutBounds c = contentBounds(rs, page);
    const int cL = static_cast<int>(std::trunc(kMarginLeft / b));
    const int cT = static_cast<int>(std::trunc(kMarginTop / b));
    // Positive when the content starts beyond the margin: with a margin of 118 and content from
    // 150, dx is 32 and is subtracted from each x.
    const int dx = c.left - cL;
    const int dy = c.top - cT;
    // Margins and content are added in layout units and scaled once at the end: margins of 118
    // each round content 2000 wide give 2236, or 946 page units at 127/300.
    const int width = static_cast<int>(std::trunc((cL + std::trunc(kMarginRight / b) + c.right - c.left) * m));
    const int height = static_cast<int>(std::trunc((cT + std::trunc(kMarginBottom / b) + c.bottom - c.top) * m));
    // A page already in place and of the right size ends here, with no stored position rewritten
    // and no repaint asked for.
    if (dx == 0 && dy == 0 && width == page.pageWidth && height == page.pageHeight) return;
    // The rows are moved in the record itself; its stored page offset (which
    // loading adds to the rows again) is left as it is, so that a stored and
    // reloaded page stays where the pass put it.
    page.pageWidth = width;
    page.pageHeight = height;
    if (dx != 0 || dy != 0) {
        for (DrawnSymbolBox& box : page.boxes) {
            if (box.left < 0) continue;
            box.left -= dx;
            box.right -= dx;
            box.top -= dy;
            box.bottom -= dy;
        }
        for (StaffRowLayout& row : page.rows) {
            // Its three points: top left, bottom right and the reference point.
            for (std::size_t i : {0u, 1u, 8u}) row.values[i] -= dx;
            for (std::size_t i : {2u, 3u, 9u}) row.values[i] -= dy;
        }
    }
    if (onScreen && (dx != 0 || dy != 0)) moveDrawnStaffRows(rs, m, dx, dy);
    // Runs even when only the page size changed. It takes the new places from the boxes and rows,
    // so it has to follow their shift.
    rewriteStoredPositions(rs, page, m, dx, dy, onScreen);

    if (!onScreen) return;
    if (ScoreWindowHost* host = scoreWindowHost()) host->forgetStaffLabels();
    // The fit zoom is worked out after the page has its new size. Otherwise the zoom stays, and
    // the view's extent is updated and the view repainted.
    if (scoreWindowState().zoomToFit && !servicePerformanceMode()) {
        setScoreZoom(rs, std::clamp(computeFitZoom(rs), kMinimumZoom, kMaximumZoom), true);
    } else {
        rs.editor.currentSymbolIndex = -1;
        updateScoreViewExtent(rs, false);
        invalidateScoreView();
    }
}

void relayoutScorePageWithMargins(RenderState& rs) {
    if (!appSettings().automaticPageMargins) return;
    // Emptied before the layout, so that no entry of the earlier one can be matched by staff and
    // offset when the stored positions are rewritten.
    rs.drawnSymbols.count = 0;
    ScoreModel& model = scoreModel();
    relayoutScorePage(rs, model, model.currentPage);
    applyAutomaticPageMargins(rs, pageStore().currentLayout, true);
}

// Drops the host's staff labels before asking for the repaint, then invalidates the left part of
// each row in the table as well as the view.
void redrawStaffNames(RenderState& rs) {
    if (ScoreWindowHost* host = scoreWindowHost()) host->forgetStaffLabels();
    const int rows = std::min(rs.staffRows.count, kPageRowCapacity);
    for (int r = 0; r < rows; ++r) invalidateStaffRowLeft(rs, r);
    invalidateScoreView();
}

}  // namespace cx
