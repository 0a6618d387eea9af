#include "playback/playback_port.h"

namespace cx {

namespace {
std::vector<std::string> portNames;
bool portOpen = false;
}  // namespace

// No synthesizer is wired yet: the port opens with no devices.
bool openPlaybackPort(bool activate) {
    if (!activate) {
        portOpen = true;
        return true;
    }
    return false;  // nothing to activate
}

int enumeratePlaybackPorts() {
    portNames.clear();
    return static_cast<int>(portNames.size());
}

const std::vector<std::string>& playbackPortNames() { return portNames; }

void deletePlaybackPort() {
    portOpen = false;
    portNames.clear();
}

}  // namespace cx
