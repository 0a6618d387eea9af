// The score page drawing: draws the current page of the score, staff row by
// staff row, from the staff streams into the score window (through a back
// buffer of the area being painted), onto a printer, or nowhere at all when
// the drawing state only measures. Every call rebuilds the drawn-symbol table
// and the staff-row table.
#pragma once

#include "render/draw_context.h"
#include "render/drawing_state.h"

namespace cx {

struct RenderState;
struct ScoreModel;
struct ScoreViewMetrics;

// How a printed page maps onto the printer's device pixels: the page drawing's
// logical units against device pixels (window and viewport extents), and where
// the page's top-left corner lies relative to the printable area's origin.
// The window extent and the page origin count drawing units, pageUnitFactor
// of them to a page unit. The print command works these out for its printer.
struct PrintPageMapping {
    int windowWidth = 0;
    int windowHeight = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    int pageOriginX = 0;
    int pageOriginY = 0;
    double pageUnitFactor = 1.0;
};

// Draws page `page` of `model` with the drawing state and tables of `rs`
// (which it rebuilds). originX, originY: the window position of the page origin (the scroll
// position; also where messages are drawn). dc: the window's drawing target
// the back buffer is copied to (screen), or the printer's (print); may be null
// for a measuring call. paint: the area being painted in window pixels (the
// back buffer is one pixel wider and higher than its extent). print: the
// printer mapping of a printed page; null draws for the screen.
// A screen call while a print job runs does nothing.
void drawScorePage(RenderState& rs, ScoreModel& model, int page, int originX, int originY, DrawContext* dc,
                   const IntRect& paint, const PrintPageMapping* print);

// The measuring call: empties the drawn-symbol table and draws the page with
// the measure-only flag set, so that only the tables are rebuilt.
void relayoutScorePage(RenderState& rs, ScoreModel& model, int page);

// A page x (or a page y counted down the page) rounded to the device pixel
// grid of the view's zoom and origin.
double snapToPixelX(const ScoreViewMetrics& view, double x);
double snapToPixelY(const ScoreViewMetrics& view, double y);

}  // namespace cx
