// Makes the instrument training database "Default.ihg" of the data folder:
// for each instrument of the table below it writes a scale of single notes
// (every other pitch of the instrument's range, two loudnesses) as a MIDI
// file, renders it with the fluidsynth program and a General MIDI SoundFont
// (no reverb, no chorus), analyses the recording with the harmonic-group
// engine as a user's recording would be, and stores the group of each
// recognised note of the scale as a training sample of the instrument. The
// samples are then calibrated and the database written. The same SoundFont
// and program give the same file every time.
//
// Usage: make_training_database --data DATA_FOLDER --soundfont SF2 --fluidsynth PROGRAM
//                               --work FOLDER --output Default.ihg
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "engine/engine_document_services.h"
#include "engine/instruments/instrument_recognition.h"
#include "engine/instruments/training_database.h"
#include "engine/instruments/training_window.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/import_range.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"
#include "Unicode/Utils/text_codec.h"
#include "tools/soundfont_session/soundfont_session.h"

namespace {

namespace fs = std::filesystem;

struct Instrument {
    const char* name;  // the instrument chooser's English name
    int program;       // General MIDI, counted from 1
    int first;         // sounding pitches
    int last;
};

// Keyboards, plucked and bowed strings, a voice, brass and woodwind. Each
// sample is labelled with the chooser's family and type of its name, the
// one numbering that the training window, the pitch ranges and recognition
// share.
constexpr Instrument kInstruments[] = {
    {"Piano", 1, 36, 96},           {"Organ", 20, 36, 96},    {"Acoustic Guitar", 25, 40, 71},
    {"Bass Guitar", 33, 28, 60},    {"Violin", 41, 55, 96},   {"Viola", 42, 48, 84},
    {"Cello", 43, 36, 76},          {"Voice", 54, 53, 78},    {"Trumpet", 57, 54, 84},
    {"Horn", 61, 41, 77},           {"Alto Saxophone", 66, 49, 81},
    {"Clarinet", 72, 50, 91},       {"Flute", 74, 60, 96},
};

// The chooser's family and type of an English instrument name, from the
// instrument name tables of the data folder; nullopt when it has no such name.
std::optional<std::pair<int, int>> catalogueInstrument(const std::string& name) {
    for (int family = 0; family < cx::kTrainingFamilies; ++family)
        for (int type = 0; type < cx::trainingTypeCount(family); ++type)
            if (cx::instrumentTypeName(family, type) == name) return std::pair{family, type};
    return std::nullopt;
}

constexpr int kPitchStep = 2;
constexpr int kTicksPerBeat = 480;  // 120 beats a minute: 0.5 s a beat
constexpr int kNoteTicks = 480;
constexpr int kGapTicks = 240;
constexpr int kVelocities[] = {100, 70};

void putVariable(std::string& out, std::uint32_t v) {
    char bytes[5];
    int n = 0;
    bytes[n++] = static_cast<char>(v & 0x7F);
    while ((v >>= 7) != 0) bytes[n++] = static_cast<char>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(bytes[--n]);
}

void putBig(std::string& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A format-0 Standard MIDI File: the program, then every kPitchStep-th
// pitch of the range at each loudness, one note at a time.
bool writeScale(const fs::path& path, const Instrument& inst) {
    std::string track;
    putVariable(track, 0);
    track += "\xFF\x51\x03";
    putBig(track, 500000, 3);
    putVariable(track, 0);
    track.push_back(static_cast<char>(0xC0));
    track.push_back(static_cast<char>(inst.program - 1));
    for (int velocity : kVelocities) {
        for (int p = inst.first; p <= inst.last; p += kPitchStep) {
            putVariable(track, kGapTicks);
            track.push_back(static_cast<char>(0x90));
            track.push_back(static_cast<char>(p));
            track.push_back(static_cast<char>(velocity));
            putVariable(track, kNoteTicks);
            track.push_back(static_cast<char>(0x80));
            track.push_back(static_cast<char>(p));
            track.push_back(static_cast<char>(0x40));
        }
    }
    putVariable(track, kTicksPerBeat);
    track += std::string("\xFF\x2F\x00", 3);
    std::string file = "MThd";
    putBig(file, 6, 4);
    putBig(file, 0, 2);
    putBig(file, 1, 2);
    putBig(file, kTicksPerBeat, 2);
    file += "MTrk";
    putBig(file, static_cast<std::uint32_t>(track.size()), 4);
    file += track;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    return static_cast<bool>(out);
}

// Analyses the recording and stores, per pitch and loudness pass, the group
// of the longest note of that pitch inside the scale's note slot.
int storeSamples(const fs::path& wave, const Instrument& inst, std::pair<int, int> familyType) {
    cx::resetImportRange();
    if (!cx::prepareNewInputTrack(true) || !cx::openWaveFile(wave)) return -1;
    cx::waitForWaveFeedEnd(std::chrono::hours(1));
    const double slot = (kNoteTicks + kGapTicks) / 960.0;  // seconds per scale note
    const int perPass = (inst.last - inst.first) / kPitchStep + 1;
    std::map<int, std::pair<float, const cx::NoteRecord*>> best;  // scale note -> longest match
    const cx::TrackDocumentState& doc = cx::trackDocument();
    for (std::uint32_t t = 0; t < doc.trackCount; ++t) {
        const cx::TrackRecord& track = doc.trackTable[t];
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            const cx::NoteRecord& n = track.notes[i];
            if (n.chordEntryCount < 1 || !n.chordEntries[0].envelope) continue;
            const int index = static_cast<int>(n.soundStart / slot);
            if (index < 0 || index >= 2 * perPass) continue;
            const int expected = inst.first + (index % perPass) * kPitchStep;
            if (n.chordEntries[0].pitch != expected) continue;
            const float length = n.soundEnd - n.soundStart;
            auto& b = best[index];
            if (!b.second || length > b.first) b = {length, &n};
        }
    }
    int stored = 0;
    for (const auto& [index, match] : best) {
        const cx::NoteRecord& n = *match.second;
        char label[64];
        std::snprintf(label, sizeof label, "%s (%.1f-%.1fs)", inst.name, static_cast<double>(n.soundStart),
                      static_cast<double>(n.soundEnd));
        cx::TrainingSampleFacts facts;
        facts.label = cx::utf8ToUtf16(label);
        facts.family = static_cast<std::uint8_t>(familyType.first);
        facts.type = static_cast<std::uint8_t>(familyType.second);
        facts.pitch = n.chordEntries[0].pitch;
        // Playing style: loud for the first pass, medium-loud for the second.
        facts.styleBits = index < perPass ? 0x4u : 0x2u;
        if (!cx::storeGroupAsTrainingSample(*n.chordEntries[0].envelope, facts)) return -1;
        ++stored;
    }
    return stored;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = cx::tools::parseToolOptions(
        argc, argv, {"--data", "--soundfont", "--fluidsynth", "--work", "--output"},
        "usage: make_training_database --data DATA_FOLDER --soundfont SF2 --fluidsynth PROGRAM --work FOLDER --output FILE");
    if (!parsed) return 2;
    const cx::tools::ToolOptions& options = *parsed;
    const fs::path work = options.get("--work");
    const cx::tools::OfflineAnalysisSession session(options.get("--data"), work);
    cx::audioInputOptions().monophonicRecognition = false;
    cx::instrumentRecognitionState().instrumentRecognitionEnabled = false;
    cx::resetTrainingDatabase();

    if (!cx::loadInstrumentNameTexts()) {
        std::fprintf(stderr, "make_training_database: the instrument name tables of %s cannot be read\n",
                     options.get("--data").c_str());
        return 1;
    }

    int status = 0;
    for (const Instrument& inst : kInstruments) {
        const auto familyType = catalogueInstrument(inst.name);
        if (!familyType) {
            std::fprintf(stderr, "make_training_database: the instrument chooser has no \"%s\"\n", inst.name);
            status = 1;
            break;
        }
        const std::string stem = "program" + std::to_string(inst.program);
        const fs::path midi = work / (stem + ".mid");
        const fs::path wave = work / (stem + ".wav");
        if (!writeScale(midi, inst)) {
            std::fprintf(stderr, "make_training_database: cannot write %s\n", midi.c_str());
            status = 1;
            break;
        }
        if (!cx::tools::renderMidiFile(options.get("--fluidsynth"), options.get("--soundfont"), midi, wave)) {
            std::fprintf(stderr, "make_training_database: fluidsynth could not render %s\n", midi.c_str());
            status = 1;
            break;
        }
        const int stored = storeSamples(wave, inst, *familyType);
        if (stored < 0) {
            std::fprintf(stderr, "make_training_database: %s could not be analysed\n", wave.c_str());
            status = 1;
            break;
        }
        std::printf("make_training_database: %s, %d samples\n", inst.name, stored);
        cx::resetTrackDocument();
    }
    if (status == 0) {
        cx::calibrateTrainingSamples();
        if (!cx::saveTrainingDatabaseTo(options.get("--output"))) status = 1;
        else
            std::printf("make_training_database: %zu samples written\n", cx::trainingGroups().size());
    }

    cx::resetTrainingDatabase();
    return status;
}
