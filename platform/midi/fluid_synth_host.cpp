#include "platform/midi/fluid_synth_host.h"

#include <fluidsynth.h>
#include <glib.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/midi/midi_sequence.h"

namespace cx::midi::detail {

namespace {

// FluidSynth reports through its log; the last error becomes the reason a
// call failed, and nothing goes to the terminal.
thread_local std::string lastFluidError;

void fluidLog(int level, const char* message, void*) {
    if (level <= FLUID_ERR && message) lastFluidError = message;
}

void quietFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, fluidLog, nullptr);
    });
}

// A SoundFont is a RIFF file of form "sfbk". Other files are refused here:
// FluidSynth would hand them to further loaders.
bool isSoundFontFile(const std::filesystem::path& path) {
    char header[12] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(header, sizeof header) && std::memcmp(header, "RIFF", 4) == 0 &&
           std::memcmp(header + 8, "sfbk", 4) == 0;
}

void glibQuiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// When FluidSynth's own loader refuses a damaged SoundFont, it offers the
// file to its DLS loader, whose library reports through GLib's log straight
// to the terminal; while loading, those messages go nowhere.
class QuietGlibLog {
public:
    QuietGlibLog()
        : id_(g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), glibQuiet, nullptr)) {}
    ~QuietGlibLog() { g_log_remove_handler(nullptr, id_); }
    QuietGlibLog(const QuietGlibLog&) = delete;
    QuietGlibLog& operator=(const QuietGlibLog&) = delete;

private:
    guint id_;
};

}  // namespace

struct FluidSynthHost::Handles {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    ~Handles() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

std::unique_ptr<FluidSynthHost> FluidSynthHost::create(const std::filesystem::path& soundFont, uint32_t sampleRate,
                                                       double gain, std::string* error) {
    quietFluidSynth();
    lastFluidError.clear();
    std::unique_ptr<FluidSynthHost> host(new FluidSynthHost);
    host->h_ = std::make_unique<Handles>();
    auto fail = [&](const std::string& text) -> std::unique_ptr<FluidSynthHost> {
        if (error) *error = lastFluidError.empty() ? text : text + " " + lastFluidError;
        return nullptr;
    };
    host->h_->settings = new_fluid_settings();
    if (!host->h_->settings) return fail("The synthesizer's settings could not be created.");
    fluid_settings_setnum(host->h_->settings, "synth.sample-rate", sampleRate);
    fluid_settings_setnum(host->h_->settings, "synth.gain", gain);
    fluid_settings_setint(host->h_->settings, "synth.cpu-cores", 1);
    host->h_->synth = new_fluid_synth(host->h_->settings);
    if (!host->h_->synth) return fail("The synthesizer could not be created.");
    if (!isSoundFontFile(soundFont)) return fail("The file " + soundFont.string() + " is not a SoundFont.");
    int loaded;
    {
        QuietGlibLog quiet;
        loaded = fluid_synth_sfload(host->h_->synth, soundFont.c_str(), 1);
    }
    if (loaded == FLUID_FAILED) return fail("The SoundFont " + soundFont.string() + " could not be loaded.");
    return host;
}

FluidSynthHost::~FluidSynthHost() = default;

bool FluidSynthHost::send(const uint8_t* bytes, size_t length) {
    if (length == 0) return false;
    fluid_synth_t* s = h_->synth;
    const uint8_t status = bytes[0];
    if (status == 0xF0) {
        // The synthesizer takes the message without its F0 and F7.
        if (length < 2 || bytes[length - 1] != 0xF7) return false;
        fluid_synth_sysex(s, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(length - 2), nullptr, nullptr,
                          nullptr, 0);
        return true;
    }
    const size_t need = midiMessageLength(status);
    if (need == 0 || length < need) return false;
    const int channel = status & 0x0F;
    const int d1 = need > 1 ? bytes[1] : 0;
    const int d2 = need > 2 ? bytes[2] : 0;
    // A note-off for a note that is not sounding fails inside the synthesizer;
    // the message was still delivered.
    switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(s, channel, d1); break;
        case 0x90: d2 ? fluid_synth_noteon(s, channel, d1, d2) : fluid_synth_noteoff(s, channel, d1); break;
        case 0xA0: fluid_synth_key_pressure(s, channel, d1, d2); break;
        case 0xB0: fluid_synth_cc(s, channel, d1, d2); break;
        case 0xC0: fluid_synth_program_change(s, channel, d1); break;
        case 0xD0: fluid_synth_channel_pressure(s, channel, d1); break;
        case 0xE0: fluid_synth_pitch_bend(s, channel, d1 | (d2 << 7)); break;
        default: break;  // system messages mean nothing to the synthesizer
    }
    return true;
}

void FluidSynthHost::render(int16_t* frames, size_t frameCount) {
    fluid_synth_write_s16(h_->synth, static_cast<int>(frameCount), frames, 0, 2, frames, 1, 2);
}

int FluidSynthHost::activeVoices() const { return fluid_synth_get_active_voice_count(h_->synth); }

}  // namespace cx::midi::detail
