// Behaviour along the road from a file to a score that needs several parts
// of the program at once, run on the program's own composition: a MIDI file
// opened through the open queue keeps its metre and tempo into the score
// and its MusicXML export; a project saved and opened again keeps what the
// load rebuilds; a save writes the document's state as it is now; score
// playback takes the durations a page stores.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "app/command_map.h"
#include "common/app_state.h"
#include "app/open_queue.h"
#include "app/service_composition.h"
#include "app/track_document_setup.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/analysis/hires_frames.h"
#include "exchange/musicxml_export.h"
#include "exchange/musicxml_writer.h"
#include "playback/score_midi_writer.h"
#include "playback/wave_level_envelope.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tempo_model.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "tests/app/frame_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/mono_wave.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackview/barline_propagation.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text between the first open and close tags of an element, from pos.
std::string element(const std::string& xml, const std::string& name, std::size_t pos = 0) {
    const std::size_t a = xml.find("<" + name + ">", pos);
    if (a == std::string::npos) return {};
    const std::size_t from = a + name.size() + 2;
    const std::size_t b = xml.find("</" + name + ">", from);
    return b == std::string::npos ? std::string() : xml.substr(from, b - from);
}

// Per measure of the first part, the sum of its notes' and rests' durations
// in quarter notes (chord notes counted once).
std::vector<double> measureLengths(const std::string& xml) {
    const double divisions = std::atof(element(xml, "divisions").c_str());
    std::vector<double> lengths;
    for (std::size_t m = xml.find("<measure"); m != std::string::npos; m = xml.find("<measure", m + 1)) {
        const std::size_t end = xml.find("</measure>", m);
        const std::string measure = xml.substr(m, end - m);
        double sum = 0.0;
        for (std::size_t n = measure.find("<note"); n != std::string::npos; n = measure.find("<note", n + 1)) {
            const std::string note = measure.substr(n, measure.find("</note>", n) - n);
            if (note.find("<chord/>") != std::string::npos) continue;
            sum += std::atof(element(note, "duration").c_str());
        }
        lengths.push_back(divisions > 0.0 ? sum / divisions : 0.0);
    }
    return lengths;
}

// Whether Debian's python3-mido can be run to write MIDI files.
bool midoAvailable() { return std::system("/usr/bin/python3 -c 'import mido' > /dev/null 2>&1") == 0; }

// The ticks of every note-on (velocity above 0) of the first track after
// the conductor track of a Standard MIDI File.
std::vector<long> noteOnTicks(const fs::path& path) {
    const std::string b = wholeFile(path);
    std::vector<long> ticks;
    std::size_t at = 14;
    for (int track = 0; at + 8 <= b.size(); ++track) {
        const auto u8 = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
        const std::size_t length = (std::size_t{u8(at + 4)} << 24) | (u8(at + 5) << 16) | (u8(at + 6) << 8) | u8(at + 7);
        std::size_t p = at + 8;
        const std::size_t end = std::min(b.size(), p + length);
        at = end;
        if (track != 1) continue;
        long now = 0;
        int status = 0;
        auto varLen = [&] {
            long v = 0;
            while (p < end) {
                const std::uint8_t c = u8(p++);
                v = (v << 7) | (c & 0x7F);
                if (!(c & 0x80)) break;
            }
            return v;
        };
        while (p < end) {
            now += varLen();
            if (u8(p) & 0x80) status = u8(p++);
            if (status == 0xFF) {
                ++p;
                p += static_cast<std::size_t>(varLen());
            } else if (status == 0xF0 || status == 0xF7) {
                p += static_cast<std::size_t>(varLen());
            } else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) {
                ++p;
            } else {
                if ((status & 0xF0) == 0x90 && u8(p + 1) > 0) ticks.push_back(now);
                p += 2;
            }
        }
    }
    return ticks;
}

// A format-1 file written by mido: a tempo track (4/4, 120 beats a minute)
// and one track of twelve quarter notes, the first of every three accented.
bool writeTwelveQuarters(const fs::path& path) {
    const fs::path script = path.parent_path() / "write_quarters.py";
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(120)))\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "for i in range(12):\n"
                             "    key = 67 if i % 3 == 0 else 60 + i % 5\n"
                             "    t.append(mido.Message('note_on', note=key, velocity=110 if i % 3 == 0 else 70, time=0))\n"
                             "    t.append(mido.Message('note_off', note=key, velocity=0, time=480))\n"
                             "f.save(sys.argv[1])\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

// The time signature record of the first staff: numerator and value code.
std::pair<int, int> firstTimeSignature() {
    const std::span<const std::uint8_t> stream = scoreModel().stream(1);
    for (std::size_t at = 0; at < stream.size();) {
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::TimeSignature && (r[1] & 0x80) == 0) return {r[0] >> 3, r[1] & 7};
        const int length = symbolRecordLength(r);
        if (length <= 0) break;
        at += static_cast<std::size_t>(length);
    }
    return {0, 0};
}

// A format-1 file written by mido: a tempo track (3/4, 90 beats a minute)
// and one track of a melody: q q q | h q | q q q | h.
bool writeThreeFourMelody(const fs::path& path) {
    const fs::path script = path.parent_path() / "write_melody.py";
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator=3, denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(90)))\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "for key, beats in [(60,1),(62,1),(64,1),(65,2),(67,1),(69,1),(67,1),(65,1),(64,3)]:\n"
                             "    t.append(mido.Message('note_on', note=key, velocity=90, time=0))\n"
                             "    t.append(mido.Message('note_off', note=key, velocity=0, time=480*beats))\n"
                             "f.save(sys.argv[1])\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

// One second of a 440 Hz tone, 16-bit mono at 44.1 kHz.
void writeTone(const fs::path& path) {
    constexpr int kRate = 44100;
    std::vector<std::int16_t> samples(kRate);
    for (int i = 0; i < kRate; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 440.0 * i / kRate)));
    ::test::writeMonoWave(path, samples, kRate);
}

class ComposedRoadTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        resetDocumentState();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        appState().dataFolder = dataDir();
        fs::create_directories(appState().makerAppDataFolder / "Quillmark Shared");
        composeRoadServices(renderUnderTest());
    }
    void TearDown() override {
        resetDocumentState();
        FrameTest::TearDown();
    }
    static void resetDocumentState() {
        resetGeneratedScoreState();
        resetProjectDocument();
        resetWaveLevelEnvelope();
        resetScoreMidiState();
        sliceMemoryState().liveRecordedTrack = false;
        hiresFrameBuffer() = HiresFrameBuffer{};
        renderUnderTest().drawnSymbols = DrawnSymbolTable{};
        resetTimeClipboard();
        resetInputAssistantState();
    }

    // Opens a file as the program opens a file given to it.
    static void open(const fs::path& path) {
        ASSERT_TRUE(queueDocument(path));
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(waitForWaveFeedEnd(60s));
    }
};

TEST_F(ComposedRoadTest, AThreeFourMidiFileAtNinetyBecomesAThreeFourScore) {
    if (!midoAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no mido (python3-mido) to write the MIDI file";
    const fs::path midi = home.path() / "waltz.mid";
    ASSERT_TRUE(writeThreeFourMelody(midi));
    open(midi);

    // The document has the file's metre and tempo, the rhythm engine its metre.
    const TimeSignatureRecord& timing = trackDocument().timing.timeSignature;
    EXPECT_EQ(timing.numerator, 3);
    EXPECT_EQ(timing.denominator, 4);
    EXPECT_EQ(timing.tempo, 90);
    const CTimeSignature& rhythm = getTempoModel().timeSignature;
    EXPECT_EQ(rhythm.numerator, 3);
    EXPECT_EQ(rhythm.denominator, 4);

    // Bars of three beats at 90 (2 s each), laid by the file and kept by the
    // analysis; the notes notated as written.
    ASSERT_EQ(trackDocument().trackCount, 1u);
    const TrackRecord& t = trackRecord(0);
    ASSERT_GE(t.barCount, 4u);
    for (std::uint32_t b = 0; b < 4; ++b) EXPECT_NEAR(t.barEndTimes[b], 2.0 * (b + 1), 0.03) << "barline " << b;
    ASSERT_EQ(t.noteCount, 9u);
    const int writtenCodes[] = {5, 5, 5, 6, 5, 5, 5, 5, 6};  // quarters, a half, a dotted half last
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        ASSERT_GE(t.notes[i].noteValueCount, 1) << "note " << i;
        EXPECT_EQ(t.notes[i].noteValues[0].valueCode, writtenCodes[i]) << "note " << i;
    }
    EXPECT_EQ(t.notes[8].noteValues[0].dots, 1);

    // Create Score as the menu runs it.
    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    EXPECT_EQ(commandMap().run({42118, 0, DocumentKind::Wave}), std::optional<bool>(true));
    ASSERT_GE(scoreModel().pageCount, 1);
    // The first staff's time signature record: numerator 3 over a quarter (code 5).
    const std::span<const std::uint8_t> stream = scoreModel().stream(1);
    bool found = false;
    for (std::size_t at = 0; at < stream.size() && !found;) {
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::TimeSignature && (r[1] & 0x80) == 0) {
            EXPECT_EQ(r[0] >> 3, 3);
            EXPECT_EQ(r[1] & 7, 5);
            found = true;
        }
        const int length = symbolRecordLength(r);
        if (length <= 0) break;
        at += static_cast<std::size_t>(length);
    }
    EXPECT_TRUE(found);

    // Its MusicXML says 3/4, and every bar holds three quarter notes.
    const fs::path xmlPath = home.path() / "waltz.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), xmlPath));
    const std::string xml = wholeFile(xmlPath);
    EXPECT_EQ(element(xml, "beats"), "3");
    EXPECT_EQ(element(xml, "beat-type"), "4");
    const std::vector<double> lengths = measureLengths(xml);
    ASSERT_GE(lengths.size(), 4u);
    for (std::size_t m = 0; m < lengths.size(); ++m) EXPECT_DOUBLE_EQ(lengths[m], 3.0) << "measure " << m + 1;
    // The file says when it was written and what the notes came from.
    EXPECT_EQ(element(xml, "encoding-date"), encodingDateText(std::chrono::system_clock::now()));
    EXPECT_EQ(element(xml, "source"), "MIDI file");

    // MuseScore 3 reads it without a complaint and engraves it as a PDF.
    if (std::system("command -v mscore3 >/dev/null 2>&1") != 0) {
        std::printf("skipped: mscore3 is not installed (Debian package musescore3)\n");
        return;
    }
    const fs::path pdf = home.path() / "waltz.pdf";
    const std::string command = "QT_QPA_PLATFORM=offscreen HOME='" + home.path().string() + "' XDG_CONFIG_HOME='" +
                                home.path().string() + "' mscore3 -o '" + pdf.string() + "' '" + xmlPath.string() +
                                "' >'" + (home.path() / "mscore.log").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << wholeFile(home.path() / "mscore.log");
    ASSERT_TRUE(fs::exists(pdf)) << wholeFile(home.path() / "mscore.log");
    EXPECT_EQ(wholeFile(pdf).rfind("%PDF", 0), 0u);
    EXPECT_EQ(wholeFile(home.path() / "mscore.log").find("not a valid MusicXML"), std::string::npos)
        << wholeFile(home.path() / "mscore.log");
}

// The time-signature dialog's change from 4/4 to 3/4: the track is barred
// again in bars of three beats, and the next Create Score writes 3/4.
TEST_F(ComposedRoadTest, ANewTimeSignatureReBarsTheTrackAndTheNextScoreFollowsIt) {
    if (!midoAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no mido (python3-mido) to write the MIDI file";
    const fs::path midi = home.path() / "quarters.mid";
    ASSERT_TRUE(writeTwelveQuarters(midi));
    open(midi);
    const TrackRecord& t = trackRecord(0);
    ASSERT_GE(t.barCount, 3u);
    for (std::uint32_t b = 0; b < 3; ++b) EXPECT_NEAR(t.barEndTimes[b], 2.0 * (b + 1), 0.03) << "4/4 bar " << b;

    changeTimeSignature(3, 4, false);
    EXPECT_EQ(documentTiming().timeSignature.numerator, 3);
    ASSERT_GE(t.barCount, 4u);
    for (std::uint32_t b = 0; b < 4; ++b) EXPECT_NEAR(t.barEndTimes[b], 1.5 * (b + 1), 0.03) << "3/4 bar " << b;

    MainFrame& f = makeFrame();
    installTrackDocumentServices(f);
    EXPECT_EQ(commandMap().run({42118, 0, DocumentKind::Wave}), std::optional<bool>(true));
    ASSERT_GE(scoreModel().pageCount, 1);
    EXPECT_EQ(firstTimeSignature(), std::make_pair(3, 5)) << "three over a quarter";
    const fs::path xmlPath = home.path() / "quarters.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), xmlPath));
    const std::string xml = wholeFile(xmlPath);
    EXPECT_EQ(element(xml, "beats"), "3");
    EXPECT_EQ(element(xml, "beat-type"), "4");
    const std::vector<double> lengths = measureLengths(xml);
    ASSERT_GE(lengths.size(), 4u);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_DOUBLE_EQ(lengths[m], 3.0) << "measure " << m + 1;
}

TEST_F(ComposedRoadTest, AReopenedProjectKeepsItsLevelEnvelopeLiveRecordedFlagAndInstrument) {
    const fs::path wave = home.path() / "tone.wav";
    writeTone(wave);
    open(wave);
    ASSERT_EQ(trackDocument().trackCount, 1u);
    TrackRecord& t = trackRecord(0);
    t.flags = static_cast<TrackFlags>(t.flags | kTrackRecordedLive);
    const std::u16string violin = u"Violin";
    std::fill(std::begin(t.instrumentName), std::end(t.instrumentName), u'\0');
    std::copy(violin.begin(), violin.end(), t.instrumentName);
    ASSERT_TRUE(buildWaveLevelEnvelope());
    const std::vector<std::uint8_t> levels = waveLevelEnvelope().levels;
    ASSERT_FALSE(levels.empty());
    const fs::path project = home.path() / "tone.qcx";
    ASSERT_TRUE(writeProjectFile(project, true, false, false));

    // What the load must rebuild is gone before it.
    resetWaveLevelEnvelope();
    sliceMemoryState().liveRecordedTrack = false;
    open(project);
    ASSERT_TRUE(lastProjectLoadSucceeded());
    ASSERT_EQ(trackDocument().trackCount, 1u);
    EXPECT_EQ(waveLevelEnvelope().levels, levels);
    EXPECT_TRUE(sliceMemoryState().liveRecordedTrack);
    EXPECT_EQ(std::u16string(trackRecord(0).instrumentName), violin);
    EXPECT_TRUE(bridge.texts().empty());
}

TEST_F(ComposedRoadTest, ASaveWritesTheCurrentWaveAndFrameStateAsTheyAreNow) {
    const fs::path wave = home.path() / "tone.wav";
    writeTone(wave);
    open(wave);
    const fs::path first = home.path() / "first.qcx";
    ASSERT_TRUE(writeProjectFile(first, true, false, false));
    const InputFeedState& feed = inputFeedState();
    const std::uint32_t samples = feed.totalWaveSamples;
    const std::uint32_t bytes = feed.totalWaveBytes;
    ASSERT_GT(samples, 0u);

    // Reading the project gives back its words; a second input and new
    // high-resolution frames change the live state, and a save writes that,
    // not what was read.
    open(first);
    EXPECT_EQ(projectViewState().currentWaveWords[kCurrentWaveSamplesWord], static_cast<std::int32_t>(samples));
    EXPECT_EQ(projectViewState().currentWaveWords[kCurrentWaveBytesWord], static_cast<std::int32_t>(bytes));
    inputFeedState().totalWaveSamples = samples + 44100;
    inputFeedState().totalWaveBytes = bytes + 88200;
    HiresFrameBuffer& hires = hiresFrameBuffer();
    hires.binWidth = 10.75f;
    hires.frameCount = 12;
    hires.binsPerFrame = 2048;
    hires.hop = 256;
    hires.firstSample = 512;
    const fs::path second = home.path() / "second.qcx";
    ASSERT_TRUE(writeProjectFile(second, true, false, false));

    hiresFrameBuffer() = HiresFrameBuffer{};
    open(second);
    const ProjectViewState& read = projectViewState();
    EXPECT_EQ(read.currentWaveWords[kCurrentWaveSamplesWord], static_cast<std::int32_t>(samples + 44100));
    EXPECT_EQ(read.currentWaveWords[kCurrentWaveBytesWord], static_cast<std::int32_t>(bytes + 88200));
    EXPECT_EQ(read.hires.hzPerBin, 10.75f);
    EXPECT_EQ(read.hires.frameCount, 12);
    EXPECT_EQ(read.hires.binsPerFrame, 2048);
    EXPECT_EQ(read.hires.hop, 256);
    EXPECT_EQ(read.hires.firstSample, 512);
    // The live counters carry on from the file.
    EXPECT_EQ(inputFeedState().totalWaveSamples, samples + 44100);
}

// The first note or chord record of a staff's stream: its offset, -1 when none.
int firstNoteOffset(int staff) {
    const std::span<const std::uint8_t> stream = scoreModel().stream(staff);
    for (std::size_t at = 0; at < stream.size();) {
        const std::uint8_t* r = stream.data() + at;
        if (recordKind(r) == SymbolKind::Chord) return static_cast<int>(at);
        const int length = symbolRecordLength(r);
        if (length <= 0) break;
        at += static_cast<std::size_t>(length);
    }
    return -1;
}

TEST_F(ComposedRoadTest, ScorePlaybackTakesTheDurationsThePageStores) {
    makeGeneratedScore(kGeneratedMelody, home.path());
    composeRoadServices(renderUnderTest());
    const int offset = firstNoteOffset(1);
    ASSERT_GE(offset, 0);
    // Without a page record the written quarter plays a quarter (256 ticks);
    // the page drawn with a stored duration of 0.75 s (at 100 quarter notes a
    // minute) for that note makes it last a quarter and a sixteenth.
    const fs::path plain = home.path() / "plain.mid";
    ASSERT_TRUE(writeScoreMidiFile(scoreModel(), plain, nullptr, nullptr, nullptr, true));
    addDrawnSymbol(renderUnderTest().drawnSymbols, 0, 10, 0, 10, 0, 1, offset);
    pageStore().pageHasLayout = true;
    pageStore().currentLayout.symbolValues = {0.75f};
    const fs::path stored = home.path() / "stored.mid";
    ASSERT_TRUE(writeScoreMidiFile(scoreModel(), stored, nullptr, nullptr, nullptr, true));

    const std::vector<long> a = noteOnTicks(plain);
    const std::vector<long> b = noteOnTicks(stored);
    ASSERT_GE(a.size(), 2u);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[1] - a[0], 256);
    EXPECT_EQ(b[1] - b[0], 320);
}

// Pasting notes re-notates the bars they land in, except while the program
// runs as the back end of its MIDI driver or plug-in; cutting time out of a
// wave rebuilds its level envelope.
TEST_F(ComposedRoadTest, TimeEditsReanalyseTheirBarsAndRebuildTheLevelEnvelope) {
    for (const bool application : {true, false}) {
        SCOPED_TRACE(application ? "application" : "back end");
        makeGeneratedScore(kGeneratedMelody, home.path());
        composeRoadServices(renderUnderTest());
        inputAssistantState().startedAsApplication = application;
        TrackRecord& t = trackRecord(0);
        t.blockCount = static_cast<std::uint32_t>(20.0 / t.blockDuration);
        const std::uint32_t before = t.noteCount;
        // The first quarter note (C), pasted one bar later on the third beat.
        ASSERT_TRUE(copyNotesToClipboard(t.notes[0].start, 0.6f, true));
        ASSERT_EQ(timeClipboard().notes.size(), 1u);
        // A barline moved by hand: the paste notates bars, it lays none.
        ASSERT_GE(t.barCount, 5u);
        t.barEndTimes[4] += 0.05f;
        const std::vector<float> barlines(t.barEndTimes, t.barEndTimes + t.barCount);
        const float at = t.notes[0].start + 2.4f + 1.2f;
        ASSERT_TRUE(insertClipboardNotes(at, 0.6f, true));
        ASSERT_EQ(t.noteCount, before + 1);
        EXPECT_EQ(std::vector<float>(t.barEndTimes, t.barEndTimes + t.barCount), barlines);
        // The copy never carries the values of its source's bar (bar 0): the
        // application notates its own bar, bar 1, again; the back end, which
        // notates nothing, leaves it without values.
        std::uint32_t pasted = t.noteCount;
        for (std::uint32_t i = 0; i < t.noteCount; ++i)
            if (std::fabs(t.notes[i].start - at) < 0.03f && t.notes[i].chordEntries[0].pitch == 72) pasted = i;
        ASSERT_LT(pasted, t.noteCount);
        if (application) {
            ASSERT_GE(t.notes[pasted].noteValueCount, 1);
            EXPECT_EQ(t.notes[pasted].noteValues[0].bar, 1u);
        } else {
            EXPECT_LT(t.notes[pasted].noteValueCount, 1);
        }
    }

    resetGeneratedScoreState();
    composeRoadServices(renderUnderTest());
    const fs::path wave = home.path() / "tone.wav";
    writeTone(wave);
    open(wave);
    ASSERT_TRUE(buildWaveLevelEnvelope());
    const std::uint32_t levels = waveLevelEnvelope().count();
    ASSERT_TRUE(removeTimeFromSong({0.25f, 0.5f, true}));
    EXPECT_LT(waveLevelEnvelope().count(), levels);
    EXPECT_GT(waveLevelEnvelope().count(), 0u);
}

}  // namespace
}  // namespace cx::test
