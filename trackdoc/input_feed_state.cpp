/*
 * Owns the input record, its options and the two locks, handed out by reference; a reset assigns
 * in place, so references stay valid.
 */
#include "trackdoc/input_feed_state.h"

namespace cx {

namespace {
InputFeedState feedState;
AudioInputOptions inputOptions;
}  // namespace

InputFeedState& inputFeedState() { return feedState; }
AudioInputOptions& audioInputOptions() { return inputOptions; }

void resetInputFeedState() {
    feedState = InputFeedState{};
    inputOptions = AudioInputOptions{};
}

std::recursive_mutex& inputFileMutex() {
    static std::recursive_mutex m;
    return m;
}

std::mutex& waveFileMutex() {
    static std::mutex m;
    return m;
}

// Narrower than isAudioInputBusy: pending starts and count-ins do not count here.
bool isInputRunning() {
    const InputFeedState& s = feedState;
    return s.captureActive || s.openingFile || s.midiDeviceRecording;
}

}  // namespace cx
