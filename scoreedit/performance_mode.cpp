/*
 * Shows a page full screen, one group of systems at a time. Entering saves the view and swaps the
 * score window's host; the fit then measures all rows, sets the zoom, measures again and has the
 * groups built. Stepping moves through that list, publishes it to the editor view for the page
 * drawing and scrolls the chosen group to the centre. The mode state holds the list and the saved
 * view, and the row tables must be filled before groups are built from them. Leaving puts back
 * host, page, scroll and zoom.
 */
#include "scoreedit/performance_mode.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "render/drawing_state.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "render/score_view_metrics.h"
#include "render/score_view_services.h"
#include "render/staff_row_table.h"
#include "scoreedit/symbol_templates.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"

namespace cx {

namespace {

// Space kept above a group's top and below a row's bottom, page units.
constexpr int kGroupMargin = 20;
// Drawing units to one page unit at the score scale 1.
constexpr double kDrawingUnitsPerPageUnit = 24.0;

// Multiplies before dividing, so a scale of 3/4 gives 24 * 3 / 4 = 18. This is no mere query: it
// also renews the unit and its fivefold in the symbol command state.
int editorUnit() {
    const PageStoreState& p = pageStore();
    const int u = 24 * p.scoreScaleNumerator / std::max(1, p.scoreScaleDenominator);
    SymbolCommandState& s = symbolCommandState();
    s.unitValue = u;
    s.unitValue5 = 5 * u;
    return u;
}

// Without a host both client sizes are 0; the fitted zoom is then 0 and fitPerformancePage leaves
// the zoom alone.
ScoreWindowHost* host() { return scoreWindowHost(); }
int clientWidth() { return host() ? host()->viewWidth() : 0; }
int clientHeight() { return host() ? host()->viewHeight() : 0; }

// The groups as the page drawing reads them.
void publishGroups(RenderState& rs) {
    const PerformanceModeState& s = performanceModeState();
    ScoreEditorView& e = rs.editor;
    e.performanceScreens.clear();
    for (const SystemGroup& g : s.groups) e.performanceScreens.push_back({g.firstRow, g.lastRow});
    e.performanceScreen = s.shownGroup;
}

// Opens one screen over the full row capacity, so that no row is left out of the pass. That
// overwrites the published list, so publishGroups has to run afterwards, as it does through
// stepSystemGroup.
void measureWholePage(RenderState& rs) {
    ScoreEditorView& e = rs.editor;
    e.performanceScreens = {PerformanceScreen{0, kPageRowCapacity - 1}};
    e.performanceScreen = 0;
    DrawingState& d = rs.drawing;
    d.measureOnly = true;
    updateScoreViewNow();
    d.measureOnly = false;
}

}  // namespace

// Rows of one system must be neighbours, since a new system is noticed only against the row
// before. Two rows 100 to 140 and 160 to 200 in one system give 100.
int tallestSystemHeight(const std::vector<PerformanceRow>& rows) {
    int tallest = 0;
    int systemTop = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r == 0 || rows[r].system != rows[r - 1].system) systemTop = rows[r].top;
        tallest = std::max(tallest, rows[r].bottom - systemTop);
    }
    return tallest;
}

// With unit 24, page width 800 and tallest system 300 the divisors are 801 and 400. A client of
// 1602 by 480 gives 2.0 across and 1.2 down, so the result is 1.2.
double performanceFitZoom(int clientWidth, int clientHeight, int unit, int pageWidth, int tallestSystem) {
    const double widthDivisor = unit * double(pageWidth) / kDrawingUnitsPerPageUnit + 1;
    const double heightDivisor = tallestSystem + 100.0 * unit / kDrawingUnitsPerPageUnit;
    double zoom = clientWidth / widthDivisor;
    if (heightDivisor != 0) zoom = std::min(zoom, clientHeight / heightDivisor);
    return std::min(zoom, kMaxPerformanceZoom);
}

std::vector<SystemGroup> buildSystemGroups(const std::vector<PerformanceRow>& rows,
                                           const std::vector<LooseSymbol>& loose, int clientHeight, double zoom) {
    const int count = int(rows.size());
    if (count == 0) return {SystemGroup{0, -1, 0}};
    auto system = [&](int r) { return rows[std::size_t(r)].system; };
    const double screen = zoom > 0 ? clientHeight / zoom : 0;
    std::vector<SystemGroup> groups;
    int divisor = 1;
    int c = 0;
    while (c < count) {
        // The group's top: its first row, raised to the symbols that stand in
        // no row between the row before it and this one (titles, page texts).
        const PerformanceRow& first = rows[std::size_t(c)];
        int top = first.top;
        const int above = c > 0 ? rows[std::size_t(c - 1)].bottom : INT_MIN;
        for (const LooseSymbol& s : loose)
            if (s.bottom <= first.top && s.top >= above) top = std::min(top, s.top);
        top -= kGroupMargin;

        // The first row that no longer fits below that top.
        int fit = count;
        // The scan covers the whole page, so fit is a row index to hold against end, not a number
        // of rows in this group.
        for (int r = 0; r < count; ++r)
            if (rows[std::size_t(r)].bottom + kGroupMargin >= top + screen) {
                fit = r;
                break;
            }
        // Only the first group settles the divisor, while c is 0 and fit is also a number of rows.
        // With 12 rows and fit 5 the shares tried are 12, 6 and 4, so the divisor is 3.
        if (groups.empty()) {
            divisor = kMaxSystemGroups;
            for (int d = 1; d <= kMaxSystemGroups; ++d)
                if (count / d <= fit) {
                    divisor = d;
                    break;
                }
        }

        // A share of the rows, moved to a system boundary.
        int end = c + count / divisor;
        while (end < fit && end < count && system(end) == system(end - 1)) ++end;
        // With a share of 4, systems of three rows and fit 5, end grows to 5 and stops inside the
        // second system. Stepping back over that system ends the group at row 2.
        int last = std::min(end, count) - 1;
        while (last > c && last + 1 < count && system(last + 1) == system(last)) --last;
        // Either stepping back reached the first row or the share was too small. Taking that row's
        // whole system, even one taller than the screen, keeps systems unsplit and moves c on, so
        // the loop ends.
        if (last <= c) {
            last = c;
            while (last + 1 < count && system(last + 1) == system(last)) ++last;
        }
        // The last group that may be made takes the rest of the page.
        if (int(groups.size()) == kMaxSystemGroups - 1) last = count - 1;
        groups.push_back({c, last, top});
        c = last + 1;
    }
    return groups;
}

// Rows from 50 to 850 at zoom 1 in a client 1000 wide give x = 50 - (1000 - 800) / 2 = -50, so
// positions can be negative. The rowless group 0 to -1 gives 0, 0.
ScrollPoint centreSystemGroup(const std::vector<PerformanceRow>& rows, const SystemGroup& group, int clientWidth,
                              int clientHeight, double zoom) {
    const int first = std::max(group.firstRow, 0);
    const int last = std::min(group.lastRow, int(rows.size()) - 1);
    if (first > last) return {};
    int left = INT_MAX, right = INT_MIN;
    for (int r = first; r <= last; ++r) {
        left = std::min(left, rows[std::size_t(r)].left);
        right = std::max(right, rows[std::size_t(r)].right);
    }
    const double top = rows[std::size_t(first)].top;
    const double bottom = rows[std::size_t(last)].bottom;
    const double y = zoom * top - (clientHeight - zoom * (bottom - top + 40)) / 2;
    const double x = zoom * left - (clientWidth - zoom * (right - left)) / 2;
    return {int(std::trunc(x)), int(std::trunc(y))};
}

void resetPerformanceModeState(RenderState& rs) {
    PerformanceModeState& s = performanceModeState();
    // The saved host stays in the state after leavePerformanceMode, so the flag tells whether it
    // still applies. It is handed back before the assignment below wipes it.
    if (s.performanceMode && s.savedHost) setScoreWindowHost(s.savedHost);
    s = PerformanceModeState{};
    ScoreEditorView& e = rs.editor;
    e.performanceScreens.clear();
    e.performanceScreen = 0;
}

std::vector<PerformanceRow> currentPerformanceRows(RenderState& rs) {
    const StaffRowTable& table = rs.staffRows;
    const DrawnSymbolTable& drawn = rs.drawnSymbols;
    const int count = std::clamp(table.count, 0, kPageRowCapacity);
    std::vector<PerformanceRow> rows;
    rows.reserve(std::size_t(count));
    for (int r = 0; r < count; ++r) {
        const StaffRowEntry& e = table.rows[std::size_t(r)];
        PerformanceRow row;
        row.top = drawn.rowTop[std::size_t(r)];
        row.bottom = drawn.rowBottom[std::size_t(r)];
        if (row.top >= row.bottom) {
            // A row with no extent yet: its staff around its middle.
            row.top = int(e.middleY) - 12;
            row.bottom = int(e.middleY) + 12;
        }
        row.left = int(e.lineRight > e.lineLeft ? e.lineLeft : e.leftX);
        row.right = int(e.lineRight > e.lineLeft ? e.lineRight : e.leftX);
        row.system = e.system;
        rows.push_back(row);
    }
    return rows;
}

std::vector<LooseSymbol> currentLooseSymbols(RenderState& rs) {
    const DrawnSymbolTable& t = rs.drawnSymbols;
    const int count = std::clamp<int>(t.count, 0, kDrawnSymbolCapacity);
    std::vector<LooseSymbol> out;
    for (int i = 0; i < count; ++i) {
        const DrawnSymbol& d = t.entries[std::size_t(i)];
        if (d.row < 0 && d.left >= 0 && d.top < d.bottom) out.push_back({d.top, d.bottom});
    }
    return out;
}

bool enterPerformanceMode(RenderState& rs, PerformanceWindowHost& window) {
    PerformanceModeState& s = performanceModeState();
    if (s.performanceMode) return false;
    // Must be set before fitPerformancePage, which does nothing while the flag is off. The window
    // is kept by address and has to outlive the mode.
    s.performanceMode = true;
    s.window = &window;
    window.hideToolWindows();

    ScoreWindowState& w = scoreWindowState();
    // Saved before the swap below, which in turn must precede the fit, because the client sizes
    // come from the current host.
    s.savedHost = scoreWindowHost();
    s.savedScrollX = w.scrollX;
    s.savedScrollY = w.scrollY;
    s.savedPage = scoreModel().currentPage;
    setScoreWindowHost(&window);
    w.pointerStaffRow = -1;
    ScoreEditorView& e = rs.editor;
    e.selectionList.clear();
    e.caretSymbol = -1;
    e.currentSymbolIndex = -1;

    s.savedZoom = rs.view.zoom;
    window.showFullScreen();
    fitPerformancePage(rs, 1);
    window.updateModeCheck();
    return true;
}

// The first measuring pass supplies the rows that decide the zoom, the second the rows the groups
// are built from. The direction is passed on as a step, where only 1 and -1 rebuild the list.
void fitPerformancePage(RenderState& rs, int direction) {
    PerformanceModeState& s = performanceModeState();
    if (!s.performanceMode) return;
    scoreDocumentObservers().notify(&ScoreDocumentObserver::pointerTrackingDue);
    const int width = clientWidth();
    const int height = clientHeight();
    const int u = editorUnit();
    // Every row of the page measured, not only those of the group shown last.
    measureWholePage(rs);
    const std::vector<PerformanceRow> rows = currentPerformanceRows(rs);
    const double zoom = performanceFitZoom(width, height, u, scoreModel().gPageWidth, tallestSystemHeight(rows));
    if (zoom > 0) setScoreZoom(rs, zoom, true);
    ScoreWindowState& w = scoreWindowState();
    w.scrollX = w.scrollY = 0;
    refreshScoreSplitAndZoom(rs);
    // The zoom change emptied the row tables: a measuring pass with every
    // row in view fills them again for the group list.
    measureWholePage(rs);
    stepSystemGroup(rs, direction);
    invalidateScoreView();
}

bool stepSystemGroup(RenderState& rs, int step) {
    PerformanceModeState& s = performanceModeState();
    const std::vector<PerformanceRow> rows = currentPerformanceRows(rs);
    const double zoom = rs.view.zoom;
    // A page without rows counts as shown for steps 1 and -1, but has no next or previous group.
    if (rows.empty()) {
        s.groups = {SystemGroup{0, -1, 0}};
        s.shownGroup = 0;
        publishGroups(rs);
        return step == 1 || step == -1;
    }
    if (step == 1 || step == -1) s.groups = buildSystemGroups(rows, currentLooseSymbols(rs), clientHeight(), zoom);
    const int count = int(s.groups.size());
    if (count == 0) return false;
    switch (step) {
        case 1: s.shownGroup = 0; break;
        case -1: s.shownGroup = count - 1; break;
        case 2:
            // At either end the shown group, the published list and the scroll stay as they are.
            if (s.shownGroup >= count - 1) return false;
            ++s.shownGroup;
            break;
        case -2:
            if (s.shownGroup <= 0) return false;
            --s.shownGroup;
            break;
        default: return false;
    }
    s.shownGroup = std::clamp(s.shownGroup, 0, count - 1);
    publishGroups(rs);
    const ScrollPoint at =
        centreSystemGroup(rows, s.groups[std::size_t(s.shownGroup)], clientWidth(), clientHeight(), zoom);
    ScoreWindowState& w = scoreWindowState();
    w.scrollX = at.x;
    w.scrollY = at.y;
    if (host()) host()->applyScroll();
    invalidateScoreView();
    return true;
}

void leavePerformanceMode(RenderState& rs) {
    PerformanceModeState& s = performanceModeState();
    if (!s.performanceMode) return;
    PerformanceWindowHost* window = s.window;
    if (window) window->hideFullScreen();
    setScoreWindowHost(s.savedHost);

    ScoreWindowState& w = scoreWindowState();
    w.scrollX = s.savedScrollX;
    w.scrollY = s.savedScrollY;
    s.performanceMode = false;
    s.window = nullptr;
    s.groups.clear();
    s.shownGroup = 0;
    publishGroups(rs);
    if (window && rs.drawnSymbols.count > 0) window->showToolWindows();

    ScoreModel& m = scoreModel();
    // A saved page outside 1 to pageCount is passed over, and the page shown last stays current.
    if (s.savedPage >= 1 && s.savedPage <= m.pageCount) m.currentPage = s.savedPage;
    resetScoreViewState();
    refreshTimeSignatureAtPageStart();
    refreshScorePageFields();
    w.pointerStaffRow = -1;
    setScoreZoom(rs, s.savedZoom, false);
    refreshScorePage(rs);
    setScoreZoom(rs, s.savedZoom, true);
    setScoreScroll(s.savedScrollX, s.savedScrollY);
    if (window) window->updateModeCheck();
}

}  // namespace cx
