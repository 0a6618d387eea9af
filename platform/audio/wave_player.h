// Plays a wave file on an output stream, in the manner of a media control
// device: open a file, play a range of it with an end notification, stop,
// close. Each open gives the player a new device number (never 0), which the
// end notification carries so that a late notification of an earlier
// playback can be told apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/audio_status.h"
#include "platform/audio/output_stream.h"
#include "platform/audio/wave_reader.h"

namespace cx::audio {

// Called once when a playback has played to the end of its range, on the
// player's own thread (the program posts it to its user-interface thread).
// Not called for a playback that stop() or close() ended.
using WaveEndCallback = std::function<void(int deviceId)>;

class WavePlayer {
public:
    explicit WavePlayer(const OutputStreamOptions& options = {});
    ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // Opens the file and an output stream for it (closing what was open).
    // On failure errorText() says why.
    AudioStatus open(const std::filesystem::path& path);
    // The device number of the open file, 0 when closed.
    int deviceId() const { return deviceId_; }
    int64_t lengthMs() const;

    // Plays from fromMs to toMs (-1: the start, the end). A playback that
    // runs is stopped first. OutOfRange when the range lies outside the file
    // or ends before it starts.
    AudioStatus play(int64_t fromMs, int64_t toMs, WaveEndCallback onEnd);
    // Stops the playback; the end notification is not sent. When it returns
    // the callback is not running (unless stop() was called from it).
    void stop();
    void close();
    bool isPlaying() const;
    // The position the device has played to, in milliseconds.
    int64_t positionMs() const;

    const std::string& errorText() const { return error_; }
    // The stream the file plays on (null when closed); its effect slot may
    // be used.
    OutputStream* outputStream() { return stream_.get(); }

private:
    void feed(uint64_t endFrame, WaveEndCallback onEnd, int deviceId);
    AudioStatus fail(AudioStatus status, std::string text);

    const OutputStreamOptions options_;
    WaveReader reader_;
    std::unique_ptr<OutputStream> stream_;
    int deviceId_ = 0;
    std::string error_;

    mutable std::mutex mutex_;
    bool playing_ = false;
    bool stopRequested_ = false;
    int64_t startMs_ = 0;
    uint64_t consumedAtStart_ = 0;

    // Held while the stream, the reader and the feeder's handle are stopped,
    // cleared or closed. The end notification may stop and close the player
    // on the feeder thread itself (a bridge that runs what is posted at once
    // does): the feeder then lets its own handle go and closes the file while
    // its owner may be stopping or closing the player too.
    std::mutex teardownMutex_;
    std::thread feeder_;
};

}  // namespace cx::audio
