// The wave-feed thread: every audio input of the track document (an opened
// wave file, the live capture, the plug-in session's growing wave file) is
// cut here into chunks of whole analysis blocks, mixed down to one channel,
// freed of its DC offset and handed to the per-chunk driver, which runs the
// transcription engine on it, appends the audio to the track's wave
// temporary file (for file input) and keeps the block and byte counters in
// step. When the input ends the thread runs its end sequence: the last
// recognition, the analysis files closed, the track handed to the view.
//
// One thread runs at a time. It holds inputFileMutex for the whole handling
// of a chunk and takes waveFileMutex (always after it) around the track's
// wave file and the capture counters.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trackdoc/wave_io.h"

namespace cx {

struct TrackRecord;

class WorkerThread;
class SemaphoreSlot;

// The thread's sample buffer: 8-bit unsigned or 16-bit signed samples of one
// channel. It holds the last two lead-ins of the previous chunk (one lead-in
// of silence before the first), then the new chunk padded with silence to a
// whole analysis window.
struct WorkingWaveBuffer {
    std::vector<std::uint8_t> samples8;
    std::vector<std::int16_t> samples16;
    std::uint32_t lengthBytes = 0;
    std::uint32_t lengthSamples = 0;
    bool empty() const { return samples8.empty() && samples16.empty(); }
};

// The samples of the current chunk as the analysis reads them: the buffer
// begins one lead-in before track sample chunkStartSample.
struct ChunkSamples {
    const std::int16_t* samples16 = nullptr;
    const std::uint8_t* samples8 = nullptr;
    std::uint32_t length = 0;
    std::uint32_t chunkStartSample = 0;
};

// What the thread and the opener ask of the transcription engine and of the
// parts of the program built beside them. Each installs its entries at
// start-up; an entry left empty does nothing (or answers as noted).
struct WaveFeedServices {
    // Frequency-table engine (the engine installs these).
    std::function<void(const ChunkSamples& chunk)> setChunkSamples;
    // The analysis window of the track fed at track sample p; negative on
    // failure, else the track sample reached. Empty: -1.
    std::function<std::int32_t(TrackRecord& track, std::uint32_t p)> createFTBlocks;
    // High-resolution frames of the chunk at p; negative on failure. Empty: 0.
    std::function<std::int32_t(const TrackRecord& track, std::uint32_t p)> computeHiresFrames;
    std::function<void(std::uint32_t sample)> discardHiresFramesBefore;
    std::function<std::uint32_t()> hiresFirstSample;  // empty: 0
    // Moves the frames to a new first sample (the track lost its front).
    std::function<void(std::uint32_t sample)> setHiresFirstSample;
    std::function<void(bool freeStorage)> resetHiresFrames;
    // Recognises the track's notes from firstBlock on, first dropping its
    // last redoCount notes; returns its block count. Empty: block count.
    std::function<std::uint32_t(TrackRecord& track, std::uint32_t firstBlock, std::uint32_t redoCount)>
        recogniseNotes;
    // Onset segmentation of the track over a block range.
    std::function<void(TrackRecord& track, std::uint32_t firstBlock, std::uint32_t lastBlock)> segmentNotesByOnsets;
    // The analysis window in bytes and its lead-in, for the current track.
    std::function<std::uint32_t()> analysisWindowBytes;
    std::function<std::uint32_t()> analysisLeadInBytes;

    // Harmonic-group engine.
    std::function<void(TrackRecord& track, bool final)> startGroupSliceAnalysis;
    std::function<bool()> groupSliceWorkerBusy;  // empty: false
    // Allocates the percussion events, the slice memory and the slice work
    // buffer for a new input into the track; false on failure. Empty: true.
    std::function<bool(TrackRecord& track)> prepareGroupSliceAnalysis;
    std::function<void()> freeGroupSliceAnalysis;
    // The two running maxima of the group engine back to 0.
    std::function<void()> resetGroupMaxima;
    // The live recognition step: (final, initialise).
    std::function<void(bool final, bool initialise)> runLiveRecognitionStep;

    // Capture (the capture step's owner installs it). Empty: the thread is
    // asked to stop (stopRequested set, its semaphore released).
    std::function<void()> stopCapturingWave;
    // Plug-in session: bytes of the plug-in's wave written so far.
    std::function<std::uint32_t()> pluginBytesWritten;
    // Plug-in session: writes the recognised notes back for the plug-in.
    std::function<void()> writeNotesForPlugin;
    // Plug-in session: sends the notes recognised up to a time (seconds)
    // after a recognition pass.
    std::function<void(double t)> exportNotesToPlugin;

    // Wave view, status texts and the rest of the user interface.
    std::function<void()> followInputEndInView;
    std::function<void()> refreshWaveView;
    // Everything the view does once an input has ended: the recording meter
    // hidden, the scroll ranges, the crash backup, the level envelope, the
    // loudness flags, the input track finished and the windows invalidated.
    std::function<void()> inputFinished;
    // The document changed since its last undo step / an undo step saved.
    std::function<void()> markDocumentChanged;
    std::function<void()> saveUndoStep;
    std::function<void(const std::string& text)> showStatusText;
    // The new-track flow of the track editor: creates a track at the
    // position (asking for tempo and time signature for the first track);
    // false when cancelled. Empty: the track is added and made current.
    std::function<bool(std::uint32_t position)> newTrackFlow;
    // Playback: writes a 16-bit PCM copy of an opened wave; 0 on success.
    std::function<int(const WaveIoInfo& source, const std::filesystem::path& target)> convertWaveTo16Bit;
};

WaveFeedServices& waveFeedServices();
void resetWaveFeedServices();

// State of the feed beyond InputFeedState.
struct WaveFeedState {
    WorkingWaveBuffer buffer;
    std::unique_ptr<WorkerThread> waveFeedThread;
    // Where recognition is repeated from, and where the onset search starts.
    std::uint32_t reanalysisSample = 0;
    std::uint32_t onsetSample = 0;
    // The first block and note of the current input (read by the recognition).
    std::uint32_t inputFirstBlock = 0;
    std::uint32_t inputFirstNote = 0;
    // Share of the time the recognition may take (and the second limit);
    // live input only (capture, plug-in session).
    float recognitionDutyLimit = 0.2f;
    float secondaryDutyLimit = 0.1f;
    // The sample position at which the recognition of an opened file last
    // ran: a file's recognition runs by the audio fed, never by the clock.
    std::uint32_t recognitionMarkSample = 0;
    // The rhythm refusal has been shown during this input.
    bool rhythmFailureShown = false;
    // Seconds of the song time origin of this input.
    double songTimeOrigin = 0.0;
    // The program's own 16-bit copy of the input file ("w16.wav"), removed
    // when the input ends; empty when the file is read as it is.
    std::filesystem::path temporaryInput;
};

WaveFeedState& waveFeedState();

// The thread procedure (one unused argument).
void CXOpenWaveFileDataThread(void* unused);
// The per-chunk driver: called by the thread with chunkBytes set and
// inputFileMutex held.
void cantorixonWaveData();

// Starts the thread (normal priority, running at once); false when it could
// not be created.
bool startWaveFeedThread();
// Wakes the thread from its waits.
void releaseWaveFeedThread();
// Waits until no feed thread is running (true), or the timeout passes.
bool waitForWaveFeedEnd(std::chrono::milliseconds timeout);
bool waveFeedRunning();

// Ends a capture, or, until the capture's owner installs its stop, asks the
// thread to stop.
void CXStopCapturingWave();

// Reads byteCount bytes of one-channel samples from the file's current
// position: one channel directly, 2 to 16 channels as the truncated integer
// mean of each frame. Returns the bytes stored.
std::uint32_t readMonoSamples(std::FILE* file, const WaveFormat& format, std::uint8_t* destination,
                              std::uint32_t byteCount);
// Subtracts the truncated integer mean of the block from every sample
// (8-bit: the mean of s - 128, the result limited to 0..255; 16-bit: limited
// to -32768..32767).
void removeDcOffset(std::uint16_t bitsPerSample, std::uint8_t* samples, std::uint32_t byteCount);
// wioFileOpen, tried again every 10 ms until it succeeds or `seconds` have
// passed (one attempt for 0).
int openWaveFileWithRetry(WaveIoInfo* info, const std::filesystem::path& path, std::uint32_t flags, double seconds);

}  // namespace cx
