/*
 * Measures how loud the current track's working wave is over time and keeps the result as one
 * shared list of byte levels. A build unscrambles the wave's header, reads the samples block by
 * block, turns each block's RMS into a level, raises the levels by a common gain and then stores
 * them. The wave file lock is held from before the header is unscrambled until it is scrambled
 * again. A build that fails past its first check leaves the shared list empty.
 */
#include "playback/wave_level_envelope.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

// The RMS of a full-scale sine of the 16-bit range.
constexpr double kFullScaleSineRms = 23166.269;
constexpr double kMaximumGain = 16.0;

WaveLevelEnvelope envelope;

// The sample position where envelope block j starts.
std::uint64_t envelopeBlockStart(std::uint64_t j, double blockDuration, double rate) {
    // Rounding each start from j itself, rather than adding up a rounded length, keeps the blocks
    // from drifting off the time line. With 551.25 samples to a block the starts are 0, 551, 1103
    // and 1654, so spans of 551 and 552 mix.
    return static_cast<std::uint64_t>(std::trunc(static_cast<double>(j) * 0.125 * blockDuration * rate + 0.5));
}

}  // namespace

WaveLevelEnvelope& waveLevelEnvelope() { return envelope; }
void resetWaveLevelEnvelope() { envelope = WaveLevelEnvelope{}; }

std::uint32_t envelopeBlockSamples(const TrackRecord& t) {
    const double n = std::trunc(t.blockDuration * 0.125 * t.waveFormat.samplesPerSec + 0.5);
    // A zero, negative, oversized or NaN length becomes 0, which the build refuses; the cast stays
    // within 32 bits.
    return n > 0.0 && n < 4.0e9 ? static_cast<std::uint32_t>(n) : 0;
}

bool buildWaveLevelEnvelope() {
    if (isOpeningAudio() || isRecordingAudio()) return false;
    envelope.levels.clear();
    envelope.levels.shrink_to_fit();
    const TrackRecord& track = currentTrackRecord();
    if (track.tempFileNumber == kNoTempFiles) return false;

    std::lock_guard<std::mutex> lock(waveFileMutex());
    unscrambleTrackWaveHeader(false);
    WaveIoInfo info;
    // Exits past this point go through here, so the file is closed before its header is scrambled
    // again.
    const auto finish = [&](bool result) {
        wioFileClose(&info);
        scrambleTrackWaveHeader(false);
        return result;
    };
    if (wioFileOpen(&info, trackWaveFilePath(false), 0) != kWioOk) return finish(false);
    const WaveFormat format = info.format();
    const unsigned bytesPerSample = format.bitsPerSample / 8u;
    const std::uint32_t N = envelopeBlockSamples(track);
    if (N == 0 || (bytesPerSample != 1 && bytesPerSample != 2) || format.channels == 0) return finish(false);
    // The samples the data chunk really holds (one channel).
    std::uint32_t samples = info.dataSize / (bytesPerSample * format.channels);
    if (info.frames != kWioUnknown) samples = std::min(samples, info.frames);
    // A last block of fewer than N samples gets no level.
    const std::uint32_t count = samples / N;

    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> raw;
    try {
        levels.assign(count, 0);
        raw.resize(std::size_t{N + 1} * bytesPerSample);
    } catch (const std::bad_alloc&) {
        return finish(false);
    }
    if (!info.file->seek(info.dataOffset)) return finish(false);

    const double bd = track.blockDuration;
    const double rate = track.waveFormat.samplesPerSec;
    int loudest = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint64_t span = envelopeBlockStart(j + 1, bd, rate) - envelopeBlockStart(j, bd, rate);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(span, N + 1));
        std::fill(raw.begin(), raw.end(), 0);
        const std::size_t got = info.file->read(raw.data(), wanted * bytesPerSample) / bytesPerSample;
        // Only N samples count; a longer span's extra sample is passed over,
        // and samples missing at the end of the file count as silence.
        double sum = 0.0;
        for (std::size_t k = 0; k < std::min<std::size_t>(got, N); ++k) {
            const double x = bytesPerSample == 2
                                 ? static_cast<std::int16_t>(raw[2 * k] | (raw[2 * k + 1] << 8))
                                 : (raw[k] - 128) * 256.0;
            sum += x * x;
        }
        // A full-scale sine gives 255; a full-scale square wave would give 361 and is capped.
        const double level = std::trunc(std::sqrt(sum / N) * 255.0 / kFullScaleSineRms + 0.5);
        levels[j] = static_cast<std::uint8_t>(std::min(level, 255.0));
        loudest = std::max<int>(loudest, levels[j]);
    }
    if (loudest > 0) {
        // A loudest level of 51 gives a gain of 5, so 20 becomes 100; a loudest level of 10 stops
        // at the limit of 16 and reads 160.
        const double g = std::min(kMaximumGain, 255.0 / loudest);
        for (std::uint8_t& v : levels) v = static_cast<std::uint8_t>(std::trunc(std::min(v * g, 255.0)));
    }
    envelope.levels = std::move(levels);
    return finish(true);
}

}  // namespace cx
