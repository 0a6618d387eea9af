// Draws one paint of the inner wave view: each pane into its own back
// buffer (the pitch pane only as tall as the update touches), in the order
// of the paint frame, from the track store as it is.
#pragma once

#include <QImage>

#include "trackview/paint_frame.h"

namespace cx {

// The pitch pane of the frame into image, whose size is the frame's pitch
// buffer.
void paintPitchPane(const PaintFrame& frame, QImage& image);
// The track pane into image (the frame's track buffer).
void paintTrackPane(const PaintFrame& frame, QImage& image);
// The status strip along the bottom, into its own image.
void paintStatusStrip(const PaintFrame& frame, QImage& image);

}  // namespace cx
