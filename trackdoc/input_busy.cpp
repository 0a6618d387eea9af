#include "trackdoc/input_busy.h"

#include "trackdoc/input_feed_state.h"

namespace cx {

// The count-ins and the punch-in join these when the record commands keep them.
bool isAudioInputBusy() {
    const InputFeedState& s = inputFeedState();
    return s.captureActive || s.captureStartPending >= 0 || s.vstRecording || s.openingFile ||
           s.midiDeviceRecording;
}

bool isRecordingAudio() {
    const InputFeedState& s = inputFeedState();
    return s.captureActive || s.midiDeviceRecording;
}

bool isOpeningAudio() { return inputFeedState().openingFile; }

}  // namespace cx
