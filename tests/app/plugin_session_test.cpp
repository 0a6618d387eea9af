// The program as the back end of its plug-in, run in this process on the
// offscreen platform with a stand-in plug-in in another process speaking
// the session's pokes: the recorded audio is transcribed as the same file
// opened directly, the notes go back through the notes file, a broken or
// hostile poke is refused without touching the running session, and the
// disconnection leaves no session file behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/string_table.h"
#include "app/main_frame.h"
#include "app/open_queue.h"
#include "app/program.h"
#include "platform/disk_space.h"
#include "playback/note_velocity.h"
#include "tests/dde/dde_test_helpers.h"
#include "tests/support/mono_wave.h"
#include "tests/support/queued_ui_bridge.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/note_record.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_session.h"
#include "trackdoc/vst_session_services.h"
#include "trackdoc/wave_feed.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::serveUntil;

// One sounding pitch of a note of the current track.
struct HeardNote {
    int pitch = 0;
    float start = 0.0f, end = 0.0f;
};

std::string describe(const std::vector<HeardNote>& notes) {
    std::string text;
    for (const HeardNote& n : notes)
        text += " " + std::to_string(n.pitch) + "@" + std::to_string(n.start) + "-" + std::to_string(n.end);
    return text;
}

std::vector<HeardNote> trackNotes() {
    std::vector<HeardNote> notes;
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        for (std::uint8_t c = 0; c < n.chordEntryCount; ++c)
            notes.push_back({n.chordEntries[c].pitch, n.soundStart, n.soundEnd});
    }
    return notes;
}

// What the notes file should hold for the current track: for each note the
// starts of its chord entries, then their ends, at sample positions.
std::vector<VstNoteEvent> expectedNoteEvents() {
    std::vector<VstNoteEvent> events;
    const TrackRecord& t = currentTrackRecord();
    const double rate = t.waveFormat.samplesPerSec;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        for (std::uint8_t c = 0; c < n.chordEntryCount; ++c) {
            const int v = levelToMidiVelocity(static_cast<float>(n.chordEntries[c].amplitude), false);
            events.push_back({rate * n.soundStart, 0x90, n.chordEntries[c].pitch, static_cast<std::uint8_t>(v)});
        }
        for (std::uint8_t c = 0; c < n.chordEntryCount; ++c)
            events.push_back({rate * n.soundEnd, 0x90, n.chordEntries[c].pitch, 0});
    }
    return events;
}

std::map<std::string, std::string> answers(const fs::path& log) {
    std::map<std::string, std::string> seen;
    std::ifstream in(log);
    std::string label, answer;
    while (in >> label && std::getline(in, answer)) {
        if (!answer.empty() && answer[0] == ' ') answer.erase(0, 1);
        // The audio blocks must all be taken: keep a refusal once seen.
        if (seen.count(label) && seen[label] != "ack") continue;
        seen[label] = answer;
    }
    return seen;
}

bool logHas(const fs::path& log, const std::string& line) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

// The recording bridge with the program's thread rules: the wave-feed
// thread's calls reach the user-interface thread through the loop.
using test::QueuedUiBridge;

class PluginSessionProgram : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetAppSettings();
        resetInputAssistantState();
        setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 36); });
    }
    void TearDown() override {
        setFreeSpaceQuery(nullptr);
        resetInputAssistantState();
        resetAppState();
    }

    void run(std::string_view commandLine, const std::function<void(MainFrame&)>& scenario) {
        resetAppState();
        resetInputAssistantState();
        ProgramHooks hooks;
        hooks.bridge = &bridge;
        Program* running = nullptr;
        hooks.loopStarted = [&] {
            MainFrame& frame = *running->mainFrame();
            frame.setSaveQuestion([](const std::string&, const std::string&) { return SaveAnswer::No; });
            scenario(frame);
            setQuitFlag(0);
        };
        hooks.render = &renderUnderTest();
        Program program(hooks);
        running = &program;
        program.run(commandLine);
    }

    static fs::path demo() { return test::dataDir() / "demo" / "demo_melody.wav"; }

    // What a session with the stand-in plug-in left: the track as it was
    // when the plug-in had its MIDI files, and what went back to the plug-in.
    struct Session {
        std::vector<HeardNote> notes;
        std::vector<VstNoteEvent> toSend;
        std::vector<float> barlines;
        double rate = 0.0;
        fs::path log, notesCopy;
        bool peerEnded = false, windowOpen = true;
    };

    Session recordWithPlugin(bool barByBar, const fs::path& recording = demo()) {
        Session r;
        r.log = work.path() / (barByBar ? "bars.log" : "notes.log");
        r.notesCopy = work.path() / (barByBar ? "bars.bin" : "notes.bin");
        run("VSTPlugin", [&](MainFrame&) {
            trackAudioSettings().vstRhythmAnalysis = barByBar;
            r.windowOpen = inputAssistantState().mainWindowOpen;
            const fs::path wave = vstSessionFolder() / "take.wav";
            QProcess peer;
            peer.start(QString::fromUtf8(CX_FAKE_PLUGIN_PATH),
                       {QString::fromStdString(recording.string()), QString::fromStdString(wave.string()),
                        QString::fromStdString(r.log.string()), QString::fromStdString(r.notesCopy.string())});
            ASSERT_TRUE(peer.waitForStarted(60000));
            const bool ready =
                serveUntil([&] { return logHas(r.log, "ready") || peer.state() == QProcess::NotRunning; }, 150s);
            // The session's track as the program made it, before the
            // disconnection resets the document.
            r.notes = trackNotes();
            r.toSend = expectedNoteEvents();
            const TrackRecord& t = currentTrackRecord();
            r.barlines.assign(t.barEndTimes, t.barEndTimes + std::min<std::uint32_t>(t.barCount, kMaxBarlines));
            r.rate = t.waveFormat.samplesPerSec;
            EXPECT_TRUE(ready);
            peer.write("go\n");
            peer.closeWriteChannel();
            r.peerEnded =
                serveUntil([&] { return peer.state() == QProcess::NotRunning; }, 60s) && peer.exitCode() == 0;
            EXPECT_FALSE(inputAssistantState().vstSession);
        });
        return r;
    }

    void expectBothRoadsAgree(const fs::path& recording);

    test::TempHome home;
    test::TempDir work;
    QueuedUiBridge bridge;
};

// The recording opened as a file, then recorded by the stand-in plug-in
// block by block: the same notes, and they go back to the plug-in.
void PluginSessionProgram::expectBothRoadsAgree(const fs::path& recording) {
    // The recording opened as a file.
    std::vector<HeardNote> direct;
    run("", [&](MainFrame&) {
        queueDocument(recording.string());
        drainOpenQueue(renderUnderTest());
        ASSERT_TRUE(serveUntil([] { return !waveFeedRunning() && !isAudioInputBusy(); }, 120s));
        direct = trackNotes();
    });
    ASSERT_GE(direct.size(), 8u);

    // The same melody recorded by the plug-in, block by block.
    const Session r = recordWithPlugin(false, recording);
    const std::vector<HeardNote>& session = r.notes;
    const std::vector<VstNoteEvent>& toSend = r.toSend;
    const fs::path& log = r.log;
    const fs::path& notesCopy = r.notesCopy;
    EXPECT_TRUE(r.peerEnded);
    EXPECT_FALSE(r.windowOpen);

    // Every poke got the answer it deserves; the refused ones left the
    // session running, so every block was taken.
    const std::map<std::string, std::string> expected = {
        {"connect", "ok"},          {"connect-poke", "ack"},      {"short-session", "refused"},
        {"session", "ack"},         {"second-session", "refused"}, {"audio", "ack"},
        {"past-end", "refused"},    {"other-file", "refused"},    {"outside", "refused"},
        {"cut-audio", "refused"},   {"no-bytes", "refused"},      {"end", "ack"},
        {"finished", "yes"},        {"disconnect", "ack"},        {"files-left", "0"},
    };
    const auto seen = answers(log);
    for (const auto& [label, answer] : expected) {
        const auto it = seen.find(label);
        ASSERT_NE(it, seen.end()) << label;
        EXPECT_EQ(it->second, answer) << label;
    }
    // The second session was told why.
    ASSERT_EQ(bridge.boxes().size(), 1u) << ::testing::PrintToString(bridge.texts());
    EXPECT_EQ(bridge.texts()[0], loadResString(11505));

    // The same notes as the file opened directly. The back end analyses
    // in real time without the high-resolution frames that refine a file's
    // onsets, and ends each note where the next begins: its times agree to
    // a few analysis blocks.
    ASSERT_EQ(session.size(), direct.size()) << "file:" << describe(direct) << "\nplug-in:" << describe(session);
    for (std::size_t i = 0; i < direct.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(session[i].pitch, direct[i].pitch);
        EXPECT_NEAR(session[i].start, direct[i].start, 0.06);
        EXPECT_NEAR(session[i].end, direct[i].end, 0.2);
    }

    // The notes file holds those notes: for each note its starts, then its
    // ends, at the sample positions of its times.
    EXPECT_EQ(fs::file_size(notesCopy) % kVstNoteRecordBytes, 0u);
    const std::vector<VstNoteEvent> sent = readVstNotesFile(notesCopy);
    ASSERT_EQ(sent.size(), toSend.size());
    ASSERT_GE(sent.size(), 2 * direct.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].status, 0x90);
        EXPECT_EQ(sent[i].pitch, toSend[i].pitch);
        EXPECT_EQ(sent[i].velocity, toSend[i].velocity);
        EXPECT_DOUBLE_EQ(sent[i].position, toSend[i].position);
    }
}

TEST_F(PluginSessionProgram, APluginsRecordingIsTranscribedAsTheFileOpenedDirectlyAndItsNotesGoBack) {
    expectBothRoadsAgree(demo());
}

// A flute-like melody played legato: each note runs into the next with only
// a short dip of level, several of them a semitone apart, and the last one
// dies away slowly. Recorded by the plug-in, each played note is one note of
// its pitch, and the last one ends where its level has fallen to a tenth.
TEST_F(PluginSessionProgram, APluginsLegatoSemitoneStepsAreNotesOfTheirOwnAndTheLastReleaseIsCut) {
    constexpr std::uint32_t kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    const int pitches[] = {67, 71, 72, 71, 72, 74, 76, 77, 76, 74};
    constexpr std::size_t kCount = std::size(pitches);
    constexpr double kNote = 0.45, kLead = 0.5, kRelease = 0.2, kTail = 1.5;
    const double partials[] = {1.0, 0.5, 0.3, 0.15, 0.08};
    std::vector<std::int16_t> samples(static_cast<std::size_t>((kLead + kNote * kCount + kTail) * kRate), 0);
    double phase = 0.0;
    for (std::size_t i = static_cast<std::size_t>(kLead * kRate); i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate - kLead;
        const auto note = std::min<std::size_t>(static_cast<std::size_t>(t / kNote), kCount - 1);
        const double inNote = t - static_cast<double>(note) * kNote;
        // The level: a 10 ms rise, a dip to a third in the last 20 ms before
        // each change of note, and an exponential release after the last one.
        double level = std::min(1.0, t / 0.01);
        if (note + 1 < kCount && kNote - inNote < 0.02) level *= 0.33;
        if (t > kNote * kCount) level *= std::exp(-(t - kNote * kCount) / kRelease);
        phase += 2.0 * kPi * 440.0 * std::pow(2.0, (pitches[note] - 69) / 12.0) / kRate;
        double v = 0.0;
        for (std::size_t h = 0; h < std::size(partials); ++h) v += partials[h] * std::sin(static_cast<double>(h + 1) * phase);
        samples[i] = static_cast<std::int16_t>(std::lround(6000.0 * level * v));
    }
    const fs::path recording = work.path() / "legato.wav";
    ::test::writeMonoWave(recording, samples, kRate);

    const std::vector<HeardNote> notes = recordWithPlugin(false, recording).notes;
    ASSERT_EQ(notes.size(), kCount) << describe(notes);
    for (std::size_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].pitch, pitches[i]);
        EXPECT_NEAR(notes[i].start, kLead + kNote * static_cast<double>(i), 0.06);
    }
    const double tenth = kLead + kNote * kCount + kRelease * std::log(10.0);
    EXPECT_NEAR(notes.back().end, tenth, 0.1) << describe(notes);
}

// The demo melody rendered with another widely installed SoundFont, whose
// flute has a softer attack and a longer release: both roads still agree.
TEST_F(PluginSessionProgram, BothRoadsAgreeOnTheDemoMelodyRenderedWithAnotherSoundFont) {
    const char* named = std::getenv("CX_SECOND_SOUNDFONT");
    const fs::path soundFont = named ? fs::path(named) : fs::path("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (!fs::exists(soundFont))
        GTEST_SKIP() << soundFont.string() << " is not installed (package fluid-soundfont-gm)";
    const fs::path folder = work.path() / "second-soundfont";
    QProcess render;
    render.start(QString::fromUtf8(CX_MAKE_DEMO_MELODY_PATH),
                 {QString::fromStdString(folder.string()), QString::fromStdString(soundFont.string())});
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    expectBothRoadsAgree(folder / "demo_melody.wav");
}

// Bar by bar, each bar of the session's metre (4/4 at 120: two seconds)
// is analysed as the plug-in's time passes it, and what its analysis settled
// goes back: every record is the start or the end of a note of the track at
// that note's time.
TEST_F(PluginSessionProgram, BarByBarTheBarsOfTheSessionsMetreGoBackAsTheirNotesSettle) {
    const Session r = recordWithPlugin(true);
    EXPECT_TRUE(r.peerEnded);
    ASSERT_GE(r.barlines.size(), 4u);
    for (std::size_t i = 0; i < r.barlines.size(); ++i) EXPECT_FLOAT_EQ(r.barlines[i], 2.0f * (i + 1)) << i;
    ASSERT_GE(r.notes.size(), 8u);

    const std::vector<VstNoteEvent> sent = readVstNotesFile(r.notesCopy);
    ASSERT_FALSE(sent.empty());
    std::size_t firstBarStarts = 0;
    for (const VstNoteEvent& e : sent) {
        SCOPED_TRACE(testing::Message() << int(e.pitch) << " " << int(e.velocity) << " " << e.position);
        EXPECT_EQ(e.status, 0x90);
        const bool start = e.velocity > 0;
        const bool known = std::any_of(r.toSend.begin(), r.toSend.end(), [&](const VstNoteEvent& n) {
            return n.pitch == e.pitch && (n.velocity > 0) == start && n.position == e.position;
        });
        EXPECT_TRUE(known);
        if (start && e.position < 2.0 * r.rate) ++firstBarStarts;
    }
    // The first bar's four notes went back with it.
    EXPECT_EQ(firstBarStarts, 4u);
}

// A plug-in that hands its notes file back before the session's end stops
// the input at once: the file goes, no MIDI files are written, and a file
// outside the session that it names is left alone.
TEST_F(PluginSessionProgram, HandingTheNotesFileBackStopsTheInputAndDeletesOnlyTheSessionsFile) {
    const fs::path log = work.path() / "finalise.log";
    std::vector<HeardNote> notes;
    bool stopped = false, midiFilesWritten = true, peerEnded = false;
    run("VSTPlugin", [&](MainFrame&) {
        const fs::path wave = vstSessionFolder() / "take.wav";
        QProcess peer;
        peer.start(QString::fromUtf8(CX_FAKE_PLUGIN_PATH),
                   {QString::fromStdString(demo().string()), QString::fromStdString(wave.string()),
                    QString::fromStdString(log.string()), QString::fromStdString((work.path() / "x.bin").string()),
                    "finalise"});
        ASSERT_TRUE(peer.waitForStarted(60000));
        serveUntil([&] { return logHas(log, "ready") || peer.state() == QProcess::NotRunning; }, 150s);
        stopped = serveUntil([] { return !waveFeedRunning() && !inputFeedState().vstRecording; }, 60s);
        notes = trackNotes();
        midiFilesWritten = fs::exists(vstSessionFolder() / "take_MIDINotes.mid") ||
                           fs::exists(vstSessionFolder() / "take_MIDIBends.mid");
        peer.write("go\n");
        peer.closeWriteChannel();
        peerEnded = serveUntil([&] { return peer.state() == QProcess::NotRunning; }, 60s) && peer.exitCode() == 0;
    });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(peerEnded);
    EXPECT_FALSE(midiFilesWritten);
    // Nothing after the hand-over was analysed.
    for (const HeardNote& n : notes) EXPECT_LE(n.end, 1.6f);
    const std::map<std::string, std::string> expected = {
        {"session", "ack"},         {"finalise-outside", "refused"}, {"kept", "yes"},
        {"finalise", "ack"},        {"notes-file-gone", "yes"},      {"disconnect", "ack"},
        {"files-left", "0"},
    };
    const auto seen = answers(log);
    for (const auto& [label, answer] : expected) {
        const auto it = seen.find(label);
        ASSERT_NE(it, seen.end()) << label;
        EXPECT_EQ(it->second, answer) << label;
    }
    EXPECT_TRUE(fs::exists(work.path() / "keep.mid"));
}

}  // namespace
}  // namespace cx
