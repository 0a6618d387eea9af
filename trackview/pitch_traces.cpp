/*
 * Paints pitch traces and candidate dots into a pixel buffer and measures the level their opacity
 * is scaled by. Both painters walk the buffer's columns, turn a column into seconds and then a
 * block, look up frequency and loudness there, and blend the colour at the matching row. Scroll
 * position, zoom and songLevelMax come from shared view state, so they have to be current before
 * painting. Envelope frames count from the block of the note's sounding start, and ranges of
 * blocks exclude their last block.
 */
#include "trackview/pitch_traces.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/group_timbre.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/instruments/timbre_characteristics.h"
#include "playback/harmonic_synthesis.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// Selects the top byte of a pixel, which the painters carry over unchanged.
constexpr std::uint32_t kKeepTop = 0xFF000000u;

int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

// Blends colour (0xRRGGBB) over the pixel with opacity a (0..255).
void blendPixel(std::uint32_t& pixel, std::uint32_t colour, int a) {
    // An opacity of 0 keeps the pixel's colour and 255 replaces it. Both products are cut to whole
    // numbers: 200 under 100 at opacity 128 gives 99 + 50 = 149.
    std::uint32_t out = pixel & kKeepTop;
    for (int shift : {16, 8, 0}) {
        const int old = static_cast<int>((pixel >> shift) & 0xFF);
        const int c = static_cast<int>((colour >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(old * (255 - a) / 255 + c * a / 255) << shift;
    }
    pixel = out;
}

// Each channel moved towards white by (255 - brightness) / 255.
std::uint32_t whitened(std::uint32_t colour, int brightness) {
    // A lower brightness gives a paler colour: at 180 a channel of 100 becomes 100 + 155 * 75 /
    // 255 = 145, while 255 leaves it as it is.
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const int c = static_cast<int>((colour >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(c + (255 - c) * (255 - brightness) / 255) << shift;
    }
    return out;
}

// A packed RGB with red in the low byte as 0xRRGGBB.
std::uint32_t fromColorRef(std::uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The time of a column of the view (window x).
double columnSeconds(int x, int timeX0) {
    const double span = static_cast<double>(waveViewLayout().timeScale) * horizontalZoom();
    // The 1 makes a column stand for the time at its right edge. A span of zero or less would
    // break the division, so it gives 0.
    return span > 0.0 ? (x - timeX0 + horzScrollPos() + 1) / span : 0.0;
}

// The buffer row of a content y, -1 outside.
int bufferRow(int contentY, const PixelRegion& region, const PixelBuffer& buffer) {
    const int row = contentY - waveViewLayout().pitchScrollPos - region.top;
    return row >= 0 && row < buffer.height ? row : -1;
}

// Adding 0.5 before cutting rounds to the nearest step. The painters' lowest level, 0.01, still
// gives an opacity of 3.
int opacityOf(double v) { return std::clamp(truncToInt(v * 255.0 + 0.5), 0, 255); }

std::int64_t blockOf(double seconds) { return static_cast<std::int64_t>(secondsToBlockClamped(seconds, 0.0)); }

// Characterised groups without characteristic data are drawn dimmed while
// the track was not recorded live.
bool dimmedGroup(const TrackRecord& t, const HarmonicGroup& g) {
    return !(t.flags & kTrackRecordedLive) && (g.flags & kGroupFromSlices) && !hasCharacteristicData(g);
}

}  // namespace

void entryEnvelopeBlocks(const NoteRecord& note, int entry, std::int64_t& first, std::int64_t& last) {
    // Set first, so that a bad entry number or an entry without envelope yields the empty range 0
    // to 0.
    first = last = 0;
    if (entry < 0 || entry >= kMaxChordEntries) return;
    const HarmonicGroup* g = note.chordEntries[entry].envelope;
    if (!g) return;
    const std::int64_t base = blockOf(note.soundStart);
    first = base + g->startFrame;
    last = base + g->endFrame;
}

bool drawSliceDots(const TrackRecord& t, PixelBuffer& buffer, std::uint32_t layout, std::uint32_t firstBlock,
                   std::uint32_t endBlock, const PixelRegion& region, int timeX0, int key, int k,
                   const PitchAxis& axis) {
    // Demands the Chromatic layout alone; with both layout bits set there are no dots.
    if (layout != kLayoutChromatic) return false;
    // The group-slice worker fills the memory under its own lock; a paint
    // that finds it busy shows no dots this time.
    std::unique_lock memoryLock(sliceMemoryMutex(), std::try_to_lock);
    // True here means that dots apply to this view, even though none were painted. The lock is
    // held until the function returns, as the frames are read throughout.
    if (!memoryLock.owns_lock()) return true;
    const SliceMemoryState& memory = sliceMemoryState();
    const double levelMax = wavePaintState().songLevelMax;
    // Capped by the container's size, so the frame index below stays inside sliceFrames.
    const std::int64_t filled = std::min<std::int64_t>(filledSliceFrames(), memory.sliceFrames.size());
    for (int c = 0; c < buffer.width; ++c) {
        const int x = region.left + c;
        if (x < timeX0) continue;
        const std::uint32_t block = secondsToBlockClamped(columnSeconds(x, timeX0), 0.0);
        if (block < firstBlock || block >= endBlock) continue;
        // Slice memory begins at windowFirstBlock: if that is 1000, block 1010 is frame 10. Blocks
        // before it are rejected on the next line before the index is used.
        const std::int64_t frame = static_cast<std::int64_t>(block) - t.windowFirstBlock;
        if (block < t.windowFirstBlock || frame >= filled) continue;
        const SliceFrame& f = memory.sliceFrames[static_cast<std::size_t>(frame)];
        const int count = std::min<int>(f.count, kMaxFrameSlices);
        float loudest = 0.0f;
        for (int i = 0; i < count; ++i) loudest = std::max(loudest, sliceAmplitudeSum(f.slices[i], 0));
        for (int i = 0; i < count; ++i) {
            const float a = sliceAmplitudeSum(f.slices[i], 0);
            // Candidates below half of the column's loudest are left out.
            if (a < loudest / 2.0f) continue;
            const int y = frequencyToY(f.slices[i].f0, key, k, axis);
            const int row = bufferRow(y, region, buffer);
            if (row < 0) continue;
            // The scale is at least twice the loudest, so a column's loudest dot is opaque unless
            // the song level is higher. With loudest 4 and a level of 6 the scale is 8: amplitude
            // 4 gives 1.0 and 2 gives 0.5. With a level of 16 they give 0.5 and 0.25.
            const double scale = std::max(levelMax, 2.0 * loudest);
            const double alpha = scale > 0.0 ? std::min(1.0, std::max(0.01, 2.0 * a / scale)) : 1.0;
            blendPixel(buffer.pixels[static_cast<std::size_t>(row) * buffer.stride + c], kSliceDotColour,
                       opacityOf(alpha));
        }
    }
    return true;
}

bool drawEntryTrace(const TrackRecord& track, const NoteRecord& note, int entry, bool selected, bool dimmed,
                    double threshold, PixelBuffer& buffer, std::uint32_t firstBlock, std::uint32_t endBlock,
                    const PixelRegion& region, int timeX0, int key, int k, const PitchAxis& axis,
                    const HarmonicGroup* given) {
    if (entry < 0 || entry >= kMaxChordEntries) return false;
    const HarmonicGroup* own = note.chordEntries[entry].envelope;
    // A given group replaces the entry's own and is read by frame; without one the lookups go
    // through the note.
    const HarmonicGroup* group = given ? given : own;
    if (!group) return false;
    const std::int64_t noteStart = blockOf(note.soundStart);
    const std::int64_t noteEnd = blockOf(note.soundEnd);
    std::int64_t first = 0, last = 0;
    if (given) {
        first = noteStart + given->startFrame;
        last = noteStart + given->endFrame;
    } else {
        entryEnvelopeBlocks(note, entry, first, last);
    }
    // The envelope can reach beyond the sounding time, so the trace is cut to the note.
    first = std::max(first, noteStart);
    last = std::min(last, noteEnd);
    // Used for the colour lookup and released on return. If it cannot be made, nothing is drawn.
    const std::unique_ptr<HarmonicGroup> copy =
        cloneGroupWithSharedHarmonics(*group, nullptr, nullptr, given ? -1 : static_cast<std::int32_t>(noteStart),
                                      trackDocument().currentTrack);
    if (!copy) return false;

    const std::uint32_t layout = pitchLayoutValue();
    const int halfWidth = ((group->flags & 0x8000) ? 8 : 4) + ((layout & kLayoutDiatonic) ? 1 : 0);
    const double levelMax = wavePaintState().songLevelMax;
    const bool quarter = dimmedGroup(track, *group);
    int previousZ = 0;
    int drawn = 0;
    int firstColumn = -1, lastColumn = -1;
    int firstLow = 0, firstHigh = 0, lastLow = 0, lastHigh = 0;
    for (int c = 0; c < buffer.width; ++c) {
        const int x = region.left + c;
        if (x < timeX0) continue;
        const double seconds = columnSeconds(x, timeX0);
        const std::int64_t block = secondsToBlockClamped(seconds, 0.0);
        // Time grows with the column, so nothing further right can belong to the trace.
        if (block >= last) break;
        if (block < first || block < firstBlock || block >= endBlock) continue;
        const auto b = static_cast<std::int32_t>(block);
        const std::int32_t frame = static_cast<std::int32_t>(block - noteStart);
        const float frequency =
            given ? harmonicFrequencyAtFrame(given, 0, frame) : entryHarmonicFrequencyAt(note, entry, 0, b);
        const int y = frequencyToY(frequency, key, k, axis);
        // Worked out without bufferRow, which would turn positions outside into -1. A centre just
        // beyond the edge can still have part of its band in the buffer.
        const int z = y - waveViewLayout().pitchScrollPos - region.top;
        const double loudness = given ? groupLevelAtFrame(given, frame) : entryGroupLevelAt(note, entry, b);
        // A third of the song level already gives full opacity, and a sixth is enough when
        // selected. Without a song level, sound of whatever loudness counts as full.
        double level = levelMax > 0.0 ? loudness / levelMax * 3.0 : (loudness > 0.0 ? 1.0 : 0.0);
        if (selected) level *= 2.0;
        level = std::clamp(level, 0.01, 1.0);
        const std::uint32_t colour = fromColorRef(timbreColourAtFrame(*copy, frame));
        int a = opacityOf(level);
        if (quarter) a /= 4;
        // The divisors multiply: a hovered, unselected trace before the threshold gets 2 * 4 = 8,
        // so an opacity of 200 becomes 25.
        int d = 1;
        if (dimmed && !selected) d = 2;
        if (threshold >= 0.0 && seconds < threshold) d *= 4;
        if (given) d *= 2;
        a /= d;

        // Each band stretches from the previous column's centre to this one, so steep pitch
        // changes leave no gaps. From 100 to 110 with a half width of 4 it covers rows 96 to 114.
        const int from = drawn == 0 ? z : previousZ;
        const int low = std::min(from, z) - halfWidth;   // top row of the band
        const int high = std::max(from, z) + halfWidth;  // bottom row
        for (int row = std::max(0, low); row <= std::min(buffer.height - 1, high); ++row) {
            int brightness = selected ? 224 : 180;
            // The first matching case wins. The first column and the outer rows form the edge, and
            // the row or column just inside the top left is the palest, which makes the band look
            // raised.
            if (drawn == 0 || row == low || row == high) brightness = selected ? 128 : 255;
            else if (row == high - 1) brightness = selected ? 255 : 208;
            else if (drawn == 1 || row == low + 1) brightness = selected ? 64 : 128;
            blendPixel(buffer.pixels[static_cast<std::size_t>(row) * buffer.stride + c], whitened(colour, brightness),
                       a);
        }
        if (selected && !given) {
            // Drawn opaque, one row outside the band on either side, so a quiet selected trace
            // stays visible.
            for (int row : {low - 1, high + 1}) {
                if (row < 0 || row >= buffer.height) continue;
                std::uint32_t& p = buffer.pixels[static_cast<std::size_t>(row) * buffer.stride + c];
                p = (p & kKeepTop) | kTraceOutlineColour;
            }
        }
        if (firstColumn < 0) {
            firstColumn = c;
            firstLow = low;
            firstHigh = high;
        }
        lastColumn = c;
        lastLow = low;
        lastHigh = high;
        previousZ = z;
        ++drawn;
    }
    // A selected trace ends in dark columns at both ends.
    if (selected && !given && firstColumn >= 0) {
        const auto clearColumn = [&](int c, int low, int high) {
            // The columns beside the trace may fall outside the buffer, when it begins in the
            // first column or ends in the last.
            if (c < 0 || c >= buffer.width) return;
            for (int row = std::max(0, low); row <= std::min(buffer.height - 1, high); ++row) {
                std::uint32_t& p = buffer.pixels[static_cast<std::size_t>(row) * buffer.stride + c];
                p &= kKeepTop;
            }
        };
        clearColumn(firstColumn - 1, firstLow, firstHigh);
        clearColumn(lastColumn + 1, lastLow, lastHigh);
    }
    return true;
}

double measureSongLevelMax(const PaintFrame& f) {
    const TrackRecord& t = *f.track;
    const std::int64_t b0 = f.firstBlock, b1 = f.endBlock;
    // The outer thirds of the frame's blocks are faded so that notes near the edges count less.
    // Over blocks 0 to 300, block 50 and block 250 weigh half and the middle third counts fully.
    // With fewer than three blocks third is 0 and no fade applies.
    const std::int64_t third = (b1 - b0) / 3;
    const double taper = (b1 - b0) / 3.0;
    double loudest = 0.0;
    for (std::uint32_t n = 0; n < t.noteCount; ++n) {
        const NoteRecord& note = t.notes[n];
        if (!isNoteValid(note)) continue;
        bool past = false;
        for (int e = 0; e < note.chordEntryCount && e < kMaxChordEntries; ++e) {
            if (!note.chordEntries[e].envelope) continue;
            std::int64_t first = 0, last = 0;
            entryEnvelopeBlocks(note, e, first, last);
            if (first > b1) {
                // The notes are taken to be in time order, so one beginning beyond the range ends
                // the outer loop too.
                past = true;
                break;
            }
            for (std::int64_t b = std::max(first, b0); b < std::min(b1, last); ++b) {
                double v = entryGroupLevelAt(note, e, static_cast<std::int32_t>(b));
                if (b < b0 + third) v = v * static_cast<double>(b - b0) / taper;
                if (b > b1 - third) v = v * static_cast<double>(b1 - b) / taper;
                loudest = std::max(loudest, v);
            }
        }
        if (past) break;
    }
    // Stays 0 when no envelope sounds within the range.
    return loudest;
}

}  // namespace cx
