// Used inside the audio layer only: the PortAudio capture and output devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"
#include "platform/audio/output_stream.h"

namespace cx::audio::detail {

// Appends the default input (empty identifier) and every input device of
// the ALSA and JACK host APIs, up to maxEntries entries in the list.
void appendPortAudioCaptureDevices(std::vector<CaptureDeviceInfo>& list, size_t maxEntries);
// True when the identifier names a PortAudio device ("" or "pa:...").
bool isPortAudioCaptureId(const std::string& id);
// Null with NoDevice when the device does not exist.
std::unique_ptr<CaptureDevice> openPortAudioCaptureDevice(const std::string& id, AudioStatus* status);

// True when the sound system has a default output device.
bool portAudioHasDefaultOutput();
// The name of that device ("" when there is none).
std::string portAudioDefaultOutputName();
// The default output as the device of stream; null with the status when it
// cannot be opened at this rate.
std::unique_ptr<OutputSink> openPortAudioOutput(OutputStream& stream, uint32_t sampleRate, AudioStatus* status);

}  // namespace cx::audio::detail
