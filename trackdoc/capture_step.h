// The capture step and the end of a capture. While a capture runs, every
// notification of the capture buffer makes the main loop run one capture
// step on the user-interface thread: it takes the newly captured whole blocks
// out of the looping buffer, measures the level for the meter, checks the
// free disc space, removes the DC offset, appends the audio to the current
// track's wave temporary file and wakes the wave-feed thread.
//
// The capture objects (device and buffer) are used and released on the
// user-interface thread only: a stop asked for on another thread is handed
// to the user-interface thread, so that no step ever runs on a released
// buffer.
#pragma once

#include <cstdint>

namespace cx {

// Free bytes the shared folder's drive must keep during a capture.
constexpr std::uint64_t kCaptureDiskSpaceFloor = 20971520;

// The new bytes of the buffer since its read offset, locked.
struct CaptureRange {
    std::uint32_t length = 0;
    void* part1 = nullptr;
    std::uint32_t bytes1 = 0;
    void* part2 = nullptr;
    std::uint32_t bytes2 = 0;
};

// One step: 0 when it ran or there was nothing new, 1 when nothing was done
// or the capture had to stop.
int CXRecordCapturedDataThread();
// Locks the whole blocks from the read offset up to readPosition: 0 (a zero
// length when there is nothing new), 1 when the lock failed and the capture
// was stopped.
int readCaptureBufferRange(std::uint32_t readPosition, CaptureRange& range);
void advanceCaptureReadOffset(std::uint32_t bytes1, std::uint32_t bytes2);
void unlockCaptureBuffer(const CaptureRange& range);
// The level (0..255) of 8-bit unsigned or 16-bit signed samples.
std::uint32_t captureLevel(std::uint16_t bitsPerSample, const CaptureRange& range);
// Stores a level in the meter's history.
void recordMeterLevel(std::uint32_t level);

// The record command's stop: stops the buffer, takes its last bytes and lets
// the wave-feed thread finish. 0, or 1 without a device.
int requestCaptureStop();
// Ends a capture and puts the track's files in their final state. On another
// thread than the user-interface thread it asks the wave-feed thread to stop
// and hands the rest to the user-interface thread. 0.
int stopCapturingWave();
// Frees the analysis buffers, makes the track's wave header private again
// and closes the analysis files.
void closeAnalysisAfterCapture();
// The lag, the recorded length and the status texts of the running input.
void updateInputStatusTexts();

}  // namespace cx
