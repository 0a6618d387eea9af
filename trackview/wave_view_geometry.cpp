/*
 * Converts between pitches, frequencies and client y in the Diatonic and Chromatic layouts, and
 * measures the drawn height of a chord entry. computePitchAxis derives the axis values that
 * callers pass back into the conversions, while the origin is read from the layout record at the
 * time of the call. The Diatonic path runs from frequency to nearest pitch to staff position to y,
 * with a shared cache of results, and its inverse bisects over that same function. The Chromatic
 * path is a logarithm with a direct inverse.
 */
#include "trackview/wave_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/block_time_base.h"
#include "engine/group_notes.h"
#include "engine/harmonic_group.h"
#include "engine/pitch_arithmetic.h"
#include "trackdoc/track_store.h"
#include "trackview/wave_view_layout.h"

namespace cx {

// Each row is a letter, the number of staff positions from this semitone up to the next, and the
// accidental (1 sharp, -1 flat). The steps must add up to 7, because diatonicPositionOfPitch
// counts 7 positions to an octave.
const std::array<SpellingEntry, 12> kSpellingTable = {{
    {'C', 0, 0},
    {'C', 1, 1},
    {'D', 1, 0},
    {'E', 0, -1},
    {'E', 1, 0},
    {'F', 0, 0},
    {'F', 1, 1},
    {'G', 0, 0},
    {'G', 1, 1},
    {'A', 1, 0},
    {'B', 0, -1},
    {'B', 1, 0},
}};

namespace {

// At 16 slots per hertz the cache covers frequencies below 2500 Hz; higher ones are computed on
// each call.
constexpr int kCacheSlots = 40000;
constexpr float kReferenceA = 440.0f;

// The y cache of the Diatonic layout, by trunc(16 x frequency), and the
// values a cached y depends on besides the frequency.
struct DiatonicCache {
    // -1 marks an empty slot. A y that really is -1 therefore reads as empty and is simply
    // computed again.
    std::vector<std::int16_t> y = std::vector<std::int16_t>(kCacheSlots, -1);
    int height = -1, low = -1, high = -1, origin = -1, k = 0x7FFFFFFF;
};
DiatonicCache& cache() {
    static DiatonicCache c;
    return c;
}

int wrap12(int v) { return ((v % 12) + 12) % 12; }

// trunc toward zero, held to the int range (NaN counts as 0).
int truncToInt(double v) {
    if (!(v == v)) return 0;
    // Converting a double outside the int range is undefined in C++, so the value is clamped
    // before the cast.
    v = std::clamp(v, -2.0e9, 2.0e9);
    return static_cast<int>(std::trunc(v));
}

double log2Of(double x) {
    static const double log10Of2 = std::log10(2.0);
    return std::log10(x) / log10Of2;
}

// The two layout bits are tested separately, so both can be set at once.
bool diatonic(std::uint32_t layout) { return (layout & kLayoutDiatonic) != 0; }
bool chromatic(std::uint32_t layout) { return (layout & kLayoutChromatic) != 0; }

}  // namespace

// Red sits in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
std::uint8_t colourRed(std::uint32_t colour) { return static_cast<std::uint8_t>(colour & 0xFF); }
std::uint8_t colourGreen(std::uint32_t colour) { return static_cast<std::uint8_t>((colour >> 8) & 0xFF); }
std::uint8_t colourBlue(std::uint32_t colour) { return static_cast<std::uint8_t>((colour >> 16) & 0xFF); }

// Pitch 60 is C4 and 69 is A4, since the octave is p / 12 - 1. A sum below 0 gives an empty name.
// A spelling table must have 12 entries; without one, black keys get both names, as in C#/Db.
std::string pitchNoteName(int pitch, int offset, bool withOctave, const SpellingEntry* spelling) {
    static const char* const kNames[12] = {"C",     "C#/Db", "D",     "D#/Eb", "E",     "F",
                                           "F#/Gb", "G",     "G#/Ab", "A",     "A#/Bb", "B"};
    const int p = pitch + offset;
    if (p < 0) return {};
    std::string name;
    if (spelling) {
        const SpellingEntry& e = spelling[p % 12];
        name.push_back(e.letter);
        if (e.accidental == 1) name.push_back('#');
        else if (e.accidental == -1) name.push_back('b');
    } else {
        name = kNames[p % 12];
    }
    if (withOctave) name += std::to_string(p / 12 - 1);
    // The name buffer holds 8 characters with its terminator.
    if (name.size() > 7) name.resize(7);
    return name;
}

// The y of the axis's lowest pitch. Client y grows downward, so the conversions subtract from this
// value as pitch rises.
int pitchAxisOrigin(int height) { return waveStripOffset() + waveViewLayout().pitchPaneTopMargin + height; }

// Adds the table's steps from the start of the octave up to the pitch, reading the table rotated
// by k. With k 0, pitch 69 gives 7 * 5 + 5 = 40 with no accidental, and pitch 61 gives 35 with a
// sharp, the same position as pitch 60. The key has no influence.
void diatonicPositionOfPitch(int pitch, int key, int k, std::uint8_t& position, std::int8_t& accidental) {
    (void)key;
    const int p = std::clamp(pitch, 0, 255);
    const int c = p % 12;
    std::uint8_t pos = static_cast<std::uint8_t>(7 * (p / 12));
    // Adding 24 together with wrap12 keeps the index within 0 to 11 for negative k as well.
    for (int i = 0; i < c; ++i) pos = static_cast<std::uint8_t>(pos + kSpellingTable[wrap12(k + i + 24)].step);
    position = pos;
    accidental = kSpellingTable[wrap12(c + k + 24)].accidental;
}

int pitchToDiatonicPosition(int pitch, int key, int k, std::uint8_t& position, std::int8_t& accidental,
                            float& fraction) {
    diatonicPositionOfPitch(pitch, key, k, position, accidental);
    fraction = 0.0f;
    return pitch;
}

int frequencyToDiatonicPosition(float frequency, int key, int k, std::uint8_t& position, std::int8_t& accidental,
                                float& fraction) {
    const int n = static_cast<int>(frequencyToNearestPitch(frequency, kReferenceA));
    diatonicPositionOfPitch(n, key, k, position, accidental);
    // A frequency of 0 or below has no logarithm: it sits on its pitch.
    if (!(frequency > 0.0f)) {
        fraction = 0.0f;
    } else {
        // The exact pitch number, where 440 Hz gives 12 * 5 + 9 = 69. The fraction is the signed
        // distance in semitones from the nearest pitch: 450 Hz gives about 0.39.
        const float exact = static_cast<float>(12.0 * log2Of(32.0 * frequency / kReferenceA) + 9.0);
        fraction = exact - static_cast<float>(n);
    }
    return n;
}

int diatonicPositionToY(std::uint8_t position, int height, int lowPosition, int highPosition) {
    const int span = highPosition - lowPosition;
    const int origin = pitchAxisOrigin(height);
    // An axis whose two ends share a position would divide by zero, so everything lands on the
    // origin.
    if (span == 0) return origin;
    return origin - (static_cast<int>(position) - lowPosition) * height / span;
}

// Interpolates between the nearest pitch and its neighbour on the side of the fraction, counting
// an accidental as half a position. With k 0, 450 Hz lies 0.39 of the way from A at 40 to B flat
// at 41 - 0.5 = 40.5, so at about 40.19. Frequencies that share a cache slot get the y of
// whichever was computed first.
int frequencyToYDiatonic(float frequency, int key, int k, int height, int lowPosition, int highPosition,
                         bool bypass) {
    DiatonicCache& c = cache();
    const int origin = pitchAxisOrigin(height);
    const double slotValue = 16.0 * frequency;
    const bool cacheable = slotValue > 0.0 && slotValue < kCacheSlots;
    if (!bypass) {
        // Any changed axis value makes the stored y values stale, so the whole cache is emptied.
        // The key is left out because it does not affect the result.
        if (c.height != height || c.low != lowPosition || c.high != highPosition || c.origin != origin || c.k != k) {
            c.height = height;
            c.low = lowPosition;
            c.high = highPosition;
            c.origin = origin;
            c.k = k;
            std::fill(c.y.begin(), c.y.end(), static_cast<std::int16_t>(-1));
        }
        if (cacheable) {
            const std::int16_t cached = c.y[static_cast<std::size_t>(slotValue)];
            if (cached != -1) return cached;
        }
    }
    std::uint8_t p0 = 0;
    std::int8_t a0 = 0;
    float fraction = 0.0f;
    const int n = frequencyToDiatonicPosition(frequency, key, k, p0, a0, fraction);
    const double q0 = p0 + 0.5 * a0;
    std::uint8_t p1 = 0;
    std::int8_t a1 = 0;
    diatonicPositionOfPitch(fraction < 0.0f ? n - 1 : n + 1, key, k, p1, a1);
    const double q1 = p1 + 0.5 * a1;
    const double q = q0 + std::fabs(fraction) * (q1 - q0);
    const int span = highPosition - lowPosition;
    const int y = span == 0 ? origin : origin - truncToInt((q - lowPosition) * height / span);
    // The key of the cache is brought up to date only by a lookup; a bypass
    // with other values than the key's must not leave its y behind.
    const bool keyMatches =
        c.height == height && c.low == lowPosition && c.high == highPosition && c.origin == origin && c.k == k;
    if (cacheable && keyMatches && y >= -32768 && y <= 32767)
        c.y[static_cast<std::size_t>(slotValue)] = static_cast<std::int16_t>(y);
    return y;
}

// Ignores the accidental, so with k 0 pitches 60 and 61 share a y, whereas frequencyToYDiatonic
// places the frequency of 61 half a position higher.
int pitchToYDiatonic(int pitch, int key, int k, int height, int lowPosition, int highPosition) {
    std::uint8_t position = 0;
    std::int8_t accidental = 0;
    diatonicPositionOfPitch(pitch, key, k, position, accidental);
    const int span = highPosition - lowPosition;
    const int origin = pitchAxisOrigin(height);
    if (span == 0) return origin;
    return origin - truncToInt(static_cast<double>(position - lowPosition) * height / span);
}

// Bisects the frequency range in hertz, relying on y falling as frequency rises. A y beyond either
// end gives that end's frequency. The probes bypass the cache so that slot rounding cannot blur
// them.
float yToFrequencyDiatonic(int y, int key, int k, int height, int lowPosition, int highPosition, float lowest,
                           float highest) {
    const auto at = [&](float f) { return frequencyToYDiatonic(f, key, k, height, lowPosition, highPosition, true); };
    float lo = lowest, hi = highest;
    int yLo = at(lo), yMid = at((lo + hi) / 2.0f), yHi = at(hi);
    // Each pass halves the interval; the float interval is exhausted long
    // before the bound.
    for (int pass = 0; pass < 256; ++pass) {
        if (y > yLo) return lo;
        if (y < yHi) return hi;
        if (y >= yMid) {
            hi = (lo + hi) / 2.0f;
            const float q = (lo + hi) / 2.0f;
            yMid = at(q);
            yHi = at(hi);
            if (yMid == yHi) return q;
        } else {
            lo = (lo + hi) / 2.0f;
            const float q = (lo + hi) / 2.0f;
            yLo = at(lo);
            yMid = at(q);
            if (yMid == yLo) return q;
        }
        // The ends are at most one pixel apart, so further halving cannot tell them apart any
        // better.
        if (yLo - yHi <= 1) return (lo + hi) / 2.0f;
    }
    return (lo + hi) / 2.0f;
}

// Expects logBase to be the natural logarithm of the lowest frequency and scale to be pixels per
// unit of natural logarithm, as computePitchAxis sets them. Zero, negative and NaN frequencies go
// to the origin.
int frequencyToYChromatic(float frequency, int height, float scale, float logBase) {
    const int origin = pitchAxisOrigin(height);
    if (!(frequency > 0.0f)) return origin;
    return origin - truncToInt((std::log(static_cast<double>(frequency)) - logBase) * scale);
}

int pitchToYChromatic(int pitch, int height, float scale, float logBase) {
    return frequencyToYChromatic(pitchToFrequency(static_cast<std::uint32_t>(std::clamp(pitch, 0, 255)), kReferenceA),
                                 height, scale, logBase);
}

float yToFrequencyChromatic(int y, int height, float scale, float logBase) {
    // A zero scale means the axis has no span, and only its lowest frequency can be returned.
    if (scale == 0.0f) return std::exp(logBase);
    return static_cast<float>(std::exp(static_cast<double>(pitchAxisOrigin(height) - y) / scale + logBase));
}

// With both layout bits set the result is the mean of the two y values; with neither it is 0.
int frequencyToY(float frequency, int key, int k, const PitchAxis& axis) {
    const std::uint32_t layout = pitchLayoutValue();
    int sum = 0, count = 0;
    if (diatonic(layout)) {
        sum += frequencyToYDiatonic(frequency, key, k, axis.height, axis.lowPosition, axis.highPosition);
        ++count;
    }
    if (chromatic(layout)) {
        sum += frequencyToYChromatic(frequency, axis.height, axis.scale, axis.logBase);
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

int pitchToY(int pitch, int key, int k, const PitchAxis& axis) {
    const std::uint32_t layout = pitchLayoutValue();
    int sum = 0, count = 0;
    if (diatonic(layout)) {
        sum += pitchToYDiatonic(pitch, key, k, axis.height, axis.lowPosition, axis.highPosition);
        ++count;
    }
    if (chromatic(layout)) {
        sum += pitchToYChromatic(pitch, axis.height, axis.scale, axis.logBase);
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

float yToFrequency(int y, int key, int k, const PitchAxis& axis) {
    const std::uint32_t layout = pitchLayoutValue();
    if (diatonic(layout))
        return yToFrequencyDiatonic(y, key, k, axis.height, axis.lowPosition, axis.highPosition, axis.lowest,
                                    axis.highest);
    if (chromatic(layout)) return yToFrequencyChromatic(y, axis.height, axis.scale, axis.logBase);
    return 0.0f;
}

// Leaves bottom and top untouched when the entry is out of range or neither mode bit is set, so
// callers need values in them beforehand. With both bits set, the Vivisonic extent replaces the
// Transcription one.
void noteEntryVerticalExtent(const NoteRecord& note, int entry, float t0, float t1, int& bottom, int& top, int key,
                             int k, const PitchAxis& axis) {
    if (entry < 0 || entry >= kMaxChordEntries) return;
    const ChordEntry& e = note.chordEntries[entry];
    // std::clamp needs its lower bound not to exceed its upper one, hence the max for a note whose
    // end lies before its start.
    t0 = std::clamp(t0, note.start, std::max(note.start, note.end));
    t1 = std::clamp(t1, note.start, std::max(note.start, note.end));
    if (t1 < t0) std::swap(t0, t1);
    const std::uint32_t mode = viewModeValue();
    const std::uint32_t layout = pitchLayoutValue();
    const int rowHeight = waveViewLayout().pitchRowHeight;
    if (mode & kViewModeTranscription) {
        if (diatonic(layout)) {
            const int y = pitchToYDiatonic(e.pitch, key, k, axis.height, axis.lowPosition, axis.highPosition);
            bottom = y + rowHeight / 2 + 1;
            top = y - rowHeight / 2;
        } else {
            bottom = pitchToY(e.pitch - 1, 0, 0, axis) + 4;
            top = pitchToY(e.pitch + 1, 0, 0, axis) - 3;
        }
        // d is negative, so both edges move inward and the height is halved: bottom 120 and top
        // 100 become 115 and 105.
        const int d = (top - bottom) / 4;
        bottom += d;
        top -= d;
    }
    if (mode & kViewModeVivisonic) {
        const TrackRecord& t = currentTrackRecord();
        float lowest = 96000.0f, highest = 0.0f;
        std::uint32_t b0 = secondsToBlockClamped(t0, 0.0);
        std::uint32_t b1 = secondsToBlockClamped(t1, 0.0);
        std::uint32_t rangeLow = t.windowFirstBlock, rangeHigh = t.windowEndBlock;
        if (e.envelope) {
            // Envelope frames count from the block where the sound starts. The sum is signed so
            // that a negative start frame stops at block 0 instead of wrapping.
            const std::int64_t base = secondsToBlockClamped(note.soundStart, 0.0);
            rangeLow = static_cast<std::uint32_t>(std::max<std::int64_t>(0, base + e.envelope->startFrame));
            rangeHigh = static_cast<std::uint32_t>(std::max<std::int64_t>(0, base + e.envelope->endFrame));
        }
        b0 = std::clamp(b0, rangeLow, std::max(rangeLow, rangeHigh));
        b1 = std::clamp(b1, rangeLow, std::max(rangeLow, rangeHigh));
        // The scan excludes b1, so equal times would cover nothing. The range grows by one block
        // forward, or backward at the end: 10 to 10 becomes 10 to 11, or 9 to 10 if the range ends
        // at 10.
        if (b0 >= b1) {
            if (b0 + 1 <= rangeHigh) b1 = b0 + 1;
            else if (b1 >= 1) b0 = b1 - 1;
        }
        for (std::uint32_t b = b0; b < b1; ++b) {
            float f = 0.0f;
            if (e.envelope) {
                f = entryHarmonicFrequencyAt(note, entry, 0, static_cast<std::int32_t>(b));
            } else if (t.windowDetected && b >= t.windowFirstBlock && b < t.windowEndBlock &&
                       entry < static_cast<int>(kDetectedFrameEntries)) {
                f = t.windowDetected[b - t.windowFirstBlock].entries[entry].frequency;
            }
            // A frequency of 0 means there is no value in that block, and counting it would pull
            // the lowest down to 0.
            if (f != 0.0f) {
                lowest = std::min(lowest, f);
                highest = std::max(highest, f);
            }
        }
        if (diatonic(layout)) {
            bottom = frequencyToYDiatonic(lowest, key, k, axis.height, axis.lowPosition, axis.highPosition) + 4;
            top = frequencyToYDiatonic(highest, key, k, axis.height, axis.lowPosition, axis.highPosition) - 7;
        } else {
            bottom = frequencyToY(lowest, key, k, axis) + 3;
            top = frequencyToY(highest, key, k, axis) - 6;
        }
    }
}

// Snaps the display range to whole pitches, then takes the larger of the free pane height and the
// natural staff height, held to the axis limits. A span of 14 positions at a step scale of 2 has a
// natural height of 14 * 2 * 3 = 84 pixels.
PitchAxis computePitchAxis(int clientHeight) {
    const WaveViewLayout& l = waveViewLayout();
    PitchAxis a;
    a.lowest = pitchToFrequency(frequencyToNearestPitch(static_cast<float>(l.displayLowHz), kReferenceA), kReferenceA);
    a.highest =
        pitchToFrequency(frequencyToNearestPitch(static_cast<float>(l.displayHighHz), kReferenceA), kReferenceA);
    std::int8_t accidental = 0;
    float fraction = 0.0f;
    frequencyToDiatonicPosition(a.lowest, 0, 0, a.lowPosition, accidental, fraction);
    frequencyToDiatonicPosition(a.highest, 0, 0, a.highPosition, accidental, fraction);
    const int available = clientHeight - waveStripOffset() - l.bottomStripHeight - l.pitchPaneTopMargin -
                          l.trackPaneHeight;
    const int natural = truncToInt((a.highPosition - a.lowPosition) * static_cast<double>(l.diatonicStepScale) * 3.0);
    a.height = std::clamp(std::max(available, natural), kPitchAxisMinHeight, kPitchAxisMaxHeight);
    a.logBase = std::log(a.lowest);
    const double span = std::log(static_cast<double>(a.highest)) - a.logBase;
    // The zero set for an empty or reversed range is what yToFrequencyChromatic tests before
    // dividing.
    a.scale = span > 0.0 ? static_cast<float>(a.height / span) : 0.0f;
    return a;
}

int diatonicCacheFill() {
    const auto& y = cache().y;
    return static_cast<int>(std::count_if(y.begin(), y.end(), [](std::int16_t v) { return v != -1; }));
}

}  // namespace cx
