/*
 * Answers whether input is busy by reading the flags of the shared input, recording and capture
 * records at each call; it stores nothing.
 */
#include "trackdoc/input_busy.h"

#include "trackdoc/capture_devices.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/recording_commands.h"

namespace cx {

bool isAudioInputBusy() {
    const InputFeedState& s = inputFeedState();
    const RecordingState& r = recordingState();
    // A pending start of 0 already counts as busy; only negative values mean idle.
    return s.captureActive || s.captureStartPending >= 0 || s.vstRecording || s.openingFile ||
           s.midiDeviceRecording || r.midiCountInPending || captureState().countInPending || r.punchInPending;
}

bool isRecordingAudio() {
    const InputFeedState& s = inputFeedState();
    return s.captureActive || s.midiDeviceRecording;
}

bool isOpeningAudio() { return inputFeedState().openingFile; }

}  // namespace cx
