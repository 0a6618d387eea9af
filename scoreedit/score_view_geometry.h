// The score editor's geometry over the page on screen: window pixels of the
// score view to page units and back, the staff position, tablature string or
// chord head under the pointer, the part of a symbol's width that was
// grabbed, scrolling a symbol into view, and the boxes that repaint what an
// edit changed.
//
// Page units are the page drawing's: x to the right, y down the page (the
// drawn-symbol and staff-row tables keep them so), one page unit a pixel at
// zoom 1. The staff-position tests work, as pointer events carry it, on the
// height v growing upwards: v = -(page y).
//
// The zoom, the page origin and the drawn-symbol and staff-row tables are
// read from the drawing state each function is handed.
#pragma once

#include <optional>

#include <cstdint>

namespace cx {

struct RenderState;

// The page origin of the view from its scroll position, as the view paints
// with it (page units of the window's top-left corner).
void syncScoreViewOrigin(RenderState& rs);
// Window pixels of the view to page units.
double windowToPageX(RenderState& rs, double windowX);
double windowToPageY(RenderState& rs, double windowY);
// Page units to window pixels of the view.
double pageToWindowX(RenderState& rs, double pageX);
double pageToWindowY(RenderState& rs, double pageY);

// Page units to the page store's layout units and back: the layout scale is
// kept in drawing units (24 / S of them to a page unit), so a page unit is
// pageUnitFactor x 100 / pageScalePercent layout units.
double pageToLayoutUnits(RenderState& rs, double pageUnits);
double layoutToPageUnits(RenderState& rs, double layoutUnits);

// The staff row under the pointer for the editor's tests (the row whose band
// holds the height, else the nearest row; -1 without rows).
int staffRowAtWindowY(RenderState& rs, double windowY);

// The v of staff position 0 (string 0 on a tablature staff) of a staff shown
// in a staff row of the page; 0 for a row that is not there.
int staffPositionOrigin(RenderState& rs, int staff, int row);
// The staff position (0 .. 32) under the pointer on staff + k shown in row +
// k; on a tablature staff the string (-1 .. line count).
int staffPositionAtY(RenderState& rs, double windowX, double windowY, int staff, int row, int k);
// The first head of the note record at the position (string) under the
// pointer; -1 when none.
int headAtPoint(RenderState& rs, double windowX, double windowY, int staff, int row, int k,
                const std::uint8_t* record);
// As headAtPoint with half a space of tolerance above and below each head.
int headNearPoint(RenderState& rs, double windowX, double windowY, int staff, int row, int k,
                  const std::uint8_t* record);

// Which quarter (0 left, 1 middle, 2 right) or half (0, 1) of the current
// symbol's width the pointer is in; -1 without a current symbol. Unless
// quiet they set the drag's grab flags.
int hitSymbolQuarters(RenderState& rs, double windowX, bool quiet);
int hitSymbolHalves(RenderState& rs, double windowX, bool quiet);

// The first drawn symbol of the record at the offset of the staff; -1 none.
int findDrawnSymbol(RenderState& rs, int staff, int offset);
// The symbol whose drawn box holds the point (tolerance in pixels around
// each box), the smallest box winning; -1 when none. Symbols of staves kept
// out of the hit tests are skipped.
int drawnSymbolAtWindowPoint(RenderState& rs, double windowX, double windowY, int tolerance = 2);
// -1, 0 or +1: the staff a note marked to be drawn on the staff above or
// below is measured against.
int crossStaffTarget(const std::uint8_t* record, int staff);


// Repaints the box of a symbol (page units, y down) grown for what the active
// template's kind draws beyond it, across the staff rows it touches.
void invalidateSymbolBox(RenderState& rs, double left, double top, double right, double bottom);
// The window rectangle invalidateSymbolBox repaints (left, top, right,
// bottom; window pixels).
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

// Scrolls the view so that the symbol shows (centred below the split pane
// when forced or when it lies outside the view) and gives its outline where
// it now shows in the view; none for an index outside the table.
std::optional<WindowRect> scrollSymbolIntoView(RenderState& rs, int index, bool force);
WindowRect symbolRepaintRect(RenderState& rs, double left, double top, double right, double bottom);
// Repaints the bands of the staff rows that hold selected symbols.
void invalidateSelectionBox(RenderState& rs);

}  // namespace cx
