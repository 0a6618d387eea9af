// Whether playback can be heard: the sound system has a default output
// device. Without one, output streams play into the null device, silently
// and at the pace of a clock.
#pragma once

#include <functional>

namespace cx::audio {

bool hasOutputDevice();
// Replaces the answer (tests); an empty function restores the real one.
void setOutputDevicePresence(std::function<bool()> presence);

}  // namespace cx::audio
