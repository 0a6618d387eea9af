// The first drawing steps of the pitch pane as data: the background of the
// axis, the staff positions of the Diatonic layout, the barlines and the
// beat lines of every bar, the semitone lines of the Chromatic layout and
// the staff lines of the Diatonic layout. Everything is in content
// coordinates of one paint (PaintFrame); the window draws it into the pitch
// pane's back buffer. Only what the update touches is listed.
#pragma once

#include <cstdint>
#include <vector>

#include "trackview/paint_frame.h"

namespace cx {

struct PaneLine {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::uint32_t colour = 0;  // 0xRRGGBB
    int alpha = 255;
    bool dotted = false;
};

struct PaneRect {
    int left = 0, top = 0, width = 0, height = 0;
    std::uint32_t colour = 0;
    int alpha = 255;
};

struct StaffLineShape {
    int pitch = 0;
    int y = 0;
    PaneRect outline;  // drawn as a 1-pixel outline
    PaneRect fill;
};

struct PitchPaneLines {
    PaneRect background;
    int spanTop = 0;  // the span of the barlines and beat lines
    int spanBottom = 0;
    std::vector<PaneLine> beatLines;
    bool hasFirstBarLine = false;
    PaneLine firstBarLine;
    std::vector<PaneLine> barlines;
    std::vector<PaneLine> chromaticLines;
    std::vector<StaffLineShape> staffLines;
};

// Also records where the staff lines of the current track lie
// (WavePaintState::staffLines).
PitchPaneLines computePitchPaneLines(const PaintFrame& frame);

// The pitches of the Diatonic layout that are lines of the clef's staff
// and lie inside the axis, with their content y.
struct StaffPitchRow {
    int pitch;
    int y;
};
std::vector<StaffPitchRow> diatonicStaffRows(const PaintFrame& frame);

}  // namespace cx
