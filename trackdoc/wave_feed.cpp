#include "trackdoc/wave_feed.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/debug_stream.h"
#include "common/message_boxes.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "common/worker_thread.h"
#include "platform/regular_file.h"
#include "trackdoc/capture_step.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/real_time_warning.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"

namespace cx {

namespace {

WaveFeedServices services;
WaveFeedState feed;
SemaphoreSlot feedSemaphore;
// Guards waveFeedThread between its starter and the thread's own end.
std::mutex threadMutex;
std::condition_variable threadEnded;

bool monophonic() { return audioInputOptions().monophonicRecognition; }

std::uint32_t bytesPerSample(const WaveFormat& f) { return f.bitsPerSample / 8u; }

std::uint32_t windowBytes() { return services.analysisWindowBytes ? services.analysisWindowBytes() : 0; }
std::uint32_t leadInBytes() { return services.analysisLeadInBytes ? services.analysisLeadInBytes() : 0; }

std::uint8_t* bufferBytes() {
    WorkingWaveBuffer& b = feed.buffer;
    return b.samples16.empty() ? b.samples8.data() : reinterpret_cast<std::uint8_t*>(b.samples16.data());
}

std::uint32_t bufferCapacityBytes() {
    const WorkingWaveBuffer& b = feed.buffer;
    return static_cast<std::uint32_t>(b.samples16.empty() ? b.samples8.size() : b.samples16.size() * 2);
}

// Grows (or first allocates) the working buffer to `bytes`; false on failure.
bool ensureBufferBytes(std::uint32_t bytes, std::uint16_t bits) {
    WorkingWaveBuffer& b = feed.buffer;
    try {
        if (bits == 16) {
            b.samples8.clear();
            if (b.samples16.size() * 2 < bytes) b.samples16.resize((bytes + 1) / 2, 0);
        } else {
            b.samples16.clear();
            if (b.samples8.size() < bytes) b.samples8.resize(bytes, 0x80);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void fillSilence(std::uint8_t* at, std::uint32_t bytes, std::uint16_t bits) {
    std::memset(at, bits == 8 ? 0x80 : 0, bytes);
}

bool putUint32At(std::FILE* f, std::uint32_t offset, std::uint32_t value) {
    const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return std::fflush(f) == 0 && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}

// The track's wave temporary file as the chunks of one opened file are
// appended to it: opened (and its header made plain) for the first chunk and
// kept open until the input ends, so that a chunk costs one write and the
// three size fields, not a parse of the file. It is opened again when the
// track's wave is not where it left it (another track, or the file written
// anew).
struct TrackWaveAppender {
    std::FILE* file = nullptr;
    std::filesystem::path path;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t dataSizeOffset = kWioUnknown;
    std::uint32_t factOffset = kWioUnknown;
    std::uint16_t bits = 0;
    std::uint32_t writePosition = 0;  // captureWritePosition after its last append

    ~TrackWaveAppender() { close(); }
    bool close() {
        const bool ok = !file || std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
    // With waveFileMutex held.
    bool open(const std::filesystem::path& trackWave, std::uint32_t position) {
        close();
        unscrambleTrackWaveHeader(false);
        WaveIoInfo info;
        if (wioFileOpen(&info, trackWave, 0) != kWioOk) return false;
        dataOffset = info.dataOffset;
        dataSize = info.dataSize;
        dataSizeOffset = info.dataSizeOffset;
        factOffset = info.factOffset;
        bits = info.format().bitsPerSample;
        wioFileClose(&info);
        if (bits == 0 || dataSizeOffset == kWioUnknown) return false;
        // The track's wave is the program's own file, never written through a link.
        file = openOwnRegularFile(trackWave, true);
        path = trackWave;
        writePosition = position;
        return file != nullptr;
    }
    bool current(const std::filesystem::path& trackWave, std::uint32_t position) const {
        return file && position == writePosition && trackWave == path;
    }
};

TrackWaveAppender trackWaveAppender;

// Appends newBytes of the working buffer (from one lead-in on) to the
// track's wave temporary file and brings its sizes up to date; the file is
// flushed, so that a reader of the track's wave sees every chunk appended.
bool appendToTrackWave(std::uint32_t newBytes, std::uint32_t leadIn) {
    InputFeedState& s = inputFeedState();
    std::lock_guard<std::mutex> lock(waveFileMutex());
    const auto path = trackWaveFilePath(false);
    TrackWaveAppender& a = trackWaveAppender;
    if (!a.current(path, s.captureWritePosition) && !a.open(path, s.captureWritePosition)) {
        a.close();
        showErrorText("Wave buffer file could not be opened by cantorixonWaveformData (1)");
        return false;
    }
    std::FILE* f = a.file;
    bool ok = true;
    if (newBytes > 0) {
        ok = std::fseek(f, static_cast<long>(a.dataOffset + s.captureWritePosition), SEEK_SET) == 0 &&
             std::fwrite(bufferBytes() + leadIn, 1, newBytes, f) == newBytes;
        if (ok) s.captureWritePosition += newBytes;
    }
    if (ok) {
        a.dataSize += newBytes;
        const std::uint32_t frames = a.dataSize * 8 / a.bits;
        ok = putUint32At(f, a.dataSizeOffset, a.dataSize) &&
             (a.factOffset == kWioUnknown || putUint32At(f, a.factOffset, frames)) &&
             putUint32At(f, 4, a.dataOffset + a.dataSize - 8) && std::fflush(f) == 0;
    }
    a.writePosition = s.captureWritePosition;
    if (!ok) {
        a.close();
        showErrorText("Wave buffer file could not be opened by cantorixonWaveformData (1)");
    }
    return ok;
}

// Seconds of audio between two recognition runs of an opened file.
constexpr double kFileRecognitionSpacing = 4.0;
// The MIDI-input mode keeps its track short once the onset search starts
// this many seconds in.
constexpr double kRollingWindowStart = 2.0;

// The MIDI-input mode's track is a rolling window: the time before `until`
// seconds goes, and every count of the feed moves back by what went.
void keepRollingWindow(double until) {
    InputFeedState& s = inputFeedState();
    TrackRecord& t = currentTrackRecord();
    const WaveFormat& format = s.currentWaveFormat;
    const std::uint32_t before = t.blockCount;
    if (!removeTimeFromSong({0.0f, static_cast<float>(until), true})) {
        showErrorText("Cannot remove time from song in cantorixonWaveData()");
        return;
    }
    const std::uint32_t removed = before - std::min(before, t.blockCount);
    if (removed == 0) return;
    std::lock_guard<std::mutex> lock(waveFileMutex());
    const double seconds = removed * t.blockDuration;
    const auto removedSamples = static_cast<std::uint32_t>(seconds * format.samplesPerSec + 0.5);
    const std::uint32_t removedBytes = removedSamples * format.bitsPerSample / 8;
    s.samplesFed -= std::min(s.samplesFed, removedSamples);
    s.settledSample -= std::min(s.settledSample, removedSamples);
    s.trimmedSeconds += static_cast<float>(seconds);
    s.recordedSeconds -= static_cast<float>(seconds);
    s.totalWaveBytes -= std::min(s.totalWaveBytes, removedBytes);
    s.totalWaveSamples -= std::min(s.totalWaveSamples, removedSamples);
    s.inputReadBytes -= std::min(s.inputReadBytes, removedBytes * format.channels);
    s.ftBlocksWritten = t.blockCount;
    // The block window moves down with the blocks: the blocks it held that
    // went are dropped from its front.
    if (t.windowFirstBlock >= removed) {
        t.windowFirstBlock -= removed;
    } else {
        const std::uint32_t dropped = removed - t.windowFirstBlock;
        const std::uint32_t held = t.windowEndBlock > t.windowFirstBlock ? t.windowEndBlock - t.windowFirstBlock : 0;
        const std::uint32_t kept = held > dropped ? held - dropped : 0;
        if (kept > 0 && t.windowData && t.windowOrig && t.windowDetected) {
            std::memmove(t.windowData, t.windowData + dropped, sizeof(PeakFrame) * kept);
            std::memmove(t.windowOrig, t.windowOrig + dropped, sizeof(PeakFrame) * kept);
            std::memmove(t.windowDetected, t.windowDetected + dropped, sizeof(DetectedFrame) * kept);
        }
        t.windowFirstBlock = 0;
    }
    t.windowEndBlock = t.windowEndBlock > removed ? t.windowEndBlock - removed : 0;
    // The high-resolution frames of the time that went go too.
    if (services.discardHiresFramesBefore) services.discardHiresFramesBefore(removedSamples);
    const std::uint32_t first = services.hiresFirstSample ? services.hiresFirstSample() : 0;
    if (first < removedSamples) showErrorText("Cannot adjust sampleStartBlock in cantorixonWaveData()");
    else if (services.setHiresFirstSample) services.setHiresFirstSample(first - removedSamples);
}

// Whether the recognition of the frequency-table engine runs after this
// chunk. Live input (capture, plug-in) is rationed to a share of the
// thread's time so that the analysis keeps up with the audio. An opened
// file is recognised every few seconds of audio instead: where the runs
// fall changes which notes they find, and a file must give the same notes
// however loaded the machine is.
bool recognitionDue(bool lastChunk, std::int64_t now) {
    const InputFeedState& s = inputFeedState();
    if (s.stopRequested || lastChunk) return true;
    if (!s.captureActive && !s.vstRecording) {
        const double rate = s.currentWaveFormat.samplesPerSec;
        return s.samplesFed >= feed.recognitionMarkSample &&
               static_cast<double>(s.samplesFed - feed.recognitionMarkSample) >= kFileRecognitionSpacing * rate;
    }
    if (now <= s.lastRecognitionStart) return false;
    const double share = static_cast<double>(s.lastRecognitionEnd - s.lastRecognitionStart) /
                         static_cast<double>(now - s.lastRecognitionStart);
    return share < feed.recognitionDutyLimit;
}

// The end of an input, on every way out of the thread: the last
// recognition, the analysis files written and closed, the track's wave made
// private again and the track handed to the view.
void runEndSequence() {
    InputFeedState& s = inputFeedState();
    const TrackDocumentServices& doc = trackDocumentServices();
    FTFileState& files = ftFileState();
    const bool mono = monophonic();

    // The group engine's last step.
    if (!mono) {
        showWaitCursor();
        while (services.groupSliceWorkerBusy && services.groupSliceWorkerBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        showArrowCursor();
        if (services.runLiveRecognitionStep) services.runLiveRecognitionStep(true, false);
        if (services.refreshWaveView) services.refreshWaveView();
    }
    TrackRecord& t = currentTrackRecord();
    // The frequency-table blocks still to write are written.
    if (mono && files.ftData.load() && files.ftIndex.load()) {
        writeFTBlockRange(files.ftData, files.ftIndex, s.ftBlocksWritten, t.blockCount);
        s.ftBlocksWritten = t.blockCount;
    }
    // The analysis buffers are freed.
    if (doc.freeFTAnalysisBuffers) doc.freeFTAnalysisBuffers();
    if (services.freeGroupSliceAnalysis) services.freeGroupSliceAnalysis();
    if (mono && services.resetHiresFrames) services.resetHiresFrames(true);
    // The echo's polling thread stops once it has played out.
    endMidiPollingInput();
    // The frequency-table files close.
    if (mono) {
        closeFTFile(true);
        closeHiresFTFile(true);
    }
    // The wave file is completed unless a capture still runs.
    if (!s.captureActive && s.captureStartPending < 0) {
        {
            std::lock_guard<std::mutex> lock(waveFileMutex());
            scrambleTrackWaveHeader(false);
        }
        if (services.markDocumentChanged) services.markDocumentChanged();
        // The window can only be loaded once the input no longer counts as
        // running.
        s.openingFile = false;
        if (mono) loadFTBlockWindow(0, std::min(currentTrackRecord().blockCount, files.ftWindowBlocks));
    } else {
        CXStopCapturingWave();
    }
    // Opening has ended; a plug-in recording writes its notes.
    s.openingFile = false;
    if (s.vstRecording && services.writeNotesForPlugin) services.writeNotesForPlugin();
    // The 16-bit copy of the input has been read to its end.
    if (!feed.temporaryInput.empty()) {
        std::error_code ec;
        std::filesystem::remove(feed.temporaryInput, ec);
        feed.temporaryInput.clear();
    }
    // Those waiting for the input's end are told.
    if (services.inputFinished) services.inputFinished();
}

// The thread lets go of its own object.
void releaseThreadObject() {
    std::lock_guard<std::mutex> lock(threadMutex);
    if (feed.waveFeedThread) {
        feed.waveFeedThread->close();
        feed.waveFeedThread.reset();
    }
    feedSemaphore.clear();
    threadEnded.notify_all();
}

// Builds the working buffer of a chunk of c bytes (one channel) and reads the
// chunk from the open input; false when the buffer cannot grow.
bool buildWorkingBuffer(WaveIoInfo& input, std::uint32_t c, std::uint32_t wanted, std::uint32_t leadIn) {
    InputFeedState& s = inputFeedState();
    const WaveFormat& format = s.currentWaveFormat;
    const std::uint16_t bits = format.bitsPerSample;
    WorkingWaveBuffer& b = feed.buffer;
    std::uint32_t front;  // bytes before the new chunk
    if (b.empty()) {
        front = leadIn;
        if (!ensureBufferBytes(leadIn + wanted, bits)) return false;
        fillSilence(bufferBytes(), leadIn, bits);
    } else {
        front = 2 * leadIn;
        const std::uint32_t held = std::min(b.lengthBytes, bufferCapacityBytes());
        const std::uint32_t keep = std::min(held, front);
        std::memmove(bufferBytes() + (front - keep), bufferBytes() + (held - keep), keep);
        fillSilence(bufferBytes(), front - keep, bits);
        if (bufferCapacityBytes() < front + wanted && !ensureBufferBytes(front + wanted, bits)) return false;
    }
    std::uint32_t got = 0;
    if (c > 0 && input.file) got = readMonoSamples(input.file->stream(), format, bufferBytes() + front, c);
    removeDcOffset(bits, bufferBytes() + front, got);
    s.inputReadBytes += got * format.channels;
    fillSilence(bufferBytes() + front + got, wanted - got, bits);
    b.lengthBytes = front + wanted;
    b.lengthSamples = b.lengthBytes * 8 / bits;
    return true;
}

void pointAnalysisAtBuffer() {
    if (!services.setChunkSamples) return;
    ChunkSamples chunk;
    WorkingWaveBuffer& b = feed.buffer;
    if (!b.samples16.empty()) chunk.samples16 = b.samples16.data();
    else chunk.samples8 = b.samples8.data();
    chunk.length = b.lengthSamples;
    chunk.chunkStartSample = inputFeedState().samplesFed;
    services.setChunkSamples(chunk);
}

}  // namespace

WaveFeedServices& waveFeedServices() { return services; }
void resetWaveFeedServices() { services = WaveFeedServices{}; }
WaveFeedState& waveFeedState() { return feed; }

std::uint32_t readMonoSamples(std::FILE* file, const WaveFormat& format, std::uint8_t* destination,
                              std::uint32_t byteCount) {
    const std::uint32_t bps = bytesPerSample(format);
    const std::uint32_t channels = format.channels;
    if (!file || bps == 0 || channels == 0) return 0;
    if (channels == 1) return static_cast<std::uint32_t>(std::fread(destination, 1, byteCount, file));
    const std::uint32_t frames = byteCount / bps;
    const std::uint32_t frameBytes = bps * channels;
    std::vector<std::uint8_t> raw;
    constexpr std::uint32_t kFramesPerRead = 4096;
    std::uint32_t stored = 0;
    while (stored < frames) {
        const std::uint32_t want = std::min(kFramesPerRead, frames - stored);
        raw.resize(std::size_t{want} * frameBytes);
        const std::size_t got = std::fread(raw.data(), 1, raw.size(), file) / frameBytes;
        for (std::size_t i = 0; i < got; ++i) {
            const std::uint8_t* frame = raw.data() + i * frameBytes;
            std::int64_t sum = 0;
            for (std::uint32_t c = 0; c < channels; ++c) {
                if (bps == 2) sum += static_cast<std::int16_t>(frame[2 * c] | (frame[2 * c + 1] << 8));
                else sum += frame[c];
            }
            const std::int64_t mean = sum / static_cast<std::int64_t>(channels);
            std::uint8_t* out = destination + std::size_t{stored + static_cast<std::uint32_t>(i)} * bps;
            if (bps == 2) {
                const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(mean));
                out[0] = static_cast<std::uint8_t>(v);
                out[1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                out[0] = static_cast<std::uint8_t>(mean);
            }
        }
        stored += static_cast<std::uint32_t>(got);
        if (got < want) break;
    }
    return stored * bps;
}

void removeDcOffset(std::uint16_t bitsPerSample, std::uint8_t* samples, std::uint32_t byteCount) {
    if (bitsPerSample == 16) {
        const std::uint32_t n = byteCount / 2;
        if (n == 0) return;
        std::int64_t sum = 0;
        for (std::uint32_t i = 0; i < n; ++i)
            sum += static_cast<std::int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
        const std::int64_t mean = sum / static_cast<std::int64_t>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t v = static_cast<std::int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8)) - mean;
            const auto out = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)));
            samples[2 * i] = static_cast<std::uint8_t>(out);
            samples[2 * i + 1] = static_cast<std::uint8_t>(out >> 8);
        }
    } else if (bitsPerSample == 8) {
        if (byteCount == 0) return;
        std::int64_t sum = 0;
        for (std::uint32_t i = 0; i < byteCount; ++i) sum += static_cast<std::int64_t>(samples[i]) - 128;
        const std::int64_t mean = sum / static_cast<std::int64_t>(byteCount);
        for (std::uint32_t i = 0; i < byteCount; ++i)
            samples[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(samples[i] - mean, 0, 255));
    }
}

int openWaveFileWithRetry(WaveIoInfo* info, const std::filesystem::path& path, std::uint32_t flags, double seconds) {
    const std::int64_t until = getTimeCs() + static_cast<std::int64_t>(seconds * 100.0);
    for (;;) {
        const int result = wioFileOpen(info, path, flags);
        if (result == kWioOk || seconds <= 0.0 || getTimeCs() >= until) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void releaseWaveFeedThread() {
    if (auto semaphore = feedSemaphore.get()) semaphore->release();
}

bool startWaveFeedThread() {
    std::lock_guard<std::mutex> lock(threadMutex);
    feed.waveFeedThread.reset();
    feed.waveFeedThread =
        std::make_unique<WorkerThread>(&CXOpenWaveFileDataThread, nullptr, &feedSemaphore, false, ThreadPriority::Normal);
    if (!feed.waveFeedThread->exists()) {
        feed.waveFeedThread.reset();
        feedSemaphore.clear();
        return false;
    }
    return true;
}

bool waveFeedRunning() {
    std::lock_guard<std::mutex> lock(threadMutex);
    return feed.waveFeedThread != nullptr;
}

bool waitForWaveFeedEnd(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(threadMutex);
    return threadEnded.wait_for(lock, timeout, [] { return feed.waveFeedThread == nullptr; });
}

void CXStopCapturingWave() {
    if (services.stopCapturingWave) {
        services.stopCapturingWave();
        return;
    }
    inputFeedState().stopRequested = true;
    releaseWaveFeedThread();
}

void CXOpenWaveFileDataThread(void*) {
    InputFeedState& s = inputFeedState();
    const bool mono = monophonic();
    // The thread waits to be started.
    feedSemaphore.wait();
    // The analysis files must be open.
    const FTFileState& files = ftFileState();
    if (mono && !(files.ftData.load() && files.ftIndex.load() && files.hiresData.load() && files.hiresIndex.load())) {
        runEndSequence();
        releaseThreadObject();
        return;
    }
    debugStream() << "Time since metronome start (3): " << getTimeCs() / 100.0 << " secs\n" << std::flush;
    // While capturing, the thread waits until the capture step wakes it.
    // A stop asked for before the thread got here has no capture step to
    // wake it.
    if (s.captureActive && s.captureStartPending < 0 && !s.stopRequested) feedSemaphore.wait();
    // The echo of the MIDI-input mode starts polling with the audio.
    releaseMidiPollingThread();
    debugStream() << "Time since metronome start (4): " << getTimeCs() / 100.0 << " secs\n" << std::flush;
    s.trimmedSeconds = 0.0f;

    const WaveFormat& format = s.currentWaveFormat;
    const bool haveFormat = format.samplesPerSec > 0 && format.bitsPerSample >= 8 && format.channels > 0;
    const std::uint16_t bits = format.bitsPerSample;
    const std::uint32_t w = haveFormat ? windowBytes() : 0;
    const std::uint32_t leadIn = haveFormat ? leadInBytes() : 0;

    // An opened file is read through one handle from its first chunk to its
    // end: its header is parsed once. A growing input (capture, plug-in) is
    // opened again for each chunk to see what has been written meanwhile.
    WaveIoInfo fileInput;
    bool fileInputOpen = false;
    while (haveFormat && w > 0) {
        const bool capture = s.captureActive;
        const bool plugin = s.vstRecording;
        // The input file's length, from its header.
        if (((!capture && !plugin) || s.captureStartPending >= 0) && !fileInputOpen) {
            const bool keep = !capture && !plugin;
            WaveIoInfo header;
            WaveIoInfo& opening = keep ? fileInput : header;
            int opened;
            {
                // A capture step may be writing the file and its header; the
                // input gate is taken first, as for every read of the input.
                std::lock_guard<std::recursive_mutex> gate(inputFileMutex());
                std::lock_guard<std::mutex> lock(waveFileMutex());
                // The opening has asked about a damaged file already.
                opened = wioFileOpen(&opening, s.inputPath, kWioAgreed);
                if (opened != kWioOk || !keep) wioFileClose(&opening);
            }
            if (opened != kWioOk) {
                showErrorText("Input Wave file could not be opened by CXOpenWaveFileDataThread (1)");
                break;
            }
            s.inputFrames = opening.frames;
            fileInputOpen = keep;
        }
        if (((!capture && !plugin) || s.captureStartPending >= 0) && s.samplesFed >= s.startSample + s.inputFrames) break;
        // The chunk size.
        const std::uint32_t wanted = w + (s.samplesFed == s.startSample ? leadIn : 0);
        std::uint32_t c = 0;
        WaveIoInfo input;
        bool inputOpen = false;
        bool failed = false;
        for (;;) {
            if (!capture && !plugin) {
                const std::uint64_t left =
                    s.startSample + s.inputFrames > s.samplesFed
                        ? std::uint64_t{s.startSample + s.inputFrames - s.samplesFed} * bits / 8
                        : 0;
                c = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, wanted));
                c -= ((c * 8 / bits) % currentTrackRecord().blockSize) * bits / 8;
                break;
            }
            if (plugin && !capture) {
                if (openWaveFileWithRetry(&input, s.inputPath, kWioGrowingFile, 1.0) != kWioOk) {
                    if (s.vstInputEnded) {
                        c = 0;
                        break;
                    }
                    showErrorText("Input Wave file could not be opened by CXOpenWaveFileDataThread (2)");
                    s.vstRecording = false;
                    failed = true;
                    break;
                }
                inputOpen = true;
                const std::uint32_t written = services.pluginBytesWritten ? services.pluginBytesWritten() : 0;
                c = written > s.inputReadBytes ? std::min(written - s.inputReadBytes, wanted) : 0;
                c -= ((c * 8 / bits) % currentTrackRecord().blockSize) * bits / 8;
                if (c < wanted && s.captureStartPending < 0 && !s.vstInputEnded && !(mono && s.stopRequested)) {
                    wioFileClose(&input);
                    inputOpen = false;
                    feedSemaphore.wait();
                    continue;
                }
                break;
            }
            // Capture.
            {
                std::lock_guard<std::mutex> lock(waveFileMutex());
                const std::int64_t avail = std::int64_t{s.captureWritePosition} -
                                           std::int64_t{s.samplesFed} * bits / 8 - leadIn;
                c = static_cast<std::uint32_t>(std::clamp<std::int64_t>(avail, 0, wanted));
            }
            if (c < wanted && s.captureStartPending < 0 && !(mono && s.stopRequested)) {
                feedSemaphore.wait();
                continue;
            }
            break;
        }
        if (failed) break;
        // Whether to go on.
        if (capture || plugin) {
            if ((mono && s.stopRequested) || c <= leadIn) {
                if (inputOpen) wioFileClose(&input);
                break;
            }
        } else if ((mono && s.stopRequested) || c == 0) {
            break;
        }

        // Read the chunk.
        const std::int64_t t0 = getTimeCs();
        std::unique_lock<std::recursive_mutex> inputLock(inputFileMutex());
        std::unique_lock<std::mutex> waveLock(waveFileMutex());
        if (!inputOpen && !fileInputOpen) {
            if (wioFileOpen(&input, s.inputPath, kWioAgreed) != kWioOk) {
                showErrorText("Input Wave file could not be opened by CXOpenWaveFileDataThread (2)");
                break;
            }
        }
        WaveIoInfo& source = fileInputOpen ? fileInput : input;
        if (!fileInputOpen) input.file->flush();
        source.file->seek(std::uint64_t{source.dataOffset} + s.inputReadBytes);
        // The next chunk is read into the working buffer.
        const bool built = buildWorkingBuffer(source, c, wanted, leadIn);
        if (!fileInputOpen) wioFileClose(&input);
        waveLock.unlock();
        if (!built) break;
        // The analysis reads the chunk.
        if (c > 0) {
            s.chunkBytes = c;
            pointAnalysisAtBuffer();
            cantorixonWaveData();
        }
        // The plug-in's audio shows on the recording meter as captured
        // audio does.
        if (plugin && s.openingFile && c > 0) {
            const WorkingWaveBuffer& b = feed.buffer;
            CaptureRange range;
            range.length = b.lengthBytes;
            range.part1 = bufferBytes();
            range.bytes1 = std::min(b.lengthBytes, bufferCapacityBytes());
            recordMeterLevel(captureLevel(bits, range));
        }
        // The input lock is let go while the chunk is analysed.
        inputLock.unlock();
        // An ended plug-in session still has its written audio read to
        // the end: the next pass finds what is left without waiting and
        // leaves once less than the lead-in remains.
        if (s.stopRequested) break;
        // The share of the time this chunk kept the thread busy.
        const std::int64_t now = getTimeCs();
        if (s.lastChunkStart >= 0 && s.lastChunkEnd >= 0 && now > s.lastChunkEnd)
            s.analysisLoad = std::min(1.0f, static_cast<float>(now - t0) / static_cast<float>(now - s.lastChunkEnd));
        s.lastChunkStart = static_cast<std::int32_t>(t0);
        s.lastChunkEnd = static_cast<std::int32_t>(now);
        // The view follows the input's end and live recognition runs a step.
        if (c > 0) {
            if (services.followInputEndInView) services.followInputEndInView();
            if (services.runLiveRecognitionStep) services.runLiveRecognitionStep(false, false);
            if (now - s.lastViewRefresh > 10) {
                s.lastViewRefresh = static_cast<std::int32_t>(now);
                if (services.refreshWaveView) services.refreshWaveView();
                s.lastViewRefreshDone = static_cast<std::int32_t>(getTimeCs());
            }
        }
    }
    if (fileInputOpen) wioFileClose(&fileInput);
    {
        std::lock_guard<std::mutex> lock(waveFileMutex());
        trackWaveAppender.close();
    }
    runEndSequence();
    releaseThreadObject();
}

void cantorixonWaveData() {
    InputFeedState& s = inputFeedState();
    TrackRecord& t = currentTrackRecord();
    const WaveFormat& format = s.currentWaveFormat;
    const std::uint16_t bits = format.bitsPerSample;
    const std::uint32_t rate = format.samplesPerSec;
    const std::uint32_t blockSize = t.blockSize;
    const std::uint32_t w = windowBytes();
    const std::uint32_t leadIn = leadInBytes();
    const bool mono = monophonic();
    const bool capture = s.captureActive;
    const InputAssistantState& modes = inputAssistantState();
    FTFileState& files = ftFileState();
    auto fail = [] { CXStopCapturingWave(); };

    // Where the chunk starts, in samples and bytes.
    const std::uint32_t s0 = s.samplesFed;
    const std::uint64_t b0 = std::uint64_t{s0} * bits / 8;
    bool lastChunk = false;

    // Where recognition is repeated from, and where the onset search starts.
    std::uint32_t redo = 0;
    double from = 0.0;
    double onsetFrom = 0.0;
    if (mono) {
        const double d = t.blockDuration;
        const double tStart = static_cast<double>(s.startSample) / rate;
        from = std::max(tStart, static_cast<double>(s.settledSample) / rate - s.reanalysisTail);
        std::uint32_t i = t.noteCount;
        while (i > 0 && t.notes[i - 1].soundEnd - d / 2 > from) --i;
        redo = t.noteCount - i;
        if (redo > 0) {
            from = std::max(tStart, static_cast<double>(t.notes[i].soundStart) - 0.5);
            if (i > 0 && t.notes[i - 1].soundEnd > from) from = t.notes[i - 1].soundEnd;
        }
        feed.reanalysisSample = std::max<std::uint32_t>(s.startSample, static_cast<std::uint32_t>(rate * std::max(0.0, from)));
        const double t2 = std::max(from - s.onsetTail, tStart);
        onsetFrom = t2;
        std::uint32_t onset = std::max<std::uint32_t>(s.startSample, static_cast<std::uint32_t>(rate * std::max(0.0, t2)));
        onset = std::max(onset, t.windowFirstBlock * blockSize);
        if (services.hiresFirstSample) onset = std::max(onset, services.hiresFirstSample());
        feed.onsetSample = onset;
        if (!(modes.midiInputActive && !modes.vstSession) && services.discardHiresFramesBefore)
            services.discardHiresFramesBefore(feed.onsetSample);
        if (services.computeHiresFrames && services.computeHiresFrames(t, s0) < 0) {
            fail();
            return;
        }
    }

    // The windows of the chunk.
    std::int32_t pos = services.createFTBlocks ? services.createFTBlocks(t, s0) : -1;
    if (pos < 0) {
        fail();
        return;
    }
    std::uint64_t p = 0;
    for (;;) {
        s.samplesFed = static_cast<std::uint32_t>(pos);
        p = std::uint64_t{s.samplesFed} * bits / 8;
        if (!capture && !s.vstRecording) {
            // Chunks are read in whole blocks, so a file whose length is not a
            // whole number of blocks never reaches its last sample: less than
            // one block left is the end, or the final flush never runs and the
            // last second of notes is lost.
            if (std::uint64_t{s.samplesFed} + blockSize > std::uint64_t{s.startSample} + s.inputFrames) lastChunk = true;
        } else if (!capture) {
            // The chunk that takes the last whole blocks of an ended session
            // is the last, so that the notes at its end are recognised.
            if (s.vstInputEnded) {
                const std::uint32_t written = services.pluginBytesWritten ? services.pluginBytesWritten() : 0;
                std::uint32_t left = written > s.inputReadBytes ? written - s.inputReadBytes : 0;
                left -= ((left * 8 / bits) % blockSize) * bits / 8;
                if (left <= leadIn) lastChunk = true;
            }
        } else if (capture) {
            const std::int64_t most = s0 == s.startSample ? std::int64_t{w} + leadIn : std::int64_t{w};
            const std::int64_t a = std::clamp<std::int64_t>(std::int64_t{s.captureWritePosition} - static_cast<std::int64_t>(p) - leadIn, 0, most);
            if (s.captureStartPending >= 0 && a <= leadIn) lastChunk = true;
        }
        if (!mono && services.startGroupSliceAnalysis)
            services.startGroupSliceAnalysis(t, lastChunk || s.stopRequested);
        if (!(t.flags & kTrackNoHiresData)) {
            if (mono && files.hiresData.load() && files.hiresIndex.load())
                writeHiresFTBlockRange(files.hiresData, files.hiresIndex, s.hiresBlocksWritten, t.blockCount);
            s.hiresBlocksWritten = t.blockCount;
        }
        if (p + w > b0 + s.chunkBytes) break;
        pos = services.createFTBlocks(t, s.samplesFed);
        if (pos < 0) {
            fail();
            return;
        }
    }

    // The chunk is used up: the blocks past the real audio go. A first
    // chunk also read the lead-in that the next chunk analyses; when no
    // chunk follows, its own windows covered that audio and it stays.
    const std::uint32_t firstLeadIn = s0 == s.startSample && !lastChunk ? leadIn : 0;
    std::int64_t excess = static_cast<std::int64_t>(p) - static_cast<std::int64_t>(b0) - s.chunkBytes + firstLeadIn;
    if (excess < 0) {
        showErrorText("excessBytes is negative in cantorixonWaveformData() - data may be corrupted.");
        excess = 0;
    }
    const std::uint32_t newBytes = s.chunkBytes > firstLeadIn ? s.chunkBytes - firstLeadIn : 0;
    const auto excessBlocks = static_cast<std::uint32_t>(excess * 8 / bits / blockSize);
    const std::uint32_t floor = feed.inputFirstBlock;
    t.blockCount = t.blockCount > floor + excessBlocks ? t.blockCount - excessBlocks : std::min(t.blockCount, floor);
    if (mono) t.windowEndBlock = std::min(t.windowEndBlock, t.blockCount);

    // The track's wave trails the analysis by one lead-in.
    if (s.openingFile && !appendToTrackWave(newBytes, leadIn)) {
        fail();
        return;
    }
    // The totals grow by the chunk.
    const std::uint32_t newSamples = newBytes * 8 / bits;
    s.totalWaveBytes += newBytes;
    s.totalWaveSamples += newSamples;
    if (!mono) return;

    // Note recognition, rationed. In the MIDI-input mode it also runs every
    // half of the MIDI driver's latency, so that the echo keeps its delay.
    const std::int64_t now = getTimeCs();
    const bool midiInput = modes.midiInputActive && !modes.vstSession;
    bool due = recognitionDue(lastChunk, now);
    if (modes.vstSession && !(s.stopRequested || lastChunk))
        due = (now - s.lastRecognitionStart) / 100.0 > std::min(trackAudioSettings().vstPluginLatency / 2.0, 0.5);
    if (midiInput && !due)
        due = (now - s.lastRecognitionStart) / 100.0 >= trackAudioSettings().midiDriverLatency / 2.0;
    if (!due) return;
    s.lastRecognitionStart = static_cast<std::int32_t>(now);
    feed.recognitionMarkSample = s.samplesFed;
    const std::uint32_t windowFirst = t.windowFirstBlock * blockSize;
    const std::uint32_t s1 = std::max(windowFirst, feed.onsetSample);
    const std::uint32_t s2 = std::max(windowFirst, feed.reanalysisSample);
    if (services.segmentNotesByOnsets) services.segmentNotesByOnsets(t, s1 / blockSize, s2 / blockSize);
    if (files.ftData.load() && files.ftIndex.load()) {
        writeFTBlockRange(files.ftData, files.ftIndex, std::min(s.ftBlocksWritten, (s2 + blockSize / 2) / blockSize),
                          t.blockCount);
        s.ftBlocksWritten = t.blockCount;
    }
    const std::uint32_t notesBefore = t.noteCount;
    const std::uint32_t settled =
        services.recogniseNotes ? services.recogniseNotes(t, s2 / blockSize, redo) : t.blockCount;
    s.settledSample = settled * blockSize;
    // The MIDI-input mode echoes the notes recognised again; a plug-in
    // session is sent its notes.
    if (midiInput) scheduleLiveNoteEcho(notesBefore - std::min(notesBefore, redo));
    if (modes.vstSession && services.exportNotesToPlugin) services.exportNotesToPlugin(from);
    if (midiInput && onsetFrom >= kRollingWindowStart) keepRollingWindow(onsetFrom - t.blockDuration);
    s.lastRecognitionEnd = static_cast<std::int32_t>(getTimeCs());
    if (!modes.midiInputActive && !modes.vstSession) offerRealTimeWarning();
}

}  // namespace cx
