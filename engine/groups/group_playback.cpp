/*
 * Turns the selected harmonic groups into one time range, has it rendered into a wave and then
 * played, and converts block counts to seconds and samples. Playback itself is reached through the
 * installed service entries, each tested before its call. Both the range and the conversions
 * depend on the current track's block duration.
 */
#include "engine/groups/group_playback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "trackdoc/capture_format.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"

namespace cx {

namespace {

GroupPlaybackServices playbackServices;

// The low 32 bits of trunc(x) for a non-negative x.
std::uint32_t lowBits(double x) {
    if (!(x > 0.0)) return 0;
    // 2^64 is about 1.8447e19, and casting a larger double to 64 bits is undefined, so such values
    // saturate. Below that the high bits drop: 4294967298.7 gives 2.
    if (x >= 1.8e19) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::trunc(x)));
}

}  // namespace

GroupPlaybackServices& groupPlaybackServices() { return playbackServices; }
void resetGroupPlaybackServices() { playbackServices = GroupPlaybackServices{}; }

bool playSelectedGroups() {
    GroupPlaybackServices& s = playbackServices;
    if (s.isWavePlaybackActive && s.isWavePlaybackActive(true)) {
        if (s.stopWavePlayback) s.stopWavePlayback();
        return false;
    }
    std::int32_t first = std::numeric_limits<std::int32_t>::max();
    std::int32_t last = 0;
    for (const HarmonicGroup& g : activeGroupList()) {
        if (!groupHasSelection(&g)) continue;
        first = std::min(first, g.startFrame);
        last = std::max(last, g.endFrame);
    }
    // Nothing selected leaves last at 0, so no wave file is created.
    if (last == 0) return true;

    TrackRecord& track = currentTrackRecord();
    InputFeedState& feed = inputFeedState();
    // Both formats are swapped only while the wave is created and rendered, then put back before
    // playback starts.
    const WaveFormat savedCurrent = feed.currentWaveFormat;
    const WaveFormat savedTrack = track.waveFormat;
    feed.currentWaveFormat = captureFormatFromIndex(5);
    track.waveFormat = captureFormatFromIndex(5);
    createTrackWaveFile(true);
    if (s.phaseVocoderAdjustFrequencies)
        s.phaseVocoderAdjustFrequencies(static_cast<std::uint32_t>(std::max(0, first)), static_cast<std::uint32_t>(last),
                                        0, 0.0, -1.0, 1, 1, 0, 0, 0);
    feed.currentWaveFormat = savedCurrent;
    track.waveFormat = savedTrack;
    const double bd = track.blockDuration;
    if (s.playTrackRange) s.playTrackRange(first * bd, last * bd, 1, 0, 1, 1, 0, 0);
    return true;
}

std::uint32_t blockSpanToSampleCount(std::uint32_t a, std::uint32_t b) {
    const TrackRecord& t = currentTrackRecord();
    // With b above a the difference wraps: a = 2, b = 3 gives 4294967295 blocks.
    const std::uint32_t span = a - b;
    const auto seconds = static_cast<float>(t.blockDuration * span);
    return lowBits(static_cast<double>(seconds) * t.waveFormat.samplesPerSec + 0.5);
}

float blockSpanSeconds(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t span = a - b;
    return static_cast<float>(span * currentTrackRecord().blockDuration);
}

std::uint32_t samplesPerBlock() {
    const TrackRecord& t = currentTrackRecord();
    return lowBits(t.blockDuration * t.waveFormat.samplesPerSec + 0.5);
}

}  // namespace cx
