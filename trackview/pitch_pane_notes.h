// The notes of the current track in the pitch pane, as data: in the
// Transcription mode one box per chord entry whose colour tells how far
// the measured frequency lies from the note's pitch (or, for notes of the
// harmonic-group engine, the timbre of their group), with ledger lines and
// accidentals in the Diatonic layout, an arrow on out-of-tune entries, a
// mark on selected entries and the playback highlight; in the spectrum
// (Vivisonic) view each entry's pitch trace, blended into the pane's pixels.
//
// The same pass writes the playback read-out of the status strip, marks the
// pitches the keyboard shows pressed and notes whether a note took the
// playback highlight (which hides the play cursor).
//
// Positions are content coordinates of one paint (PaintFrame); colours are
// 0xRRGGBB.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trackview/paint_frame.h"
#include "trackview/pitch_pane_lines.h"
#include "trackview/pitch_traces.h"

namespace cx {

// The playback highlight of a note's played part.
constexpr std::uint32_t kPlaybackHighlight = 0xB4B4FF;
// Seconds after a note's end during which its highlight fades.
constexpr double kHighlightFadeSeconds = 0.5;
// A chord entry is in tune within its pitch's frequency divided by this.
constexpr double kTuningDivisor = 51.951462;

struct LedgerLineShape {
    int pitch = 0;
    PaneRect outline;  // drawn as a 1-pixel outline
    PaneRect fill;
};

// A raised (or, pressed, sunken) bar with a highlight and a shadow band.
struct ShadedBar {
    PaneRect rect;
    bool pressed = false;
};

struct NoteEntryShape {
    std::int32_t note = 0;  // -1: the copy a drag moves
    int entry = 0;
    // The box: the note's shown start and end across, the middle half of
    // the entry's pitch row down.
    int xs = 0, xe = 0;
    int top = 0, bottom = 0;
    PaneRect outline;  // drawn as a 1-pixel outline of width + 1 by height + 1
    bool hasFill = false;
    ShadedBar fill;
    bool hasHighlight = false;
    ShadedBar highlight;
    // A white arrow pointing towards the deviation of an out-of-tune entry.
    bool hasArrow = false;
    std::array<PanePoint, 3> arrow{};
    int arrowAlpha = 0;
    bool smoothArrow = false;
    // The sharp ('#') or flat ('$') of the music font, its text box's
    // top-left corner, the middle of the box it stands beside (the glyph's
    // ink is centred on it) and its size (tenths of a point).
    bool hasAccidental = false;
    char16_t accidental = 0;
    int accidentalX = 0, accidentalY = 0;
    int accidentalMiddleY = 0;
    int accidentalSize = 0;
    int accidentalAlpha = 0;
    // The selection mark beside the box's end.
    bool hasMark = false;
    std::array<PanePoint, 3> mark{};
    int markAlpha = 0;
};

struct NoteShape {
    std::int32_t note = 0;  // -1: the dragged copy
    std::vector<LedgerLineShape> ledgers;
    std::vector<NoteEntryShape> entries;
};

struct PitchPaneNotes {
    std::vector<NoteShape> notes;  // in drawing order
    // Candidate dots were painted into the pixels.
    bool dotsDrawn = false;
    int tracesDrawn = 0;
};

// The notes step of one paint. Pixels (the candidate dots while the
// harmonic-group engine listens, and the traces of the spectrum view) go
// into `pixels`, which covers `region`; without a buffer they are left out.
// Writes the frame's pitch table and highlight flag and the status strip's
// read-outs.
PitchPaneNotes computePitchPaneNotes(PaintFrame& frame, PixelBuffer* pixels, const PixelRegion& region);

// The box of a chord entry of the given pitch in the Transcription mode,
// keeping the middle half of its row: bottom and top content y.
void noteEntryBox(std::uint32_t layout, int pitch, int key, int k, const PitchAxis& axis, int& bottom, int& top);

// After the panes of a paint, before the status strip: while playback runs
// and no note took the highlight, the read-out names the playback position
// alone; once playback has ended, a read-out the paint wrote is cleared.
void finishPlaybackReadOut(const PaintFrame& frame);

// The playback position the paint shows: valid while track playback (not
// the metronome) runs or holds a pause and no input is busy, before the end.
struct PlayPosition {
    bool running = false;  // playback active, input idle, not the metronome, before its end
    std::int64_t current = 0;  // hundredths of a second
    std::int64_t start = 0;
    double seconds = 0.0;  // (current + 1) / 100
};
PlayPosition currentPlayPosition();

}  // namespace cx
