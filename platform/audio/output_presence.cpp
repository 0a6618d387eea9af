/*
 * Tells whether a default output exists, asking PortAudio unless a replacement function is set.
 */
#include "platform/audio/output_presence.h"

#include <mutex>
#include <utility>

#include "platform/audio/portaudio_backend.h"

namespace cx::audio {

namespace {
std::mutex presenceMutex;
std::function<bool()> presenceOverride;
}  // namespace

bool hasOutputDevice() {
    {
        std::lock_guard<std::mutex> lock(presenceMutex);
        // Runs under presenceMutex, so the function must not call back into this file.
        if (presenceOverride) return presenceOverride();
    }
    return detail::portAudioHasDefaultOutput();
}

void setOutputDevicePresence(std::function<bool()> presence) {
    std::lock_guard<std::mutex> lock(presenceMutex);
    presenceOverride = std::move(presence);
}

}  // namespace cx::audio
