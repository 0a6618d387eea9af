/*
 * Converts between block indexes, seconds, sample positions and fine frequency bins, and grows a
 * track's array of column times. Block duration, sample rate and bin step are read from the
 * current track at each call, so the same arguments give other results once another track is
 * current. The sample conversions go through seconds in both directions. Values are rounded by
 * adding 0.5 and truncating, and they are limited as doubles before being cast to integers.
 */
#include "engine/analysis/block_time_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

const TrackRecord& current() { return currentTrackRecord(); }

// The negated comparison sends NaN to 0 along with negative values, and the upper test saturates,
// because casting a double outside the target's range is undefined behaviour.
std::uint32_t toUint32(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(x);
}

}  // namespace

double blockRangeToSeconds(std::uint32_t a, std::uint32_t b) {
    const TrackRecord& t = current();
    if (t.blockCount == 0) return 0.0;
    // Only a is limited to the track. The signed 64-bit difference lets a block before b give a
    // negative time instead of wrapping: a = 2, b = 5 gives -3 block durations.
    const std::int64_t blocks = static_cast<std::int64_t>(std::min(a, t.blockCount)) - b;
    return static_cast<double>(blocks) * t.blockDuration;
}

double trackBlockToSeconds(std::uint32_t a, const TrackPosition& position) {
    if (position.track < 0 || static_cast<std::uint32_t>(position.track) >= kMaxTracks) return 0.0;
    const TrackRecord& other = trackRecord(static_cast<std::uint32_t>(position.track));
    if (other.blockCount == 0) return 0.0;
    return std::min(a, other.blockCount) * current().blockDuration;
}

double blockEndToSeconds(std::uint32_t a, std::uint32_t b) {
    const TrackRecord& t = current();
    if (t.blockCount == 0) return 0.0;
    // The + 1 includes block a itself, so a = b gives one block duration. blockCount - 1 cannot
    // wrap, as a count of 0 has already returned.
    const std::int64_t blocks = static_cast<std::int64_t>(std::min(a, t.blockCount - 1)) - b + 1;
    return static_cast<double>(blocks) * t.blockDuration;
}

std::uint32_t secondsToBlockClamped(double t, double t0) {
    const TrackRecord& track = current();
    if (track.blockCount == 0 || !(track.blockDuration > 0.0)) return 0;
    const double x = std::trunc((t - t0) / track.blockDuration + 0.5);
    if (!(x > 0.0)) return 0;
    // The upper limit is blockCount, one past the last block, so callers must check it before
    // indexing. With blocks of 0.01 s, 0.026 s gives trunc(3.1) = 3.
    return x >= track.blockCount ? track.blockCount : static_cast<std::uint32_t>(x);
}

double secondsToBlockFraction(double t, double t0) {
    const TrackRecord& track = current();
    if (track.blockCount == 0 || !(track.blockDuration > 0.0)) return 0.0;
    const double x = (t - t0) / track.blockDuration;
    return std::clamp(x, 0.0, static_cast<double>(track.blockCount));
}

std::uint32_t blockToSampleIndex(std::uint32_t a, std::uint32_t b) {
    return toUint32(std::trunc(blockRangeToSeconds(a, b) * current().waveFormat.samplesPerSec + 0.5));
}

std::uint32_t sampleToBlockIndex(std::uint32_t sample, std::uint32_t sample0) {
    const double rate = current().waveFormat.samplesPerSec;
    if (!(rate > 0.0)) return 0;
    return secondsToBlockClamped(sample / rate, sample0 / rate);
}

std::uint32_t columnTimeToSample(std::uint32_t column, std::int32_t track) {
    const std::uint32_t index = track < 0 ? trackDocument().currentTrack : static_cast<std::uint32_t>(track);
    if (index >= kMaxTracks) return 0;
    const TrackRecord& t = trackRecord(index);
    if (!t.columnTimes || column >= t.columnTimeCount) return 0;
    return toUint32(std::trunc(current().waveFormat.samplesPerSec * t.columnTimes[column] + 0.5));
}

bool setColumnTime(TrackRecord& t, std::uint32_t column, double value) {
    if (column >= t.columnTimeCount || !t.columnTimes) {
        // A step of 0 would divide by zero below, so it fails first. With a step of 30000, column
        // 29999 gives a capacity of 30000 and column 30000 one of 60000.
        const std::uint64_t step = 300ull * secondsToBlockIndex(1.0);
        if (step == 0) return false;
        const std::uint64_t capacity = (column / step + 1) * step;
        if (capacity > std::numeric_limits<std::uint32_t>::max()) return false;
        // The result goes to a separate pointer because a failed realloc leaves the old array
        // allocated and the track still owns it.
        auto* times = static_cast<double*>(std::realloc(t.columnTimes, sizeof(double) * capacity));
        if (!times) return false;
        const std::uint32_t old = t.columnTimes ? t.columnTimeCount : 0;
        std::fill(times + old, times + capacity, 0.0);
        t.columnTimes = times;
        t.columnTimeCount = static_cast<std::uint32_t>(capacity);
    }
    t.columnTimes[column] = value;
    return true;
}

double snapSecondsToBlock(double t) {
    const double d = current().blockDuration;
    if (!(d > 0.0)) return 0.0;
    const double snapped = d * std::trunc(t / d + 0.5);
    // Negative zero and NaN fail this comparison too and come out as plain 0.
    return snapped > 0.0 ? snapped : 0.0;
}

double currentBlockDuration() { return current().blockDuration; }

void initTrackPosition(TrackPosition& position, std::int32_t track) {
    position.index = 0;
    position.value = 0.0;
    position.track = track < 0 ? static_cast<std::int32_t>(trackDocument().currentTrack) : track;
}

float fineBinCentreFrequency(std::uint32_t bin) {
    const TrackRecord& t = current();
    return t.binBaseFrequency + t.binStep * (static_cast<float>(bin) + 0.5f);
}

std::int32_t frequencyToFineBin(float frequency, bool clamp) {
    const TrackRecord& t = current();
    if (!(t.binStep > 0.0f)) return 0;
    const double bin = std::trunc(static_cast<double>(std::max(0.0f, frequency - t.binBaseFrequency) / t.binStep));
    // The limit is applied while the value is still a double, since a large quotient would not fit
    // the 32-bit result.
    const double limit = clamp ? static_cast<double>(ftAnalysisState().fineBinCount)
                               : static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(bin, limit));
}

}  // namespace cx
