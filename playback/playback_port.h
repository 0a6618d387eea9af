// The MIDI playback port of the score and track playback.
#pragma once

#include <string>
#include <vector>

namespace cx {

// activate false: replaces the port object with a new one (false, after the
// message, when no synthesizer is available). activate true: activates the
// remembered device among the enumerated ports.
bool openPlaybackPort(bool activate);
// Lists the MIDI output ports, except the program's own; returns their count.
int enumeratePlaybackPorts();
const std::vector<std::string>& playbackPortNames();
void deletePlaybackPort();

}  // namespace cx
