// Used inside the audio and MIDI layers only: quiets the sound libraries'
// own messages and keeps the PortAudio library initialised while it is used.
#pragma once

#include <mutex>

namespace cx::audio::detail {

// Sends the error and information messages of the ALSA and JACK libraries
// nowhere. Without this, a machine with no sound hardware prints dozens of
// lines whenever the sound system is probed. Idempotent and thread-safe.
void quietSoundLibraries();

// Initialises PortAudio for its lifetime (the library counts nested
// initialisations, and rescans its devices when the count rises from zero).
class PortAudioSession {
public:
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Serialises the PortAudio calls that the library does not make thread-safe
// (initialisation, termination, device queries, opening and closing streams).
std::mutex& portAudioMutex();

}  // namespace cx::audio::detail
