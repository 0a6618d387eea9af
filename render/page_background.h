// What the score page drawing paints on screen besides the records: the
// paper in the page colour, the soft band of the editor's current staff row,
// the bar being played, the surround beyond the page and the page edge with
// its shadow; in performance mode the caption with the page number and the
// miniature of the page that shows the rows of the current screen.
#pragma once

#include <QSize>

namespace cx {

struct PageDrawState;
struct RenderState;
struct ScoreModel;
class DrawContext;

// The page's size in device pixels at the current zoom.
QSize pageExtentPixels(const RenderState& rs, const ScoreModel& model);
// The same for the program's score and drawing state.

// Drawn before the records of a screen pass that draws the background.
void drawPageBackground(const PageDrawState& st);
// Drawn after the last pass of a screen call in performance mode, in device
// pixels of the back buffer.
void drawPerformanceOverlay(RenderState& rs, const ScoreModel& model, int page, DrawContext& dc);

}  // namespace cx
