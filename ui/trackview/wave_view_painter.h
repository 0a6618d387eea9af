// Draws one paint of the inner wave view: each pane into its own back
// buffer (the pitch pane only as tall as the update touches), in the order
// of the paint frame, from the track store as it is.
#pragma once

#include <QImage>
#include <QPainter>
#include <functional>
#include <string>

#include "trackview/paint_frame.h"
#include "trackview/pitch_pane_notes.h"
#include "trackview/track_pane_paint.h"

namespace cx {

struct RenderState;

// Told what the pitch pane's paint drew (tests): every chord entry's box in
// content coordinates, and the play cursor's content x.
class PitchPaneObserver {
public:
    virtual ~PitchPaneObserver() = default;
    virtual void paintStarted(const PaintFrame& frame) { (void)frame; }
    virtual void noteEntryDrawn(const PaintFrame& frame, const NoteEntryShape& entry) {
        (void)frame;
        (void)entry;
    }
    virtual void playCursorDrawn(const PaintFrame& frame, int contentX) {
        (void)frame;
        (void)contentX;
    }
};

// Told what each paint of the track pane drew (tests and benchmarks): the
// pane's picture with the symbols of the notation rows, each at the content
// x it was drawn at and the x its time gives.
class TrackPaneObserver {
public:
    virtual ~TrackPaneObserver() = default;
    virtual void trackPaneDrawn(const PaintFrame& frame, const TrackPanePicture& picture) {
        (void)frame;
        (void)picture;
    }
};

// What another part of the program draws into the panes: the button groups
// of the view strip (at x, y of the pane's buffer) and the sliders (the right
// end at rightX, standing on y). A group drawn into the track pane is then
// placed at where it shows in the view (client pixels), where its buttons
// take their clicks; a slider drawn there is moved by the pane buffer's
// place in the view (dx, dy) so that it takes its drags where it shows.
struct WaveViewStripPainters {
    std::function<void(QPainter& painter, int group, int x, int y)> drawStripGroup;
    std::function<void(int group, int clientX, int clientY)> placeStripGroup;
    std::function<void(QPainter& painter, int slider, int rightX, int y, int height, int position)> drawSlider;
    std::function<void(int slider, int dx, int dy)> placeSlider;
};
WaveViewStripPainters& waveViewStripPainters();

// The width in pixels of a text in one of the view's fonts.
int paneTextWidth(RenderState& rs, PaneFont font, const std::u16string& text);

// The panes draw with the drawing state rs: its colour table, its music
// glyphs and fonts, and its drawing primitives.
// The pitch pane of the frame into image, whose size is the frame's pitch
// buffer.
void paintPitchPane(RenderState& rs, PaintFrame& frame, QImage& image, PitchPaneObserver* observer = nullptr);
// The track pane into image (the frame's track buffer).
void paintTrackPane(RenderState& rs, const PaintFrame& frame, QImage& image, TrackPaneObserver* observer = nullptr);
// The status strip along the bottom, into its own image.
void paintStatusStrip(RenderState& rs, const PaintFrame& frame, QImage& image);

}  // namespace cx
