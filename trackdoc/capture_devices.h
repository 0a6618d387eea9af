// The capture side of the track document: the list of capture devices, the
// device chosen for a recording, the capture format, and the looping capture
// buffer whose 16 notification positions signal the capture event. The
// capture step that drains the buffer and the stop are in
// trackdoc/capture_step.h; the record command in trackdoc/recording_commands.h.
// A capture records into the track document's current track, which these
// functions look up themselves.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"
#include "trackdoc/wave_format.h"

namespace cx {

constexpr std::size_t kMaxCaptureDevices = 256;
constexpr std::size_t kMaxCaptureDescription = 256;  // characters
constexpr std::uint32_t kCaptureNotificationCount = 16;
// The recording meter's level history: its capacity, and the entries in
// use until the meter sizes it for the analysis latency when it shows.
constexpr std::size_t kLevelMeterCapacity = 1024;
constexpr std::size_t kLevelMeterLength = 32;
// A level of this or more marks the meter's peak time (255 x 3 / 8).
constexpr std::uint32_t kMeterPeakLevel = 95;

struct CaptureState {
    // The device list (CaptureDeviceTable): identifier (empty for the
    // default device) and description.
    std::vector<audio::CaptureDeviceInfo> deviceTable;
    std::unique_ptr<audio::CaptureDevice> captureDevice;
    bool captureDeviceOk = false;
    // Whether the device gave a one-second buffer in each capture format.
    std::array<bool, 20> formatSupported{};

    std::unique_ptr<audio::CaptureBuffer> captureBuffer;
    std::uint32_t notifyStepBytes = 0;
    std::uint32_t captureBufferBytes = 0;
    std::uint32_t captureReadOffset = 0;  // next unread byte of the ring
    // Bytes at the start of the capture that are not stored (count-in and
    // output latency), and the start delay measured by the first step.
    std::uint32_t captureSkipBytes = 0;
    std::int32_t captureSkipMeasured = -1;
    // The buffer has been started and not yet stopped.
    bool captureRunning = false;
    // The metronome count-in runs; the feed starts when it ends.
    bool countInPending = false;
    // User-interface clock (centiseconds) when the metronome started.
    std::int64_t metronomeStartCs = 0;

    // The recording meter: the last levels (0..255), oldest first, the
    // newest in entry levelMeterLength - 1; and the last time a level
    // reached kMeterPeakLevel.
    std::array<std::uint32_t, kLevelMeterCapacity> levelMeterHistory{};
    std::size_t levelMeterLength = kLevelMeterLength;
    std::int32_t meterPeakTime = 0;
    // Status texts of the running input: its state and the analysed and
    // recorded lengths.
    std::string inputStateText;
    std::string analysedTimeText;
    std::string recordedTimeText;
};

CaptureState& captureState();
// Releases the device and buffer and restores the initial values (tests).
void resetCaptureState();

// Opens the device of an identifier. The program uses the audio layer's
// devices; tests put a device of their own in its place.
using CaptureDeviceOpener =
    std::function<std::unique_ptr<audio::CaptureDevice>(const std::string& id, audio::AudioStatus* status)>;
void setCaptureDeviceOpener(CaptureDeviceOpener opener);  // empty: the audio layer

// Fills the device table (at most 256 entries, descriptions cut at 256
// characters); returns the number of devices.
int enumerateCaptureDevices();
// Releases what a previous capture held and opens the device; a negative
// result when there is no such device.
int createCaptureDevice(const std::string& id);
// The device of the recording-device setting; sets captureDeviceOk.
void openCaptureDevice();
// Probes the 20 capture formats; 1 without a device, else 0.
int testCaptureFormats();
// Chooses the capture format and gives it to the track: 0, or 1 when it is
// refused (the user has been told why). Without captureDevice (a MIDI-device
// recording, whose track audio is silence) the quality setting's format is
// taken whether or not the capture device could record in it.
int chooseCaptureFormat(bool automatic, bool captureDevice = true);
// Creates the looping buffer (16 half analysis windows) in the format and
// sets its notification positions; negative on failure.
int createCaptureBuffer(const WaveFormat& format);
int setCaptureNotifications();
// Starts (looping) or stops the buffer; negative on failure.
int startCaptureBuffer(bool start);
void resetInputCounters();
// The capture's write position and recorded length from the current track.
void syncCaptureWritePosition();
// Starts the capture and the wave-feed thread. fromCountIn: called when the
// metronome count-in ends (the buffer was started already).
void startCaptureAndFeed(bool fromCountIn);
// Releases the wave file object, the analysis files of a capture, the buffer
// and the device.
void releaseCaptureDevice();

// Shows the capture buffer error box.
void showCaptureBufferError();

// The capture format of the table as the track document's format record.
WaveFormat captureWaveFormat(std::uint32_t index);

}  // namespace cx
