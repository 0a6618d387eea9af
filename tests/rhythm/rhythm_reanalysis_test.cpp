// The re-analysis entry points on played tracks: a melody played with
// timing errors gets its barlines, its finest note value and its written
// values; an edit re-notates only its bars; the entry points hand edits on,
// step back, keep barlines and show progress as they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "rhythm/bar_container.h"
#include "rhythm/barline_fitting.h"
#include "rhythm/barline_list.h"
#include "rhythm/notation_builder.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/tempo_model.h"
#include "tests/rhythm/rhythm_track_fixture.h"
#include "tests/support/recording_ui_bridge.h"
#include "trackdoc/document_services.h"

namespace cx::test {
namespace {

constexpr double kBeat = 0.6;  // 4/4 at 100 beats a minute
constexpr double kBar = 4 * kBeat;
constexpr std::uint32_t kFresh = kRhythmFresh | kRhythmReset;

// Timing errors of successive note starts and ends, seconds.
constexpr double kJitter[] = {0.012, -0.015, 0.015, -0.008, 0.010, -0.012, 0.004, -0.015, 0.015, -0.006, 0.009};

// One written note: start and length in beats.
struct Written {
    double start;
    double length;
};

// q q e e q | h q q | q. e q q | e e e e h | w
const std::vector<Written> kMelody = {{0, 1},    {1, 1},    {2, .5},    {2.5, .5},  {3, 1},    {4, 2},
                                      {6, 1},    {7, 1},    {8, 1.5},   {9.5, .5},  {10, 1},   {11, 1},
                                      {12, .5},  {12.5, .5}, {13, .5},  {13.5, .5}, {14, 2},   {16, 4}};
const char* const kMelodyValues[] = {"5.0", "5.0", "4.0", "4.0", "5.0", "6.0", "5.0", "5.0", "5.1",
                                     "4.0", "5.0", "5.0", "4.0", "4.0", "4.0", "4.0", "6.0", "7.0"};

class RhythmReanalysisTest : public RhythmTrackTest {
protected:
    // Plays notes from t0 with the jitter table on starts and ends; each
    // note stops 30 ms before the next begins.
    static void play(const std::vector<Written>& notes, double beat, double t0, bool jitter = true) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const double s = t0 + notes[i].start * beat + (jitter ? kJitter[i % 11] : 0.0);
            const double e = t0 + (notes[i].start + notes[i].length) * beat - 0.03 + (jitter ? kJitter[(i + 5) % 11] : 0.0);
            addNote(s, e);
        }
    }
    // Quarter notes over whole bars.
    static void quarters(int bars, double t0 = 0.0) {
        std::vector<Written> notes;
        for (int k = 0; k < 4 * bars; ++k) notes.push_back({static_cast<double>(k), 1.0});
        play(notes, kBeat, t0, false);
    }
    static std::string values(std::uint32_t i) {
        const NoteRecord& n = track().notes[i];
        std::string out;
        for (int k = 0; k < n.noteValueCount; ++k) {
            if (k > 0) out += "~";
            out += std::to_string(n.noteValues[k].valueCode) + "." + std::to_string(n.noteValues[k].dots);
        }
        return out;
    }
};

TEST_F(RhythmReanalysisTest, APlayedMelodyGetsItsBarsAndValues) {
    const double t0 = 0.5;
    play(kMelody, kBeat, t0);
    EXPECT_EQ(recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature}), -1);  // the barlines reached the end

    EXPECT_EQ(rhythmState().finestNoteValue, 8);
    ASSERT_EQ(track().barCount, 5u);
    const double block = kBlockDuration;
    EXPECT_NEAR(track().firstBarTime, t0, 0.016);
    for (std::uint32_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(track().barEndTimes[b] - track().firstBarTime, (b + 1) * kBar, block);
        EXPECT_GE(track().barFitValues[b], 0.0);
    }
    for (std::uint32_t i = 0; i < kMelody.size(); ++i) EXPECT_EQ(values(i), kMelodyValues[i]) << "note " << i;
    // Eighths that share a beat are beamed in pairs.
    EXPECT_EQ(track().notes[2].noteValues[0].beamOrBars, kBeamBegins);
    EXPECT_EQ(track().notes[3].noteValues[0].beamOrBars, kBeamEnds);
    EXPECT_EQ(track().notes[9].noteValues[0].beamOrBars, kBeamNone);
}

TEST_F(RhythmReanalysisTest, ASoundTailJustPastTheLastBarlineLaysNoEmptyBar) {
    // The closing whole note sounds on a little past the barline that its
    // written value ends on. The barline is laid before the note is moved
    // onto its side of it; the bar laid after it holds nothing.
    for (const double tail : {0.024, 0.06}) {
        SCOPED_TRACE(tail);
        resetTrackDocument();
        SetUp();
        const double t0 = 0.5;
        play(kMelody, kBeat, t0, false);
        NoteRecord& last = track().notes[track().noteCount - 1];
        last.end = last.soundEnd = static_cast<float>(t0 + 5 * kBar + tail);
        EXPECT_EQ(recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature}), -1);

        ASSERT_EQ(track().barCount, 5u);
        EXPECT_NEAR(track().barEndTimes[4] - track().firstBarTime, 5 * kBar, kBlockDuration);
        EXPECT_LE(last.end, track().barEndTimes[4]);
        EXPECT_EQ(values(track().noteCount - 1), "7.0");
        EXPECT_EQ(getBarContainer().barCount(), 5u);
    }
}

TEST_F(RhythmReanalysisTest, AnEditRenotatesOnlyItsBars) {
    play(kMelody, kBeat, 0.5);
    recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature});
    // Mark every stored value; the edit rewrites only those of its bars.
    for (std::uint32_t i = 0; i < track().noteCount; ++i)
        for (int k = 0; k < track().notes[i].noteValueCount; ++k) track().notes[i].noteValues[k].displayFlag = 7;
    const float barlines[5] = {track().barEndTimes[0], track().barEndTimes[1], track().barEndTimes[2],
                               track().barEndTimes[3], track().barEndTimes[4]};

    // The last quarter of bar 2 becomes an eighth followed by a rest.
    NoteRecord& edited = track().notes[11];
    edited.soundEnd = edited.end = edited.start + 0.27f;
    getBarContainer().rebuild({currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_EQ(recalculateRhythmForNote(11, 0x1, {currentTrackRecord(), documentTiming().timeSignature}), -1);

    EXPECT_EQ(values(11), "4.0");
    EXPECT_EQ(track().notes[12].extraNoteValueCount, 1);  // the rest stands before the next note
    EXPECT_EQ(track().notes[12].extraNoteValues[0].valueCode, 4);
    EXPECT_EQ(track().notes[12].extraNoteValues[0].bar, 2u);
    for (std::uint32_t i = 0; i < track().noteCount; ++i) {
        const NoteRecord& n = track().notes[i];
        for (int k = 0; k < n.noteValueCount; ++k) {
            SCOPED_TRACE("note " + std::to_string(i));
            EXPECT_EQ(n.noteValues[k].displayFlag == 7, n.noteValues[k].bar != 2);
        }
    }
    for (std::uint32_t b = 0; b < 5; ++b) EXPECT_EQ(track().barEndTimes[b], barlines[b]);
}

TEST_F(RhythmReanalysisTest, ReanalysisStepsBackAndKeepsEarlierBarlines) {
    quarters(24);
    recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature});
    ASSERT_EQ(track().barCount, 24u);
    // A time in bar 20: barlines 0..12 stay, laying resumes at barline 13.
    const float moved5 = track().barEndTimes[5] + 0.05f;
    const float moved13 = track().barEndTimes[13] + 0.05f;
    track().barEndTimes[5] = moved5;
    track().barEndTimes[13] = moved13;
    EXPECT_EQ(recalculateRhythmFrom(track().barEndTimes[19] + 1.0f, 0, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_EQ(track().barEndTimes[5], moved5);
    EXPECT_NE(track().barEndTimes[13], moved13);
    // A time in bar 5 restarts at bar 0 and clears the tempo-established flag
    // before the barlines are laid again.
    getTempoModel().tempoEstablished = 1;
    EXPECT_EQ(recalculateRhythmFrom(track().barEndTimes[4] + 0.5f, 0, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_NE(track().barEndTimes[5], moved5);
    EXPECT_EQ(track().barCount, 24u);
    // Silent: the barlines up to the bar of the time stay, and the staves
    // and voices are left alone.
    track().notes[0].voice = 2;
    track().barEndTimes[17] += 0.05f;
    const float kept = track().barEndTimes[17];
    recalculateRhythmFrom(track().barEndTimes[17] + 0.5f, kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_EQ(track().barEndTimes[17], kept);
    EXPECT_EQ(track().notes[0].voice, 2);
}

// A melody that starts with a one-beat pick-up: bar 0 ends at the first
// downbeat and begins before the song, here three quarters of a bar before
// it (longer than the bars after it, as a stored project or a played
// melody's analysis may leave it). A re-analysis from a time in the
// pick-up, in the first bar or later keeps the first bar's start, the first
// downbeat and the barline after it, lays the later barlines again where
// they stood, and notates the bars again from the one that holds the time.
TEST_F(RhythmReanalysisTest, AReanalysisKeepsTheBarsOfAMelodyThatStartsWithAPickUp) {
    std::vector<Written> melody = {{0, 1}};
    for (const Written& w : kMelody) melody.push_back({w.start + 1, w.length});
    const double t0 = 0.3;
    for (const int bar : {0, 1, 4}) {
        SCOPED_TRACE("a time in bar " + std::to_string(bar));
        resetTrackDocument();
        SetUp();
        play(melody, kBeat, t0, false);
        recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature});
        ASSERT_EQ(track().barCount, 6u);
        ASSERT_NEAR(track().barEndTimes[0], t0 + kBeat, kBlockDuration);
        track().firstBarTime = static_cast<float>(-0.75 * kBar);
        std::vector<float> laid = {track().firstBarTime};
        for (std::uint32_t b = 0; b < track().barCount; ++b) laid.push_back(track().barEndTimes[b]);
        for (std::uint32_t i = 0; i < track().noteCount; ++i)
            for (int k = 0; k < track().notes[i].noteValueCount; ++k) track().notes[i].noteValues[k].displayFlag = 7;

        const float time = bar == 0 ? 0.5f * laid[1] : 0.5f * (laid[bar] + laid[bar + 1]);
        recalculateRhythmFrom(time, 0, {currentTrackRecord(), documentTiming().timeSignature});

        ASSERT_EQ(track().barCount + 1, laid.size());
        EXPECT_EQ(track().firstBarTime, laid[0]);
        // The first downbeat and the barline after it stay; the later ones
        // are laid again by the tempo search, on the block grid, within two
        // blocks of where they stood.
        EXPECT_EQ(track().barEndTimes[0], laid[1]);
        EXPECT_EQ(track().barEndTimes[1], laid[2]);
        for (std::uint32_t b = 2; b < track().barCount; ++b)
            EXPECT_NEAR(track().barEndTimes[b], laid[b + 1], 2.01 * kBlockDuration) << b;
        for (std::uint32_t i = 0; i < track().noteCount; ++i) {
            const NoteRecord& n = track().notes[i];
            for (int k = 0; k < n.noteValueCount; ++k)
                if (n.noteValues[k].bar >= static_cast<std::uint32_t>(bar))
                    EXPECT_NE(n.noteValues[k].displayFlag, 7) << "note " << i << " in bar " << n.noteValues[k].bar;
        }
    }
}

TEST_F(RhythmReanalysisTest, ProgressIsShownFromTwentyFiveBars) {
    RecordingUiBridge bridge;
    quarters(24);
    recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_TRUE(bridge.progressLog().empty());
    resetTrackDocument();
    SetUp();
    quarters(25);
    recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature});
    std::vector<std::string> expected = {"show:Recalculating rhythm for track...", "update:0"};
    for (int k = 1; k <= 25; ++k) expected.push_back("update:" + std::to_string(4 * k));
    expected.push_back("close");
    EXPECT_EQ(bridge.progressLog(), expected);
}

TEST_F(RhythmReanalysisTest, EditsAreHandedOnAsTheirKindSays) {
    quarters(6);
    // No bars yet: an edit becomes the first full analysis.
    EXPECT_EQ(recalculateRhythmForEdit({1.0f, 2.0f, 0x1}, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_EQ(track().barCount, 6u);
    EXPECT_EQ(values(5), "5.0");
    // Flags without an edit kind do nothing.
    track().notes[5].noteValueCount = 0;
    EXPECT_EQ(recalculateRhythmForEdit({1.0f, 2.0f, 0x10}, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_EQ(track().notes[5].noteValueCount, 0);
    // An edit that may have moved the end, reaching past the last note, lays
    // the barlines again from the bar of the last note.
    track().notes[23].soundEnd = track().notes[23].end = 16.3f;
    EXPECT_EQ(recalculateRhythmForEdit({14.0f, 16.3f, kRhythmEditMovesEnd}, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_EQ(track().barCount, 7u);
    // Indices past the last note.
    EXPECT_EQ(recalculateRhythmFromNote(99, 0, {currentTrackRecord(), documentTiming().timeSignature}), 1);
    EXPECT_EQ(recalculateRhythmForNote(99, 0x1, {currentTrackRecord(), documentTiming().timeSignature}), 0);
}

TEST_F(RhythmReanalysisTest, ClickModeFromABarNotatesItsNeighboursInPlace) {
    quarters(10);
    recalculateRhythmFrom(0.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature});
    std::vector<float> before(track().barEndTimes, track().barEndTimes + track().barCount);
    for (std::uint32_t i = 0; i < track().noteCount; ++i) track().notes[i].noteValueCount = 0;
    EXPECT_EQ(recalculateRhythmFromBar(5, kRhythmClickMode, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_EQ(std::vector<float>(track().barEndTimes, track().barEndTimes + track().barCount), before);
    for (std::uint32_t i = 0; i < track().noteCount; ++i) {
        const std::uint32_t bar = i / 4;
        EXPECT_EQ(track().notes[i].noteValueCount, (bar >= 4 && bar <= 6) ? 1 : 0) << "note " << i;
    }
}

TEST_F(RhythmReanalysisTest, ABarThatCannotBeNotatedBecomesRestsAndTheAnalysisGoesOn) {
    layBars(0.0, kBar, 3);
    // Bar 1 holds more onsets than any grid of the search has cells.
    addNote(0.0, 2.3);
    for (int k = 0; k < 120; ++k) addNote(kBar + k * 0.02, kBar + k * 0.02 + 0.015);
    const std::uint32_t last = addNote(2 * kBar, 3 * kBar - 0.01);
    getBarContainer().rebuild({currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_EQ(recalculateRhythmForEdit({0.0f, static_cast<float>(3 * kBar), kRhythmEditWithoutBars | kRhythmSilent},
        {currentTrackRecord(), documentTiming().timeSignature}),
              -1);
    EXPECT_EQ(track().barFitValues[1], -1.0);
    EXPECT_GE(track().barFitValues[2], 0.0);
    EXPECT_EQ(values(last), "7.0");
    EXPECT_EQ(track().notes[5].noteValueCount, 0);
}

TEST_F(RhythmReanalysisTest, ABarOfOnsetsFinerThanTheSongsFinestValueKeepsItsNotes) {
    // The song's finest value is the quarter, but the middle bar holds a pair
    // of sixteenths and an eighth: on the quarter grid two of its onsets
    // meet one grid point. The bar is written on a finer grid with all of
    // its notes instead of becoming a bar of rests.
    layBars(0.0, kBar, 3);
    rhythmState().finestNoteValue = 4;
    play({{0, 4}, {4, .25}, {4.25, .25}, {4.5, .5}, {5, 1}, {6, 2}, {8, 4}}, kBeat, 0.0, false);
    getBarContainer().rebuild({currentTrackRecord(), documentTiming().timeSignature});
    EXPECT_EQ(recalculateRhythmForEdit({0.0f, static_cast<float>(3 * kBar), kRhythmEditWithoutBars | kRhythmSilent},
        {currentTrackRecord(), documentTiming().timeSignature}),
              -1);
    EXPECT_GE(track().barFitValues[1], 0.0);
    const std::vector<std::string> written = {values(1), values(2), values(3), values(4), values(5)};
    EXPECT_EQ(written, (std::vector<std::string>{"3.0", "3.0", "4.0", "5.0", "6.0"}));
    EXPECT_EQ(rhythmState().finestNoteValue, 4);  // the song's value stays
}

TEST_F(RhythmReanalysisTest, ARealTimeBarReleasesTheMutexWhenThePluginFails) {
    layBars(0.0, kBar, 1);
    addNote(0.0, 1.0);
    int calls = 0;
    rhythmServices().applyPluginBarlineEvents = [&](TrackRecord&, float, float) {
        ++calls;
        throw VstException("no barline events");
    };
    EXPECT_EQ(analyseBarRealTime(0, 0.0f, {currentTrackRecord(), documentTiming().timeSignature}), 0);
    EXPECT_EQ(calls, 1);
    std::unique_lock<std::mutex> lock(rhythmMutex(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

TEST_F(RhythmReanalysisTest, TheTrackDocumentReachesTheAnalysisThroughItsServices) {
    installRhythmDocumentServices();
    play(kMelody, kBeat, 0.5);
    EXPECT_EQ(trackDocumentServices().recalculateRhythmFromNote(track(), 0, kFresh), -1);
    EXPECT_EQ(track().barCount, 5u);
    EXPECT_EQ(values(17), "7.0");
    for (std::uint32_t i = 0; i < track().noteCount; ++i) track().notes[i].noteValueCount = 0;
    EXPECT_EQ(trackDocumentServices().rebuildBarContainer(track()), 5);
    EXPECT_EQ(trackDocumentServices().recalculateRhythmFrom(track(), 0.0f, 0), -1);
    EXPECT_EQ(values(17), "7.0");
    trackDocumentServices().shutdownRhythmEngine();
    EXPECT_EQ(getBarContainer().barCount(), 0u);
    resetTrackDocumentServices();
}

TEST_F(RhythmReanalysisTest, AnEmptyTrackIsLeftAlone) {
    EXPECT_EQ(recalculateRhythmFrom(3.0f, kFresh, {currentTrackRecord(), documentTiming().timeSignature}), -1);
    EXPECT_EQ(track().barCount, 0u);
}

}  // namespace
}  // namespace cx::test
