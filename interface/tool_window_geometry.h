// Where tool windows stand. A tool window (the score view's "Detail" and
// "RhythmError" windows, the keypad, the recording meter, the instrument
// training window) is anchored to a corner of the document area by offsets
// of its anchored edges, so that it keeps its place when the main frame
// moves or changes size. Sliding it by its caption snaps it to the area's
// edges and anchors it again to the corner of the quarter it ends in.
//
// The functions here compute; ui/interface/tool_window.h moves the
// windows.
#pragma once

#include <cstdint>

#include "interface/window_host.h"

namespace cx {

enum ToolWindowCorner : std::uint8_t {
    kCornerTopLeft = 0,
    kCornerTopRight = 1,
    kCornerBottomLeft = 2,
    kCornerBottomRight = 3,
};

// One tool window's anchored placement, kept by the part that owns the
// window and saved with its settings.
struct ToolWindowPlacement {
    WindowRef window = kNoWindow;  // none until created
    std::int32_t xOffset = 0;      // anchored edges' distance from the area's edges
    std::int32_t yOffset = 0;
    std::int32_t width = 0;        // client size
    std::int32_t height = 0;
    std::uint8_t corner = kCornerTopLeft;
    std::uint8_t alpha = 255;      // opacity while translucent windows are on
    bool resizable = false;        // sizing border
    bool closeBox = false;         // close box in the caption
};

// The height of a tool window's small caption.
constexpr int kToolCaptionHeight = 17;
// Pixels taken off the work area's right and bottom, and off the document
// area's right and bottom for the windows anchored there.
constexpr int kToolAreaInset = 6;
// Snapping range and the gap a snapped window keeps to the edge.
constexpr int kToolSnapRange = 16;
constexpr int kToolSnapGap = 2;

// The outer size of a tool window: client plus caption, plus the sizing
// border when resizable.
ScreenSize toolWindowOuterSize(const ToolWindowPlacement& placement);

// The top-left corner of a tool window placed by its corner and offsets
// against the document area, clamped into the work area (the right and
// bottom limits win).
ScreenPoint toolWindowPosition(const ToolWindowPlacement& placement, const ScreenRect& documentArea,
                               const ScreenRect& workArea);

// The rectangle of a tool window given a new client size: anchored by its
// corner against the document area (its height includes the caption).
ScreenRect resizedToolWindowRect(const ToolWindowPlacement& placement, int width, int height,
                                 const ScreenRect& documentArea);

// One step of a caption drag: the window's new top-left corner, snapped to
// the document area's edges unless snapping is off; the placement takes the
// corner and offsets of where the window lands.
ScreenPoint slideToolWindowStep(ToolWindowPlacement& placement, ScreenPoint pressPoint, ScreenPoint startCorner,
                                ScreenPoint cursor, ScreenSize windowSize, const ScreenRect& documentArea,
                                bool snap);

// The corner and offsets of a window standing at rect in the document area:
// the corner of the area's quarter that holds the window's centre.
void anchorToolWindow(ToolWindowPlacement& placement, const ScreenRect& rect, const ScreenRect& documentArea);

// The same applied to the window through the window host: places a created
// window by its corner and offsets (nothing before it exists); gives it a new
// client size, anchored as it is, and repaints it.
void positionToolWindow(const ToolWindowPlacement& placement);
void resizeToolWindow(ToolWindowPlacement& placement, int width, int height);

}  // namespace cx
