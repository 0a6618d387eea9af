// Connects recording from capture devices to the program: the Record
// commands, the capture device list of the module's start-up, the record
// button's text, and the system clipboard's copy of copied audio.
#pragma once

namespace cx {

class MainFrame;

// Registers the commands and installs the entries. Call before the track
// and audio module starts.
void installCaptureRecordingSetup(MainFrame& frame);

}  // namespace cx
