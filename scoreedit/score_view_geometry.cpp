/*
 * Converts between window pixels, page units and layout units, and finds the staff row, staff
 * position, chord head or drawn symbol at a point. Hit tests turn the pixel into a page point
 * through the origin in rs.view, then compare it with the drawn symbols and staff rows of the
 * render state. Staff positions are measured in heights that grow upwards, which are negated page
 * y values. Scrolling and repainting go the other way, from drawn boxes to window rectangles. The
 * conversions read the view's origin and not the scroll position, so syncScoreViewOrigin must
 * bring the two together; the repaint functions call it themselves.
 */
#include "scoreedit/score_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_selection.h"
#include "render/score_view_metrics.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

// Drawing units per page unit when nothing has set the factor.
constexpr double kDrawingUnitsPerPageUnit = 24.0;
constexpr int kFarRight = 8191;
// Page units added above and below a row's band when symbolRepaintRect tests whether a box touches
// it.
constexpr int kRowBandMargin = 32;

// An unset zoom counts as 1, which keeps the divisions by it defined.
double zoom(const RenderState& rs) { return rs.view.zoom > 0 ? rs.view.zoom : 1.0; }

// The count is held within the table's capacity, so a loop up to it stays inside the entries.
int drawnCount(const RenderState& rs) { return std::clamp<int>(rs.drawnSymbols.count, 0, kDrawnSymbolCapacity); }
int rowCount(const RenderState& rs) { return std::clamp(rs.staffRows.count, 0, kPageRowCapacity); }

const StaffRowEntry* rowEntry(const RenderState& rs, int row) {
    if (row < 0 || row >= rowCount(rs)) return nullptr;
    return &rs.staffRows.rows[static_cast<std::size_t>(row)];
}

bool isTablature(int staff) {
    return staff >= 0 && staff < kStaffSlots && scoreModel().staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0;
}

// Falls back to five lines for a staff outside the slots or one with no line count set.
int lineCount(int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 5;
    const int lines = scoreModel().staves.staffTabTypes[static_cast<std::size_t>(staff)];
    return lines > 0 ? lines : 5;
}

// The string spacing of a tablature staff.
int stringSpacing(int staff) { return static_cast<int>(std::floor(1.5 * getStaffSpaceUnit(scoreModel(), staff) + 0.5)); }

// The upward height v of a window height (pixel row) of the view.
double heightAt(RenderState& rs, double windowY) { return -windowToPageY(rs, windowY); }

// Gives the string (counted from 0 at the bottom) on tablature, or a position 0 to 32 in half
// staff spaces on other staves. The numbering has to agree with headKey, whose values are compared
// with it, and the base height m with staffPositionOrigin. A missing row counts as a middle height
// of 0.
int positionAtHeight(const RenderState& rs, double vExact, int staff, int row) {
    const int v = static_cast<int>(std::trunc(vExact));
    const StaffRowEntry* e = rowEntry(rs, row);
    const int r = e ? static_cast<int>(std::trunc(e->middleY)) : 0;
    if (isTablature(staff)) {
        const int s = stringSpacing(staff);
        const int lines = lineCount(staff);
        // Height of the lowest string. With 6 lines, spacing 12 and the row's middle at 100, it is
        // -30 - 100 - 1 = -131, and the top string lies at -71.
        const int m = -(s * (lines - 1)) / 2 - r - 1;
        // Above the top string's band the result is the line count, below the bottom string's band
        // it is -1; neither is the number of a string. In the example these begin at -65 and below
        // -137.
        if (v >= m + s * (lines - 1) + s / 2) return lines;
        if (v < m - s / 2) return -1;
        for (int i = 0; i < lines; ++i)
            if (m + i * s - s / 2 <= v && v <= m + i * s + s / 2) return i;
        return 0;
    }
    const int u = getStaffSpaceUnit(scoreModel(), staff);
    const int g = u / 2;
    // Position 0 lies eight staff spaces below the row's middle, so with an even space unit
    // position 16 falls on the middle itself.
    int m = -8 * u - r;
    const int lines = lineCount(staff);
    if (lines == 2 || lines == 3) m += g + 1;
    if (v >= m + 16 * u) return 32;
    if (v < m + g) return 0;
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    // Each position's band reaches one half space to either side, so neighbouring bands overlap
    // and the nearer centre decides; on a tie the lower position stays. With a space of 8 and the
    // middle at 100, m is -164: height -98 is 2 away from both position 16 (-100) and 17 (-96),
    // and 16 is returned.
    for (int i = 1; i <= 31; ++i) {
        const int centre = m + i * g;
        if (v < m + (i - 1) * g || v >= m + (i + 1) * g) continue;
        const int distance = std::abs(v - centre);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// The value of a head that is comparable with positionAtHeight: its string on tablature, its staff
// position elsewhere.
int headKey(const std::uint8_t* record, int head, bool tablature) {
    return tablature ? chordHeadString(record, head) : chordHeadPosition(record, head);
}

// Does nothing while no window host is set.
void repaint(const WindowRect& r) {
    if (ScoreWindowHost* host = scoreWindowHost()) host->invalidateViewRect(r.left, r.top, r.right, r.bottom);
}

// Rounds down for negative values too: -0.5 becomes -1, where a plain cast would give 0 and cut a
// pixel off the left or top edge.
int whole(double v) { return static_cast<int>(std::floor(v)); }

}  // namespace

// Needed after a change of scroll position before the window and page conversions are used, since
// they look only at rs.view.
void syncScoreViewOrigin(RenderState& rs) {
    const ScoreWindowState& w = scoreWindowState();
    setScoreViewOrigin(rs.view, 1 - w.scrollX, 1 + w.scrollY);
}

// The view paints with the page origin (1 - scroll x, 1 + scroll y): a page
// point (x, y) lands on window pixel (x * zoom - scroll x, y * zoom - scroll y).
double windowToPageX(RenderState& rs, double windowX) { return windowX / zoom(rs) - rs.view.originX; }
// The vertical origin is added where the horizontal one is subtracted, because scroll y enters its
// origin with a plus sign and scroll x with a minus.
double windowToPageY(RenderState& rs, double windowY) { return windowY / zoom(rs) + rs.view.originY; }
// Exact inverse of windowToPageX: at zoom 2 with origin 5, pixel 30 is page x 10, and (10 + 5) * 2
// is 30 again.
double pageToWindowX(RenderState& rs, double pageX) { return (pageX + rs.view.originX) * zoom(rs); }
double pageToWindowY(RenderState& rs, double pageY) { return (pageY - rs.view.originY) * zoom(rs); }

// A smaller page scale makes a page unit cover more layout units: at factor 24 and 50 percent, 10
// page units are 10 * 24 * 100 / 50 = 480. A factor or percentage that is not positive is replaced
// by 24 or 100.
double pageToLayoutUnits(RenderState& rs, double pageUnits) {
    const double factor = rs.view.pageUnitFactor > 0 ? rs.view.pageUnitFactor : kDrawingUnitsPerPageUnit;
    const double percent = pageStore().pageScalePercent > 0 ? pageStore().pageScalePercent : 100.0;
    return pageUnits * factor * 100.0 / percent;
}

// Inverse of pageToLayoutUnits with the same fallbacks, which must stay alike in both: 480 layout
// units at factor 24 and 50 percent are 10 page units.
double layoutToPageUnits(RenderState& rs, double layoutUnits) {
    const double factor = rs.view.pageUnitFactor > 0 ? rs.view.pageUnitFactor : kDrawingUnitsPerPageUnit;
    const double percent = pageStore().pageScalePercent > 0 ? pageStore().pageScalePercent : 100.0;
    return layoutUnits * percent / (factor * 100.0);
}

// The first row whose band holds the point wins; between bands the row with the nearest middle is
// taken, so -1 comes back only when there are no rows. With bands 100 to 160 and 200 to 260 and
// middles 130 and 230, y 185 is 55 and 45 away and gives row 1.
int staffRowAtWindowY(RenderState& rs, double windowY) {
    const int rows = rowCount(rs);
    if (rows == 0) return -1;
    const double y = windowToPageY(rs, windowY);
    const DrawnSymbolTable& t = rs.drawnSymbols;
    int nearest = -1;
    double nearestDistance = std::numeric_limits<double>::max();
    for (int r = 0; r < rows; ++r) {
        const StaffRowEntry& e = rs.staffRows.rows[static_cast<std::size_t>(r)];
        // A band whose top is not above its bottom is passed over here, but its row can still win
        // by the distance to its middle.
        if (r < kPageRowCapacity && y >= t.rowTop[static_cast<std::size_t>(r)] &&
            y <= t.rowBottom[static_cast<std::size_t>(r)] && t.rowTop[static_cast<std::size_t>(r)] <
                                                                 t.rowBottom[static_cast<std::size_t>(r)])
            return r;
        const double distance = std::abs(y - e.middleY);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = r;
        }
    }
    return nearest;
}

// Height of position 0, or of the lowest string on tablature. This is the same base as m in
// positionAtHeight, including the shift for staves of two or three lines; a change to one must be
// made in both, or headNearPoint would mix two scales.
int staffPositionOrigin(RenderState& rs, int staff, int row) {
    const StaffRowEntry* e = rowEntry(rs, row);
    if (!e) return 0;
    const int r = static_cast<int>(std::trunc(e->middleY));
    if (isTablature(staff)) return -1 - stringSpacing(staff) * (lineCount(staff) - 1) / 2 - r;
    const int u = getStaffSpaceUnit(scoreModel(), staff);
    int origin = -8 * u - r;
    const int lines = lineCount(staff);
    if (lines == 2 || lines == 3) origin += u / 2 + 1;
    return origin;
}

// k moves staff and row together, so that a point can be measured against a neighbouring staff,
// with that staff's own spacing and line count.
int staffPositionAtY(RenderState& rs, double windowX, double windowY, int staff, int row, int k) {
    (void)windowX;
    return positionAtHeight(rs, heightAt(rs, windowY), staff + k, row + k);
}

// Demands the exact position under the point. If several heads share it, the first in the record
// is returned; a record that is null, not a chord or without heads gives -1.
int headAtPoint(RenderState& rs, double windowX, double windowY, int staff, int row, int k,
                const std::uint8_t* record) {
    if (!record || recordKind(record) != SymbolKind::Chord || chordHeadCount(record) == 0) return -1;
    const int at = staffPositionAtY(rs, windowX, windowY, staff, row, k);
    const bool tab = isTablature(staff + k);
    for (int h = 0; h < chordHeadCount(record); ++h)
        if (headKey(record, h, tab) == at) return h;
    return -1;
}

// More forgiving than headAtPoint: it tries an exact match at a slightly lowered point, then
// accepts a head whose band holds that height.
int headNearPoint(RenderState& rs, double windowX, double windowY, int staff, int row, int k,
                  const std::uint8_t* record) {
    if (!record || recordKind(record) != SymbolKind::Chord || chordHeadCount(record) == 0) return -1;
    const bool tab = isTablature(staff + k);
    // The pointer lowered by one page unit (and 0.8 pixels more on a staff
    // of lines), then an exact match.
    const double lowered = windowY + zoom(rs) + (tab ? 0.0 : 0.8);
    const double v = heightAt(rs, lowered);
    const int at = positionAtHeight(rs, v, staff + k, row + k);
    for (int h = 0; h < chordHeadCount(record); ++h)
        if (headKey(record, h, tab) == at) return h;
    const int o = staffPositionOrigin(rs, staff + k, row + k);
    const int vi = static_cast<int>(std::trunc(v));
    if (tab) {
        const int s = stringSpacing(staff + k);
        // Bands of half a string spacing to each side, both ends included; the first head that
        // fits is returned.
        for (int h = 0; h < chordHeadCount(record); ++h) {
            const int t = chordHeadString(record, h);
            if (o + s * t - s / 2 <= vi && vi <= o + s * t + s / 2) return h;
        }
        return -1;
    }
    const int half = getStaffSpaceUnit(scoreModel(), staff + k) / 2;
    int found = -1;
    // A head is caught up to one half space away, even when another position is nearer. With
    // origin -164 and half space 4, height -97 rounds to position 17, yet a head at 16 covers -104
    // up to but not including -96 and is found. There is no early return, so the last fitting head
    // of the record wins.
    for (int h = 0; h < chordHeadCount(record); ++h) {
        const int t = chordHeadPosition(record, h);
        if (o + half * (t - 1) <= vi && vi < o + half * (t + 1)) found = h;
    }
    return found;
}

// Returns 0 for the left quarter of the current symbol, 1 for the middle half and 2 for the right
// quarter, or -1 without a current symbol. A box from 100 to 140 splits at 110 and 130.
int hitSymbolQuarters(RenderState& rs, double windowX, bool quiet) {
    const int current = rs.editor.currentSymbolIndex;
    if (current < 0 || current >= drawnCount(rs)) return -1;
    const DrawnSymbol& d = rs.drawnSymbols.entries[static_cast<std::size_t>(current)];
    const double x = windowToPageX(rs, windowX);
    const double width = d.right - d.left;
    const int part = x < d.left + width / 4 ? 0 : x > d.left + 3 * width / 4 ? 2 : 1;
    // The middle grabs both ends, an outer quarter only its own. Both flags are written each time,
    // so nothing remains of an earlier grab; a quiet call leaves them alone.
    if (!quiet) {
        ScoreCaretState& c = scoreCaretState();
        c.dragGrabStart = part != 2;
        c.dragGrabEnd = part != 0;
    }
    return part;
}

// Splits the current symbol at its centre: 0 for the left half, 1 for the right half and for the
// centre itself, -1 without a current symbol.
int hitSymbolHalves(RenderState& rs, double windowX, bool quiet) {
    const int current = rs.editor.currentSymbolIndex;
    if (current < 0 || current >= drawnCount(rs)) return -1;
    const DrawnSymbol& d = rs.drawnSymbols.entries[static_cast<std::size_t>(current)];
    const int part = windowToPageX(rs, windowX) < d.left + (d.right - d.left) / 2.0 ? 0 : 1;
    if (!quiet) {
        ScoreCaretState& c = scoreCaretState();
        if (part == 0) c.dragGrabStart = true;
        c.dragGrabEnd = true;
    }
    return part;
}

// Finds the drawn index of a symbol from its staff and offset by a linear search. It gives -1 when
// the symbol is not among those drawn at present, so the result should not be used as an index
// unchecked.
int findDrawnSymbol(RenderState& rs, int staff, int offset) {
    for (int i = 0; i < drawnCount(rs); ++i) {
        const DrawnSymbol& d = rs.drawnSymbols.entries[static_cast<std::size_t>(i)];
        if (d.staff == staff && d.offset == offset) return i;
    }
    return -1;
}

// Among all boxes holding the point the smallest wins, so a small symbol can still be picked
// inside a large one; with equal areas the earlier entry stays.
int drawnSymbolAtWindowPoint(RenderState& rs, double windowX, double windowY, int tolerance) {
    const double x = windowToPageX(rs, windowX);
    const double y = windowToPageY(rs, windowY);
    // The tolerance is in pixels, so its reach on the screen is the same at every zoom: 4 pixels
    // at zoom 2 are 2 page units.
    const double slack = tolerance / zoom(rs);
    int best = -1;
    double bestArea = std::numeric_limits<double>::max();
    const ScoreModel& m = scoreModel();
    for (int i = 0; i < drawnCount(rs); ++i) {
        const DrawnSymbol& d = rs.drawnSymbols.entries[static_cast<std::size_t>(i)];
        // Symbols on staves with this attribute set cannot be hit here, nor can those with a staff
        // number outside the slots.
        if (d.staff < 0 || d.staff >= kStaffSlots || m.staves.staffAttrA[static_cast<std::size_t>(d.staff)] != 0)
            continue;
        if (x < d.left - slack || x > d.right + slack || y < d.top - slack || y > d.bottom + slack) continue;
        // The added 1 keeps a box without width or height from having area 0, so that its other
        // dimension still counts.
        const double area = double(d.right - d.left + 1) * double(d.bottom - d.top + 1);
        if (area < bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

// Gives the step to the staff a chord crosses to: -1 above, 1 below, 0 for none. A crossing that
// would leave staves 1 to staffCount - 1 gives 0, so the sum of staff and step stays a valid
// staff.
int crossStaffTarget(const std::uint8_t* record, int staff) {
    if (!record || recordKind(record) != SymbolKind::Chord) return 0;
    switch (chordCrossStaff(record)) {
        case 1: return staff > 1 ? -1 : 0;
        case 2: return staff < scoreModel().staffCount - 1 ? 1 : 0;
        default: return 0;
    }
}

// Scrolls only along an axis on which the symbol is partly out of view, or along both when forced,
// and returns the symbol's box in window pixels. An index that is not drawn gives no rectangle and
// no scrolling.
std::optional<WindowRect> scrollSymbolIntoView(RenderState& rs, int index, bool force) {
    if (index < 0 || index >= drawnCount(rs)) return std::nullopt;
    ScoreWindowHost* host = scoreWindowHost();
    ScoreWindowState& w = scoreWindowState();
    const DrawnSymbol& d = rs.drawnSymbols.entries[static_cast<std::size_t>(index)];
    const double z = zoom(rs);
    const double left = d.left * z, right = d.right * z, top = d.top * z, bottom = d.bottom * z;
    const int width = host ? host->viewWidth() : 0;
    const int height = host ? host->viewHeight() : 0;
    // The split pane shows a row of the page above the view.
    const int split = std::max(0, getSplitPaneHeight(rs));
    int x = w.scrollX;
    int y = w.scrollY;
    // Centres the symbol, then limits the scroll to 0 and the maximum. In a view 800 wide, a
    // symbol from 1000 to 1040 scrolls to 1020 - 400 = 620.
    if (force || left < w.scrollX || right >= w.scrollX + width)
        x = std::min(std::max(0, static_cast<int>((left + right) / 2 - width / 2)), w.maxScrollX);
    if (force || top < w.scrollY || bottom >= w.scrollY + height)
        y = std::min(std::max(0, static_cast<int>(split + (top + bottom) / 2 - height / 2)), w.maxScrollY);
    if (x != w.scrollX || y != w.scrollY) setScoreScroll(x, y);
    // w refers to the live window state, so these offsets are the ones in force after
    // setScoreScroll.
    return WindowRect{static_cast<int>(left) - w.scrollX, static_cast<int>(top) - w.scrollY,
                      static_cast<int>(right) - w.scrollX, static_cast<int>(bottom) - w.scrollY};
}

// Widens a page box by margins that depend on the active template's kind, stretches it over the
// staff rows it touches and returns it in window pixels.
WindowRect symbolRepaintRect(RenderState& rs, double left, double top, double right, double bottom) {
    // Upwards from here, as the kinds' margins are given.
    double l = left, r = right, b = -bottom, t = -top;
    // Margins grow with the score scale; the lower limit of 1 keeps them from vanishing.
    const int e = std::max(1, pageStore().scoreScaleNumerator);
    r += 1 * e;
    b -= 2 * e;
    t += 2 * e;
    const std::uint8_t* tpl = activeTemplate();
    if (tpl) {
        switch (recordKind(tpl)) {
            case SymbolKind::Barline: l -= 1 * e; break;
            case SymbolKind::Clef:
                b -= 3 * e;
                t += 3 * e;
                break;
            case SymbolKind::Chord: {
                const int code = chordValueCode(tpl);
                if (code <= 6) {
                    if (chordStemDown(tpl)) {
                        t += 16 * e;
                    } else {
                        b -= 16 * e;
                        if (code <= 4 && !chordBeamed(tpl)) r = right + 6 * e;
                    }
                }
                if (chordDotArticulation(tpl) != 0) {
                    l -= 3 * e;
                    r += 3 * e;
                }
                const auto& whole = scoreCaretState().templates[static_cast<std::size_t>(SymbolKind::Chord)];
                bool accidental = false;
                // Bounded by the template's stored size as well as by its head count. One head
                // with an accidental is enough to widen the box for the whole chord.
                for (int h = 0; h < chordHeadCount(tpl) && 5 + h < static_cast<int>(whole.size()); ++h)
                    accidental = accidental || chordHeadAccidental(tpl, h) != 0;
                if (accidental) {
                    l -= 16 * e;
                    b -= 6 * e;
                    t += 6 * e;
                }
                break;
            }
            case SymbolKind::Rest:
                if (restIsMultiBar(tpl) && restBarCount(tpl) > 1) {
                    l -= 4 * e;
                    r += 4 * e;
                    b -= 20 * e;
                }
                break;
            case SymbolKind::Group:
                if (groupSubtype(tpl) == kGroupTuplet) {
                    l -= 9 * e;
                    r += 9 * e;
                    b -= 8 * e;
                    t += 8 * e;
                }
                break;
            case SymbolKind::Text:
                l -= 4 * e;
                r += 4 * e;
                b -= 4 * e;
                t += 4 * e;
                break;
            default: break;
        }
    }
    // Across every staff row whose band (widened) the box touches.
    const DrawnSymbolTable& table = rs.drawnSymbols;
    // The box grows inside the loop, so a row reached only through the previous row's band is
    // taken in as well. If one band ends at 160 and the next starts at 200, their widened edges
    // are 192 and 168, and a box touching the first row extends over both.
    for (int row = 0; row < rowCount(rs); ++row) {
        const double bandTop = -(table.rowTop[static_cast<std::size_t>(row)] - kRowBandMargin);
        const double bandBottom = -(table.rowBottom[static_cast<std::size_t>(row)] + kRowBandMargin);
        if (bandBottom > t || bandTop < b) continue;
        const StaffRowEntry& e2 = rs.staffRows.rows[static_cast<std::size_t>(row)];
        l = std::min(l, e2.lineLeft);
        // A box that ends before the staff lines do is extended to the far right; one already past
        // them keeps its edge.
        if (r < e2.lineRight) r = std::max<double>(kFarRight, e2.lineRight);
        b = std::min(b, bandBottom);
        t = std::max(t, bandTop);
    }
    syncScoreViewOrigin(rs);
    // The heights are negated back into page y first. The 1 added to the right and bottom makes up
    // for rounding down, which would drop a partly covered last pixel.
    return WindowRect{whole(pageToWindowX(rs, l)), whole(pageToWindowY(rs, -t)), whole(pageToWindowX(rs, r)) + 1,
                      whole(pageToWindowY(rs, -b)) + 1};
}

void invalidateSymbolBox(RenderState& rs, double left, double top, double right, double bottom) {
    repaint(symbolRepaintRect(rs, left, top, right, bottom));
}

// Repaints one rectangle around the whole selection, from its leftmost point to the far right.
// Unlike symbolRepaintRect it works in page y, growing downwards.
void invalidateSelectionBox(RenderState& rs) {
    const ScoreEditorView& e = rs.editor;
    const DrawnSymbolTable& t = rs.drawnSymbols;
    bool found = false;
    double left = std::numeric_limits<double>::max();
    double top = std::numeric_limits<double>::max();
    double bottom = std::numeric_limits<double>::lowest();
    const int e8 = 8 * std::max(1, pageStore().scoreScaleNumerator);
    for (std::int16_t index : e.selectionList) {
        // Selection entries that no longer fit the drawn table are skipped.
        if (index < 0 || index >= drawnCount(rs)) continue;
        const DrawnSymbol& d = t.entries[static_cast<std::size_t>(index)];
        const StaffRowEntry* row = rowEntry(rs, d.row);
        // This padded box stands for symbols with their own band and for those without a valid
        // row; otherwise the row's band replaces it.
        double bandTop = d.top - e8, bandBottom = d.bottom + e8;
        const ScoreModel& m = scoreModel();
        const bool ownBand = d.staff >= 0 && d.staff < std::min(m.staffCount, kStaffSlots) &&
                             m.staves.staffAttrA[static_cast<std::size_t>(d.staff)] != 0;
        if (ownBand) {
            // A symbol of a staff kept out of the rows (the base staff's page
            // texts) repaints its own band.
            left = std::min(left, static_cast<double>(d.left) - e8);
        } else if (row && d.row < kPageRowCapacity) {
            bandTop = t.rowTop[static_cast<std::size_t>(d.row)];
            bandBottom = t.rowBottom[static_cast<std::size_t>(d.row)];
            left = std::min({left, static_cast<double>(d.left), row->leftX});
        } else {
            left = std::min(left, static_cast<double>(d.left));
        }
        top = std::min(top, bandTop);
        bottom = std::max(bottom, bandBottom);
        found = true;
    }
    // Without a drawn symbol in the selection the edges still hold their extreme starting values
    // and must not reach the conversion.
    if (!found) return;
    syncScoreViewOrigin(rs);
    repaint(WindowRect{whole(pageToWindowX(rs, left)), whole(pageToWindowY(rs, top)), whole(pageToWindowX(rs, kFarRight)),
                       whole(pageToWindowY(rs, bottom)) + 1});
}

}  // namespace cx
