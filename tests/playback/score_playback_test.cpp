// Score playback: the score's MIDI file played on a port in real time, the
// pause and resume at the bar of the pause, the stop that silences, where a
// playback starts from a selection, and the score window's follow.
#include "playback/score_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/playback/playback_fixture.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "tests/playback/score_builder.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace std::chrono_literals;

const std::u16string kQuarter240 = u"\x04 = 240";  // a quarter note lasts 0.25 s

// Three bars of four quarter notes, each bar one second.
StaffBuilder threeBars() {
    StaffBuilder s;
    s.clef(kClefTreble).key(0).time(4, 5).text(23, kQuarter240);
    s.note(kC4, kQuarter).note(kD4, kQuarter).note(kE4, kQuarter).note(kF4, kQuarter).bar();
    s.note(kG4, kQuarter).note(kA4, kQuarter).note(kB4, kQuarter).note(kC5, kQuarter).bar();
    s.note(kD5, kQuarter).note(kC5, kQuarter).note(kB4, kQuarter).note(kA4, kQuarter).bar(7).finish();
    return s;
}

// Index in the file's events of its n-th note-on (from 0).
std::size_t nthNoteOn(const midi::MidiSequence& file, int n) {
    for (std::size_t i = 0; i < file.events.size(); ++i) {
        if (isNoteOn(file.events[i].bytes) && n-- == 0) return i;
    }
    return file.events.size();
}

std::vector<int> noteOnKeys(const std::vector<midi::RecordedMidiMessage>& heard) {
    std::vector<int> keys;
    for (const auto& m : heard) {
        if (isNoteOn(m.bytes)) keys.push_back(m.bytes[1]);
    }
    return keys;
}

std::vector<int> noteOnKeys(const midi::MidiSequence& file) {
    std::vector<int> keys;
    for (const auto& e : file.events) {
        if (isNoteOn(e.bytes)) keys.push_back(e.bytes[1]);
    }
    return keys;
}

// The number of the file's events at or before `seconds`.
std::size_t eventsDueBy(const midi::MidiSequence& file, double seconds) {
    return static_cast<std::size_t>(std::count_if(file.events.begin(), file.events.end(),
                                                  [&](const midi::MidiEvent& e) { return e.seconds <= seconds + 1e-9; }));
}

midi::MidiSequence readPlaybackFile() {
    midi::MidiSequence file;
    EXPECT_EQ(midi::readStandardMidiFile(makeSharedPath(kPlaybackMidiFileName), file), midi::MidiStatus::Ok);
    return file;
}

class ScorePlayback : public PlaybackTest {};

TEST_F(ScorePlayback, TheScoreFilePlaysOnThePortAtItsTimesAndPausesAndResumesAtTheBar) {
    auto port = startWithFakePort();
    loadScore({{u"Piano", threeBars()}});
    scorePlaybackServices().scoreWindowExists = [] { return true; };

    const auto started = clock->now();
    toggleScorePlayback();
    ASSERT_TRUE(isScorePlaying(false));
    EXPECT_EQ(playbackState().segmentPlayerState, 1);
    EXPECT_EQ(playbackState().segmentPlayerLoadState, 1);
    EXPECT_TRUE(isPlaybackPollClaimed(PlaybackPoll::ScoreView));
    const midi::MidiSequence first = readPlaybackFile();
    ASSERT_EQ(noteOnKeys(first), (std::vector<int>{60, 62, 64, 65, 67, 69, 71, 72, 74, 72, 71, 69}));

    // Into the second bar, a tenth of a second after its second note-on
    // (1.25 s): everything due has sounded, each message at its time.
    ASSERT_EQ(first.events[nthNoteOn(first, 5)].seconds, 1.25);
    ASSERT_TRUE(clock->runUntil(started + seconds(1.35)));
    const auto heard = port->messages();
    const std::size_t upTo = eventsDueBy(first, 1.35);
    ASSERT_EQ(heard.size(), upTo);
    EXPECT_NEAR(clock->secondsSince(heard.front().time), 1.35, 1e-9);
    EXPECT_LT(worstTimingOffset(heard, first, upTo), 1e-6);

    // The window follows: the second bar of the first system plays.
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(scorePlaybackState().scorePlayPosition, (ScoreBarPosition{0, 1}));
    EXPECT_FALSE(scoreFollowTimer());  // nothing new

    // Pause: the notes are silenced, the pause holds the time (the clock
    // counts hundredths; the pause counts the one it falls in).
    toggleScorePlayback();
    EXPECT_FALSE(isScorePlaying(false));
    EXPECT_TRUE(isScorePlaying(true));
    EXPECT_NEAR(scorePlaybackState().scorePausedPosition, 1.36f, 1e-5f);
    EXPECT_TRUE(soundingAfter(port->messages()).empty());
    EXPECT_FALSE(fs::exists(playbackFile()));
    EXPECT_FALSE(isPlaybackPollClaimed(PlaybackPoll::ScoreView));
    // Nothing sounds while paused.
    const std::size_t afterPause = port->messages().size();
    ASSERT_TRUE(clock->runFor(seconds(5)));
    EXPECT_EQ(port->messages().size(), afterPause);

    // Resume: from the start of the bar that holds the paused time.
    port->clear();
    const auto resumedAt = clock->now();
    toggleScorePlayback();
    ASSERT_TRUE(isScorePlaying(false));
    EXPECT_LT(scorePlaybackState().scorePausedPosition, 0.0f);
    EXPECT_EQ(scorePlaybackState().scorePlayStart.system, 0);
    EXPECT_EQ(scorePlaybackState().scorePlayStart.bar, 1);
    const midi::MidiSequence resumed = readPlaybackFile();
    EXPECT_EQ(noteOnKeys(resumed), (std::vector<int>{67, 69, 71, 72, 74, 72, 71, 69}));
    ASSERT_EQ(resumed.events[nthNoteOn(resumed, 1)].seconds, 0.25);
    ASSERT_TRUE(clock->runUntil(resumedAt + seconds(0.25)));
    const std::size_t resumedUpTo = eventsDueBy(resumed, 0.25);
    ASSERT_EQ(port->messages().size(), resumedUpTo);
    EXPECT_LT(worstTimingOffset(port->messages(), resumed, resumedUpTo), 1e-6);
    EXPECT_EQ(noteOnKeys(port->messages()).front(), 67);
    // The bar of the pause is still the one marked; the next bar counts on
    // from the bar the playback resumed at.
    EXPECT_FALSE(scoreFollowTimer());
    EXPECT_EQ(scorePlaybackState().scorePlayPosition, (ScoreBarPosition{0, 1}));
    ASSERT_EQ(resumed.events[nthNoteOn(resumed, 4)].seconds, 1.0);
    ASSERT_TRUE(clock->runUntil(resumedAt + seconds(1.0)));
    EXPECT_EQ(port->messages().size(), eventsDueBy(resumed, 1.0));
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(scorePlaybackState().scorePlayPosition, (ScoreBarPosition{0, 2}));

    // Stop: every sounding note ends, on every channel the controllers reset.
    stopScorePlayback();
    EXPECT_FALSE(isScorePlaying(true));
    EXPECT_EQ(playbackState().segmentPlayerState, 0);
    const auto afterStop = port->messages();
    EXPECT_TRUE(soundingAfter(afterStop).empty());
    for (int channel = 0; channel < 16; ++channel) {
        EXPECT_TRUE(std::any_of(afterStop.begin(), afterStop.end(), [&](const midi::RecordedMidiMessage& m) {
            return m.bytes == std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | channel), 123, 0};
        })) << "channel " << channel;
    }
    EXPECT_FALSE(fs::exists(playbackFile()));
    EXPECT_TRUE(bridge.boxes().empty());
}

// A score of two staves with two systems of two bars each (a bar is one
// second); the second system of the lower staff can be left empty.
void loadTwoStaves(bool lowerSecondSystemEmpty) {
    StaffBuilder upper;
    upper.clef(kClefTreble).key(0).time(4, 5).text(23, kQuarter240);
    upper.note(kC4, kWhole).bar().note(kD4, kWhole).bar().systemBreak();
    upper.note(kE4, kWhole).bar().note(kF4, kWhole).bar().systemBreak().finish();
    StaffBuilder lower;
    lower.clef(kClefTreble).key(0).time(4, 5);
    lower.note(kG4, kWhole).bar().note(kA4, kWhole).bar().systemBreak();
    if (lowerSecondSystemEmpty) lower.systemBreak().finish();
    else lower.note(kB4, kWhole).bar().note(kC5, kWhole).bar().systemBreak().finish();
    loadScore({{u"Upper", upper}, {u"Lower", lower}});
}

// Offset in staff 1's stream of the n-th chord record (from 0).
int chordOffset(int staff, int n) {
    const ScoreModel& m = scoreModel();
    for (RecordWalker w(m.stream(staff), m.scoreFileVersion); !w.atEnd(); w.next()) {
        if (recordKind(w.record()) == SymbolKind::Chord && n-- == 0) return static_cast<int>(w.offset());
    }
    return -1;
}

TEST_F(ScorePlayback, ASelectionSetsTheStartBarAndTheSettingDecidesWhichStavesPlay) {
    startWithFakePort();
    struct Case {
        const char* what;
        bool selectSecondBarOfSecondSystem;
        bool playbackSystems;
        bool lowerEmpty;
        std::array<std::uint8_t, 3> mask;
        ScorePlayStart start;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"nothing selected: the page from its start", false, false, false, {0, 1, 1}, {1, 0, 0},
         {60, 62, 64, 65, 67, 69, 71, 72}},
        {"a note of the upper staff, setting off: that staff from its bar", true, false, false, {1, 1, 0}, {1, 1, 1},
         {65}},
        {"the same with the setting on: every staff", true, true, false, {1, 1, 1}, {1, 1, 1}, {65, 72}},
        {"setting off, the other staff's system empty: every staff", true, false, true, {1, 1, 1}, {1, 1, 1}, {65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadTwoStaves(c.lowerEmpty);
        appSettings().playbackSystems = c.playbackSystems;
        const int offset = chordOffset(1, 3);  // F4, the second bar of the second system
        scorePlaybackServices().playStartSymbols = [&] {
            std::vector<ScorePlaySymbol> symbols;
            // A note, and a page text drawn after it.
            if (c.selectSecondBarOfSecondSystem) symbols = {{12, 1, offset}, {20, 0, 0}};
            return symbols;
        };
        toggleScorePlayback();
        ASSERT_TRUE(isScorePlaying(false));
        const ScorePlaybackState& sp = scorePlaybackState();
        EXPECT_EQ(sp.staffPlayMask[0], c.mask[0]);
        EXPECT_EQ(sp.staffPlayMask[1], c.mask[1]);
        EXPECT_EQ(sp.staffPlayMask[2], c.mask[2]);
        EXPECT_EQ(sp.scorePlayStart.page, c.start.page);
        EXPECT_EQ(sp.scorePlayStart.system, c.start.system);
        EXPECT_EQ(sp.scorePlayStart.bar, c.start.bar);
        std::vector<int> keys = noteOnKeys(readPlaybackFile());
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys);
        stopScorePlayback();
    }
}

TEST_F(ScorePlayback, ResumingCountsTheStartFromTheBarTableRowOfThePause) {
    startWithFakePort();
    struct Case {
        const char* what;
        ScorePlayStart before;
        BarTimeEntry row;
        ScorePlayStart after;
    };
    // The pause falls at 1.5 s, in the row that ends at 2.0 s.
    const Case cases[] = {
        {"a later page: the row's system and bar", {1, 1, 1}, {2.0, 1, 0, 2}, {2, 0, 1}},
        {"a later system of the start page: the row's bar", {1, 0, 1}, {2.0, 1, 1, 1}, {1, 1, 1}},
        {"the start system: the bars add up", {1, 0, 1}, {2.0, 1, 0, 1}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StaffBuilder s;
        s.clef(kClefTreble).time(4, 5).text(23, kQuarter240);
        s.note(kC4, kWhole).bar().note(kD4, kWhole).bar().systemBreak();
        s.note(kE4, kWhole).bar().note(kF4, kWhole).bar().systemBreak().pageBreak();
        s.note(kG4, kWhole).bar().note(kA4, kWhole).bar().systemBreak().finish();
        loadScore({{u"Piano", s}});
        buildPageStartTable();
        ASSERT_EQ(scoreModel().pageCount, 2);
        ScorePlaybackState& sp = scorePlaybackState();
        sp.staffPlayMask = {};
        sp.staffPlayMask[1] = 1;
        sp.scorePlayStart = c.before;
        sp.scorePausedPosition = 1.5f;
        scoreMidiState().barTimeTable = {{1.0, 0, 0, 1}, c.row, {3.0, 2, 0, 2}};
        toggleScorePlayback();
        ASSERT_TRUE(isScorePlaying(false));
        EXPECT_EQ(sp.scorePlayStart.page, c.after.page);
        EXPECT_EQ(sp.scorePlayStart.system, c.after.system);
        EXPECT_EQ(sp.scorePlayStart.bar, c.after.bar);
        stopScorePlayback();
    }
}

TEST_F(ScorePlayback, TheWindowFollowsThePlayingBarAcrossSystemsAndPages) {
    startWithFakePort();
    StaffBuilder s;
    s.clef(kClefTreble).time(4, 5).text(23, kQuarter240);
    s.note(kC4, kWhole).bar().systemBreak();
    s.note(kE4, kWhole).bar().systemBreak().pageBreak();
    s.note(kG4, kWhole).bar().systemBreak().finish();
    loadScore({{u"Piano", s}});
    buildPageStartTable();
    std::int64_t now = 1000;
    setTimeCsSource([&] { return now; });
    std::vector<int> pagesShown, rowsRepainted, keys;
    bool performance = false;
    ScorePlaybackServices& services = scorePlaybackServices();
    services.scoreWindowExists = [] { return true; };
    services.performanceMode = [&] { return performance; };
    services.performanceRegionSystems = [] { return std::pair<int, int>{0, 0}; };
    services.scoreKeyCommand = [&](int code) { keys.push_back(code); };
    services.showScorePage = [&](int page) {
        pagesShown.push_back(page);
        scoreModel().currentPage = page;
    };
    // The barlines of the page as drawn: staff 1, rows 0 and 1 (system 0 and 1).
    services.drawnSymbols = [] {
        std::vector<DrawnSymbolPlace> places;
        const ScoreModel& m = scoreModel();
        int row = 0;
        for (RecordWalker w(m.stream(1), m.scoreFileVersion); !w.atEnd(); w.next()) {
            const std::uint8_t b = *w.record();
            if (isPageBreakByte(b)) break;
            if (isBarlineByte(b)) places.push_back({1, static_cast<int>(w.offset()), row});
            if (isSystemBreakByte(b)) ++row;
        }
        return places;
    };
    services.pageRowCount = [] { return 2; };
    services.invalidateStaffRow = [&](int row) { rowsRepainted.push_back(row); };

    toggleScorePlayback();
    ASSERT_TRUE(isScorePlaying(false));
    ASSERT_EQ(scoreMidiState().barTimeTable.size(), 3u);

    now += 50;  // 0.5 s: the first bar
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(scorePlaybackState().scorePlayPosition, (ScoreBarPosition{0, 0}));
    EXPECT_EQ(rowsRepainted, (std::vector<int>{0}));
    now += 100;  // 1.5 s: the second system
    rowsRepainted.clear();
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(scorePlaybackState().scorePlayPosition, (ScoreBarPosition{1, 0}));
    EXPECT_EQ(rowsRepainted, (std::vector<int>{0, 1}));  // the system left and the one entered

    // Performance mode turns its region with the view's own commands.
    performance = true;
    scorePlaybackState().scorePlayPosition = {0, 0};
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(keys, (std::vector<int>{kScoreKeyNextRegion}));
    now += 100;  // 2.5 s: the second page
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(keys, (std::vector<int>{kScoreKeyNextRegion, kScoreKeyNextRegion}));
    EXPECT_TRUE(pagesShown.empty());

    // Otherwise the window turns to the page.
    performance = false;
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(pagesShown, (std::vector<int>{2}));
    EXPECT_TRUE(scoreFollowTimer());
    EXPECT_EQ(scorePlaybackState().scorePlayPosition, (ScoreBarPosition{0, 0}));

    // Past the last bar the playback stops.
    now += 1000;
    EXPECT_FALSE(scoreFollowTimer());
    EXPECT_FALSE(isScorePlaying(true));
}

TEST_F(ScorePlayback, TrackPlaybackAndAScoreWithoutPagesKeepTheScoreFromStarting) {
    startWithFakePort();
    // No page: nothing happens.
    scoreModel().clear();
    toggleScorePlayback();
    EXPECT_FALSE(isScorePlaying(true));

    // A paused track playback is stopped instead.
    loadScore({{u"Piano", threeBars()}});
    playbackState().midiPausedPosition = 3.0f;
    toggleScorePlayback();
    EXPECT_FALSE(isScorePlaying(true));
    EXPECT_FALSE(isPlaybackActive(true));
}

TEST(ScoreStreamPositions, SystemsAndBarsCountEveryBarlineFromThePageStart) {
    StaffBuilder s;
    s.clef(kClefTreble).time(4, 5);
    s.bar(2);                                        // a start repeat opening the system
    s.note(kC4, kWhole).bar().note(kD4, kWhole).bar(3).systemBreak();
    s.note(kE4, kWhole).bar().systemBreak().finish();
    const auto& b = s.bytes;
    const int version = kLatestScoreFileVersion;
    std::vector<int> at;  // offsets of every record
    for (RecordWalker w(b, version); !w.atEnd(); w.next()) at.push_back(static_cast<int>(w.offset()));
    // Records: 0 clef, 1 time, 2 repeat, 3 C, 4 bar, 5 D, 6 bar, 7 break, 8 E, 9 bar, 10 break, ...
    const struct {
        int record;
        std::pair<int, int> systemBar;
    } positions[] = {{0, {0, 0}}, {3, {0, 1}}, {5, {0, 2}}, {7, {0, 3}}, {8, {1, 0}}, {10, {1, 1}}};
    for (const auto& p : positions)
        EXPECT_EQ(scoreSystemAndBarAt(b, version, 0, at[std::size_t(p.record)]), p.systemBar) << p.record;

    const struct {
        int system, bar;
        int record;  // where the offset lands
    } starts[] = {{0, 0, 0}, {0, 1, 3}, {0, 2, 5}, {1, 0, 8}, {1, 1, 10}, {5, 0, 11}};
    for (const auto& st : starts)
        EXPECT_EQ(scoreOffsetOfSystemBar(b, version, 0, st.system, st.bar), at[std::size_t(st.record)])
            << st.system << "/" << st.bar;

    // The highlight's count agrees, barline by barline.
    loadScore({{u"Piano", s}});
    int bars = -1, systems = -1;
    EXPECT_TRUE(barNumberAtPosition(0, 1, at[2], bars, systems));
    EXPECT_EQ(std::make_pair(systems, bars), std::make_pair(0, 1));
    EXPECT_TRUE(barNumberAtPosition(0, 1, at[7], bars, systems));
    EXPECT_EQ(std::make_pair(systems, bars), std::make_pair(1, 0));
    EXPECT_TRUE(barNumberAtPosition(0, 1, at[9], bars, systems));
    EXPECT_EQ(std::make_pair(systems, bars), std::make_pair(1, 1));
    scoreModel().clear();
}

TEST(ScoreStreamPositions, TheRowOfThePlayingBarIsRepaintedWithinTheFirst65Rows) {
    ScoreModel& m = scoreModel();
    StaffBuilder s;
    s.clef(kClefTreble).note(kC4, kWhole).bar().note(kD4, kWhole).bar().systemBreak();
    s.note(kE4, kWhole).bar().systemBreak().finish();
    loadScore({{u"Piano", s}});
    std::vector<int> at;
    for (RecordWalker w(m.stream(1), m.scoreFileVersion); !w.atEnd(); w.next()) at.push_back(int(w.offset()));
    // Records: 0 clef, 1 C, 2 bar, 3 D, 4 bar, 5 break, 6 E, 7 bar, 8 break.
    struct Case {
        const char* what;
        int bar;
        std::vector<DrawnSymbolPlace> drawn;
        std::vector<int> repainted;
    };
    const Case cases[] = {
        {"the barline ending the bar gives the row", 0, {{1, at[2], 7}, {1, at[4], 7}}, {7}},
        {"an ending barline without a row: the beginning one's", 1, {{1, at[2], 5}, {1, at[4], -1}}, {5}},
        {"the system ends first: the beginning barline's row", 2, {{1, at[2], 3}, {1, at[4], 3}, {1, at[5], 9}}, {3}},
        {"rows beyond 64 are left alone", 0, {{1, at[2], 65}}, {}},
        {"a staff that does not play is left alone", 0, {{2, at[2], 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetScorePlaybackServices();
        std::vector<int> repainted;
        ScorePlaybackServices& services = scorePlaybackServices();
        services.drawnSymbols = [&] { return c.drawn; };
        services.pageRowCount = [] { return 100; };
        services.invalidateStaffRow = [&](int row) { repainted.push_back(row); };
        ScorePlaybackState& sp = scorePlaybackState();
        sp.staffPlayMask = {};
        sp.staffPlayMask[1] = 1;
        sp.scorePlayPosition = {0, c.bar};
        invalidatePlayBarRows(0);
        EXPECT_EQ(repainted, c.repainted);
    }
    resetScorePlaybackServices();
    resetScorePlaybackState();
    m.clear();
}

}  // namespace
}  // namespace cx
