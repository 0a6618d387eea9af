/*
 * Builds small scores, exports them as MIDI files into a temporary folder and compares what comes
 * out with notes worked out by hand. A test sets the app settings, loads a score into the shared
 * model and then writes, because the writer works from both at that moment. Notes are read back
 * through mido with times in seconds; events that the note list does not carry, such as tempo and
 * names, are searched for in the raw bytes. The fixture resets the shared state before each test.
 */
#include "playback/score_midi_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "common/app_settings.h"
#include "common/app_state.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "tests/playback/mido_reader.h"
#include "tests/playback/score_builder.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty result, so callers check the size or compare with
// known content.
Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Finds the bytes anywhere in the file, whatever track they belong to. The searched runs therefore
// include neighbouring bytes where the order of events matters.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A tempo text of a quarter note = 120: 512 ticks a second.
const std::u16string kQuarter120 = u"\x04 = 120";

// Holds the temporary folder for the exported files and the bridge that records messages to the
// user. Both are made anew for each test.
class ScoreMidiWriter : public ::testing::Test {
protected:
    // The data folder is set after the reset of the state that holds it and before the instrument
    // names are loaded. If the names cannot be loaded, the fatal check keeps the test body from
    // running.
    void SetUp() override {
        resetAppState();
        appState().dataFolder = dataDir();
        resetInstrumentCatalogue();
        ASSERT_TRUE(loadInstrumentNameTexts());
        resetAppSettings();
        resetScoreMidiState();
        resetScoreDocumentState();
    }
    void TearDown() override {
        resetScoreMidiState();
        resetInstrumentCatalogue();
        resetAppSettings();
        resetAppState();
    }

    // Writes the score and reads it back with mido (the test is skipped
    // without mido).
    std::optional<MidoFile> writeAndRead(const std::string& name, bool forPlayback = false) {
        const fs::path file = dir / name;
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form. The callers check the returned file themselves before they use it.
        EXPECT_TRUE(writeScoreMidiFile(scoreModel(), file, nullptr, nullptr, nullptr, forPlayback));
        auto read = readWithMido(file);
        EXPECT_TRUE(read.has_value());
        return read;
    }

    void requireMido() {
        std::string why;
        if (!midoAvailable(&why)) GTEST_SKIP() << why;
    }

    static void expectNotes(const std::vector<PlayedNote>& actual, const std::vector<PlayedNote>& expected) {
        // The sizes must agree before the loop may index both lists. The fatal check leaves just
        // this helper, and the calling test goes on.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            const PlayedNote& a = actual[i];
            const PlayedNote& e = expected[i];
            SCOPED_TRACE(::testing::Message() << "note " << i << ": " << e.note << " at " << e.start);
            EXPECT_EQ(a.track, e.track);
            EXPECT_EQ(a.channel, e.channel);
            EXPECT_EQ(a.note, e.note);
            // A millisecond is less than one tick, which lasts 1/512 s at a quarter = 120, so an
            // error of a single tick fails there.
            EXPECT_NEAR(a.start, e.start, 0.001);
            EXPECT_NEAR(a.end, e.end, 0.001);
            EXPECT_EQ(a.velocity, e.velocity);
        }
    }

    TempDir dir;
    RecordingUiBridge bridge;
};

// Rhythm, pitch and dynamics of a plain export: full notated lengths.
void loadNotationScore() {
    StaffBuilder s;
    s.clef(kClefTreble).key(0).time(4, 5).text(23, kQuarter120);
    // The second F carries no sign of its own; it shows whether the sharp before it still holds.
    s.note(kC4, kQuarter).text(21, u"mf").note(kF4 | kSharp, kQuarter).note(kF4, kQuarter);
    s.note(20, kQuarter, {.articulationBits = 1}).bar();  // F5 with an accent
    s.note(kF4, kHalf).note(kG4, kQuarter, {.dots = 1}).note(kA4, kEighth).bar();
    // The grace note takes its 64 ticks from the quarter after it, so the two together still fill
    // 256.
    s.note(kD5, kEighth, {.grace = true}).note(kC5, kQuarter);
    // Three eighths of 16/128 are played in 32/128, the length of one quarter.
    s.tuplet(32, 3, 16).note(kE4, kEighth).note(kG4, kEighth).note(kB4, kEighth);
    s.tie().note(kC5, kHalf).bar();  // the tie stands before the note it starts from
    s.note(kC5, kQuarter).rest(kQuarter).chord({kC4, kE4, kG4}, kHalf).bar(7).finish();
    loadScore({{u"Piano", s}});
}

TEST_F(ScoreMidiWriter, PlainExportPlaysTheNotatedRhythmAndPitches) {
    requireMido();
    appSettings().optimiseMidiForPlayback = false;
    loadNotationScore();
    // Marks the score as changed, so that the check further down can tell whether the export
    // altered the mark.
    setScoreSaved(false);
    const auto file = writeAndRead("notation.mid");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->format, 1);
    // With 256 ticks to a quarter and two quarters a second, 512 ticks make a second. The
    // divisions by 512 in the expected times come from this.
    EXPECT_EQ(file->ticksPerBeat, 256);
    // The conductor track and one track for the staff.
    EXPECT_EQ(file->trackCount, 2);
    // The triplet's borders are rounded from its start: a third of 256 is 85.3, so 85, and two
    // thirds are 170.7, so 171. Adding 85 three times would end it one tick early.
    const double t1 = 4.5 + 85 / 512.0, t2 = 4.5 + 171 / 512.0;
    expectNotes(file->notes, {
                                 {1, 1, 60, 0.0, 0.5, 83},  // "mf" after the note sets its velocity
                                 {1, 1, 66, 0.5, 1.0, 83},
                                 {1, 1, 66, 1.0, 1.5, 83},  // the sharp lasts to the barline
                                 {1, 1, 77, 1.5, 2.0, 108}, // another octave is not altered; accent +25
                                 {1, 1, 65, 2.0, 3.0, 83},
                                 {1, 1, 67, 3.0, 3.75, 83},  // dotted quarter: 384 ticks
                                 {1, 1, 69, 3.75, 4.0, 83},
                                 {1, 1, 74, 4.0, 4.125, 83},  // grace eighth: 64 ticks on the beat
                                 {1, 1, 72, 4.125, 4.5, 83},  // the quarter after it: 192 ticks
                                 {1, 1, 64, 4.5, t1, 83},     // triplet: 85, 171, 256 ticks
                                 {1, 1, 67, t1, t2, 83},
                                 {1, 1, 71, t2, 5.0, 83},
                                 {1, 1, 72, 5.0, 6.5, 83},  // tied over the barline
                                 {1, 1, 60, 7.0, 8.0, 83},
                                 {1, 1, 64, 7.0, 8.0, 83},
                                 {1, 1, 67, 7.0, 8.0, 83},
                             });
    EXPECT_EQ(file->programs, (std::vector<ProgramChange>{{1, 1, 0}}));

    const Bytes bytes = readBytes(dir / "notation.mid");
    EXPECT_TRUE(contains(bytes, {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    // Name, controllers, program and key signature are matched as one run, so their order at the
    // start of the track is checked along with their values.
    EXPECT_TRUE(contains(bytes, {0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o', 0x00, 0xB0, 0x5B, 60, 0x00, 0xB0,
                                 0x0A, 0x3D, 0x00, 0xB0, 0x00, 0x00, 0x00, 0xB0, 0x20, 0x00, 0x00, 0xC0, 0x00, 0x00,
                                 0xFF, 0x59, 0x02, 0x00, 0x00}));
    // The track end follows one tick after the last event.
    EXPECT_TRUE(contains(bytes, {0x01, 0xFF, 0x2F, 0x00}));
    // An export is not the score's saved form.
    EXPECT_FALSE(isScoreSaved());

    // The same score gives the same bytes.
    ASSERT_TRUE(writeScoreMidiFile(scoreModel(), dir / "again.mid", 0, 0, 0, 0));  // the program's export call
    // Equal bytes also show that the first export left nothing behind that changes the second.
    EXPECT_EQ(readBytes(dir / "again.mid"), bytes);
}

TEST_F(ScoreMidiWriter, RepeatsWithFirstAndSecondEndings) {
    requireMido();
    StaffBuilder s;
    // The closing bar style 2 opens the repeat and style 3 below ends it. The bars are heard in
    // the order C, D, C, E.
    s.clef(kClefTreble).time(4, 5).text(23, kQuarter120).bar(2);
    s.note(kC4, kWhole).bar().text(12, u"1.");
    s.note(kD4, kWhole).bar(3).text(12, u"2.");
    s.note(kE4, kWhole).bar(7).finish();
    loadScore({{u"Piano", s}});
    // Optimised for playback: repeats expanded, notes shaped (a whole note
    // loses 50 ticks).
    const double held = 974 / 512.0;
    // The playback pass has to come last, because the bar times read after the loop are those it
    // recorded. Both passes must give the same notes.
    for (bool playback : {false, true}) {
        const auto file = writeAndRead(playback ? "play.mid" : "export.mid", playback);
        ASSERT_TRUE(file);
        expectNotes(file->notes, {
                                     {1, 1, 60, 0.0, held, 76},
                                     {1, 1, 62, 2.0, 2.0 + held, 76},
                                     {1, 1, 60, 4.0, 4.0 + held, 76},
                                     {1, 1, 64, 6.0, 6.0 + held, 76},
                                 });
    }
    // The playback call recorded when each bar played ends.
    const auto& bars = scoreMidiState().barTimeTable;
    // Three bars are written but four are played, and the table has an entry for each played one.
    // At two seconds a bar they end at 2, 4, 6 and 8 s.
    ASSERT_EQ(bars.size(), 4u);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_NEAR(bars[i].endTime, 2.0 * static_cast<double>(i + 1), 1e-9);
        EXPECT_EQ(bars[i].page, 1);
    }

    // Straight through when not optimised for playback.
    appSettings().optimiseMidiForPlayback = false;
    // Without the expansion the E comes third, after two bars, at 4.0 s instead of 6.0 s.
    const auto plain = writeAndRead("plain.mid");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->notes.size(), 3u);
    EXPECT_NEAR(plain->notes[2].start, 4.0, 0.001);
}

TEST_F(ScoreMidiWriter, DalSegnoAlCodaAndTempoChanges) {
    requireMido();
    StaffBuilder s;
    s.clef(kClefTreble).time(4, 5).text(23, kQuarter120);
    s.note(kC4, kWhole).bar().text(10, u"");
    s.note(kD4, kWhole).bar();
    // The jump text stands at the start of the F bar. On the second time round the walk leaves
    // there, so F is heard once.
    s.note(kE4, kWhole).bar().text(9, u"To Coda");
    s.note(kF4, kWhole).bar();
    s.note(kG4, kWhole).bar().text(10, u"D.S. al Coda");
    // The D.S. text stands before this bar of rest, and the walk jumps as it enters it. Its two
    // seconds are therefore not heard: D starts again at 10.0 s, right where the G bar ends.
    s.rest(kWhole).bar().text(9, u"Coda").text(23, u"Adagio");
    s.note(kA4, kWhole).bar().time(3, 5).text(23, u"Pi\u00f9 mosso");
    s.note(kB4, kHalf, {.dots = 1}).bar(7).finish();
    loadScore({{u"Piano", s}});
    const double held = 974 / 512.0;
    const auto file = writeAndRead("coda.mid");
    ASSERT_TRUE(file);
    // Segno bar, To Coda bar and D.S. bar as the walk enters them; the coda
    // at 60 quarters a minute, then 3/4 at 66 (110 % of 60).
    const double codaHeld = 974 / 256.0;
    // Seconds a quarter after the second tempo change; the name refers to the 3/4 bar.
    const double bar3 = 60.0 / 66.0;
    // The coda bar starts at 14.0 s and has four quarters of one second each.
    const double last = 18.0;
    expectNotes(file->notes, {
                                 {1, 1, 60, 0.0, held, 76},
                                 {1, 1, 62, 2.0, 2.0 + held, 76},
                                 {1, 1, 64, 4.0, 4.0 + held, 76},
                                 {1, 1, 65, 6.0, 6.0 + held, 76},
                                 {1, 1, 67, 8.0, 8.0 + held, 76},
                                 {1, 1, 62, 10.0, 10.0 + held, 76},
                                 {1, 1, 64, 12.0, 12.0 + held, 76},
                                 {1, 1, 69, 14.0, 14.0 + codaHeld, 76},
                                 {1, 1, 71, last, last + (768 - 50) / 256.0 * bar3, 76},
                             });
    const Bytes bytes = readBytes(dir / "coda.mid");
    // The 3/4 signature. MIDI stores the lower number as a power of two, so 2 stands for 4.
    EXPECT_TRUE(contains(bytes, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}));
    // 60,000,000 / 66 is 909,090.9, and the fraction is dropped.
    EXPECT_TRUE(contains(bytes, {0xFF, 0x51, 0x03, 0x0D, 0xDF, 0x22}));  // 909090 microseconds
}

TEST_F(ScoreMidiWriter, VoicesPercussionAndChannels) {
    requireMido();
    appSettings().optimiseMidiForPlayback = false;
    // Gives each voice of a staff its own track, which is why the piano fills two.
    appSettings().oneVoicePerMidiTrack = true;
    StaffBuilder piano;
    piano.clef(kClefTreble).time(4, 5).text(23, kQuarter120);
    // The column flag lets the first C sound together with the half note before it; the second C
    // has no flag and follows a quarter later.
    piano.note(kC5, kHalf).note(kC4, kQuarter, {.voice = 2, .column = true}).note(kC4, kQuarter, {.voice = 2});
    piano.note(kD5, kHalf).note(kC4, kQuarter, {.voice = 2, .column = true}).note(kC4, kQuarter, {.voice = 2});
    piano.bar(7).finish();
    StaffBuilder drums;
    // No tempo text stands on this staff. The tempo written on the piano staff holds for all of
    // them, so a quarter lasts 0.5 s here too.
    drums.clef(kClefPercussion).time(4, 5).note(13, kQuarter).note(17, kQuarter).note(13, kQuarter);
    drums.note(17, kQuarter).bar(7).finish();
    StaffBuilder violin;
    violin.clef(kClefTreble).time(4, 5).note(kG4, kWhole).bar(7).finish();
    loadScore({{u"Piano", piano}, {u"Drum Set", drums}, {u"Violin", violin}});
    const auto file = writeAndRead("voices.mid");
    ASSERT_TRUE(file);
    // The conductor, two piano voices, the drums and the violin.
    EXPECT_EQ(file->trackCount, 5);
    expectNotes(file->notes, {
                                 {1, 1, 72, 0.0, 1.0, 76},  // voice 0
                                 {1, 1, 74, 1.0, 2.0, 76},
                                 {2, 2, 60, 0.0, 0.5, 76},  // voice 2 on its own track and channel
                                 {2, 2, 60, 0.5, 1.0, 76},
                                 {2, 2, 60, 1.0, 1.5, 76},
                                 {2, 2, 60, 1.5, 2.0, 76},
                                 {3, 10, 36, 0.0, 0.5, 76},  // drum keys from the staff positions
                                 {3, 10, 38, 0.5, 1.0, 76},
                                 {3, 10, 36, 1.0, 1.5, 76},
                                 {3, 10, 38, 1.5, 2.0, 76},
                                 {4, 3, 67, 0.0, 2.0, 76},  // percussion does not take a channel
                             });
    // A MIDI program belongs to a channel, so the second piano voice needs its own change even
    // though the instrument is the same.
    EXPECT_EQ(file->programs,
              (std::vector<ProgramChange>{{1, 1, 0}, {2, 2, 0}, {3, 10, 0}, {4, 3, 40}}));
}

TEST_F(ScoreMidiWriter, AScoreWithoutNotesHasOnlyTheConductorTrack) {
    StaffBuilder s;
    s.clef(kClefTreble).rest(kWhole).bar().finish();
    StaffBuilder titles;
    // Goes to staff 0 with the page texts, so the file's title comes from there and not from the
    // staff's name.
    titles.raw({0x07 | (5 << 3), 8, 0, 0, 0, 0, 0, 'O', 0, 'p', 0});
    loadScore({{u"Piano", s}}, titles);
    ASSERT_TRUE(writeScoreMidiFile(scoreModel(), dir / "empty.mid", nullptr, nullptr, nullptr, false));
    const Bytes bytes = readBytes(dir / "empty.mid");
    // Keeps the 14-byte header slice below within the data.
    ASSERT_GE(bytes.size(), 14u);
    // Format 1 with a single track and 256 ticks to a quarter.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14),
              (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0x00}));
    EXPECT_TRUE(contains(bytes, {0x00, 0xFF, 0x03, 0x02, 'O', 'p'}));  // the title
    // No tempo is written in this score, so the default applies: 60,000,000 / 100 is 600,000
    // microseconds, or 0x0927C0.
    EXPECT_TRUE(contains(bytes, {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}));  // 100 quarters a minute
    std::string why;
    // Only the track count needs mido; the byte checks above run without it.
    if (midoAvailable(&why)) {
        const auto file = readWithMido(dir / "empty.mid");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->trackCount, 1);
    }
}

TEST_F(ScoreMidiWriter, FailuresAreReportedAndKeepTheEarlierFile) {
    loadNotationScore();
    // A destination in a missing folder.
    EXPECT_FALSE(writeScoreMidiFile(scoreModel(), dir / "missing" / "a.mid", nullptr, nullptr, nullptr, false));
    // The writer must not create the missing folder on its way to failing.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    ASSERT_EQ(bridge.texts().size(), 1u);
    // A search that may match only at position 0, so the message has to begin with these words.
    EXPECT_EQ(bridge.texts()[0].rfind("Cannot open ", 0), 0u);

    // A file system that refuses more bytes part-way through the file.
    const fs::path target = dir / "kept.mid";
    ASSERT_TRUE(writeScoreMidiFile(scoreModel(), target, nullptr, nullptr, nullptr, false));
    const Bytes earlier = readBytes(target);
    // The file must be clearly longer than the 100 bytes allowed below, or the second write would
    // not be cut off.
    ASSERT_GT(earlier.size(), 200u);
    // Drops the earlier message, so the count below belongs to the second failure alone.
    bridge.clear();
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write call returns an error that the writer can report.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is lifted, because the limit holds for the
    // whole process and would also cut off test output that goes to a file.
    const bool written = writeScoreMidiFile(scoreModel(), target, nullptr, nullptr, nullptr, false);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(bridge.texts().size(), 1u);
    // The failed write must leave the earlier export as it was, byte for byte.
    EXPECT_EQ(readBytes(target), earlier);
    // No partly written helper file may stay in the folder either.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".saving"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace cx

namespace cx {
namespace {

TEST_F(ScoreMidiWriter, MultiBarRestsAndFermatas) {
    requireMido();
    appSettings().optimiseMidiForPlayback = false;
    StaffBuilder s;
    // A three-bar rest in 4/4 is 12 quarters, and at 0.6 s each the note starts at 7.2 s. Without
    // the time signature the rest would have no stated bar length.
    s.clef(kClefTreble).time(4, 5).barRest(3).bar();
    // The fermata does not change the note's ticks: 224 of the 256 run at 0.6 s a quarter and 32
    // at 3.75 s, about 0.99 s in all.
    s.note(kC4, kQuarter, {.dotArticulation = 1}).rest(kQuarter).rest(kHalf).bar(7).finish();
    loadScore({{u"Piano", s}});
    const auto file = writeAndRead("fermata.mid");
    ASSERT_TRUE(file);
    // Three bars of silence at 100 quarters a minute; the last 32 ticks of the
    // fermata note at 16 quarters a minute.
    expectNotes(file->notes, {{1, 1, 60, 7.2, 7.2 + 224 / 256.0 * 0.6 + 32 / 256.0 * 3.75, 76}});
    const Bytes bytes = readBytes(dir / "fermata.mid");
    // 16 quarters a minute are 3,750,000 microseconds each, or 0x393870.
    EXPECT_TRUE(contains(bytes, {0xFF, 0x51, 0x03, 0x39, 0x38, 0x70}));
    // Back to 100 with the note's end, 32 ticks later.
    EXPECT_TRUE(contains(bytes, {0x20, 0x90, 60, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}));
}

TEST_F(ScoreMidiWriter, ChannelsSkipThePercussionChannel) {
    requireMido();
    std::vector<StaffSpec> staves;
    // Twelve staves with the drums fifth leave eleven that need an ordinary channel, enough to run
    // past channel 10.
    for (int i = 0; i < 12; ++i) {
        StaffBuilder s;
        s.clef(kClefTreble).note(kC4, kWhole).bar(7).finish();
        staves.push_back({i == 4 ? u"Drum Set" : u"Piano", s});
    }
    loadScore(staves);
    const auto file = writeAndRead("channels.mid");
    ASSERT_TRUE(file);
    std::vector<int> channels;
    for (const ProgramChange& p : file->programs) channels.push_back(p.channel);
    // The drums take channel 10 and use up no other number: the staff after them gets 5, and the
    // one after channel 9 gets 11.
    EXPECT_EQ(channels, (std::vector<int>{1, 2, 3, 4, 10, 5, 6, 7, 8, 9, 11, 12}));
}

}  // namespace
}  // namespace cx
