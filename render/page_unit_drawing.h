// The drawing primitives in score page units: x to the right, y upwards,
// mapped through zoom, page origin, paint origin and print scale. All of them
// return at once while the drawing state measures only.
#pragma once

#include <string_view>

#include "render/draw_context.h"

namespace cx {

struct RenderState;

void moveToPU(RenderState& rs, double x, double y);
void lineToPU(RenderState& rs, double x, double y, double width);
void lineByPU(RenderState& rs, double dx, double dy, double width);
void dottedLineByPU(RenderState& rs, double dx, double dy, double width);
void lineSegmentPU(RenderState& rs, double x, double y, double dx, double dy, double width);
void dottedSegmentPU(RenderState& rs, double x, double y, double dx, double dy, double width);
void lineFromToPU(RenderState& rs, double x1, double y1, double x2, double y2, double width);
void frameRectPU(RenderState& rs, double x, double y, double w, double h);
void fillRectPU(RenderState& rs, double x, double y, double w, double h);
void circlePU(RenderState& rs, double x, double y, double radius, double width);
void filledCirclePU(RenderState& rs, double x, double y, double radius);
void tieCurvePU(RenderState& rs, double x1, double y1, double xm, double ym, double x2, double y2, double thickness);
// Text at page x and y (y growing downwards).
void drawPageText(RenderState& rs, DrawContext& dc, double x, double y, std::u16string_view text);
void drawDotBox(RenderState& rs, double x, double y);
double drawRepeatDots(RenderState& rs, double x, double top, double halfSpace);
double drawBarlineBars(RenderState& rs, double x, double y1, double h1, double y2, double h2, int colourIndex, double width);
// Page edges beside the split pane, at target position (x, y).
void drawPageEdges(RenderState& rs, int x, int y);

}  // namespace cx
