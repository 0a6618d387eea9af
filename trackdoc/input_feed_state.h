// The one record of the running audio input, the current input format and the
// locks around the track's wave file. Shared by the user-interface thread
// (commands, capture step), the wave-feed thread and the view.
//
// Lock order: inputFileMutex before waveFileMutex. The counters that both
// the capture step and the wave-feed thread change (captureWritePosition, the
// track's wave file) are touched only under waveFileMutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "trackdoc/wave_format.h"

namespace cx {

struct InputFeedState {
    bool captureActive = false;   // capture runs; the capture step appends to the track's wave
    bool openingFile = false;     // a file (or the plug-in's file) is being fed
    bool vstRecording = false;    // the input is the plug-in session's growing wave file
    bool vstInputEnded = false;
    bool stopRequested = false;
    std::int32_t captureStartPending = -1;  // -1 idle; 0 or more while a start or stop is pending
    bool midiDeviceRecording = false;       // recording from a MIDI input device runs
    std::string inputPath;
    std::uint32_t startSample = 0;
    std::uint32_t samplesFed = 0;
    std::uint32_t chunkBytes = 0;
    std::uint32_t inputFrames = 0;
    std::uint32_t inputReadBytes = 0;
    std::uint32_t captureWritePosition = 0;  // bytes in the data chunk of the track's wave file
    std::uint32_t ftBlocksWritten = 0;
    std::uint32_t hiresBlocksWritten = 0;
    std::uint32_t settledSample = 0;
    float reanalysisTail = 2.0f;
    float onsetTail = 1.0f;
    float trimmedSeconds = 0.0f;
    float recordedSeconds = 0.0f;
    float lagSeconds = 0.0f;
    float analysisLoad = 0.0f;
    std::int32_t lastChunkStart = -1;
    std::int32_t lastChunkEnd = -1;
    std::int32_t lastRecognitionStart = 0;
    std::int32_t lastRecognitionEnd = 0;
    std::int32_t lastViewRefresh = 0;
    std::int32_t lastViewRefreshDone = 0;
    bool realTimeWarningShown = false;
    std::uint32_t totalWaveBytes = 0;
    std::uint32_t totalWaveSamples = 0;

    // The current input format: the opened file's or the capture's. Between
    // inputs it is the default record (PCM, every other field 0).
    WaveFormat currentWaveFormat{};
    // The format the capture buffer records in.
    WaveFormat captureFormatRecord{};
};

// Options of the audio input that only the recognition and recording option
// dialogs change; nothing stores them.
struct AudioInputOptions {
    bool monophonicRecognition = false;  // frequency-table engine on, harmonic-group engine off
    bool stereoInput = false;            // new tracks keep the source's channel count
    std::uint32_t inputWaveQuality = 1;  // index into the capture format table
    bool waveFileRequested = false;      // the wave-feed driver keeps a wave file for a new track
    bool analyseScore = true;            // "Analyse score": re-running recognition recognises notes
};

InputFeedState& inputFeedState();
AudioInputOptions& audioInputOptions();
// Back to the initial values (tests).
void resetInputFeedState();

// Held for the whole handling of one input chunk. Recursive: a stop asked
// for from inside the chunk (a failed analysis, a rhythm refusal) takes it
// again to wait for the chunk in progress.
std::recursive_mutex& inputFileMutex();
// Held while the track's wave file or the capture counters are touched.
std::mutex& waveFileMutex();

// True while audio is captured, a file is opened or MIDI-device recording
// runs: the track table must not change then.
bool isInputRunning();

}  // namespace cx
