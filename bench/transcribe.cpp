// Transcribes a wave file headlessly through the program's own road: the
// program's start-up composition is run, the file goes through the program's
// open queue, is opened as a new track, fed by the wave-feed thread and
// recognised by the engine exactly as when a user opens it. A Standard MIDI
// File is opened the same way, into tracks of notes with the file's time
// signature, tempo and bars. Prints the notes of every track as CSV lines
//
//   onset_s,offset_s,midi_pitch,velocity
//
// sorted by onset (the velocity is what the program's MIDI export writes for
// the note), then one line
//
//   audio_s=<seconds> cpu_s=<seconds> realtime_x=<ratio> wall_s=<seconds> wall_realtime_x=<ratio>
//
// realtime_x is the audio's length over the processor time of all threads;
// wall_realtime_x over the elapsed time (it shows what further cores gain).
//
// Usage: transcribe [options] INPUT.wav|INPUT.mid [MORE.wav ...]
//   Further inputs are opened after the first, in order, each into the same
//   composition as a new track, as the program opens another recording into
//   an open composition (a MIDI file opens a composition of its own, so it
//   can only be the first input).
//   --engine frequency-table|harmonic-groups   the recognition engine (default: the
//                                               program's own, harmonic-groups)
//   --cores N                                   processor cores the engine sees
//   --notes OUT.csv                             also write the notes to a file
//   --definitions shipped|default               the instrument definitions: the
//                                               data folder's file (the default)
//                                               or the built-in test definition
//   --bars OUT.csv                              the barlines: time_s,fit per line
//   --values OUT.csv                            the written values of every note:
//       onset_s,pitch,rests,values,staff,voice,member where rests and values
//       are lists of entries separated by spaces, each code.dots@bar (code 0 =
//       1/128 ... 7 = whole, 8 = breve), a tuplet entry followed by
//       /actual:normal, a rest filling whole bars by xN; staff and voice
//       0-based as the rhythm analysis gave them (voice 253 and up: a note left
//       out of the notation); member 1 for a later note of a chord, which
//       shares the values of the chord's first note
//   --chords OUT.csv                            the chord of every note: onset_s,pitch,note,chord_id,staff,voice
//       per line (note is the note's index in its track; chord_id the index of
//       the first note of its chord, -1 for a note in no chord; staff and voice
//       as the rhythm analysis gave them, 0-based)
//   --midi OUT.mid                              also write the tracks as a MIDI file
//   --midi-timing performance|score             the timing of --midi, as the Save As
//       dialog's options panel chooses it (default: the dialog's, score)
//   --score-midi OUT.mid                        create the score and write it as a MIDI
//       file with the score window's MIDI export
//   --score OUT.opt                             create the score of the tracks and save it
//   --musicxml OUT.xml                          create the score and export it as MusicXML
//   --niff OUT.nif                              create the score and export it as NIFF
//   --time-signature N/D                        the document's time signature, as the user
//       sets it in the tempo and time-signature dialog (default: the document's, 4/4)
//   --instrument NAME                           the instrument of the new track, as the user
//       chooses it on the new-track page (default: Piano); it names the staff and
//       decides whether the audio is analysed one note at a time
//   --instruments on|off                        instrument recognition with the data
//       folder's training database (default off); when on, every note line gets a
//       fifth column: the instrument of the training sample that matched the note
//       best (empty when none)
//   --edit EDIT                                 an edit of the wave view after the analysis
//       (repeatable, applied in order; every output is written after the last):
//       add-note:START,LENGTH,PITCH, remove-time:FROM,TO, copy-time:FROM,TO,
//       copy-bar:N, paste:AT, strip-ends, time-signature:N/D or undo
//       (bench/transcribe_edits.h); an edit the program refuses ends the tool
//       with exit 1
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/render_state.h"
#include "Unicode/Utils/text_codec.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "app/document_dispatch.h"
#include "app/open_queue.h"
#include "app/service_composition.h"
#include "bench/transcribe_edits.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "exchange/musicxml_export.h"
#include "exchange/niff_export.h"
#include "engine/instruments/instrument_recognition.h"
#include "engine/instruments/training_database.h"
#include "exchange/score_file.h"
#include "platform/ui_bridge.h"
#include "playback/note_velocity.h"
#include "playback/score_midi_writer.h"
#include "playback/tracks_midi_writer_notes.h"
#include "rhythm/rhythm_state.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "scoregen/create_score.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_io.h"
#include "trackdoc/track_audio_settings.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/track_midi_export.h"

namespace {

using namespace cx;

struct Options {
    std::string engine;  // empty: the program's default engine
    int cores = 0;  // 0: as the machine has
    std::filesystem::path notesPath;
    std::string definitions = "shipped";
    std::filesystem::path barsPath;
    std::filesystem::path valuesPath;
    std::filesystem::path chordsPath;
    std::filesystem::path midiPath;
    std::filesystem::path scorePath;
    std::filesystem::path musicXmlPath;
    std::filesystem::path niffPath;
    bool instruments = false;
    std::string instrument;  // empty: the document's default
    int numerator = 0;  // 0: the document's time signature
    int denominator = 0;
    std::vector<bench::TrackEdit> edits;  // in the order given
    std::filesystem::path input;
    // Opened after the first input, in order, each as a new track.
    std::vector<std::filesystem::path> furtherInputs;
    std::string midiTiming;  // empty: the Save As dialog's
    std::filesystem::path scoreMidiPath;
};

// One entry per option: its name, whether it takes a value, and what it does
// with the value. New options are added here.
struct OptionSpec {
    const char* name;
    const char* valueName;
    const char* help;
    std::function<bool(Options&, const std::string&)> apply;
};

const std::vector<OptionSpec>& optionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"--engine", "frequency-table|harmonic-groups", "the recognition engine (default: the program's, harmonic-groups)",
         [](Options& o, const std::string& v) {
             o.engine = v;
             return v == "frequency-table" || v == "harmonic-groups";
         }},
        {"--cores", "N", "processor cores the engine sees",
         [](Options& o, const std::string& v) {
             char* end = nullptr;
             const long n = std::strtol(v.c_str(), &end, 10);
             o.cores = static_cast<int>(n);
             return end && *end == '\0' && n >= 1 && n <= 1024;
         }},
        {"--definitions", "shipped|default", "the instrument definitions: the data folder's file or the built-in one",
         [](Options& o, const std::string& v) {
             o.definitions = v;
             return v == "shipped" || v == "default";
         }},
        {"--notes", "OUT.csv", "also write the notes to a file",
         [](Options& o, const std::string& v) {
             o.notesPath = v;
             return !v.empty();
         }},
        {"--bars", "OUT.csv", "write the barlines (time_s,fit) to a file",
         [](Options& o, const std::string& v) {
             o.barsPath = v;
             return !v.empty();
         }},
        {"--values", "OUT.csv", "write the notes' written values to a file",
         [](Options& o, const std::string& v) {
             o.valuesPath = v;
             return !v.empty();
         }},
        {"--chords", "OUT.csv", "write the chord, staff and voice of every note (onset_s,pitch,note,chord_id,staff,voice) to a file",
         [](Options& o, const std::string& v) {
             o.chordsPath = v;
             return !v.empty();
         }},
        {"--midi", "OUT.mid", "also write the tracks as a MIDI file",
         [](Options& o, const std::string& v) {
             o.midiPath = v;
             return !v.empty();
         }},
        {"--midi-timing", "performance|score", "the timing of --midi, as the Save As dialog chooses it (default score)",
         [](Options& o, const std::string& v) {
             o.midiTiming = v;
             return v == "performance" || v == "score";
         }},
        {"--score-midi", "OUT.mid", "create the score of the tracks and write it with the score window's MIDI export",
         [](Options& o, const std::string& v) {
             o.scoreMidiPath = v;
             return !v.empty();
         }},
        {"--score", "OUT.opt", "create the score of the tracks and save it",
         [](Options& o, const std::string& v) {
             o.scorePath = v;
             return !v.empty();
         }},
        {"--musicxml", "OUT.xml", "create the score of the tracks and export it as MusicXML",
         [](Options& o, const std::string& v) {
             o.musicXmlPath = v;
             return !v.empty();
         }},
        {"--niff", "OUT.nif", "create the score of the tracks and export it as NIFF",
         [](Options& o, const std::string& v) {
             o.niffPath = v;
             return !v.empty();
         }},
        {"--time-signature", "N/D", "the document's time signature (as the tempo and time-signature dialog sets it)",
         [](Options& o, const std::string& v) {
             const auto slash = v.find('/');
             if (slash == std::string::npos) return false;
             o.numerator = std::atoi(v.substr(0, slash).c_str());
             o.denominator = std::atoi(v.substr(slash + 1).c_str());
             return o.numerator >= 1 && o.numerator <= 32 &&
                    (o.denominator == 2 || o.denominator == 4 || o.denominator == 8 || o.denominator == 16);
         }},
        {"--instrument", "NAME", "the instrument of the new track, as chosen on the new-track page (default Piano)",
         [](Options& o, const std::string& v) {
             o.instrument = v;
             return !v.empty() && v.size() < kInstrumentNameLength;
         }},
        {"--instruments", "on|off", "recognise instruments and print each note's instrument",
         [](Options& o, const std::string& v) {
             o.instruments = v == "on";
             return v == "on" || v == "off";
         }},
        {"--edit", "EDIT", "an edit after the analysis (repeatable): add-note:START,LENGTH,PITCH, remove-time:FROM,TO, "
                           "strip-ends, time-signature:N/D, undo",
         [](Options& o, const std::string& v) {
             const std::optional<bench::TrackEdit> edit = bench::parseTrackEdit(v);
             if (edit) o.edits.push_back(*edit);
             return edit.has_value();
         }},
    };
    return specs;
}

// Creates the score of all tracks (questions about bars that could not be
// notated are answered Yes: the score is made of what was notated), saves
// it and reads the file back as the program would open it.
bool createAndSaveScore(TrackDocumentState& document, const std::filesystem::path& path) {
    ConsoleUiBridge answersYes(kAnswerYes);
    setUiBridge(&answersYes);
    bool ok = createScoreFromTracks(document, document.timing.timeSignature, scoreModel(), {.noRefresh = true});
    if (!ok) {
        std::cerr << "transcribe: no score was created\n";
    } else if (!writeScoreFile(path, false, kSendNone, false, false, 0)) {
        std::cerr << "transcribe: cannot write " << path << "\n";
        ok = false;
    } else {
        const int pages = scoreModel().pageCount;
        resetScoreDocument();
        if (!readScoreFile(path, false, false) || scoreModel().pageCount != pages) {
            std::cerr << "transcribe: the score file " << path << " does not read back\n";
            ok = false;
        } else {
            std::fprintf(stderr, "score: %d page(s), %d staves\n", pages, scoreModel().staffCount - 1);
        }
    }
    setUiBridge(nullptr);
    return ok;
}

// Creates the score of all tracks unless --score already did, then writes
// the asked exports of it (their messages go to standard error).
bool exportScore(TrackDocumentState& document, const Options& options) {
    ConsoleUiBridge answersYes(kAnswerYes);
    setUiBridge(&answersYes);
    // The exports read the drum sounds from the data folder.
    if (appState().dataFolder.empty()) appState().dataFolder = installedDataFolder();
    bool ok = scoreModel().pageCount > 0 ||
              createScoreFromTracks(document, document.timing.timeSignature, scoreModel(), {.noRefresh = true});
    if (!ok) std::cerr << "transcribe: no score was created\n";
    if (ok && !options.musicXmlPath.empty() && !exportMusicXml(scoreModel(), options.musicXmlPath)) {
        std::cerr << "transcribe: the MusicXML export to " << options.musicXmlPath << " failed\n";
        ok = false;
    }
    if (ok && !options.niffPath.empty() && !exportNiff(scoreModel(), options.niffPath)) {
        std::cerr << "transcribe: the NIFF export to " << options.niffPath << " failed\n";
        ok = false;
    }
    // File > Save As, MIDI, from the score window: the whole score, exported.
    if (ok && !options.scoreMidiPath.empty() &&
        !writeScoreMidiFile(scoreModel(), options.scoreMidiPath, nullptr, nullptr, nullptr, false)) {
        std::cerr << "transcribe: the score's MIDI export to " << options.scoreMidiPath << " failed\n";
        ok = false;
    }
    setUiBridge(nullptr);
    return ok;
}

void usage() {
    std::cerr << "usage: transcribe [options] INPUT.wav|INPUT.mid [MORE.wav ...]\n";
    for (const OptionSpec& s : optionSpecs()) std::cerr << "  " << s.name << " " << s.valueName << "  " << s.help << "\n";
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return false;
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg;
            std::string value;
            bool haveValue = false;
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                haveValue = true;
            }
            const auto spec = std::find_if(optionSpecs().begin(), optionSpecs().end(),
                                           [&](const OptionSpec& s) { return name == s.name; });
            if (spec == optionSpecs().end()) {
                std::cerr << "transcribe: unknown option " << name << "\n";
                return false;
            }
            if (!haveValue) {
                if (i + 1 >= argc) {
                    std::cerr << "transcribe: " << name << " needs a value\n";
                    return false;
                }
                value = argv[++i];
            }
            if (!spec->apply(options, value)) {
                std::cerr << "transcribe: bad value for " << name << ": " << value << "\n";
                return false;
            }
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            options.furtherInputs.push_back(arg);
        }
    }
    // A MIDI file replaces the composition it is opened into.
    for (const auto& further : options.furtherInputs) {
        if (documentKindOfExtension(further.extension().string()) == kKindMidi) {
            std::cerr << "transcribe: " << further << " is a MIDI file: it opens a composition of its own, so it "
                      << "can only be the first input\n";
            return false;
        }
    }
    return !options.input.empty();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct NoteLine {
    double onset;
    double offset;
    int pitch;
    int velocity;
    std::string instrument;
};

// The instrument name of the training sample that matched a chord entry's
// group best: its label up to the time range in brackets.
std::string entryInstrument(const ChordEntry& entry) {
    if (!entry.envelope) return {};
    const TrainingGroupInfo* sample = sampleWithId(entry.envelope->timbre.instrumentCandidates[0].trainingGroupId);
    if (!sample) return {};
    std::string label;
    for (char16_t c : trainingLabelText(*sample)) label.push_back(c < 128 ? static_cast<char>(c) : '?');
    const auto bracket = label.rfind(" (");
    if (bracket != std::string::npos) label.resize(bracket);
    for (char& c : label)
        if (c == ',') c = ';';
    return label;
}

void writeValueEntries(std::ostream& out, const NoteValueEntry* entries, std::int32_t count, bool rests) {
    for (std::int32_t i = 0; i < count; ++i) {
        const NoteValueEntry& e = entries[i];
        if (i > 0) out << ' ';
        out << static_cast<int>(e.valueCode) << '.' << static_cast<int>(e.dots) << '@' << e.bar;
        if (e.tupletActual > 0 && e.tupletNormal > 0 && e.tupletActual != e.tupletNormal)
            out << '/' << static_cast<int>(e.tupletActual) << ':' << static_cast<int>(e.tupletNormal);
        if (rests && e.beamOrBars > 1) out << 'x' << e.beamOrBars;
    }
}

// Writes text to path; false (after a message) when it could not.
bool writeTextFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "transcribe: cannot write " << path << "\n";
        return false;
    }
    return true;
}

// The barlines of every track, in time order.
std::string barlinesCsv(const TrackDocumentState& doc) {
    std::vector<std::pair<double, double>> bars;
    for (std::uint32_t t = 0; t < doc.trackCount; ++t) {
        const TrackRecord& track = doc.trackTable[t];
        const std::uint32_t count = std::min<std::uint32_t>(track.barCount, kMaxBarlines);
        for (std::uint32_t i = 0; i < count; ++i) bars.emplace_back(track.barEndTimes[i], track.barFitValues[i]);
    }
    std::stable_sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::ostringstream csv;
    csv.setf(std::ios::fixed);
    csv.precision(4);
    for (const auto& [time, fit] : bars) csv << time << ',' << fit << '\n';
    return csv.str();
}

// The written values of every note, in onset order.
std::string valuesCsv(const TrackDocumentState& doc) {
    std::vector<std::pair<double, std::string>> lines;
    for (std::uint32_t t = 0; t < doc.trackCount; ++t) {
        const TrackRecord& track = doc.trackTable[t];
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            const NoteRecord& n = track.notes[i];
            std::ostringstream line;
            line.setf(std::ios::fixed);
            line.precision(4);
            line << n.soundStart << ',' << static_cast<int>(n.chordEntries[0].pitch) << ',';
            writeValueEntries(line, n.extraNoteValues, std::clamp<std::int32_t>(n.extraNoteValueCount, 0, kMaxExtraNoteValues),
                              true);
            line << ',';
            writeValueEntries(line, n.noteValues, std::clamp<std::int32_t>(n.noteValueCount, 0, kMaxNoteValues), false);
            // A later note of a chord shares its head's values.
            const bool chordMember = n.chordId >= 0.0f && n.chordId != static_cast<float>(i);
            line << ',' << static_cast<int>(n.staff) << ',' << static_cast<int>(n.voice) << ',' << (chordMember ? 1 : 0);
            lines.emplace_back(n.soundStart, line.str());
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& l : lines) text += l.second + '\n';
    return text;
}

// The chord, staff and voice of every note, in the notes' order within each track.
std::string chordsCsv(const TrackDocumentState& doc) {
    std::ostringstream csv;
    csv.setf(std::ios::fixed);
    csv.precision(4);
    for (std::uint32_t t = 0; t < doc.trackCount; ++t) {
        const TrackRecord& track = doc.trackTable[t];
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            const NoteRecord& n = track.notes[i];
            csv << n.soundStart << ',' << static_cast<int>(n.chordEntries[0].pitch) << ',' << i << ',' << n.chordId
                << ',' << static_cast<int>(n.staff) << ',' << static_cast<int>(n.voice) << '\n';
        }
    }
    return csv.str();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage();
        return 2;
    }
    std::vector<std::filesystem::path> inputs = {options.input};
    inputs.insert(inputs.end(), options.furtherInputs.begin(), options.furtherInputs.end());
    for (const auto& input : inputs) {
        if (!std::filesystem::exists(input)) {
            std::cerr << "transcribe: no such file: " << input << "\n";
            return 2;
        }
    }

    // A private shared folder for the track's temporary files.
    std::string pattern = (std::filesystem::temp_directory_path() / "cx-transcribe-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) {
        std::cerr << "transcribe: cannot make a temporary folder\n";
        return 1;
    }
    const std::filesystem::path work = made;
    AppCoreState& app = appState();
    app.makerAppDataFolder = work;
    std::filesystem::create_directories(work / "Quillmark Shared");
    if (options.cores > 0) app.processorCoreCount = options.cores;
    ConsoleUiBridge console(kAnswerNo);
    setUiBridge(&console);

    // The program's own services, filled as its start-up fills them; the
    // cached rhythm solutions of the document's time signature are opened as
    // the start-up opens those of the stored setting.
    // The tool's own drawing state, made once as the program makes its own.
    const auto rs = std::make_unique<RenderState>();
    composeRoadServices(*rs);
    // The rhythm search stops at its step limit alone, so that the written
    // score of a file is the same on every run and on every machine.
    rhythmState().clockCs = [] { return std::int64_t{0}; };
    TrackDocumentState& document = trackDocument();
    TimeSignatureRecord& signature = document.timing.timeSignature;
    if (options.numerator > 0) {
        signature.numerator = options.numerator;
        signature.denominator = options.denominator;
    }
    setTimeSignature(signature.numerator, signature.denominator);
    // The new track takes the instrument chosen, as the new-track page gives it.
    if (!options.instrument.empty()) {
        const std::u16string name = utf8ToUtf16(options.instrument);
        std::fill(std::begin(document.defaultInstrumentName), std::end(document.defaultInstrumentName), u'\0');
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), kInstrumentNameLength - 1),
                    document.defaultInstrumentName);
    }
    if (options.definitions == "shipped") {
        app.dataFolder = installedDataFolder();
        if (!loadInstrumentDefinitions() || instrumentDefinitions().count() == 0) {
            std::cerr << "transcribe: no instrument definitions in " << instrumentDefinitionsPath() << "\n";
            setUiBridge(nullptr);
            std::error_code ec;
            std::filesystem::remove_all(work, ec);
            return 1;
        }
    }
    // The instrument catalogue names the staves and says how each instrument
    // is written, as the program's start-up loads it.
    if (app.dataFolder.empty()) app.dataFolder = installedDataFolder();
    if (!loadInstrumentNameTexts()) {
        std::cerr << "transcribe: the instrument lists are missing from " << app.dataFolder << "\n";
        setUiBridge(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
        return 1;
    }
    // Without --engine the program's default engine runs, as in a fresh program.
    if (!options.engine.empty()) audioInputOptions().monophonicRecognition = options.engine == "frequency-table";
    if (options.instruments) {
        app.dataFolder = installedDataFolder();
        if (!loadTrainingDatabase() || trainingGroups().empty()) {
            std::cerr << "transcribe: no training database in " << shippedTrainingDatabasePath() << "\n";
            setUiBridge(nullptr);
            std::error_code ec;
            std::filesystem::remove_all(work, ec);
            return 1;
        }
        instrumentRecognitionState().instrumentRecognitionEnabled = true;
    }

    double audioSeconds = 0.0;
    for (const auto& input : inputs) {
        WaveIoInfo info;
        if (wioFileOpen(&info, input, 0) == kWioOk && info.format().samplesPerSec > 0)
            audioSeconds += static_cast<double>(info.frames) / info.format().samplesPerSec;
        wioFileClose(&info);
    }

    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    int status = 0;
    // Through the open queue, as the program opens a file given to it; a
    // wave file is then fed and recognised on the wave-feed thread. Each
    // further input is opened once the one before it is read, as a user
    // opens another recording into the composition: it becomes a new track.
    for (std::size_t i = 0; i < inputs.size() && status == 0; ++i) {
        const std::filesystem::path& input = inputs[i];
        const std::uint32_t tracksBefore = document.trackCount;
        if (!queueDocument(input)) {
            status = 1;
            break;
        }
        drainOpenQueue(*rs);
        waitForWaveFeedEnd(std::chrono::hours(24));
        // A refused input may leave the track made for it, empty: what was
        // read is audio analysed into blocks, or the notes of a MIDI file.
        bool read = false;
        for (std::uint32_t t = i == 0 ? 0 : tracksBefore; t < document.trackCount; ++t)
            read = read || document.trackTable[t].blockCount > 0 || document.trackTable[t].noteCount > 0;
        if (!read || (i > 0 && document.trackCount <= tracksBefore)) {
            std::cerr << "transcribe: nothing was opened from " << input << "\n";
            status = 1;
        }
    }
    const double cpuSeconds = processCpuSeconds() - cpuBefore;
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    // The edits, as the user makes them in the wave view; a refused one ends
    // the tool before anything is written.
    for (const bench::TrackEdit& edit : options.edits) {
        if (status != 0 || bench::applyTrackEdit(edit)) continue;
        setUiBridge(nullptr);
        resetTrackDocument();
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
        return 1;
    }

    std::vector<NoteLine> lines;
    const std::uint32_t current = document.currentTrack;
    for (std::uint32_t t = 0; t < document.trackCount; ++t) {
        // The entry levels are measured on the blocks of the note's own track.
        document.currentTrack = t;
        const TrackRecord& track = document.trackTable[t];
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            const NoteRecord& n = track.notes[i];
            // What the program shows, exports and notates: not the notes
            // its note filter hides.
            if (!isNoteValid(n)) continue;
            for (int c = 0; c < std::max<int>(1, std::min<int>(n.chordEntryCount, kMaxChordEntries)); ++c) {
                lines.push_back({n.soundStart, n.soundEnd, n.chordEntries[c].pitch,
                                 levelToMidiVelocity(chordEntryLevel(n, c), false),
                                 options.instruments ? entryInstrument(n.chordEntries[c]) : std::string()});
            }
        }
    }
    document.currentTrack = current;
    std::stable_sort(lines.begin(), lines.end(), [](const NoteLine& a, const NoteLine& b) {
        return a.onset < b.onset || (a.onset == b.onset && a.pitch < b.pitch);
    });

    std::ostringstream csv;
    csv.setf(std::ios::fixed);
    csv.precision(4);
    for (const NoteLine& l : lines) {
        csv << l.onset << ',' << l.offset << ',' << l.pitch << ',' << l.velocity;
        if (options.instruments) csv << ',' << l.instrument;
        csv << '\n';
    }
    std::cout << csv.str();
    if (!options.notesPath.empty() && !writeTextFile(options.notesPath, csv.str())) status = 1;
    if (!options.barsPath.empty() && !writeTextFile(options.barsPath, barlinesCsv(document))) status = 1;
    if (!options.valuesPath.empty() && !writeTextFile(options.valuesPath, valuesCsv(document))) status = 1;
    if (!options.chordsPath.empty() && !writeTextFile(options.chordsPath, chordsCsv(document))) status = 1;
    // The tracks saved as a MIDI file as File > Save As saves them, the
    // whole song, in the timing chosen (the dialog's when none is).
    if (!options.midiPath.empty()) {
        const bool performance =
            options.midiTiming.empty() ? saveOptions().saveTiming == 1 : options.midiTiming == "performance";
        if (!(performance ? exportMidiPerformance(options.midiPath) : exportMidiScore(options.midiPath))) {
            std::cerr << "transcribe: cannot write " << options.midiPath << "\n";
            status = 1;
        }
    }
    if (!options.scorePath.empty() && !createAndSaveScore(document, options.scorePath)) status = 1;
    if ((!options.musicXmlPath.empty() || !options.niffPath.empty() || !options.scoreMidiPath.empty()) &&
        !exportScore(document, options))
        status = 1;
    std::printf("audio_s=%.3f cpu_s=%.3f realtime_x=%.2f wall_s=%.3f wall_realtime_x=%.2f\n", audioSeconds,
                cpuSeconds, cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0, wallSeconds,
                wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0);

    setUiBridge(nullptr);
    resetTrackDocument();
    resetTrainingDatabase();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return status;
}
