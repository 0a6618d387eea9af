// The status strip along the bottom of the wave view: the visible time
// range or what the pointer (or playback) points at, the tempo, the visible
// bar range, a tuning meter that shows how far the measured frequency lies
// from its pitch, and while recording the buffered time and the processor
// load. As a display list in the strip's own coordinates (its top-left at
// 0, 0); texts are baseline aligned.
#pragma once

#include <cstdint>

#include "trackview/pane_shapes.h"
#include "trackview/paint_frame.h"

namespace cx {

constexpr std::uint32_t kStripGreen = 0x00FF00;
constexpr std::uint32_t kStripWhite = 0xFFFFFF;
constexpr std::uint32_t kStripRed = 0xFF0000;
// The tuning meter's boxes, unlit and lit.
constexpr std::uint32_t kMeterUnlit = 0x800000;
constexpr std::uint32_t kMeterLit = 0xFF0000;

// The boxes of the tuning meter that light for a measured frequency and the
// pitch it belongs to: positive to the right (sharp), negative to the left
// (flat), 0 in tune; at most 5 either way.
int tuningMeterSteps(float frequency, int pitch);

PaneShapes computeStatusStrip(const PaintFrame& frame);

}  // namespace cx
