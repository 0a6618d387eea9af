/*
 * Installs empty message handlers once per process and ties PortAudio's initialisation to an
 * object's life. The handlers go in before Pa_Initialize, because that call probes the sound
 * system.
 */
#include "platform/audio/sound_library_setup.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

namespace cx::audio::detail {

namespace {

void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}
void jackQuiet(const char*) {}

}  // namespace

void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsaQuiet);
        jack_set_error_function(jackQuiet);
        jack_set_info_function(jackQuiet);
    });
}

std::mutex& portAudioMutex() {
    static std::mutex mutex;
    return mutex;
}

PortAudioSession::PortAudioSession() {
    quietSoundLibraries();
    std::lock_guard<std::mutex> lock(portAudioMutex());
    ok_ = Pa_Initialize() == paNoError;
}

PortAudioSession::~PortAudioSession() {
    // Pa_Terminate may only answer a successful Pa_Initialize; an extra one would take away
    // another session's count.
    if (!ok_) return;
    std::lock_guard<std::mutex> lock(portAudioMutex());
    Pa_Terminate();
}

}  // namespace cx::audio::detail
