// The MIDI output port of score and track playback: the segment player is
// made at start-up, the ports the system offers are listed for the
// preferences (never the program's own port), and the remembered device
// ("CX MIDI Playback Device", an index into that list) is opened on it.
#pragma once

#include <string>
#include <vector>

namespace cx {

constexpr int kMaxPlaybackDevices = 256;

struct PlaybackDevice {
    std::u16string name;
    std::string identifier;
};

struct PlaybackPortState {
    // The ports offered in the preferences, at most kMaxPlaybackDevices.
    std::vector<PlaybackDevice> playbackDevices;
    // Output latency of the opened port in seconds: 0.04 for the software
    // synthesizer, else 0.01.
    float playbackPortLatency = 0.01f;
};
PlaybackPortState& playbackPortState();
void resetPlaybackPortState();

// activate false: replaces the segment player with a new one (stopping and
// deleting an old one); when it cannot be made the user is told (string
// 10695) and false returned. activate true: opens the remembered device's
// port on the player; true when a port was opened.
bool openPlaybackPort(bool activate);
// Lists the output ports, except the program's own, when a player exists
// and nothing plays on it; returns the number listed.
int enumeratePlaybackPorts();
// Shuts the player down and deletes it (at exit).
void deletePlaybackPort();
// The start-up sequence: the player, the port list, the remembered device;
// a remembered index at or beyond the list's end becomes 0.
void startPlaybackPorts();

}  // namespace cx
