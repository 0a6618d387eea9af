#include "trackdoc/input_busy.h"

namespace cx {

// No input path runs yet: nothing is ever busy.
bool isAudioInputBusy() { return false; }
bool isRecordingAudio() { return false; }
bool isOpeningAudio() { return false; }

}  // namespace cx
