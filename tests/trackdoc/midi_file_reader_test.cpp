#include "app/midi_file_open.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "score/instrument_catalogue.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_openers.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The tests' block grid: 10 ms.
constexpr double kBlock = 0.01;

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

Bytes chunk(const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    const Bytes length = be32(static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), length.begin(), length.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A file of track chunks with the given header fields.
Bytes midiFile(int format, int division, const std::vector<Bytes>& tracks, int trackCount = -1, int headerLength = 6) {
    const int count = trackCount < 0 ? static_cast<int>(tracks.size()) : trackCount;
    Bytes header = {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(count >> 8),
                    static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(division >> 8),
                    static_cast<std::uint8_t>(division)};
    header.resize(static_cast<std::size_t>(headerLength), 0);
    Bytes b = {'M', 'T', 'h', 'd'};
    const Bytes length = be32(static_cast<std::uint32_t>(headerLength));
    b.insert(b.end(), length.begin(), length.end());
    b.insert(b.end(), header.begin(), header.end());
    for (const Bytes& t : tracks) {
        const Bytes c = chunk("MTrk", t);
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
// Tempo 120 and 4/4 at time 0.
const Bytes kTempoTrack = concat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8}, kEnd});
// One quarter note of key 60 at 480 ticks to the quarter.
const Bytes kOneNote = concat({{0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0}, kEnd});

struct Note {
    int pitch;
    double start;
    double end;
};

// The tracks the program makes get their block grid from the analysis
// set-up; here a plain track on a 10 ms grid. The time signature and the
// finest subdivision are noted in the calls.
class TestSteps : public MidiOpenSteps {
public:
    explicit TestSteps(std::vector<std::string>& calls) : calls_(calls) {}
    void createTrack(std::uint32_t position) override {
        CXAddTrack(position, false, false);
        if (position < trackDocument().trackCount) trackRecord(position).blockDuration = kBlock;
    }
    void setTimeSignature(const TimeSignatureRecord& s) override {
        calls_.push_back("time signature " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator));
    }
    void detectFinestSubdivision(const TimeSignatureRecord& s) override {
        calls_.push_back("finest for " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator) + " at " +
                         std::to_string(s.tempo));
    }
    void analyseRhythm(const TimeSignatureRecord& s, float end) override {
        calls_.push_back("rebuild bars of track " + std::to_string(trackDocument().currentTrack));
        char text[80];
        std::snprintf(text, sizeof text, "rhythm over 0..%.4g at %d/%d", static_cast<double>(end), s.numerator,
                      s.denominator);
        calls_.push_back(text);
    }

private:
    std::vector<std::string>& calls_;
};

class MidiFileReader : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        appState().makerAppDataFolder = dir.path();
        appState().dataFolder = test::dataDir();
        fs::create_directories(sharedFolder());
        ASSERT_TRUE(loadInstrumentNameTexts());
        projectFileServices().recomputeEntryEnvelopes = [this](NoteRecord& n, int velocity) {
            envelopeVelocity[n.chordEntries[0].pitch] = velocity;
        };
    }
    void TearDown() override {
        resetAll();
        appState().makerAppDataFolder.clear();
        appState().dataFolder.clear();
    }
    static void resetAll() {
        resetTrackDocument();
        resetTrackDocumentServices();
        resetProjectFileServices();
        resetProjectDocument();
        resetDocumentTiming();
        resetInputFeedState();
        resetInstrumentCatalogue();
        installMidiFileReader(nullptr);
    }

    int open(const std::string& name, const Bytes& bytes) {
        writeFile(dir / name, bytes);
        return openStandardMidiFile(dir / name, steps);
    }

    static std::vector<Note> notesOf(std::uint32_t track) {
        std::vector<Note> notes;
        const TrackRecord& t = trackRecord(track);
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            EXPECT_EQ(n.chordEntryCount, 1);
            EXPECT_EQ(n.soundStart, n.start);
            EXPECT_EQ(n.soundEnd, n.end);
            notes.push_back({n.chordEntries[0].pitch, n.start, n.end});
        }
        return notes;
    }

    static void expectNotes(const std::vector<Note>& actual, const std::vector<Note>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "note " << i);
            EXPECT_EQ(actual[i].pitch, expected[i].pitch);
            EXPECT_NEAR(actual[i].start, expected[i].start, 1e-5);
            EXPECT_NEAR(actual[i].end, expected[i].end, 1e-5);
        }
    }

    static std::u16string nameOf(std::uint32_t track) { return trackRecord(track).instrumentName; }

    // Runs a mido script with the output path as its argument; false (and
    // the test skipped) when Debian's python3-mido is not there.
    bool writeWithMido(const std::string& script, const fs::path& out) {
        const fs::path file = dir / "fixture.py";
        std::ofstream(file) << "import sys\nimport mido\n" << script;
        const std::string command = "/usr/bin/python3 '" + file.string() + "' '" + out.string() + "' 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return false;
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = ::pclose(pipe);
        if (status != 0 && output.find("No module named") != std::string::npos) return false;
        EXPECT_EQ(status, 0) << output;
        return status == 0;
    }

    test::TempDir dir;
    test::RecordingUiBridge bridge;
    std::vector<std::string> calls;
    TestSteps steps{calls};
    std::array<int, 128> envelopeVelocity{};
};

TEST_F(MidiFileReader, MidoFileOpensIntoTracksWithBarsAndNotes) {
    // 100 quarter notes a minute, 3/4; a tempo and a signature change that
    // are ignored with one warning each; the second track uses running
    // status with note-ons of velocity 0 as note-offs; the third has no
    // notes.
    const std::string script = R"PY(
song = mido.MidiFile(type=1, ticks_per_beat=480)
conductor = mido.MidiTrack()
conductor.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
conductor.append(mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0))
conductor.append(mido.MetaMessage('set_tempo', tempo=500000, time=960))
conductor.append(mido.MetaMessage('time_signature', numerator=6, denominator=8, time=0))
conductor.append(mido.MetaMessage('set_tempo', tempo=400000, time=480))
violin = mido.MidiTrack()
violin.append(mido.MetaMessage('track_name', name='Solo', time=0))
violin.append(mido.Message('program_change', program=40, time=0))
violin.append(mido.Message('note_on', note=60, velocity=100, time=0))
violin.append(mido.Message('note_off', note=60, velocity=0, time=480))
violin.append(mido.Message('note_on', note=64, velocity=90, time=0))
violin.append(mido.Message('note_off', note=64, velocity=0, time=480))
violin.append(mido.Message('note_on', note=67, velocity=80, time=0))
violin.append(mido.Message('note_on', note=71, velocity=80, time=0))
violin.append(mido.MetaMessage('set_tempo', tempo=300000, time=0))
violin.append(mido.Message('note_off', note=67, velocity=0, time=960))
violin.append(mido.Message('note_off', note=71, velocity=0, time=0))
violin.append(mido.Message('note_on', note=72, velocity=70, time=0))
violin.append(mido.Message('note_off', note=72, velocity=0, time=10))
bass = mido.MidiTrack()
bass.append(mido.Message('note_on', channel=1, note=48, velocity=64, time=0))
bass.append(mido.Message('note_on', channel=1, note=48, velocity=64, time=720))
bass.append(mido.Message('note_on', channel=1, note=48, velocity=0, time=240))
bass.append(mido.Message('note_on', channel=1, note=50, velocity=64, time=0))
bass.append(mido.Message('note_on', channel=1, note=50, velocity=0, time=480))
silent = mido.MidiTrack()
silent.append(mido.Message('control_change', control=7, value=100, time=0))
song.tracks.extend([conductor, violin, bass, silent])
song.save(sys.argv[1])
)PY";
    const fs::path file = dir / "song.mid";
    if (!writeWithMido(script, file)) GTEST_SKIP() << "/usr/bin/python3 has no mido module (python3-mido)";
    ASSERT_EQ(openStandardMidiFile(file, steps), 1);

    EXPECT_EQ(bridge.texts(), (std::vector<std::string>{
                                  "Cantorixon is not designed to open MIDI files containing tempo changes.\n\nA tempo "
                                  "change has been detected which will be ignored and the initial tempo will be used "
                                  "instead.",
                                  "Cantorixon is not designed to open MIDI files containing time signature changes."
                                  "\n\nA time signature change has been detected which will be ignored and the "
                                  "initial time signature will be used instead.",
                              }));
    const TimeSignatureRecord& signature = documentTiming().timeSignature;
    EXPECT_EQ(signature.tempo, 100);
    EXPECT_EQ(signature.numerator, 3);
    EXPECT_EQ(signature.denominator, 4);

    // The silent track is gone; a quarter note lasts 0.6 s.
    ASSERT_EQ(trackDocument().trackCount, 2u);
    EXPECT_EQ(nameOf(0), u"Violin");  // from the program change
    EXPECT_EQ(nameOf(1), u"Acoustic Grand Piano");
    // A file's note keeps its length, however short (a key tapped live
    // lasts at least 0.15 s).
    expectNotes(notesOf(0), {{60, 0.0, 0.6}, {64, 0.6, 1.2}, {67, 1.2, 2.4}, {71, 1.2, 2.4},
                             {72, 2.4, 2.4125}});
    // A second note-on of a held key continues its note.
    expectNotes(notesOf(1), {{48, 0.0, 1.2}, {50, 1.2, 1.8}});
    EXPECT_EQ(envelopeVelocity[60], 100);
    EXPECT_EQ(envelopeVelocity[71], 80);

    for (std::uint32_t i = 0; i < 2; ++i) {
        const TrackRecord& t = trackRecord(i);
        EXPECT_EQ(t.flags & (kTrackMetronomeClick | kTrackFollowsReferenceBars),
                  kTrackMetronomeClick | kTrackFollowsReferenceBars);
        // Bars of 1.8 s over the song of 2.4125 s.
        ASSERT_EQ(t.barCount, 2u);
        EXPECT_EQ(t.firstBarTime, 0.0f);
        EXPECT_NEAR(t.barEndTimes[0], 1.8, 1e-6);
        EXPECT_NEAR(t.barEndTimes[1], 3.6, 1e-6);
        EXPECT_GE(t.blockCount * t.blockDuration, 2.42 - 1e-9);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"time signature 3/4", "finest for 3/4 at 100", "rebuild bars of track 0",
                                               "rhythm over 0..2.8 at 3/4"}));
    EXPECT_EQ(trackDocument().currentTrack, 0u);
    const TrackDocumentFile& document = trackDocumentFile();
    EXPECT_EQ(document.documentPath, file);
    EXPECT_EQ(document.documentTitle, "song");
    EXPECT_FALSE(document.documentSaved);
    EXPECT_TRUE(fs::exists(sharedFolder() / "_CXBackupFile_"));
}

// A track keeps the name its file gives it where that name is the
// instrument it plays (or it chooses none), since the name also decides its
// sound, clefs and transposition; otherwise the program's General MIDI name.
TEST_F(MidiFileReader, ATracksNameInTheFileIsItsInstrumentNameUnlessItWouldChangeTheInstrument) {
    struct Case {
        const char* what;
        std::string trackName;  // the bytes of the track name; none when empty
        int program;            // 0..127, or -1 for no program change
        std::u16string expected;
    };
    const Case cases[] = {
        {"a name and the piano", "Melody", 0, u"Melody"},
        {"a name and no program", "Melody", -1, u"Melody"},
        {"an instrument's name and its program", "Flute 1", 73, u"Flute 1"},
        {"a name that would make a piano of a flute", "Melody", 73, u"Flute"},
        {"no name", "", 73, u"Flute"},
        {"neither", "", -1, u"Acoustic Grand Piano"},
        {"a blank name", "   ", 0, u"Acoustic Grand Piano"},
        {"spaces around", "  Melody ", -1, u"Melody"},
        {"Windows-1252 text", "Caf\xE9 Band", -1, u"Caf\u00E9 Band"},
        {"a name longer than a track holds", "A very long name of a melody line that goes on", -1,
         u"A very long name of a melody li"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetTrackDocument();
        Bytes track;
        if (!c.trackName.empty()) {
            track = {0x00, 0xFF, 0x03, static_cast<std::uint8_t>(c.trackName.size())};
            track.insert(track.end(), c.trackName.begin(), c.trackName.end());
        }
        if (c.program >= 0) track.insert(track.end(), {0x00, 0xC0, static_cast<std::uint8_t>(c.program)});
        track.insert(track.end(), kOneNote.begin(), kOneNote.end());
        ASSERT_EQ(open("named.mid", midiFile(1, 480, {kTempoTrack, track})), 1);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(nameOf(0), c.expected);
        EXPECT_LE(nameOf(0).size(), 31u);
    }
}

TEST_F(MidiFileReader, TempoSmpteTimeAndSignatures) {
    struct Case {
        const char* name;
        int division;
        Bytes conductor;
        int tempo, numerator, denominator;
        Note note;  // the quarter note of key 60 at tick 480 of the note track
    };
    // 90.6 a minute: 662252 microseconds to the quarter.
    const Bytes tempo906 = {0x00, 0xFF, 0x51, 0x03, 0x0A, 0x1A, 0xEC};
    const Case cases[] = {
        // The document runs at the rounded tempo; the notes lie at the
        // file's times, not on the blocks.
        {"rounded tempo", 480, concat({tempo906, kEnd}), 91, 4, 4, {60, 60.0 / 91, 120.0 / 91}},
        {"6/8", 480, concat({{0x00, 0xFF, 0x58, 0x04, 6, 3, 36, 8}, kEnd}), 120, 6, 8, {60, 0.5, 1.0}},
        // 25 frames of 40 ticks: 1000 ticks a second, whatever the tempo.
        {"SMPTE", 0xE728, kTempoTrack, 120, 4, 4, {60, 0.48, 0.96}},
        {"no tempo track events", 480, kEnd, 120, 4, 4, {60, 0.5, 1.0}},
    };
    const Bytes noteTrack = concat({{0x83, 0x60, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0}, kEnd});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ASSERT_EQ(open("timing.mid", midiFile(1, c.division, {c.conductor, noteTrack})), 1);
        EXPECT_TRUE(bridge.texts().empty());
        EXPECT_EQ(documentTiming().timeSignature.tempo, c.tempo);
        EXPECT_EQ(documentTiming().timeSignature.numerator, c.numerator);
        EXPECT_EQ(documentTiming().timeSignature.denominator, c.denominator);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        expectNotes(notesOf(0), {c.note});
        const double bar = c.numerator * 4.0 / c.denominator * 60.0 / c.tempo;
        // The barlines of the file's grid lie where its notes are timed.
        EXPECT_NEAR(trackRecord(0).barEndTimes[0], bar, 1e-5);
    }
}

TEST_F(MidiFileReader, RefusesWhatItCannotReadWithOneMessage) {
    const Bytes note = concat({{0x00, 0x90, 60, 100}, kEnd});
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    const std::string notMidi = "This is not a MIDI file and cannot be opened.";
    const std::string unreadable = "This MIDI file cannot be read.";
    const std::string notFormatOne =
        "Sorry - Cantorixon is only able to open type 1 MIDI files.\n\nPlease note that there are various free MIDI "
        "file converters available on the Internet.";
    const std::string unsupported =
        "Sorry - the time signature used in this MIDI file is unsupported by Cantorixon and so it cannot be "
        "opened.\n\nPlease try changing the time signature in another music program and then reopening.";
    Bytes cutEvent = midiFile(1, 480, {kTempoTrack, kOneNote});
    cutEvent.resize(cutEvent.size() - 2);  // the last chunk ends inside its end-of-track event
    const Case cases[] = {
        {"a wave file", concat({{'R', 'I', 'F', 'F'}, be32(4), {'W', 'A', 'V', 'E'}}), notMidi.c_str()},
        {"an empty file", {}, notMidi.c_str()},
        {"format 0", midiFile(0, 480, {kOneNote}), notFormatOne.c_str()},
        {"format 2", midiFile(2, 480, {kTempoTrack, kOneNote}), notFormatOne.c_str()},
        {"header of 8 bytes", midiFile(1, 480, {kTempoTrack, kOneNote}, -1, 8), unreadable.c_str()},
        {"no tracks", midiFile(1, 480, {}, 0), unreadable.c_str()},
        {"a cut header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, unreadable.c_str()},
        {"division 0", midiFile(1, 0, {kTempoTrack, kOneNote}), unreadable.c_str()},
        {"SMPTE without ticks", midiFile(1, 0xE700, {kTempoTrack, kOneNote}), unreadable.c_str()},
        {"tempo 0", midiFile(1, 480, {concat({{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}, kEnd}), kOneNote}),
         unreadable.c_str()},
        {"data where a status belongs", midiFile(1, 480, {kTempoTrack, concat({{0x00, 60, 100}, kEnd})}),
         unreadable.c_str()},
        {"key of 128", midiFile(1, 480, {kTempoTrack, concat({{0x00, 0x90, 0x80, 100}, kEnd})}), unreadable.c_str()},
        {"event beyond its chunk", cutEvent, unreadable.c_str()},
        {"meta longer than its chunk", midiFile(1, 480, {kTempoTrack, {0x00, 0xFF, 0x01, 0x40, 'x'}}),
         unreadable.c_str()},
        {"undefined status", midiFile(1, 480, {kTempoTrack, concat({{0x00, 0xF4}, kEnd})}), unreadable.c_str()},
        {"7/8", midiFile(1, 480, {concat({{0x00, 0xFF, 0x58, 0x04, 7, 3, 36, 8}, kEnd}), note}), unsupported.c_str()},
        {"4/16", midiFile(1, 480, {concat({{0x00, 0xFF, 0x58, 0x04, 4, 4, 6, 8}, kEnd}), note}), unsupported.c_str()},
    };
    // A refused file leaves the document that is open as it was.
    ASSERT_EQ(open("good.mid", midiFile(1, 480, {kTempoTrack, kOneNote})), 1);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    const std::vector<Note> loaded = notesOf(0);
    ASSERT_EQ(loaded.size(), 1u);
    const fs::path loadedPath = trackDocumentFile().documentPath;
    const std::uint32_t loadedBlocks = trackRecord(0).blockCount;
    auto expectDocumentKept = [&] {
        EXPECT_EQ(trackDocument().trackCount, 1u);
        expectNotes(notesOf(0), loaded);
        EXPECT_EQ(trackRecord(0).blockCount, loadedBlocks);
        EXPECT_EQ(trackDocumentFile().documentPath, loadedPath);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        EXPECT_EQ(open("bad.mid", c.file), 0);
        EXPECT_EQ(bridge.texts(), std::vector<std::string>{c.message});
        expectDocumentKept();
    }
    bridge.clear();
    EXPECT_EQ(openStandardMidiFile(dir / "missing.mid", steps), 0);
    ASSERT_EQ(bridge.texts().size(), 1u);
    EXPECT_EQ(bridge.texts()[0].rfind("Cannot open ", 0), 0u);
    expectDocumentKept();
}

// The demo melody that the build puts in the data folder is a file the
// program opens: one track of thirteen notes in 4/4 at 120.
TEST_F(MidiFileReader, TheDemoMelodyOfTheDataFolderOpens) {
    const fs::path demo = test::dataDir() / "demo" / "demo_melody.mid";
    ASSERT_TRUE(fs::exists(demo)) << demo;
    ASSERT_EQ(openStandardMidiFile(demo, steps), 1) << ::testing::PrintToString(bridge.texts());
    EXPECT_TRUE(bridge.texts().empty()) << bridge.texts().front();
    ASSERT_EQ(trackDocument().trackCount, 1u);
    EXPECT_EQ(trackRecord(0).noteCount, 13u);
    EXPECT_EQ(documentTiming().timeSignature.numerator, 4);
    EXPECT_EQ(documentTiming().timeSignature.denominator, 4);
    EXPECT_EQ(documentTiming().timeSignature.tempo, 120);
}

TEST_F(MidiFileReader, ReadsAroundWhatItSkips) {
    // Foreign chunks, System Exclusive and meta events are stepped over;
    // tempo and signatures outside the first chunk change nothing.
    const Bytes busy = concat({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                               {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
                               {0x00, 0xFF, 0x58, 0x04, 7, 3, 36, 8},
                               {0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'},
                               {0x00, 0xB0, 7, 100, 0x00, 0xE0, 0, 64, 0x00, 0xD0, 5, 0x00, 0xA0, 60, 5},
                               kOneNote});
    Bytes file = midiFile(1, 480, {kTempoTrack});
    const Bytes foreign = chunk("XFIH", {1, 2, 3});
    file.insert(file.end(), foreign.begin(), foreign.end());
    const Bytes notes = chunk("MTrk", busy);
    file.insert(file.end(), notes.begin(), notes.end());
    file[11] = 2;  // two track chunks
    EXPECT_EQ(open("busy.mid", file), 1);
    EXPECT_TRUE(bridge.texts().empty());
    EXPECT_EQ(documentTiming().timeSignature.tempo, 120);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    expectNotes(notesOf(0), {{60, 0.0, 0.5}});

    // Running status carries note-ons, and note-ons of velocity 0 that end
    // the notes, without repeating the status byte.
    const Bytes running = concat({{0x00, 0x90, 60, 100, 0x00, 64, 90, 0x83, 0x60, 60, 0, 0x00, 64, 0}, kEnd});
    EXPECT_EQ(open("running.mid", midiFile(1, 480, {kTempoTrack, running})), 1);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    expectNotes(notesOf(0), {{60, 0.0, 0.5}, {64, 0.0, 0.5}});

    // More chunks than tracks: 32 tracks are made and the rest is skipped.
    std::vector<Bytes> tracks = {kTempoTrack};
    for (int i = 0; i < 40; ++i) tracks.push_back(concat({{0x00, 0x90, static_cast<std::uint8_t>(40 + i), 100, 0x83, 0x60, 0x80, static_cast<std::uint8_t>(40 + i), 0}, kEnd}));
    EXPECT_EQ(open("many.mid", midiFile(1, 480, tracks)), 1);
    EXPECT_TRUE(bridge.texts().empty());
    ASSERT_EQ(trackDocument().trackCount, kMaxTracks);
    expectNotes(notesOf(31), {{71, 0.0, 0.5}});
}

TEST_F(MidiFileReader, SongsBeyondTwoThousandBarsAreCut) {
    // 4/4 at 120: bars of 2 s. A note at 0 and one at 5000 s; the song is
    // cut after 2048 bars and the late note is dropped.
    const Bytes late = concat({{0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0},
                               // 4800000 ticks later (5000 s at 960 ticks a second)
                               {0x82, 0xA4, 0xFC, 0x00, 0x90, 62, 100, 0x83, 0x60, 0x80, 62, 0},
                               kEnd});
    ASSERT_EQ(open("long.mid", midiFile(1, 480, {kTempoTrack, late})), 1);
    EXPECT_EQ(bridge.texts(), std::vector<std::string>{"This MIDI file is too long for Cantorixon: only its first "
                                                       "2048 bars have been opened."});
    ASSERT_EQ(trackDocument().trackCount, 1u);
    const TrackRecord& t = trackRecord(0);
    EXPECT_EQ(t.barCount, kMaxBarlines);
    EXPECT_NEAR(t.barEndTimes[kMaxBarlines - 1], 4096.0, 1e-3);
    expectNotes(notesOf(0), {{60, 0.0, 0.5}});
}

TEST_F(MidiFileReader, AFileWhoseHeldNotesAskForHoursIsRefusedBeforeAnythingIsMade) {
    // A damaged note track: 100 keys pressed and never released, then key
    // events a minute apart. Each event would make every held note grow over
    // all its blocks again.
    Bytes stuck;
    for (int k = 0; k < 100; ++k) stuck.insert(stuck.end(), {0x00, 0x90, static_cast<std::uint8_t>(k), 100});
    for (int i = 0; i < 100; ++i) {
        // 57600 ticks: 60 s at 960 ticks a second.
        stuck.insert(stuck.end(), {0x83, 0xC2, 0x00, 0x90, 120, 100, 0x00, 0x80, 120, 0});
    }
    ASSERT_LT(stuck.size(), 3000u);
    ASSERT_EQ(open("good.mid", midiFile(1, 480, {kTempoTrack, kOneNote})), 1);
    const std::uint32_t blocks = trackRecord(0).blockCount;
    // The same with a tempo and a time-signature change in its first track:
    // refused with the refusal alone, no word of the changes first.
    const Bytes changes = concat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},
                                  {0x83, 0x60, 0xFF, 0x58, 0x04, 3, 2, 24, 8, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
                                  kEnd});
    for (const Bytes& first : {kTempoTrack, changes}) {
        bridge.clear();
        EXPECT_EQ(open("stuck.mid", midiFile(1, 480, {first, concat({stuck, kEnd})})), 0);
        EXPECT_EQ(bridge.texts(), std::vector<std::string>{"This MIDI file cannot be read."});
        EXPECT_EQ(trackRecord(0).blockCount, blocks);
    }

    // A long note held under many short ones opens.
    Bytes pedal = {0x00, 0x90, 36, 100};
    for (int i = 0; i < 400; ++i) pedal.insert(pedal.end(), {0x00, 0x90, 72, 90, 0x81, 0x70, 0x80, 72, 0});
    pedal.insert(pedal.end(), {0x00, 0x80, 36, 0});
    bridge.clear();
    EXPECT_EQ(open("pedal.mid", midiFile(1, 480, {kTempoTrack, concat({pedal, kEnd})})), 1);
    EXPECT_TRUE(bridge.texts().empty());
}

// The test steps, counting the tracks they make.
class CountingSteps : public TestSteps {
public:
    CountingSteps(std::vector<std::string>& calls, int& made) : TestSteps(calls), made_(made) {}
    void createTrack(std::uint32_t position) override {
        ++made_;
        TestSteps::createTrack(position);
    }

private:
    int& made_;
};

// A file that holds no note is refused with its reason before a track is
// made: a damaged file of a few dozen bytes can state a song of hours in 32
// tracks, all of which would be made and taken away again.
TEST_F(MidiFileReader, AFileWithoutNotesIsRefusedWithItsReasonBeforeAnythingIsMade) {
    const std::string noNotes = "This MIDI file holds no notes, so there is nothing to open.";
    // A key released 2^27 ticks in (about 39 hours at 480 ticks a quarter).
    const Bytes lateRelease = {0xBF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0};
    const Bytes silentPress = {0xBF, 0xFF, 0xFF, 0x7F, 0x90, 60, 0};
    const Bytes emptyFirst = {};
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"the tempo track alone", midiFile(1, 480, {kTempoTrack})},
        {"33 tracks declared, the tempo track alone", midiFile(1, 480, {kTempoTrack}, 33)},
        {"a late release, 33 tracks declared", midiFile(1, 480, {emptyFirst, lateRelease}, 33)},
        {"a late press of velocity 0, 33 tracks declared", midiFile(1, 480, {emptyFirst, silentPress}, 33)},
        {"notes in a chunk beyond the declared tracks", midiFile(1, 480, {kTempoTrack, kEnd, kOneNote}, 2)},
    };
    ASSERT_EQ(open("good.mid", midiFile(1, 480, {kTempoTrack, kOneNote})), 1);
    const std::uint32_t blocks = trackRecord(0).blockCount;
    int tracksMade = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 80u);
        bridge.clear();
        calls.clear();
        writeFile(dir / "empty.mid", c.file);
        CountingSteps steps{calls, tracksMade};
        EXPECT_EQ(openStandardMidiFile(dir / "empty.mid", steps), 0);
        EXPECT_EQ(bridge.texts(), std::vector<std::string>{noNotes});
        EXPECT_EQ(tracksMade, 0);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(trackRecord(0).blockCount, blocks);
    }

    // Tracks declared after the last one with notes are not made.
    bridge.clear();
    tracksMade = 0;
    CountingSteps steps{calls, tracksMade};
    writeFile(dir / "one.mid", midiFile(1, 480, {kTempoTrack, kOneNote}, 33));
    EXPECT_EQ(openStandardMidiFile(dir / "one.mid", steps), 1);
    EXPECT_TRUE(bridge.texts().empty());
    EXPECT_EQ(tracksMade, 1);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    expectNotes(notesOf(0), {{60, 0.0, 0.5}});
}

// The variable-length quantity of a delta time.
Bytes varLen(std::uint32_t v) {
    Bytes b = {static_cast<std::uint8_t>(v & 0x7F)};
    while (v >>= 7) b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return b;
}

// Every note holds an envelope over all its blocks, and every track is made
// over the whole song. A damaged file asks for more of them than any song,
// alone or summed over its tracks, and is refused with one message before
// the document is touched.
TEST_F(MidiFileReader, AFileWhoseNotesAskForDaysOfEnvelopesIsRefusedBeforeAnythingIsMade) {
    // The longest quarter a file can state (3.6 a minute, which the document
    // rounds to 4) at one tick a quarter: a tick is 15 s.
    const Bytes slowest = concat({{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, kEnd});
    auto heldFor = [](std::uint32_t ticks) { return concat({{0x00, 0x90, 60, 100}, varLen(ticks), {0x80, 60, 0}, kEnd}); };
    auto tracksOf = [](const Bytes& first, const Bytes& track, int count) {
        std::vector<Bytes> tracks = {first};
        tracks.insert(tracks.end(), static_cast<std::size_t>(count), track);
        return tracks;
    };
    // A key pressed at the start and never released, then one short note
    // three hours later (21600 quarters at 120, 480 ticks each).
    const Bytes neverReleased =
        concat({{0x00, 0x90, 40, 100}, varLen(21600 * 480), {0x90, 50, 100, 0x81, 0x70, 0x80, 50, 0}, kEnd});
    const struct {
        const char* name;
        std::vector<Bytes> tracks;
        int division;
    } cases[] = {
        {"one note of 83 hours", {slowest, heldFor(20000)}, 1},
        {"a note of three hours in each of 31 tracks", tracksOf(slowest, heldFor(720), 31), 1},
        {"a key never released in each of 31 tracks", tracksOf(kTempoTrack, neverReleased, 31), 480},
        {"a short note three hours in, in each of 31 tracks",
         tracksOf(slowest, concat({varLen(720), {0x90, 60, 100, 0x00, 0x80, 60, 0}, kEnd}), 31), 1},
        {"a short note at the end of 2048 bars of six minutes (12/2)",
         {concat({{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x58, 0x04, 12, 1, 24, 8}, kEnd}),
          concat({varLen(2048 * 24), {0x90, 60, 100, 0x00, 0x80, 60, 0}, kEnd})},
         1},
    };
    ASSERT_EQ(open("good.mid", midiFile(1, 480, {kTempoTrack, kOneNote})), 1);
    const std::uint32_t blocks = trackRecord(0).blockCount;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.clear();
        const Bytes file = midiFile(1, c.division, c.tracks);
        ASSERT_LT(file.size(), 3000u);
        EXPECT_EQ(open("days.mid", file), 0);
        EXPECT_EQ(bridge.texts(), std::vector<std::string>{"This MIDI file cannot be read."});
        ASSERT_EQ(trackDocument().trackCount, 1u);
        EXPECT_EQ(trackRecord(0).blockCount, blocks);
    }
    // A note of three hours in one track opens.
    bridge.clear();
    EXPECT_EQ(open("long.mid", midiFile(1, 1, {slowest, heldFor(720)})), 1);
    EXPECT_TRUE(bridge.texts().empty());
    ASSERT_EQ(trackDocument().trackCount, 1u);
    expectNotes(notesOf(0), {{60, 0.0, 10800.0}});
}

// A note is given its envelope when it is made and again when its key is
// released, whatever happens while it is held: a long note under many short
// ones is not made again at every key event. A key still held when its
// track ends ends at the track's last key event.
TEST_F(MidiFileReader, AHeldNoteIsMadeOverItsBlocksOnlyWhenItIsMadeAndReleased) {
    std::uint64_t blocksMade = 0;
    timeEditServices().createEntryEnvelope = [&](NoteRecord& n, int) {
        blocksMade += static_cast<std::uint64_t>(std::lround((n.soundEnd - n.soundStart) / kBlock));
    };
    // Key 36 held under 400 notes of a quarter second (240 ticks at 960 a
    // second); key 40 pressed at the start and never released.
    Bytes pedal = {0x00, 0x90, 36, 100, 0x00, 0x90, 40, 100};
    for (int i = 0; i < 400; ++i) pedal.insert(pedal.end(), {0x00, 0x90, 72, 90, 0x81, 0x70, 0x80, 72, 0});
    pedal.insert(pedal.end(), {0x00, 0x80, 36, 0});
    const int opened = open("pedal.mid", midiFile(1, 480, {kTempoTrack, concat({pedal, kEnd})}));
    timeEditServices().createEntryEnvelope = nullptr;
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    const std::vector<Note> notes = notesOf(0);
    ASSERT_EQ(notes.size(), 402u);
    expectNotes({notes[0], notes[1], notes[2], notes[401]},
                {{36, 0.0, 100.0}, {40, 0.0, 100.0}, {72, 0.0, 0.25}, {72, 99.75, 100.0}});
    // The notes hold 300 s of blocks; each note's first envelope is of its
    // shortest length, one block. Grown at every key event, the two held
    // notes alone would have been made over 80000 s of blocks.
    EXPECT_LE(blocksMade, std::lround(300.0 / kBlock) + 2 * 402);
}

// A file whose ticks do not divide a quarter note into thirty-second
// triplets rounds a triplet's times to its ticks, by up to half a tick, or
// truncates them, by up to a tick, as the program's own MIDI files do: such
// a time is read where the note was written, on the triplet. A time farther
// from every point of the bar a note is written on stays at its tick.
TEST_F(MidiFileReader, ATimeTheFileRoundedToItsTickIsReadWhereItWasWritten) {
    struct Case {
        const char* name;
        int division;
        double ticksPerQuarter;  // at 120 a minute
        bool truncated;          // times truncated to the tick before, not rounded
    };
    const Case cases[] = {
        {"480 ticks a quarter, which hold the triplets", 480, 480.0, false},
        {"128 ticks a quarter", 128, 128.0, false},
        {"100 ticks a quarter", 100, 100.0, false},
        {"256 ticks a quarter, truncated as the program writes its files", 256, 256.0, true},
        {"25 frames of 40 ticks, 1000 ticks a second", 0xE728, 500.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = [&](double quarters) {
            const double ticks = quarters * c.ticksPerQuarter;
            return static_cast<std::uint32_t>(c.truncated ? std::trunc(ticks) : std::round(ticks));
        };
        // A triplet eighth on beat 2 (ticks rounded), then a note a tick
        // after beat 3 up to beat 4.
        const std::uint32_t times[] = {at(4.0 / 3.0), at(5.0 / 3.0), at(2.0) + 1, at(3.0)};
        const Bytes notes = concat({varLen(times[0]), {0x90, 60, 100}, varLen(times[1] - times[0]), {0x80, 60, 0},
                                    varLen(times[2] - times[1]), {0x90, 64, 100}, varLen(times[3] - times[2]),
                                    {0x80, 64, 0}, kEnd});
        ASSERT_EQ(open("rounded.mid", midiFile(1, c.division, {kTempoTrack, notes})), 1);
        ASSERT_EQ(trackDocument().trackCount, 1u);
        const double tick = 0.5 / c.ticksPerQuarter;
        expectNotes(notesOf(0), {{60, 2.0 / 3.0, 5.0 / 6.0}, {64, 1.0 + tick, 1.5}});
    }
}

// Many programs write a file of one part as one track chunk that holds the
// tempo, the time signature and the notes, and some write the first part
// with the tempo. The notes of the first chunk are a part of their own: its
// tempo and time signature are read as ever (also when they come after the
// first notes), its name is the part's only when it names an instrument
// (else it is the song's title), and the later chunks follow it. A first
// chunk without a pressed key (a tempo track, a key released late) makes no
// track and lengthens no song.
TEST_F(MidiFileReader, NotesInTheFirstChunkAreAPartOfTheirOwn) {
    // A chunk's events: a name and a program when given, the tempo and
    // metre when given (before or after the first note-on), then `count`
    // notes of `ticks` each from key `key` up, each a step higher.
    struct Part {
        std::string name;  // none when empty
        int program = -1;  // none when -1
        int count = 0;
        int key = 60;
    };
    const auto chunkOf = [](const Part& part, int division, const Bytes& meta, bool metaAfterFirstNote) {
        Bytes b;
        if (!part.name.empty()) {
            b = {0x00, 0xFF, 0x03, static_cast<std::uint8_t>(part.name.size())};
            b.insert(b.end(), part.name.begin(), part.name.end());
        }
        if (part.program >= 0) b.insert(b.end(), {0x00, 0xC0, static_cast<std::uint8_t>(part.program)});
        if (!metaAfterFirstNote) b.insert(b.end(), meta.begin(), meta.end());
        for (int i = 0; i < part.count; ++i) {
            const auto key = static_cast<std::uint8_t>(part.key + i);
            b.insert(b.end(), {0x00, 0x90, key, 100});
            if (i == 0 && metaAfterFirstNote) b.insert(b.end(), meta.begin(), meta.end());
            const Bytes length = varLen(static_cast<std::uint32_t>(division));
            b.insert(b.end(), length.begin(), length.end());
            b.insert(b.end(), {0x80, key, 0});
        }
        return concat({b, kEnd});
    };
    // 100 a minute (600000 microseconds a quarter) in 3/4: quarters of 0.6 s,
    // bars of 1.8 s.
    const Bytes meta = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};
    // A key released without being pressed, 100 quarters in.
    const auto lateRelease = [&](int division) {
        return concat({meta, varLen(static_cast<std::uint32_t>(100 * division)), {0x80, 40, 0}, kEnd});
    };
    struct Case {
        const char* what;
        int division;
        std::vector<Bytes> chunks;
        std::vector<std::u16string> names;  // the tracks made, in order
        std::vector<int> counts;            // the notes of each
        int bars;
    };
    const auto cases = [&](int division) {
        const auto c = [&](const Part& p, bool after = false, bool withMeta = true) {
            return chunkOf(p, division, withMeta ? meta : Bytes{}, after);
        };
        return std::vector<Case>{
            {"one chunk of 21 notes", division, {c({"", -1, 21})}, {u"Acoustic Grand Piano"}, {21}, 7},
            {"one chunk, its tempo and metre after the first note-on",
             division,
             {c({"Flute", -1, 21}, true)},
             {u"Flute"},
             {21},
             7},
            {"one chunk named with the song's title",
             division,
             {c({"Serenade", -1, 6})},
             {u"Acoustic Grand Piano"},
             {6},
             2},
            {"the flute with the tempo, then the cello",
             division,
             {c({"", 73, 6}), c({"", 42, 3, 48}, false, false)},
             {u"Flute", u"Cello"},
             {6, 3},
             2},
            {"a tempo track, then the flute and the cello",
             division,
             {concat({meta, kEnd}), c({"", 73, 6}, false, false), c({"", 42, 3, 48}, false, false)},
             {u"Flute", u"Cello"},
             {6, 3},
             2},
            {"a first chunk whose key is released late and never pressed",
             division,
             {lateRelease(division), c({"", 42, 3, 48}, false, false)},
             {u"Cello"},
             {3},
             1},
        };
    };
    for (const int division : {480, 96, 960}) {
        for (const Case& c : cases(division)) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(division) + " ticks a quarter");
            bridge.clear();
            calls.clear();
            ASSERT_EQ(open("first.mid", midiFile(1, c.division, c.chunks)), 1)
                << ::testing::PrintToString(bridge.texts());
            EXPECT_TRUE(bridge.texts().empty());
            EXPECT_EQ(documentTiming().timeSignature.tempo, 100);
            EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
            EXPECT_EQ(documentTiming().timeSignature.denominator, 4);
            ASSERT_EQ(trackDocument().trackCount, c.names.size());
            for (std::uint32_t i = 0; i < c.names.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(nameOf(i), c.names[i]);
                const std::vector<Note> notes = notesOf(i);
                ASSERT_EQ(notes.size(), static_cast<std::size_t>(c.counts[i]));
                EXPECT_NEAR(notes.back().start, 0.6 * (c.counts[i] - 1), 1e-5);
                EXPECT_NEAR(notes.back().end, 0.6 * c.counts[i], 1e-5);
                EXPECT_EQ(trackRecord(i).barCount, static_cast<std::uint32_t>(c.bars));
                EXPECT_NEAR(trackRecord(i).barEndTimes[0], 1.8, 1e-5);
            }
            EXPECT_EQ(calls.front(), "time signature 3/4");
            EXPECT_EQ(calls[1], "finest for 3/4 at 100");
        }
    }

    // Every chunk holds notes: the first 32 are made.
    std::vector<Bytes> chunks = {chunkOf({"", -1, 1, 30}, 480, meta, false)};
    for (int i = 1; i < 40; ++i) chunks.push_back(chunkOf({"", -1, 1, 30 + i}, 480, {}, false));
    bridge.clear();
    ASSERT_EQ(open("many.mid", midiFile(1, 480, chunks)), 1);
    EXPECT_TRUE(bridge.texts().empty());
    ASSERT_EQ(trackDocument().trackCount, kMaxTracks);
    expectNotes(notesOf(0), {{30, 0.0, 0.6}});
    expectNotes(notesOf(31), {{61, 0.0, 0.6}});
}

TEST_F(MidiFileReader, OpenDispatchReachesTheReader) {
    installMidiFileReader([this](const fs::path& path) { return openStandardMidiFile(path, steps); });
    writeFile(dir / "dispatched.mid", midiFile(1, 480, {kTempoTrack, kOneNote}));
    EXPECT_EQ(openMidiFile(dir / "dispatched.mid"), 1);
    EXPECT_EQ(trackDocument().trackCount, 1u);
}

}  // namespace
}  // namespace cx
