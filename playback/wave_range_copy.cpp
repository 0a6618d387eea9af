/*
 * Cuts a time range out of the current track's working wave by turning seconds into sample
 * positions, positions into byte offsets, and copying those bytes unchanged behind a new 44-byte
 * header. The working wave's header is unscrambled only while the wave file lock is held, and
 * every exit after that closes the wave and scrambles the header again. A copy that fails part way
 * is deleted.
 */
#include "playback/wave_range_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/file_helpers.h"
#include "engine/analysis/block_time_base.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

// A sample position from seconds: -1 gives `fallback`; the result lies in
// 0..total.
std::uint64_t samplePosition(double seconds, double rate, std::uint64_t total, std::uint64_t fallback) {
    if (seconds == -1.0) return fallback;
    const double p = std::trunc(seconds * rate);
    // The negated test sends NaN to 0 along with negative times; the limit in the next line keeps
    // the cast within 64 bits.
    if (!(p > 0.0)) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(p, 1.8e19)), total);
}

}  // namespace

bool writeWaveRangeFile(const std::filesystem::path& path, double start, double end) {
    if (isRecordingAudio() || isOpeningAudio()) return false;
    const TrackRecord& track = currentTrackRecord();
    if (track.tempFileNumber == kNoTempFiles) return false;
    const WaveFormat format = track.waveFormat;
    const unsigned bits = format.bitsPerSample;
    const double rate = format.samplesPerSec;

    std::lock_guard<std::mutex> lock(waveFileMutex());
    unscrambleTrackWaveHeader(false);
    WaveIoInfo info;
    // A width of 0 bits is refused here because the sample count below divides by it.
    if (wioFileOpen(&info, trackWaveFilePath(false), 0) != kWioOk || bits == 0) {
        wioFileClose(&info);
        scrambleTrackWaveHeader(false);
        return false;
    }
    // The track's samples, as far as the wave really holds them.
    std::uint64_t total = blockToSampleIndex(track.blockCount, 0);
    // Bytes to samples of one channel: 88200 bytes at 16 bits are 44100 samples.
    total = std::min<std::uint64_t>(total, std::uint64_t{info.dataSize} * 8 / bits);
    const std::uint64_t first = samplePosition(start, rate, total, 0);
    // An end before the start is raised to the start, which gives an empty range instead of a
    // negative size.
    const std::uint64_t last = std::max(first, samplePosition(end, rate, total, total));
    const std::uint64_t from = first * bits / 8;
    const std::uint64_t to = last * bits / 8;

    std::FILE* out = fileOpen(path, kFileWrite, true);
    if (!out) {
        wioFileClose(&info);
        scrambleTrackWaveHeader(false);
        return false;
    }
    const auto dataSize = static_cast<std::uint32_t>(to - from);
    fileWriteInt32BE(out, 0x52494646u);  // "RIFF"
    // The 36 are the header bytes after this field: 100 samples of 16 bits give 200 + 36 = 236.
    fileWriteInt32(out, static_cast<std::uint32_t>(bits * (last - first) / 8 + 36));
    fileWriteInt32BE(out, 0x57415645u);  // "WAVE"
    fileWriteInt32BE(out, 0x666D7420u);  // "fmt "
    fileWriteInt32(out, 16);
    fileWriteInt16(out, format.formatTag);
    fileWriteInt16(out, 1);
    fileWriteInt32(out, format.samplesPerSec);
    fileWriteInt32(out, format.avgBytesPerSec);
    fileWriteInt16(out, format.blockAlign);
    fileWriteInt16(out, format.bitsPerSample);
    fileWriteInt32BE(out, 0x64617461u);  // "data"
    fileWriteInt32(out, dataSize);

    bool ok = info.file->seek(info.dataOffset + from);
    std::vector<std::uint8_t> piece(4096);
    for (std::uint64_t done = from; ok && done < to;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - done));
        ok = info.file->read(piece.data(), n) == n && fileWrite(out, piece.data(), n) == nullptr;
        done += n;
    }
    ok = fileStreamOk(out) && ok;
    // The close stands on the left of && so that it runs even when an earlier step failed.
    ok = fileClose(out) == nullptr && ok;
    wioFileClose(&info);
    scrambleTrackWaveHeader(false);
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok;
}

}  // namespace cx
