// Connects the MIDI inputs to the main frame: the timers of MIDI-device
// recording (its 200 ms poll and the end of its count-in) and of the tray's
// MIDI-input mode run as the frame's timers, and the MIDI-input mode asks
// whether the preferences dialog is in front.
#pragma once

namespace cx {

class MainFrame;

void installMidiInputSetup(MainFrame& frame);

}  // namespace cx
