// Where the Window menu's arrangements put the document windows in the
// document area: Cascade staggers them down and to the right, each as large
// as the area allows after the stagger; Tile shares the area out in equal
// bands, one above the other or side by side.
//
// The functions here compute; the main frame moves the windows.
#pragma once

#include <vector>

#include "interface/window_host.h"

namespace cx {

// The rectangles of count cascaded windows in an area (area coordinates),
// the first for the window at the bottom of the pile, the last for the one
// on top. The step between two windows is spacing, a caption's height with
// its frame. The pile holds as many steps as a third of the area's height
// takes; a longer pile starts again at the corner. Every window is the
// area's size less the pile's full stagger, so that each one of the pile
// lies within the area and the one on top shows its contents at a useful
// size. An area too small for a step gives each window the whole area.
std::vector<ScreenRect> cascadeWindowRects(ScreenSize area, int count, int spacing);

// The rectangles of count tiled windows: equal bands across the area, one
// above the other (horizontally) or side by side, together covering it.
std::vector<ScreenRect> tileWindowRects(ScreenSize area, int count, bool horizontally);

}  // namespace cx
