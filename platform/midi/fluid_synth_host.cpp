#include "platform/midi/fluid_synth_host.h"

#include <fluidsynth.h>
#include <glib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/midi/midi_sequence.h"
#include "platform/shared_library.h"

namespace cx::midi::detail {

namespace {

// The synthesizer library is loaded when the first synthesizer is made, not
// with every program that links the MIDI layer: it brings some thirty
// libraries of its own (audio drivers, sample decoders), whose loading cost
// each start about 13 ms, and the command-line and bench tools mostly play
// nothing. Its functions are bound by name with the header's own types.
constexpr const char* kFluidSynthFileName = "libfluidsynth.so.3";

struct FluidSynthLibrary {
    SharedLibrary module;
    std::string error;  // why it could not be loaded
    decltype(&fluid_set_log_function) setLogFunction = nullptr;
    decltype(&new_fluid_settings) newSettings = nullptr;
    decltype(&delete_fluid_settings) deleteSettings = nullptr;
    decltype(&fluid_settings_setnum) settingsSetNum = nullptr;
    decltype(&fluid_settings_setint) settingsSetInt = nullptr;
    decltype(&new_fluid_synth) newSynth = nullptr;
    decltype(&delete_fluid_synth) deleteSynth = nullptr;
    decltype(&fluid_synth_sfload) soundFontLoad = nullptr;
    decltype(&fluid_synth_sysex) sysex = nullptr;
    decltype(&fluid_synth_noteoff) noteOff = nullptr;
    decltype(&fluid_synth_noteon) noteOn = nullptr;
    decltype(&fluid_synth_key_pressure) keyPressure = nullptr;
    decltype(&fluid_synth_cc) controlChange = nullptr;
    decltype(&fluid_synth_program_change) programChange = nullptr;
    decltype(&fluid_synth_channel_pressure) channelPressure = nullptr;
    decltype(&fluid_synth_pitch_bend) pitchBend = nullptr;
    decltype(&fluid_synth_write_s16) writeS16 = nullptr;
    decltype(&fluid_synth_get_active_voice_count) activeVoiceCount = nullptr;

    bool load(const char* fileName) {
        if (!module.load(fileName)) {
            error = "The synthesizer library " + std::string(fileName) + " could not be loaded (" +
                    module.errorText() + ").";
            return false;
        }
        bool complete = true;
        const auto bind = [&](auto& function, const char* name) {
            function = module.function<std::remove_reference_t<decltype(function)>>(name);
            if (!function) {
                if (complete) error = "The synthesizer library " + std::string(fileName) + " has no " + name + ".";
                complete = false;
            }
        };
        bind(setLogFunction, "fluid_set_log_function");
        bind(newSettings, "new_fluid_settings");
        bind(deleteSettings, "delete_fluid_settings");
        bind(settingsSetNum, "fluid_settings_setnum");
        bind(settingsSetInt, "fluid_settings_setint");
        bind(newSynth, "new_fluid_synth");
        bind(deleteSynth, "delete_fluid_synth");
        bind(soundFontLoad, "fluid_synth_sfload");
        bind(sysex, "fluid_synth_sysex");
        bind(noteOff, "fluid_synth_noteoff");
        bind(noteOn, "fluid_synth_noteon");
        bind(keyPressure, "fluid_synth_key_pressure");
        bind(controlChange, "fluid_synth_cc");
        bind(programChange, "fluid_synth_program_change");
        bind(channelPressure, "fluid_synth_channel_pressure");
        bind(pitchBend, "fluid_synth_pitch_bend");
        bind(writeS16, "fluid_synth_write_s16");
        bind(activeVoiceCount, "fluid_synth_get_active_voice_count");
        if (!complete) module.unload();
        return complete;
    }
};

// Loads and binds the synthesizer library `fileName`; null with the reason
// when it cannot serve. A library once loaded stays loaded for the process:
// synthesizers made from it may live until the process ends, and it keeps
// memory from its start-up that it never gives back.
const FluidSynthLibrary* loadFluidSynthLibrary(const char* fileName, std::string* error) {
    static std::mutex keptMutex;
    static auto* kept = new std::vector<std::unique_ptr<FluidSynthLibrary>>;
    auto library = std::make_unique<FluidSynthLibrary>();
    if (!library->load(fileName)) {
        if (error) *error = library->error;
        return nullptr;
    }
    std::lock_guard lock(keptMutex);
    kept->push_back(std::move(library));
    return kept->back().get();
}

// The system's library, loaded once for the process.
const FluidSynthLibrary* fluidSynthLibrary(std::string* error) {
    static std::string failure;
    static const FluidSynthLibrary* library = loadFluidSynthLibrary(kFluidSynthFileName, &failure);
    if (!library && error) *error = failure;
    return library;
}

// FluidSynth reports through its log; the last error becomes the reason a
// call failed, and nothing goes to the terminal.
thread_local std::string lastFluidError;

void fluidLog(int level, const char* message, void*) {
    if (level <= FLUID_ERR && message) lastFluidError = message;
}

void quietFluidSynth(const FluidSynthLibrary& fs) {
    static std::once_flag once;
    std::call_once(once, [&fs] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fs.setLogFunction(level, fluidLog, nullptr);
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

std::string fluidSynthLibraryError(const char* fileName) {
    std::string error;
    return loadFluidSynthLibrary(fileName, &error) ? std::string() : error;
}

struct FluidSynthHost::Handles {
    const FluidSynthLibrary* fs = nullptr;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    ~Handles() {
        if (synth) fs->deleteSynth(synth);
        if (settings) fs->deleteSettings(settings);
    }
};

std::unique_ptr<FluidSynthHost> FluidSynthHost::create(const std::filesystem::path& soundFont, uint32_t sampleRate,
                                                       double gain, std::string* error) {
    const FluidSynthLibrary* fs = fluidSynthLibrary(error);
    if (!fs) return nullptr;
    quietFluidSynth(*fs);
    lastFluidError.clear();
    std::unique_ptr<FluidSynthHost> host(new FluidSynthHost);
    host->h_ = std::make_unique<Handles>();
    host->h_->fs = fs;
    auto fail = [&](const std::string& text) -> std::unique_ptr<FluidSynthHost> {
        if (error) *error = lastFluidError.empty() ? text : text + " " + lastFluidError;
        return nullptr;
    };
    host->h_->settings = fs->newSettings();
    if (!host->h_->settings) return fail("The synthesizer's settings could not be created.");
    fs->settingsSetNum(host->h_->settings, "synth.sample-rate", sampleRate);
    fs->settingsSetNum(host->h_->settings, "synth.gain", gain);
    fs->settingsSetInt(host->h_->settings, "synth.cpu-cores", 1);
    host->h_->synth = fs->newSynth(host->h_->settings);
    if (!host->h_->synth) return fail("The synthesizer could not be created.");
    if (!isSoundFontFile(soundFont)) return fail("The file " + soundFont.string() + " is not a SoundFont.");
    int loaded;
    {
        QuietGlibLog quiet;
        loaded = fs->soundFontLoad(host->h_->synth, soundFont.c_str(), 1);
    }
    if (loaded == FLUID_FAILED) return fail("The SoundFont " + soundFont.string() + " could not be loaded.");
    return host;
}

FluidSynthHost::~FluidSynthHost() = default;

bool FluidSynthHost::send(const uint8_t* bytes, size_t length) {
    if (length == 0) return false;
    fluid_synth_t* s = h_->synth;
    const FluidSynthLibrary& fs = *h_->fs;
    const uint8_t status = bytes[0];
    if (status == 0xF0) {
        // The synthesizer takes the message without its F0 and F7.
        if (length < 2 || bytes[length - 1] != 0xF7) return false;
        fs.sysex(s, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(length - 2), nullptr, nullptr,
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
        case 0x80: fs.noteOff(s, channel, d1); break;
        case 0x90: d2 ? fs.noteOn(s, channel, d1, d2) : fs.noteOff(s, channel, d1); break;
        case 0xA0: fs.keyPressure(s, channel, d1, d2); break;
        case 0xB0: fs.controlChange(s, channel, d1, d2); break;
        case 0xC0: fs.programChange(s, channel, d1); break;
        case 0xD0: fs.channelPressure(s, channel, d1); break;
        case 0xE0: fs.pitchBend(s, channel, d1 | (d2 << 7)); break;
        default: break;  // system messages mean nothing to the synthesizer
    }
    return true;
}

void FluidSynthHost::render(int16_t* frames, size_t frameCount) {
    h_->fs->writeS16(h_->synth, static_cast<int>(frameCount), frames, 0, 2, frames, 1, 2);
}

int FluidSynthHost::activeVoices() const { return h_->fs->activeVoiceCount(h_->synth); }

}  // namespace cx::midi::detail
