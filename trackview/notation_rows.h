// The notation rows of the track pane in the Transcription mode: every
// track drawn as a short score on one or two staves, with the clef, key and
// time signature in a header at the left, the barlines of the reference
// track, the notes and rests of each voice as the rhythm analysis wrote
// them into the track's notes, clef changes where score generation's clef
// choice would change clef, and whole-bar rests where the track has no bars
// but the reference track has.
//
// The paint draws the rows first (drawTrackRowNotation), then their headers
// (drawTrackStaffHeaders), which show the clef the row found in force at the
// start of the visible range.
#pragma once

#include <cstdint>

#include "trackview/notation_glyphs.h"

namespace cx {

struct RowNotationCall {
    std::uint32_t track = 0;
    int x0 = 0, x1 = 0;  // content x range of the row's lines
    int rowTop = 0;      // pane y of the row's top
    std::uint32_t colour = 0;
    int spellingOffset = 0;
    int restOffset = 6 * kOverlayStaffSpace;
    int timeX = 0;        // content x of the time axis's start
    int width = 0;        // W
    double duration = 0;  // T
    double visStart = 0, visEnd = 0;
    std::uint32_t referenceTrack = 0;
    bool measurePass = false;  // a measuring paint: every note, nothing drawn
};

void drawTrackRowNotation(const NotationSink& out, const RowNotationCall& call);

// The staff headers of a track's row: clef, key and time signature, the
// selection marker, brace and instrument name, the joining lines and, for
// the first track, the bar number of the visible start. paneTop: the
// pane's top in client coordinates (for the hit bands).
void drawTrackStaffHeaders(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour,
                           int paneTop, double visStart);

}  // namespace cx
