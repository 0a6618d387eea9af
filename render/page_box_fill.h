// Filled boxes given by their edges in page units with y counted down the
// page, as the page drawing and its background place them.
#pragma once

namespace cx {

struct RenderState;

// Fills the box from (left, top) to (right, bottom).
void fillPageBox(RenderState& rs, double left, double top, double right, double bottom);
// The same for a box whose edges lie on the device pixel grid (snapped, or
// whole pixels / zoom): it covers exactly the pixels between its edges.
void fillPixelAlignedBox(RenderState& rs, double left, double top, double right, double bottom);
// One device pixel in page units (one logical unit's worth while printing).
double devicePixel(const RenderState& rs);

}  // namespace cx
