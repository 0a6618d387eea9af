// Zoom of the score window and the height of its split pane.
#include <algorithm>
#include <cmath>

#include "render/drawing_state.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"
#include "render/view_fonts.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"

namespace cx {

namespace {

// An unset hook is skipped, so zoom code can run before the owners have installed their services.
template <typename F, typename... A>
void call(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

QSize frameClientSize(const RenderState& rs) {
    const auto& f = rs.services.scoreFrameClientSize;
    return f ? f() : QSize();
}

}  // namespace

void setScoreZoom(RenderState& rs, double zoom, bool redraw) {
    // Values close to a preset are snapped to it, so rounding in a computed zoom leaves no near
    // miss. Through setScoreZoomTimes133, a zoom of 1.5 arrives as 1.995 and is stored as 2.0.
    if (zoom >= 0.99 && zoom <= 1.01)
        zoom = 1.0;
    else if (zoom >= 1.99 && zoom <= 2.01)
        zoom = 2.0;
    else if (zoom >= 1.32 && zoom <= 1.34)
        zoom = 1.33;
    rs.view.zoom = zoom;
    // The fonts are built from the render state alone, so the new zoom must already be stored
    // here.
    buildGlyphFonts(rs, true);
    if (!rs.drawing.printing) updateScoreViewLayout(1);
    if (redraw) {
        const ScoreViewServices& s = rs.services;
        // The tables are emptied before the observers hear of the change, so a repaint they
        // trigger does not meet entries from the old zoom.
        call(s.clearStaffRowTable);
        call(s.clearStaffLabelAreas);
        scoreDocumentObservers().notify(&ScoreDocumentObserver::viewChanged);
        // The title shows the zoom.
        setScoreSaved(isScoreSaved());
    }
}

void setScoreZoomTimes133(RenderState& rs, double zoom, bool redraw) { setScoreZoom(rs, zoom * 1.33, redraw); }

// Takes the smaller of the width and height ratios so that the page fits both ways, capped at 8.
// An 800 by 1000 pixel page in a 904 by 1026 client area gives min(800/801, 1000/1001) - 0.001,
// about 0.998, which setScoreZoom then snaps to 1. There is no lower bound here: a client narrower
// than 104 pixels gives a negative result, and the caller clamps it.
double computeFitZoom(const RenderState& rs) {
    const ScoreViewServices& s = rs.services;
    const ScoreViewMetrics& m = rs.view;
    const QSize page = s.pageSizeInPageUnits ? s.pageSizeInPageUnits() : QSize();
    const double unit = s.pageUnitScale ? s.pageUnitScale() : 1.0;
    const double w = page.width() * unit + 1;
    double h = page.height() * unit + 1;
    // The split row height is held at zoom 1, like the page height, so the two can be added before
    // dividing.
    if (m.splitRowHeight != kNotSplit) h += m.splitRowHeight;
    const QSize client = frameClientSize(rs);
    const double fit = std::min((client.width() - 104) / w, (client.height() - 26) / h) - 0.001;
    return std::min(fit, 8.0);
}

// The pane grows with the zoom but stops at half the usable height. With a client height of 626
// the limit is 300, so a split row height of 120 gives 240 at zoom 2 and 300 at zoom 3.
int getSplitPaneHeight(const RenderState& rs) {
    const ScoreViewMetrics& m = rs.view;
    if (m.splitRowHeight == kNotSplit) return 0;
    const int half = (frameClientSize(rs).height() - 26) / 2;
    return std::min(half, int(std::trunc(m.splitRowHeight * m.zoom)));
}

int refreshScoreSplitAndZoom(RenderState& rs) {
    const ScoreViewServices& s = rs.services;
    ScoreViewMetrics& m = rs.view;
    if (!(s.hasScorePages && s.hasScorePages())) {
        scoreDocumentObservers().notify(&ScoreDocumentObserver::viewChanged);
        m.splitRowHeight = kNotSplit;
        return kNotSplit;
    }
    scoreDocumentObservers().notify(&ScoreDocumentObserver::pointerTrackingDue);
    const bool scanned = s.currentPageIsScanned && s.currentPageIsScanned();

    // A measuring pass of the page drawing fills the staff-row tables.
    DrawingState& d = rs.drawing;
    d.measureOnly = true;
    scoreDocumentObservers().notify(&ScoreDocumentObserver::viewChanged);
    // The pass has to run while measureOnly is set and before the row counts and positions are
    // read below.
    call(s.updateScoreWindowNow);
    // When no pass ran (the window is hidden), the next paint must still draw.
    d.measureOnly = false;

    const bool performance = servicePerformanceMode();
    if (scanned && !performance) {
        const int drawn = s.drawnRowCount ? s.drawnRowCount() : 0;
        const int records = s.staffRowCount ? s.staffRowCount() : 0;
        // Rows beyond the page's staff records have no position to compare.
        const int rows = std::min(drawn, records);
        auto key = [&](int r) { return s.staffRowInfo ? s.staffRowInfo(r).staffKey : 0; };
        auto y = [&](int r) { return s.staffRowY ? s.staffRowY(r) : 0; };
        bool taken = false;
        int best = 60;
        auto take = [&](int candidate) {
            taken = true;
            best = std::max(best, candidate);
        };
        // Prefers the distance between neighbouring rows of the same staff key. A distance of 70
        // gives 2 * 70 - 32 = 108; the result is kept between 60 and 120, and the widest candidate
        // wins.
        for (int i = 0; i < rows; ++i) {
            if (i > 0 && key(i) == key(i - 1)) take(2 * (y(i) - y(i - 1)) - 32);
            if (i < records - 1 && key(i) == key(i + 1)) take(2 * (y(i + 1) - y(i)) - 32);
        }
        // With no two neighbours on one staff, the distance between adjacent rows of different
        // staves is used instead. A single row leaves nothing to measure and gets 120.
        if (!taken) {
            for (int i = 0; i < rows; ++i) {
                if (i > 0) take(2 * (y(i) - y(i - 1)) - 32);
                if (i < rows - 1) take(2 * (y(i + 1) - y(i)) - 32);
            }
        }
        m.splitRowHeight = taken ? std::min(best, 120) : 120;
    } else {
        m.splitRowHeight = kNotSplit;
    }

    double zoom = m.zoom;
    // The fit reads splitRowHeight, so it must come after the split has been decided.
    if (s.fitToWindow && s.fitToWindow() && !performance) zoom = std::clamp(computeFitZoom(rs), 0.1, 8.0);
    setScoreZoom(rs, zoom, true);
    return m.splitRowHeight;
}

}  // namespace cx
