// Makes the instrument definitions file of the data folder: for each
// instrument of the table below it writes the chromatic test scale as a MIDI
// file, renders it with the fluidsynth program and a General MIDI SoundFont
// (no reverb, no chorus), names the recording after the definition it feeds
// and learns it with the program's own learner, as a user would from the
// recorder. The same SoundFont and program give the same file every time.
//
// Usage: learn_instruments --data DATA_FOLDER --soundfont SF2 --fluidsynth PROGRAM
//                          --work FOLDER --output CXInst.dat
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "engine/engine_document_services.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/instruments/instrument_learning.h"
#include "playback/instrument_test_scale.h"
#include "trackdoc/import_range.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_open.h"
#include "Unicode/Utils/text_codec.h"
#include "tools/soundfont_session/soundfont_session.h"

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

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = cx::tools::parseToolOptions(
        argc, argv, {"--data", "--soundfont", "--fluidsynth", "--work", "--output"},
        "usage: learn_instruments --data DATA_FOLDER --soundfont SF2 --fluidsynth PROGRAM --work FOLDER --output FILE");
    if (!parsed) return 2;
    const cx::tools::ToolOptions& options = *parsed;
    const fs::path work = options.get("--work");
    const cx::tools::OfflineAnalysisSession session(options.get("--data"), work);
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
        if (!cx::tools::renderMidiFile(options.get("--fluidsynth"), options.get("--soundfont"), midi, wave)) {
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

    return status;
}
