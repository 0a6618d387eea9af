// Where the program's dialogs place themselves: centred over the main frame
// (one half across, one third down the free space), or at the pointer and
// kept inside the work area of its screen; and a window too large for the
// work area made to fit it.
#pragma once

namespace cx {

struct PlacementRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct PlacementPoint {
    int x = 0, y = 0;
};

// The top-left corner for a window whose client area is clientWidth x
// clientHeight over the frame's window rectangle.
PlacementPoint centreOverFrame(const PlacementRect& frame, int clientWidth, int clientHeight);
// The top-left corner for a window of that client size at the pointer, with
// a small caption of captionHeight, inside the work area (the right and
// bottom limits win when the area is too small).
PlacementPoint placeNearPointer(PlacementPoint pointer, int clientWidth, int clientHeight, int captionHeight,
                             const PlacementRect& workArea);
// A window's outer rectangle (frame and caption included) kept inside the
// work area: no wider or taller than the area, and moved in where it stands
// out of it.
PlacementRect keepInsideWorkArea(const PlacementRect& window, const PlacementRect& workArea);

}  // namespace cx
