// What the wave view's pointer handling, drag steps and key commands share:
// the view's geometry at the moment (client rectangle, pane borders, the
// time axis and the pitch axis) and the button codes of the presses.
#pragma once

#include <cstdint>

#include "trackdoc/note_record.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/wave_view_port.h"

namespace cx {

constexpr int kLeftPressCode = 1024;
constexpr int kAltPressCode = 256;  // Alt with the left button, or the middle button
constexpr int kDoubleClickCode = 4;
constexpr int kAltDoubleClickCode = 1;
constexpr int kRightPressCode = 1026;
constexpr int kDragStartCode = 64;
constexpr int kAltDragStartCode = 16;
// The band at the top of the note area that takes barlines in the Diatonic
// layout.
constexpr int kBarNumberBandHeight = 16;

struct ViewGeometryNow {
    ViewRect client;
    int boundaryY = 0;    // top of the track pane (its divider band)
    int trackBottom = 0;  // bottom of the track pane
    int noteTop = 0;      // top of the note area (below the wave strip)
    int axisLeft = 0;     // client x where the time axis starts
    int axisRight = 0;    // client x where it ends
    double song = 0.0;    // seconds
    int width = 0;        // song width in pixels
    double px = 0.0;      // seconds per pixel
    PitchAxis axis;
    int key = 0;
    int k = 0;

    // Time at a content x (unsnapped).
    double timeAt(int contentX) const;
    // Frequency at a client y of the note area.
    float frequencyAt(int clientY) const;
    bool inNoteArea(int clientX, int clientY) const;
};

ViewGeometryNow viewGeometryNow();
// The drawn box of a chord entry at time t, client y.
bool entryBoxAt(const ViewGeometryNow& g, const NoteRecord& note, int entry, double t, int& top, int& bottom);
struct PercussionEvent;
// The drawn band of a percussion event, client y.
void percussionBandExtent(const ViewGeometryNow& g, const PercussionEvent& e, int& top, int& bottom);
// Copies the hovered items into the state the paint reads.
void syncPointerHover();
// After the selection of harmonic groups changed: an open training window is
// redrawn, in song mode (with the flag) after taking its pitch filter from
// the selection.
void refreshTrainingForGroupSelection(bool pitchFilterFromSelection);

}  // namespace cx
