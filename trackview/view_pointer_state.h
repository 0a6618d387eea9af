// What the wave view's pointer handling and drags leave for the paint to
// show: the chord entry, barline and first-bar marker under the pointer,
// the drag under way and its copy of the dragged note, the rubber band,
// whether the time selection belongs to the track pane, the highlighted
// track name, and the read-outs of the status strip (the pointer
// information texts, the measured frequency and its pitch).
//
// One process-wide record on the user-interface thread. The pointer
// handling writes it; the paint reads it and, during playback, writes the
// read-outs itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "trackdoc/note_record.h"

namespace cx {

// Drag modes that move or reshape a copy of the pointed note.
constexpr int kDragMoveNote = 1;
constexpr int kDragNoteStart = 2;
constexpr int kDragNoteEnd = 3;
constexpr int kDragNotePitch = 6;
constexpr int kDragFirstBar = 5;
bool isNoteDragMode(int dragMode);

struct HoverItem {
    std::int32_t note = -1;  // -1 none
    int entry = -1;
    int eventId = -1;  // percussion event under the pointer, -1 none
};

// Two corners in content pixels.
struct RubberBand {
    bool active = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The status strip's texts about what the pointer (or playback) points at:
// a label and a detail in the small font, three values in the large font.
struct PointerInfoTexts {
    std::string label;
    std::string detail;
    std::array<std::string, 3> values;
};

struct WaveViewPointerState {
    HoverItem hoverNote;
    int hoverBarline = -1;
    bool hoverFirstBar = false;
    int dragMode = 0;
    RubberBand rubberBand;
    // The time selection was made in the track pane (it draws there).
    bool trackPaneSelection = false;
    // The dragged copy of the pointed note, while a note drag runs.
    bool draggedNoteValid = false;
    NoteRecord draggedNote{};
    bool trackNameHighlight = false;
    PointerInfoTexts info;
    // The texts are the paint's playback read-out (not the pointer's).
    bool infoFromPlayback = false;
    float pointerFrequency = 0.0f;  // Hz; 0 none
    std::uint8_t pointerPitch = 0;  // 0 none
    // The track pane: the arrow to an out-of-view selected track under the
    // pointer (1 upper, 2 lower, 0 none); the current row's arrow to its
    // notes out of view under the pointer (3 left, 4 right, 0 none); the
    // barline being dragged (-1 none).
    int hoverTrackArrow = 0;
    int hoverRowArrow = 0;
    int dragBarIndex = -1;
};

WaveViewPointerState& waveViewPointerState();
// Back to the start-up values (tests; a new document).
void resetWaveViewPointerState();

}  // namespace cx
