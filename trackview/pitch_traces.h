// The pixel drawing of the pitch pane in the spectrum (Vivisonic) view and
// while the harmonic-group engine listens: the harmonic candidates of each
// analysed frame as translucent dots, and each chord entry's pitch trace as
// a band coloured by the timbre of its harmonic group. Both blend straight
// into the 32-bit pixels of the pane's back buffer, column by column.
//
// Also the measure of the loudest chord entry in view, which scales the
// opacity of every trace and dot.
#pragma once

#include <cstdint>

#include "trackview/wave_view_geometry.h"

namespace cx {

struct HarmonicGroup;
struct NoteRecord;
struct PaintFrame;
struct TrackRecord;

// The back buffer's pixels (0x..RRGGBB, the top byte kept), top row first,
// and the part of the view it shows (window coordinates; the bottom is
// limited to the top of the track pane).
struct PixelBuffer {
    std::uint32_t* pixels = nullptr;
    int stride = 0;  // pixels per row
    int width = 0;
    int height = 0;
};
struct PixelRegion {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The colour of the candidate dots and of the rows beside a selected trace.
constexpr std::uint32_t kSliceDotColour = 0x000000;
constexpr std::uint32_t kTraceOutlineColour = 0x000000;

// The harmonic candidates of every column whose block lies in
// [firstBlock, endBlock) and inside the slice memory: each candidate at
// least half as loud as the frame's loudest, as a dot whose opacity follows
// its loudness. False (nothing drawn) unless the layout is Chromatic alone.
bool drawSliceDots(const TrackRecord& track, PixelBuffer& buffer, std::uint32_t layout, std::uint32_t firstBlock,
                   std::uint32_t endBlock, const PixelRegion& region, int timeX0, int key, int k,
                   const PitchAxis& axis);

// The pitch trace of chord entry `entry` of a note of the track given, or
// of the given group (a dragged copy's). Columns whose time lies before
// `threshold` (seconds, -1 none) are drawn at a quarter of the opacity.
// False when no trace could be made (no group, or its copy failed).
bool drawEntryTrace(const TrackRecord& track, const NoteRecord& note, int entry, bool selected, bool dimmed,
                    double threshold, PixelBuffer& buffer, std::uint32_t firstBlock, std::uint32_t endBlock,
                    const PixelRegion& region, int timeX0, int key, int k, const PitchAxis& axis,
                    const HarmonicGroup* given = nullptr);

// The loudest chord-entry level of the current track's valid notes in the
// frame's visible blocks, tapered linearly to 0 over the outer thirds of
// that range. Stored in the paint state before anything is drawn.
double measureSongLevelMax(const PaintFrame& frame);

// The first and last block of a chord entry's envelope (its note's sounding
// start block plus the group's first and end frame); 0 and 0 without one.
void entryEnvelopeBlocks(const NoteRecord& note, int entry, std::int64_t& first, std::int64_t& last);

}  // namespace cx
