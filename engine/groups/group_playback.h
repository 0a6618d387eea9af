// Playing the selected harmonic groups, the conversions of block spans that
// the resynthesis uses, and the playback services they call.
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

// What the group playback asks of playback and audio rendering; playback
// installs the entries at start-up. An empty entry does nothing (a query
// answers false).
struct GroupPlaybackServices {
    // Whether wave playback runs (or, with countPaused, is paused at a position).
    std::function<bool(bool countPaused)> isWavePlaybackActive;
    std::function<void()> stopWavePlayback;
    // Renders blocks startBlock .. endBlock of the current track with the
    // adjustments of its harmonic groups into the scratch wave.
    std::function<bool(std::uint32_t startBlock, std::uint32_t endBlock, int a, double b, double c, int d, int e,
                       int f, int g, int h)>
        phaseVocoderAdjustFrequencies;
    // Plays the current track's wave from `from` to `to` seconds.
    std::function<void(double from, double to, int a, int b, int c, int d, int e, int f)> playTrackRange;
};
GroupPlaybackServices& groupPlaybackServices();
void resetGroupPlaybackServices();

// Stops a running wave playback and returns false; otherwise renders and
// plays the time range of the groups that have a selected harmonic (of the
// active group list) and returns true.
bool playSelectedGroups();

// The samples spanned by blocks b .. a of the current track: (a - b) taken
// as an unsigned 32-bit number, times blockDuration, times the track's rate.
std::uint32_t blockSpanToSampleCount(std::uint32_t a, std::uint32_t b);
// (a - b), unsigned 32-bit, times blockDuration, in seconds.
float blockSpanSeconds(std::uint32_t a, std::uint32_t b);
// trunc(blockDuration x rate + 0.5), its low 32 bits.
std::uint32_t samplesPerBlock();

}  // namespace cx
