#include "trackdoc/capture_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "platform/regular_file.h"
#include "platform/ui_bridge.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

constexpr int kDiskVeryLowText = 10332;
constexpr int kCancelProcessingTipText = 10432;
constexpr int kRecordingText = 10315;
constexpr int kPleaseWaitText = 10316;
constexpr int kOpeningText = 10328;

bool monophonic() { return audioInputOptions().monophonicRecognition; }

bool putUint32At(std::FILE* f, std::uint32_t offset, std::uint32_t value) {
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return std::fflush(f) == 0 && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

// The data size, frame count and RIFF size of the track's wave file.
bool writeWaveSizes(std::FILE* f, const WaveIoInfo& info, std::uint32_t dataSize, std::uint16_t bits) {
    const std::uint32_t frames = dataSize * 8 / bits;
    return putUint32At(f, info.dataSizeOffset, dataSize) &&
           (info.factOffset == kWioUnknown || putUint32At(f, info.factOffset, frames)) &&
           putUint32At(f, 4, info.dataOffset + dataSize - 8);
}

// Writes the part without its first skip bytes; the bytes written.
std::uint32_t writePart(std::FILE* f, const void* part, std::uint32_t bytes, bool& ok) {
    CaptureState& c = captureState();
    if (!part || bytes == 0) return 0;
    const std::uint32_t skip = std::min(c.captureSkipBytes, bytes);
    c.captureSkipBytes -= skip;
    const std::uint32_t n = bytes - skip;
    if (n > 0 && std::fwrite(static_cast<const std::uint8_t*>(part) + skip, 1, n, f) != n) ok = false;
    return ok ? n : 0;
}

std::string formatMinSec(double seconds) {
    if (seconds < 0.0) seconds = 0.0;
    const int minutes = static_cast<int>(seconds / 60.0);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - minutes * 60.0);
    return text;
}

// The stop itself, on the user-interface thread.
void stopOnUiThread() {
    InputFeedState& s = inputFeedState();
    CaptureState& c = captureState();
    const RecordingServices& services = recordingServices();
    // A stop handed over twice (or after another stop) finds nothing to do.
    if (!s.captureActive && !c.captureBuffer && !c.captureDevice) {
        s.stopRequested = false;
        return;
    }
    const bool countInWasPending = c.countInPending;
    // Playback of a MIDI file stops and the capture with it.
    if (services.stopMidiFilePlayback) services.stopMidiFilePlayback();
    if (c.captureRunning) {
        c.captureRunning = false;
        if (startCaptureBuffer(false) < 0) showCaptureBufferError();
    }
    // Waits for a chunk in progress.
    s.stopRequested = true;
    releaseWaveFeedThread();
    { std::lock_guard<std::recursive_mutex> wait(inputFileMutex()); }
    // The wave ends with the last whole analysed block, with either
    // engine: a capture whose analysis was cancelled keeps no audio that its
    // track does not cover.
    const WaveFormat format = s.currentWaveFormat;
    const bool mono = monophonic();
    FTFileState& files = ftFileState();
    // The track the capture went into.
    const TrackRecord& track = currentTrackRecord();
    if (format.bitsPerSample > 0) {
        std::unique_lock<std::mutex> lock(waveFileMutex());
        const auto path = trackWaveFilePath(false);
        unscrambleTrackWaveHeader(false);
        WaveIoInfo info;
        if (wioFileOpen(&info, path, 0) != kWioOk || info.dataSizeOffset == kWioUnknown) {
            wioFileClose(&info);
            lock.unlock();
            showErrorText("Input Wave file could not be opened by CXStopCapturingWave (1)");
        } else {
            wioFileClose(&info);
            const std::uint32_t bits = format.bitsPerSample;
            s.captureWritePosition = track.blockCount * track.blockSize * (bits / 8);
            if (format.samplesPerSec > 0)
                s.recordedSeconds = static_cast<float>(s.captureWritePosition * 8 / bits) / format.samplesPerSec;
            std::FILE* f = openOwnRegularFile(path, true);
            bool ok = f && writeWaveSizes(f, info, s.captureWritePosition, format.bitsPerSample);
            if (f) ok = std::fclose(f) == 0 && ok;
            ok = ok && resizeOwnFile(path, std::uint64_t{info.dataOffset} + s.captureWritePosition);
            if (files.ftIndex.load()) clipFTIndexCount(files.ftIndex);
            if (files.hiresIndex.load()) clipFTIndexCount(files.hiresIndex);
            lock.unlock();
            if (!ok) showErrorText("Input Wave file could not be opened by CXStopCapturingWave (1)");
        }
        if (mono && files.ftData.load() && files.ftIndex.load()) {
            writeFTBlockRange(files.ftData, files.ftIndex, s.ftBlocksWritten, track.blockCount);
            s.ftBlocksWritten = track.blockCount;
        }
    }
    // The high-resolution frames are reset for a monophonic track.
    if (mono && waveFeedServices().resetHiresFrames) waveFeedServices().resetHiresFrames(true);
    // The echo's polling thread stops once it has played out.
    endMidiPollingInput();
    // The analysis files close.
    closeAnalysisAfterCapture();
    // Capturing ends and the device is released.
    s.captureActive = false;
    s.captureStartPending = -1;
    if (c.captureDeviceOk) releaseCaptureDevice();
    // The document has changed unless only a count-in was pending.
    if (!countInWasPending && waveFeedServices().markDocumentChanged) waveFeedServices().markDocumentChanged();
    // In the MIDI-input mode a new document waits for the next input.
    if (inputAssistantState().midiInputActive) {
        newTrackDocument(false, false);
        if (services.updateTrayState) services.updateTrayState();
    } else if (mono && track.blockCount > 0) {
        loadFTBlockWindow(0, std::min(track.blockCount, files.ftWindowBlocks));
    }
    // The stop request is done.
    s.stopRequested = false;
}

}  // namespace

std::uint32_t captureLevel(std::uint16_t bits, const CaptureRange& range) {
    double sum = 0.0;
    std::uint64_t count = 0;
    auto add = [&](const void* part, std::uint32_t bytes) {
        if (!part) return;
        const auto* p = static_cast<const std::uint8_t*>(part);
        if (bits == 16) {
            for (std::uint32_t i = 0; i + 1 < bytes; i += 2) {
                const double v = static_cast<std::int16_t>(p[i] | (p[i + 1] << 8));
                sum += v * v;
                ++count;
            }
        } else {
            for (std::uint32_t i = 0; i < bytes; ++i) {
                const double v = static_cast<double>(p[i]) - 128.0;
                sum += v * v;
                ++count;
            }
        }
    };
    add(range.part1, range.bytes1);
    add(range.part2, range.bytes2);
    if (count == 0) return 0;
    const double rms = std::sqrt(sum / static_cast<double>(count));
    const double full = bits == 16 ? 23166.269 : 89.789;
    const double floor = full * 8.0 / 256.0;
    const double x = std::max(rms - floor, 0.0);
    const double y = full - floor;
    return static_cast<std::uint32_t>(std::min(255.0, 255.0 * std::log(x + 1.0) / std::log(y + 1.0)));
}

void recordMeterLevel(std::uint32_t level) {
    CaptureState& c = captureState();
    const std::size_t length = std::clamp<std::size_t>(c.levelMeterLength, 1, kLevelMeterCapacity);
    const auto end = c.levelMeterHistory.begin() + static_cast<std::ptrdiff_t>(length);
    std::rotate(c.levelMeterHistory.begin(), c.levelMeterHistory.begin() + 1, end);
    c.levelMeterHistory[length - 1] = level;
    if (level >= kMeterPeakLevel) c.meterPeakTime = static_cast<std::int32_t>(getTimeCs());
    if (recordingServices().invalidateRecordingMeter) recordingServices().invalidateRecordingMeter();
}

int readCaptureBufferRange(std::uint32_t readPosition, CaptureRange& range) {
    CaptureState& c = captureState();
    range = CaptureRange{};
    const std::uint32_t bits = inputFeedState().captureFormatRecord.bitsPerSample;
    const std::uint32_t blockSize = currentTrackRecord().blockSize;
    if (!c.captureBuffer || bits == 0 || blockSize == 0 || c.captureBufferBytes == 0) return 0;
    std::int64_t length = std::int64_t{readPosition} - c.captureReadOffset;
    if (length < 0) length += c.captureBufferBytes;
    length -= ((length * 8 / bits) % blockSize) * bits / 8;
    if (length <= 0) return 0;
    if (audio::failed(c.captureBuffer->lock(c.captureReadOffset, static_cast<std::uint32_t>(length), &range.part1,
                                            &range.bytes1, &range.part2, &range.bytes2))) {
        range = CaptureRange{};
        CXStopCapturingWave();
        return 1;
    }
    range.length = static_cast<std::uint32_t>(length);
    return 0;
}

void advanceCaptureReadOffset(std::uint32_t bytes1, std::uint32_t bytes2) {
    CaptureState& c = captureState();
    if (c.captureBufferBytes == 0) return;
    c.captureReadOffset = static_cast<std::uint32_t>((std::uint64_t{c.captureReadOffset} + bytes1 + bytes2) % c.captureBufferBytes);
}

void unlockCaptureBuffer(const CaptureRange& range) {
    CaptureState& c = captureState();
    if (c.captureBuffer && range.part1) c.captureBuffer->unlock(range.part1, range.bytes1, range.part2, range.bytes2);
}

int CXRecordCapturedDataThread() {
    InputFeedState& s = inputFeedState();
    CaptureState& c = captureState();
    const FTFileState& files = ftFileState();
    // Nothing to record without a capture buffer or the open analysis files.
    if (!c.captureBuffer || !s.captureActive) return 1;
    if (monophonic() && !(files.ftIndex.load() && files.hiresData.load() && files.hiresIndex.load())) return 1;
    const WaveFormat format = s.captureFormatRecord;
    const std::uint32_t bits = format.bitsPerSample;
    const std::uint32_t rate = format.samplesPerSec;
    if (bits == 0 || rate == 0) return 1;
    // Where the capture and its reading stand in the buffer.
    std::uint32_t capturePosition = 0;
    std::uint32_t readPosition = 0;
    if (audio::failed(c.captureBuffer->getCurrentPosition(&capturePosition, &readPosition))) {
        CXStopCapturingWave();
        return 1;
    }
    // The capture started this much after the metronome: so much less
    // needs skipping.
    if (c.captureSkipBytes > 0 && c.captureSkipMeasured == -1) {
        const double seconds = static_cast<double>(getTimeCs() - c.metronomeStartCs) / 100.0 -
                               static_cast<double>(capturePosition) / rate * 8.0 / bits;
        auto measured = static_cast<std::int32_t>(seconds * rate * bits * 0.125);
        measured &= ~3;
        c.captureSkipMeasured = measured;
        const std::int64_t left = std::int64_t{c.captureSkipBytes} - measured;
        c.captureSkipBytes = static_cast<std::uint32_t>(std::max<std::int64_t>(left, 0));
    }
    // The part of the buffer captured since the last read.
    CaptureRange range;
    if (readCaptureBufferRange(readPosition, range) != 0) return 1;
    if (range.length == 0) return 0;
    // The live input keeps close to real time: what the analysis cannot
    // take is dropped.
    if (inputAssistantState().midiInputActive) {
        const std::uint32_t latencyBytes =
            static_cast<std::uint32_t>(rate * trackAudioSettings().midiDriverLatency) * bits / 8;
        const auto& feedServices = waveFeedServices();
        const std::uint32_t window = feedServices.analysisWindowBytes ? feedServices.analysisWindowBytes() : 0;
        const std::uint32_t keep = std::max(2 * window, latencyBytes);
        bool drop;
        {
            std::lock_guard<std::mutex> lock(waveFileMutex());
            drop = s.captureWritePosition >= keep + s.inputReadBytes;
        }
        if (drop) {
            {
                // The echo's polling thread reads the origin under this lock.
                std::lock_guard<std::mutex> echo(noteEchoMutex());
                waveFeedState().songTimeOrigin += static_cast<double>(range.length) / rate * 8.0 / bits;
            }
            advanceCaptureReadOffset(range.bytes1, range.bytes2);
            unlockCaptureBuffer(range);
            releaseWaveFeedThread();
            return 0;
        }
    }
    // The recording meter shows the part's level.
    recordMeterLevel(captureLevel(format.bitsPerSample, range));
    // Capturing stops when the disk runs out of room.
    const auto space = freeDiskSpace(sharedFolder());
    if (space && *space < std::max<std::uint64_t>(range.length, kCaptureDiskSpaceFloor)) {
        unlockCaptureBuffer(range);
        CXStopCapturingWave();
        showInfoMessage(kDiskVeryLowText);
        return 1;
    }
    // The DC offset is taken out of the samples.
    if (range.part1) removeDcOffset(format.bitsPerSample, static_cast<std::uint8_t*>(range.part1), range.bytes1);
    if (range.part2) removeDcOffset(format.bitsPerSample, static_cast<std::uint8_t*>(range.part2), range.bytes2);
    // The samples are appended to the track's wave file and fed to the analysis.
    bool ok = true;
    {
        std::unique_lock<std::mutex> lock(waveFileMutex());
        const auto path = trackWaveFilePath(false);
        unscrambleTrackWaveHeader(false);
        WaveIoInfo info;
        const bool opened = wioFileOpen(&info, path, 0) == kWioOk && info.dataSizeOffset != kWioUnknown;
        wioFileClose(&info);
        std::FILE* f = opened ? openOwnRegularFile(path, true) : nullptr;
        if (!f) {
            lock.unlock();
            unlockCaptureBuffer(range);
            showErrorText("Input Wave file could not be opened by CXRecordCapturedDataThread (1)");
            CXStopCapturingWave();
            return 1;
        }
        ok = std::fflush(f) == 0 &&
             std::fseek(f, static_cast<long>(info.dataOffset + s.captureWritePosition), SEEK_SET) == 0;
        std::uint32_t written = 0;
        if (ok) written += writePart(f, range.part1, range.bytes1, ok);
        if (ok) written += writePart(f, range.part2, range.bytes2, ok);
        s.captureWritePosition += written;
        advanceCaptureReadOffset(range.bytes1, range.bytes2);
        s.recordedSeconds = static_cast<float>(static_cast<double>(s.captureWritePosition) * 8.0 / bits / rate);
        ok = ok && writeWaveSizes(f, info, info.dataSize + written, format.bitsPerSample);
        ok = std::fclose(f) == 0 && ok;
    }
    // The buffer part is released; a write that failed ends the capture.
    unlockCaptureBuffer(range);
    if (!ok) {
        showErrorText("Input Wave file could not be opened by CXRecordCapturedDataThread (1)");
        CXStopCapturingWave();
        return 1;
    }
    releaseWaveFeedThread();
    return 0;
}

int requestCaptureStop() {
    InputFeedState& s = inputFeedState();
    CaptureState& c = captureState();
    const RecordingServices& services = recordingServices();
    // MIDI file playback stops; a pending start is cancelled instead.
    if (services.stopMidiFilePlayback) services.stopMidiFilePlayback();
    if (!c.captureDeviceOk) return 1;
    if (s.captureStartPending >= 0) return stopCapturingWave();
    // The capture buffer restarts for the last samples.
    s.captureStartPending = 1;
    c.captureRunning = false;
    if (startCaptureBuffer(false) < 0) showCaptureBufferError();
    // The meter goes and the captured rest is recorded.
    if (services.hideRecordingMeter) services.hideRecordingMeter();
    setRecordButtonState(RecordButtonState::CancelProcessing);
    CXRecordCapturedDataThread();
    if (services.updateWaveViewCursor) services.updateWaveViewCursor();
    setStatusText(kCancelProcessingTipText);
    // The wave-feed thread no longer waits: it analyses the rest and ends the
    // capture.
    releaseWaveFeedThread();
    return 0;
}

int stopCapturingWave() {
    if (uiBridge().isUiThread()) {
        stopOnUiThread();
        return 0;
    }
    // From the wave-feed thread: the thread ends its loop at once, and the
    // capture objects are released where the capture step runs.
    inputFeedState().stopRequested = true;
    releaseWaveFeedThread();
    uiBridge().post(&stopOnUiThread);
    return 0;
}

void closeAnalysisAfterCapture() {
    if (trackDocumentServices().freeFTAnalysisBuffers) trackDocumentServices().freeFTAnalysisBuffers();
    {
        std::lock_guard<std::mutex> lock(waveFileMutex());
        scrambleTrackWaveHeader(false);
    }
    if (monophonic()) {
        const FTFileState& files = ftFileState();
        if (files.ftData.load() || files.ftIndex.load()) closeFTFile(true);
        if (files.hiresData.load() || files.hiresIndex.load()) closeHiresFTFile(true);
    }
}

void updateInputStatusTexts() {
    InputFeedState& s = inputFeedState();
    CaptureState& c = captureState();
    const WaveFormat& f = s.currentWaveFormat;
    const std::uint32_t bits = f.bitsPerSample;
    const std::uint32_t rate = f.samplesPerSec;
    if (bits == 0 || rate == 0) return;
    if (s.midiDeviceRecording || recordingState().midiCountInPending) {
        c.inputStateText = loadResString(kRecordingText);
        s.recordedSeconds = static_cast<float>(static_cast<double>(s.captureWritePosition) * 8.0 / bits / rate);
        c.analysedTimeText = c.recordedTimeText = formatMinSec(s.recordedSeconds);
        return;
    }
    // The bytes fed so far and those still to come.
    const std::int64_t fed = (std::int64_t{s.samplesFed} - s.startSample) * bits / 8;
    std::int64_t avail = fed;
    if (s.captureActive) {
        avail = std::int64_t{s.captureWritePosition} - std::int64_t{s.startSample} * bits / 8;
        if (c.captureBufferBytes > 0)
            while (avail < fed) avail += c.captureBufferBytes;
        else
            avail = std::max(avail, fed);
    }
    s.lagSeconds = static_cast<float>(static_cast<double>(avail - fed) * 8.0 / bits / rate);
    // The input state text.
    if (s.captureStartPending >= 0) c.inputStateText = loadResString(kPleaseWaitText);
    else if (s.openingFile) c.inputStateText = loadResString(kOpeningText);
    else c.inputStateText = loadResString(kRecordingText);
    // The time analysed so far.
    double analysed = static_cast<double>(fed) * 8.0 / bits / rate;
    if (!s.openingFile) analysed += static_cast<double>(s.startSample) / rate;
    c.analysedTimeText = formatMinSec(analysed);
    c.recordedTimeText = formatMinSec(s.recordedSeconds);
}

}  // namespace cx
