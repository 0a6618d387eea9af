// The drawing primitives in score page units: x to the right, y upwards,
// mapped through zoom, page origin, paint origin and print scale. All of them
// return at once while the drawing state measures only.
#pragma once

#include <string_view>

#include "render/draw_context.h"

namespace cx {

void moveToPU(double x, double y);
void lineToPU(double x, double y, double width);
void lineByPU(double dx, double dy, double width);
void dottedLineByPU(double dx, double dy, double width);
void lineSegmentPU(double x, double y, double dx, double dy, double width);
void dottedSegmentPU(double x, double y, double dx, double dy, double width);
void lineFromToPU(double x1, double y1, double x2, double y2, double width);
void frameRectPU(double x, double y, double w, double h);
void fillRectPU(double x, double y, double w, double h);
void circlePU(double x, double y, double radius, double width);
void filledCirclePU(double x, double y, double radius);
void tieCurvePU(double x1, double y1, double xm, double ym, double x2, double y2, double thickness);
// Text at page x and y (y growing downwards).
void drawPageText(DrawContext& dc, double x, double y, std::u16string_view text);
void drawDotBox(double x, double y);
double drawRepeatDots(double x, double top, double halfSpace);
double drawBarlineBars(double x, double y1, double h1, double y2, double h2, int colourIndex, double width);
// Page edges beside the split pane, at target position (x, y).
void drawPageEdges(int x, int y);

}  // namespace cx
