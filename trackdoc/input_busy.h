// Whether audio input is running, as commands throughout the program ask it
// before they change the track document.
#pragma once

namespace cx {

// True while audio is captured, a file is opened, a plug-in session records,
// MIDI-device recording runs or a count-in or punch-in is pending.
bool isAudioInputBusy();
// True while a capture runs or a MIDI device records.
bool isRecordingAudio();
// True while a file is being opened (fed to the analysis).
bool isOpeningAudio();

}  // namespace cx
