/*
 * Paints what lies beneath the music of a page: the page colour, a band behind the current staff
 * row, a highlight on the playing bar, the surround and the page edges. A separate entry point
 * draws a caption and a miniature of the page for performance view. drawPageBackground works from
 * back to front, so a layer may overrun its area and be covered by a later one. Page sizes are
 * held in device pixels and divided by the zoom for filling, while row and bar positions come from
 * the drawn symbol table. The draw colour is shared state, so it is set before the fills that
 * depend on it.
 */
#include "render/page_background.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "common/string_table.h"
#include "render/colour_tables.h"
#include "render/drawing_state.h"
#include "render/drawn_symbol_table.h"
#include "render/page_box_fill.h"
#include "render/page_draw_state.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/staff_row_table.h"
#include "render/view_fonts.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kSpaceText = 10183;
constexpr int kPageText = 10204;
constexpr int kOfText = 10090;
constexpr int kSurroundColour = 27;
constexpr int kFar = 8191;
constexpr int kBandSteps = 11;

// Device pixels of the page in page units.
double px(const RenderState& rs, double devicePixels) { return devicePixels / rs.view.zoom; }

// Fills whole device pixels from (x1, y1) up to but not including (x2, y2).
void fillPixels(RenderState& rs, int x1, int y1, int x2, int y2) {
    // Dividing by the zoom turns pixels into page units: at zoom 2, pixel 300 becomes 150. The
    // zoom must not be zero.
    fillPixelAlignedBox(rs, px(rs, x1), px(rs, y1), px(rs, x2), px(rs, y2));
}

// Red sits in the low byte, then green, then blue, so rgb(255, 128, 0) gives 0x0080FF. channel()
// reads the same layout back with shifts 0, 8 and 16.
std::uint32_t rgb(int red, int green, int blue) {
    return std::uint32_t(red & 0xFF) | (std::uint32_t(green & 0xFF) << 8) | (std::uint32_t(blue & 0xFF) << 16);
}

int channel(std::uint32_t colour, int shift) { return int((colour >> shift) & 0xFF); }

void drawCurrentRowBand(const PageDrawState& st, double right) {
    const int row = st.rs.editor.currentStaffRow;
    // A negative or too large row gets no band, which also keeps the two lookups below in bounds.
    if (row < 0 || row >= kPageRowCapacity) return;
    const DrawnSymbolTable& t = st.rs.drawnSymbols;
    const double top = t.rowTop[std::size_t(row)];
    const double bottom = t.rowBottom[std::size_t(row)];
    for (int k = 0; k <= kBandSteps; ++k) {
        auto step = [&](int shift) {
            // The two weights add up to kBandSteps, so the band fades from white at the row to the
            // page colour at its outer edge. For a page channel of 200, k = 0 gives 255, k = 5
            // gives (1000 + 1530) / 11 = 230 and k = 11 gives 200.
            return (k * channel(st.pageColour, shift) + 255 * (kBandSteps - k)) / kBandSteps;
        };
        setDrawColour(st.rs.drawing, rgb(step(0), step(8), step(16)));
        // The strips lie one unit apart but are 1.5 and 2 high, so neighbours overlap and leave no
        // gap between shades.
        fillPageBox(st.rs, 1, top - k, right, top - k + 1.5);
        fillPageBox(st.rs, 1, bottom + k, right, bottom + k + 2);
    }
    // The white inside goes last because the first upper strips reach below the row's top.
    selectDrawColour(st.rs, kColourWhite);
    fillPageBox(st.rs, 2, top, right, bottom);
}

// Fills the playing bar on each staff that plays, by looking among the drawn symbols for the
// barline that opens it and the one that closes it. A bar that runs over a row end is filled on
// one row, that of the last barline matched.
void drawPlaybackFill(const PageDrawState& st) {
    const ScoreViewServices& s = st.rs.services;
    if (!(s.isScorePlaying && s.isScorePlaying()) || !s.scorePlayPosition || !s.barNumberAtPosition) return;
    selectDrawColour(st.rs, st.performance ? 1 : 2);
    const ScorePlayPosition play = s.scorePlayPosition();
    const ScoreModel& m = st.model;
    const DrawnSymbolTable& t = st.rs.drawnSymbols;
    const double rowScale = st.page.dotScale * st.page.positionScale;
    auto rowLeft = [&](int row) { return st.page.rowBoxLeft(row) * rowScale; };
    auto rowRight = [&](int row) { return st.page.rowBoxRight(row) * rowScale; };
    for (int staff = 1; staff < std::min(m.staffCount, kStaffSlots); ++staff) {
        if (!(s.staffPlays && s.staffPlays(staff))) continue;
        const auto stream = m.stream(staff);
        double left = 0;
        double right = 0;
        int startRow = -1;
        int fillRow = -1;
        // The very first bar has no barline before it, so it starts at the left edge of row 0.
        // fillRow stays -1 until a closing barline is found.
        if (play.system == 0 && play.bar == 0) {
            left = rowLeft(0);
            startRow = 0;
        }
        for (int i = 0; i < std::min<int>(t.count, kDrawnSymbolCapacity); ++i) {
            const DrawnSymbol& e = t.entries[std::size_t(i)];
            if (e.staff != staff || e.offset < 0 || e.offset >= int(stream.size())) continue;
            const std::uint8_t b = stream[std::size_t(e.offset)];
            if (!isBarlineByte(b)) continue;
            // The page number counts from 1 here, while the service is given one less.
            const ScorePlayPosition at = s.barNumberAtPosition(st.pageNumber - 1, staff, e.offset);
            if (at.system == play.system && at.bar == play.bar) {
                left = e.left;
                startRow = fillRow = e.row;
                // The row's right edge stands in until the closing barline turns up, and remains
                // if none does.
                right = rowRight(e.row);
            } else if (at.system == play.system && at.bar == play.bar + 1) {
                right = e.right;
                fillRow = e.row;
                // When the bar opened on an earlier row, or its opening was not found, the fill
                // starts at the left edge of the closing barline's row.
                if (startRow < 0 || e.row > startRow) left = rowLeft(e.row);
                break;
            }
            const std::size_t next = std::size_t(e.offset) + 1;
            const bool beforeBreak = next < stream.size() && isSystemBreakByte(stream[next]);
            // Bar 0 of a later system is opened by the barline just before the system break.
            // fillRow is left alone, so this barline by itself causes no fill.
            if (beforeBreak && at.system + 1 == play.system && play.bar == 0) {
                left = e.left;
                startRow = e.row;
            }
        }
        if (fillRow >= 0 && fillRow < kPageRowCapacity)
            fillPageBox(st.rs, left, t.rowTop[std::size_t(fillRow)], right, t.rowBottom[std::size_t(fillRow)]);
    }
}

void drawPageEdge(RenderState& rs, int W, int H) {
    auto vertical = [&rs](int colour, int x, int y1, int y2) {
        selectDrawColour(rs, colour);
        fillPixels(rs, x, y1, x + 1, y2);
    };
    // The right-hand columns end 1, 2 and 3 pixels short of H in turn, which steps the lower
    // corner. Columns W and W + 1 leave pixel row H - 1 free for the bottom line.
    vertical(kColourBlack, 0, 0, H);
    vertical(kColourBlack, 1, 0, H);
    vertical(4, 2, 0, H);
    vertical(3, W, 0, H - 1);
    vertical(1, W + 1, 0, H - 1);
    vertical(2, W + 2, 0, H - 2);
    vertical(2, W + 3, 0, H - 2);
    vertical(4, W + 4, 0, H - 3);
    vertical(4, W + 5, 0, H - 3);
    selectDrawColour(rs, 1);
    fillPixels(rs, 3, H - 1, W + 2, H);
}

std::u16string stringText(int id, std::size_t limit) {
    std::u16string s = QString::fromStdString(loadResString(id)).toStdU16String();
    // The limit counts UTF-16 units, not whole characters.
    if (s.size() > limit) s.resize(limit);
    return s;
}

}  // namespace

// Sizes supplied by the services take precedence over the model's size times the zoom, which is
// cut to whole pixels. Negative results become 0.
QSize pageExtentPixels(const RenderState& rs, const ScoreModel& m) {
    const ScoreViewServices& s = rs.services;
    const double zoom = rs.view.zoom;
    const int w = s.pageExtentWidth ? s.pageExtentWidth() : int(std::trunc(m.gPageWidth * zoom));
    const int h = s.pageExtentHeight ? s.pageExtentHeight() : int(std::trunc(m.gPageHeight * zoom));
    return QSize(std::max(0, w), std::max(0, h));
}


void drawPageBackground(const PageDrawState& st) {
    if (st.printing || st.measure) return;
    RenderState& rs = st.rs;
    const QSize extent = pageExtentPixels(rs, st.model);
    const int W = extent.width();
    const int H = extent.height();
    setDrawColour(st.rs.drawing, st.pageColour);
    if (st.performance)
        fillPixels(rs, -W, -H, W + 2, H);
    else
        fillPixels(rs, 0, 0, W + 1, H);
    // The band must precede the playback fill, or its white inside would cover the highlight.
    if (st.page.hasBoxes() && !st.performance) drawCurrentRowBand(st, px(rs, W));
    if (st.page.hasBoxes()) drawPlaybackFill(st);
    if (st.performance) return;
    selectDrawColour(st.rs, kSurroundColour);
    // This also covers pixel column W, which the page fill overran, and must come before the page
    // edge, whose right-hand columns lie on the surround.
    fillPixels(rs, W, -kFar, kFar, kFar);
    fillPixels(rs, -kFar, H, kFar, kFar);
    if (W != 0) drawPageEdge(rs, W, H);
}

void drawPerformanceOverlay(RenderState& rs, const ScoreModel& m, int pageNumber, DrawContext& dc) {
    QPainter& painter = dc.painter();
    const QTransform transform = painter.worldTransform();
    const double logicalPerPixel = dc.logicalPerPixel();
    // From here coordinates are in pixels, whatever the zoom. The mapping and transform saved
    // above are put back at the end, so an early return in between would leave the painter
    // changed.
    dc.setIsotropicMapping(1.0);

    // Caption: "Page n of m".
    const std::u16string space = stringText(kSpaceText, 8);
    std::u16string caption = stringText(kPageText, 32);
    caption += QString::number(pageNumber).toStdU16String();
    caption += space + stringText(kOfText, 32) + space;
    caption += QString::number(m.pageCount).toStdU16String();
    // Without a font the caption is skipped, but the miniature is still drawn.
    if (FontHandle font = createViewFont(rs, QStringLiteral("Times New Roman"), 480, 0, 0, false, true, false)) {
        FontHandle previous = dc.selectFont(font);
        dc.textColour = rs.colourTables.colours[4];
        dc.transparentText = true;
        dc.baselineAlignment = true;
        gdiTextOut(dc, 4, 48, caption);
        dc.selectFont(previous);
    }

    // Miniature of the page: 150 pixels on its longer side.
    const auto& size = rs.services.pageSizeInPageUnits;
    const QSize page = size ? size() : QSize(m.gPageWidth, m.gPageHeight);
    const int longer = std::max(page.width(), page.height());
    int boxW = 150;
    int boxH = 150;
    // The shorter side keeps the page's proportions in whole pixels: a 2100 x 2970 page gives 106
    // x 150. An empty page keeps the square and avoids dividing by zero.
    if (longer > 0) {
        if (page.width() >= page.height())
            boxH = 150 * page.height() / longer;
        else
            boxW = 150 * page.width() / longer;
    }
    selectDrawColour(rs, 2);
    gdiFrameRect(rs.drawing, 4, -68, boxW, -boxH, 0);

    const StaffRowTable& rows = rs.staffRows;
    const int n = std::min(rows.count, kPageRowCapacity);
    const PerformanceScreen screen = currentPerformanceScreen(rs.editor);
    const PageRecordView record = currentPageRecordView(rs.services, rs.view);
    // Spreads the rows by their middle heights from 76 to 76 + boxH - 17, so to 209 for a box 150
    // high. A single row, or first and last rows at one height, gives 76 instead of a division by
    // zero. It needs n of at least 1, which the loop below ensures.
    auto rowY = [&](int r) {
        const double first = rows.rows[0].middleY;
        const double last = rows.rows[std::size_t(n - 1)].middleY;
        if (n <= 1 || last == first) return 76;
        return int(std::trunc(76 + (rows.rows[std::size_t(r)].middleY - first) * (boxH - 17) / (last - first)));
    };
    auto rowLeftX = [&](int r) {
        return r < int(record.rowBoxes.size()) ? double(record.rowBoxes[std::size_t(r)].left)
                                               : rows.rows[std::size_t(r)].leftX;
    };
    int groupStart = 76;
    for (int r = 0; r < n; ++r) {
        const int y = rowY(r);
        selectDrawColour(rs, r >= screen.firstRow && r <= screen.lastRow ? kColourBlack : 1);
        gdiMoveTo(rs.drawing, 12, -y);
        gdiLineTo(rs.drawing, boxW - 4, -y, 0);
        // A run of rows with the same left edge is joined by one vertical line, drawn at the run's
        // last row. The next run then starts at the following row.
        if (r == n - 1 || rowLeftX(r + 1) != rowLeftX(r)) {
            gdiMoveTo(rs.drawing, 12, -groupStart);
            gdiLineTo(rs.drawing, 12, -y, 0);
            if (r + 1 < n) groupStart = rowY(r + 1);
        }
    }
    dc.setIsotropicMapping(logicalPerPixel);
    painter.setWorldTransform(transform);
}

}  // namespace cx
