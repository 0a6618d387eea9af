// Repaint requests for parts of the score window, in window pixels.
#pragma once

class QWidget;

namespace cx {

void invalidateStaffRowRight(int row);
void invalidateStaffRowHead(int row);
void invalidateStaffRowLeft(int row);
void invalidateScoreRect(QWidget* window, double x1, double y1, double x2, double y2);
void highlightScoreRect(double x1, double y1, double x2, double y2, int keyColour, int newColour);

}  // namespace cx
