// Makes the instrument definitions file of the data folder: for each
// instrument of the table below it writes the chromatic test scale as a MIDI
// file, renders it with the fluidsynth program and a General MIDI SoundFont
// (no reverb, no chorus), names the recording after the definition it feeds
// and learns it with the program's own learner, as a user would from the
// recorder. The same SoundFont and program give the same file every time.
//
// Usage: learn_instruments --data DATA_FOLDER --soundfont SF2 --fluidsynth PROGRAM
//                          --work FOLDER --output CXInst.dat
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/common/app_state.h"
#include "engine/engine_document_services.h"
#include "engine/instrument_definitions_file.h"
#include "engine/instrument_learning.h"
#include "playback/instrument_test_scale.h"
#include "platform/ui_bridge.h"
#include "playback/wave_conversion.h"
#include "rhythm/rhythm_engine.h"
#include "trackdoc/import_range.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_open.h"
#include "Unicode/Utils/text_codec.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Instrument {
    const char* name;  // the instrument catalogue's name
    const char* kind;
    int program;       // General MIDI, counted from 1
    int first;         // sounding pitches
    int last;
};

// The instruments the recognition meets most: keyboards, plucked and bowed
// strings, voices, brass and woodwind.
constexpr Instrument kInstruments[] = {
    {"Acoustic Grand Piano", "Keyboard", 1, 33, 96},
    // The SoundFont's A3 of this organ is too faint to be found as a note.
    {"Church Organ", "Keyboard", 20, 36, 56},
    {"Church Organ", "Keyboard", 20, 58, 96},
    // Its notes above C5 are too faint.
    {"Acoustic Guitar (nylon)", "Guitar", 25, 40, 72},
    {"Violin", "Strings", 41, 55, 96},
    {"Cello", "Strings", 43, 36, 76},
    {"Voice Oohs", "Voice", 54, 48, 81},
    {"Trumpet", "Brass", 57, 52, 84},
    {"Clarinet", "Woodwind", 72, 50, 91},
    {"Flute", "Woodwind", 74, 60, 96},
};

constexpr double kNoteLength = 0.4;  // seconds
constexpr int kLoudness = 127;
constexpr const char* kOrigin = "GM SoundFont";

std::string pitchName(int pitch) {
    static const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(kNames[pitch % 12]) + std::to_string(pitch / 12 - 1);
}

// Runs a program with fixed arguments (no shell); true when it exited with 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Options {
    std::map<std::string, std::string> values;
    std::string get(const std::string& key) const {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) options.values[argv[i]] = argv[i + 1];
    for (const char* key : {"--data", "--soundfont", "--fluidsynth", "--work", "--output"}) {
        if (options.get(key).empty()) {
            std::fprintf(stderr,
                         "usage: learn_instruments --data DATA_FOLDER --soundfont SF2 --fluidsynth PROGRAM "
                         "--work FOLDER --output FILE\n");
            return 2;
        }
    }
    const fs::path work = options.get("--work");
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "Quillmark Shared");

    cx::AppCoreState& app = cx::appState();
    app.dataFolder = options.get("--data");
    app.makerAppDataFolder = work;
    cx::ConsoleUiBridge console(cx::kAnswerNo);
    cx::setUiBridge(&console);
    cx::installEngineDocumentServices();
    cx::installRhythmDocumentServices();
    cx::installWaveConversion();
    cx::installWaveOpener();
    cx::freeInstrumentDefinitions();

    int status = 0;
    for (const Instrument& inst : kInstruments) {
        const std::string stem = std::string(inst.name) + "_" + inst.kind + "_" + kOrigin + "_440_" +
                                 pitchName(inst.first) + "_" + pitchName(inst.last) + "_0";
        const fs::path midi = work / (stem + ".mid");
        const fs::path wave = work / (stem + ".wav");
        const double seconds =
            cx::writeTestMidiFile(midi, cx::utf8ToUtf16(std::to_string(inst.program)), static_cast<std::uint8_t>(inst.first),
                                  static_cast<std::uint8_t>(inst.last), kNoteLength, kLoudness);
        if (seconds < 0.0) {
            std::fprintf(stderr, "learn_instruments: cannot write %s\n", midi.c_str());
            status = 1;
            break;
        }
        if (!run({options.get("--fluidsynth"), "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "0.3", "-r", "44100",
                  "-F", wave.string(), options.get("--soundfont"), midi.string()})) {
            std::fprintf(stderr, "learn_instruments: fluidsynth could not render %s\n", midi.c_str());
            status = 1;
            break;
        }
        cx::resetImportRange();
        if (!cx::learnInstrumentNotes(wave, false)) {
            std::fprintf(stderr, "learn_instruments: %s could not be learned\n", wave.c_str());
            status = 1;
            break;
        }
        std::printf("learn_instruments: %s, %d pitches\n", inst.name, inst.last - inst.first + 1);
        cx::resetTrackDocument();
    }
    if (status == 0 && !cx::saveInstrumentDefinitionsTo(options.get("--output"))) status = 1;

    cx::setUiBridge(nullptr);
    cx::resetTrackDocument();
    fs::remove_all(work, ec);
    return status;
}
