// What the score page drawing paints on screen besides the records: the
// paper in the page colour, the soft band of the editor's current staff row,
// the bar being played, the surround beyond the page and the page edge with
// its shadow; in performance mode the caption with the page number and the
// miniature of the page that shows the rows of the current screen.
#pragma once

#include <QSize>

namespace cx {

struct PageDrawState;
class DrawContext;

// The page's size in device pixels at the current zoom.
QSize pageExtentPixels();

// Drawn before the records of a screen pass that draws the background.
void drawPageBackground(const PageDrawState& st);
// Drawn after the last pass of a screen call in performance mode, in device
// pixels of the back buffer.
void drawPerformanceOverlay(DrawContext& dc);

}  // namespace cx
