// Repaint requests for parts of the score window, in window pixels.
#pragma once

class QWidget;

namespace cx {

struct RenderState;

void invalidateStaffRowRight(const RenderState& rs, int row);
void invalidateStaffRowHead(const RenderState& rs, int row);
void invalidateStaffRowLeft(const RenderState& rs, int row);
void invalidateScoreRect(const RenderState& rs, QWidget* window, double x1, double y1, double x2, double y2);
void highlightScoreRect(const RenderState& rs, double x1, double y1, double x2, double y2, int keyColour, int newColour);

}  // namespace cx
