// The barline fitting passes: the tempo search on steady playing, the finest
// subdivision in use, the trackers of plug-in tracks, and the passes' ends
// on tracks that would run away (a very long or empty bar, more bars than
// the table holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rhythm/barline_fitting.h"
#include "rhythm/barline_list.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/tempo_model.h"
#include "rhythm/tempo_tracker.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

class BarlineFittingTest : public RhythmTrackTest {
protected:
    // Notes of a given length one after another from t0.
    static void steady(double t0, double length, int count) {
        for (int k = 0; k < count; ++k) addNote(t0 + k * length, t0 + (k + 1) * length - 0.02);
    }
    static void fit(std::uint32_t first, bool detect) {
        CBarlineList& list = getBarlineList();
        list.refresh(currentTrackRecord());
        list.startLimit(0.0f, -1, 0);
        if (first > 0) list.truncateAfter(first - 1);
        fitBarlinesByTempoSearch(first, detect, 0, {currentTrackRecord(), signature()});
    }
};

TEST_F(BarlineFittingTest, SteadyQuartersGiveBarsOfFourBeats) {
    steady(0.0, 0.6, 40);
    fit(0, true);
    ASSERT_EQ(track().barCount, 10u);
    for (std::uint32_t b = 0; b < 10; ++b) EXPECT_NEAR(track().barEndTimes[b], 2.4 * (b + 1), kBlockDuration) << b;
    EXPECT_EQ(rhythmState().finestNoteValue, 4);
    EXPECT_EQ(getTempoModel().tempoEstablished, 1);
    // In 3/4 the same notes make bars of three beats.
    resetTrackDocument();
    SetUp();
    setSignature(3, 4, 100);
    steady(0.0, 0.6, 30);
    fit(0, true);
    ASSERT_EQ(track().barCount, 10u);
    EXPECT_NEAR(track().barEndTimes[9], 18.0, kBlockDuration);
}

TEST_F(BarlineFittingTest, MelodiesOfMixedValuesGetBarsOfTheirPlayedTempo) {
    // q q e e q | q. e h | e e e e q (rest) | h q q, four times over, each
    // note sounding for 90 % of its value. A tempo whose barlines fall
    // between notes must not win over the played one (at 80 beats a minute
    // bars of three beats at 107 did), and a tempo outside 90..120 still
    // wins when it is the one played.
    const std::vector<std::vector<std::pair<double, bool>>> bars = {
        {{1, true}, {1, true}, {.5, true}, {.5, true}, {1, true}},
        {{1.5, true}, {.5, true}, {2, true}},
        {{.5, true}, {.5, true}, {.5, true}, {.5, true}, {1, true}, {1, false}},
        {{2, true}, {1, true}, {1, true}}};
    for (const double bpm : {80.0, 100.0}) {
        SCOPED_TRACE(bpm);
        resetTrackDocument();
        SetUp();
        const double beat = 60.0 / bpm;
        double at = 0.0;
        for (int round = 0; round < 4; ++round)
            for (const auto& bar : bars)
                for (const auto& [length, sounds] : bar) {
                    if (sounds) addNote(at * beat, (at + 0.9 * length) * beat);
                    at += length;
                }
        fit(0, true);
        ASSERT_GE(track().barCount, 15u);
        for (std::uint32_t b = 0; b < 15; ++b)
            EXPECT_NEAR(track().barEndTimes[b], 4 * beat * (b + 1), 2 * kBlockDuration) << "bar " << b;
    }
}

// A melody that starts on the last beat (or the last two eighths) of a bar:
// the bars laid from its first note put every barline that far before its
// downbeat. They move on to the downbeats, bar 0 ending at the first one (a
// full bar from before the track's start); melodies that start on the
// downbeat keep the bars laid from their first note.
TEST_F(BarlineFittingTest, APickUpMovesTheBarsOnToTheDownbeats) {
    // Bars in beats, each (length, sounds): the melody of the pieces.
    const std::vector<std::vector<std::pair<double, bool>>> fourFour = {
        {{1, true}, {1, true}, {.5, true}, {.5, true}, {1, true}},
        {{1.5, true}, {.5, true}, {2, true}},
        {{.5, true}, {.5, true}, {.5, true}, {.5, true}, {1, true}, {1, false}},
        {{2, true}, {1, true}, {1, true}}};
    const std::vector<std::vector<std::pair<double, bool>>> threeFour = {
        {{2, true}, {1, true}}, {{1, true}, {.5, true}, {.5, true}, {1, true}}, {{1.5, true}, {.5, true}, {1, true}}};
    struct Case {
        const char* name;
        int numerator;
        double pickUp;  // beats before the first downbeat
        const std::vector<std::vector<std::pair<double, bool>>>* bars;
    };
    const Case cases[] = {
        {"4/4, a quarter before the downbeat", 4, 1.0, &fourFour},
        {"4/4, two eighths before the downbeat", 4, 1.0, &fourFour},
        {"3/4, a quarter before the downbeat", 3, 1.0, &threeFour},
        {"4/4 from the downbeat", 4, 0.0, &fourFour},
        {"3/4 from the downbeat", 3, 0.0, &threeFour},
    };
    const double beat = 0.5;  // 120 beats a minute
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        SetUp();
        setSignature(c.numerator, 4, 120);
        const double t0 = 0.3;
        double at = 0.0;
        if (c.pickUp > 0.0) {
            const bool eighths = std::string(c.name).find("eighths") != std::string::npos;
            if (eighths) {
                addNote(t0, t0 + 0.45 * beat);
                addNote(t0 + 0.5 * beat, t0 + 0.95 * beat);
            } else {
                addNote(t0, t0 + 0.9 * beat);
            }
            at = c.pickUp;
        }
        for (int round = 0; round < 3; ++round)
            for (const auto& bar : *c.bars)
                for (const auto& [length, sounds] : bar) {
                    if (sounds) addNote(t0 + at * beat, t0 + (at + 0.9 * length) * beat);
                    at += length;
                }
        addNote(t0 + at * beat, t0 + (at + c.numerator - 0.2) * beat);
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature}),
                  -1);
        const double firstDownbeat = t0 + c.pickUp * beat;
        const double bar = c.numerator * beat;
        const double firstBar = c.pickUp > 0.0 ? firstDownbeat - bar : firstDownbeat;
        ASSERT_GE(track().barCount, 8u);
        EXPECT_NEAR(track().firstBarTime, firstBar, 2 * kBlockDuration);
        for (std::uint32_t b = 0; b < 8; ++b)
            EXPECT_NEAR(track().barEndTimes[b], firstBar + (b + 1) * bar, 2 * kBlockDuration) << "barline " << b;
    }
}

// A violin melody at 156 quarters a minute that starts with a quarter
// before the downbeat and holds long notes at first (q | h. q | ...), as the
// harmonic-group engine heard it. Laid from the pick-up, the first bar's
// candidate barlines miss the downbeats and bars of five quarters at 117
// won; laid from the second onset the bars are those of 156, and bar 0 ends
// at that onset.
TEST_F(BarlineFittingTest, APickUpBeforeLongNotesDoesNotLeadTheTempoAstray) {
    const double heard[][2] = {{0.186, 0.604},   {0.581, 1.858},   {2.113, 2.926},   {2.902, 3.274},
                               {3.274, 3.669},   {3.669, 4.249},   {4.249, 4.435},   {4.435, 5.224},
                               {5.201, 5.410},   {5.410, 5.596},   {5.596, 5.782},   {5.782, 5.968},
                               {5.968, 6.386},   {6.734, 7.314},   {7.314, 7.546},   {7.523, 8.266},
                               {8.266, 9.799},   {9.822, 11.355},  {11.355, 12.074}, {12.121, 12.516},
                               {12.516, 12.887}, {12.887, 13.259}, {13.282, 13.677}, {13.677, 13.886},
                               {13.886, 14.048}, {14.048, 14.443}, {14.443, 15.975}};
    for (const auto& n : heard) addNote(n[0], n[1]);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature}),
              -1);
    const double bar = 4 * 60.0 / 156;
    const double downbeat = 0.581;
    ASSERT_GE(track().barCount, 9u);
    EXPECT_NEAR(track().barEndTimes[0], downbeat, 2 * kBlockDuration);
    EXPECT_NEAR(track().firstBarTime, downbeat - bar, 0.05);
    for (std::uint32_t b = 1; b < 9; ++b) EXPECT_NEAR(track().barEndTimes[b], downbeat + b * bar, 0.06) << "barline " << b;
}

TEST_F(BarlineFittingTest, BarsHoldTheBeatsOfTheirMetre) {
    // Melodies whose every played bar starts with a note, so that bars of
    // another number of beats also put their barlines on onsets: in 3/4 at
    // 68 bars of two played beats (102) did, in 6/8 at 48 dotted quarters a
    // minute bars of one dotted quarter did (the slow tempo lay outside the
    // tempos searched). Values in quarter notes, false for a rest; each note
    // sounds for 90 % of its value.
    using Bar = std::vector<std::pair<double, bool>>;
    struct Case {
        int numerator, denominator;
        double quartersPerMinute;
        std::vector<Bar> bars;
    };
    const std::vector<Case> cases = {
        {3, 4, 68.0,
         {{{1, true}, {1, true}, {1, true}},
          {{1.5, true}, {.5, true}, {1, true}},
          {{.5, true}, {.5, true}, {1, true}, {1, true}},
          {{2, true}, {1, true}},
          {{1, true}, {1, false}, {1, true}}}},
        {6, 8, 72.0,
         {{{1.5, true}, {1.5, true}},
          {{1, true}, {.5, true}, {1, true}, {.5, true}},
          {{.5, true}, {.5, true}, {.5, true}, {1.5, true}},
          {{1, true}, {.5, false}, {1.5, true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        resetTrackDocument();
        SetUp();
        setSignature(c.numerator, c.denominator, 100);
        const double quarter = 60.0 / c.quartersPerMinute;
        const double barLength = c.numerator * 4.0 / c.denominator * quarter;
        double at = 0.0;
        for (int round = 0; round < 3; ++round)
            for (const Bar& bar : c.bars)
                for (const auto& [length, sounds] : bar) {
                    if (sounds) addNote(at * quarter, (at + 0.9 * length) * quarter);
                    at += length;
                }
        fit(0, true);
        const auto played = static_cast<std::uint32_t>(3 * c.bars.size());
        ASSERT_GE(track().barCount, played);
        for (std::uint32_t b = 0; b < played; ++b)
            EXPECT_NEAR(track().barEndTimes[b], barLength * (b + 1), 2 * kBlockDuration) << "bar " << b;
    }
}

TEST_F(BarlineFittingTest, MelodiesAreNotTakenAtHalfOrTwiceTheirTempo) {
    // At twice the played tempo the barlines fall on every other played
    // beat, which carries an onset as often as the downbeats do; the bars
    // alone score both tempos alike. The played tempo is the one whose beats
    // agree best with the onsets; beats in a rest are not asked to be played
    // (at half the tempo of a melody with rests and a silent bar fewer beats
    // go unplayed). Values in quarter notes, false for a rest; each note
    // sounds for 90 % of its value; the 6/8 case plays 42.7 dotted quarters a
    // minute.
    using Bar = std::vector<std::pair<double, bool>>;
    struct Case {
        int numerator, denominator;
        double quartersPerMinute;
        std::vector<Bar> bars;
    };
    const std::vector<Case> cases = {
        {4, 4, 64.0,
         {{{1, true}, {1, true}, {.5, true}, {.5, true}, {1, true}},
          {{1.5, true}, {.5, true}, {2, true}},
          {{.5, true}, {.5, true}, {.5, true}, {.5, true}, {1, true}, {1, false}},
          {{1, true}, {.25, true}, {.25, true}, {.5, true}, {1, true}, {1, true}}}},
        {6, 8, 64.0,
         {{{1, true}, {.5, true}, {1, true}, {.5, true}},
          {{.5, true}, {.5, true}, {.5, true}, {1.5, true}},
          {{.75, true}, {.25, true}, {.5, true}, {1.5, true}},
          {{1.5, true}, {.5, true}, {.5, true}, {.5, true}}}},
        {4, 4, 110.0,
         {{{1, true}, {1, false}, {1, true}, {1, true}},
          {{2, true}, {2, false}},
          {{4, false}},
          {{.5, true}, {.5, true}, {1, false}, {1, true}, {1, true}},
          {{3, true}, {1, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        resetTrackDocument();
        SetUp();
        setSignature(c.numerator, c.denominator, 100);
        const double quarter = 60.0 / c.quartersPerMinute;
        const double barLength = c.numerator * 4.0 / c.denominator * quarter;
        double at = 0.0;
        for (int round = 0; round < 3; ++round)
            for (const Bar& bar : c.bars)
                for (const auto& [length, sounds] : bar) {
                    if (sounds) addNote(at * quarter, (at + 0.9 * length) * quarter);
                    at += length;
                }
        fit(0, true);
        // The first bar is the played one; at twice the tempo there would be
        // twice the bars.
        const auto played = static_cast<std::uint32_t>(3 * c.bars.size());
        ASSERT_GE(track().barCount, played);
        EXPECT_LE(track().barCount, played + 1);
        EXPECT_NEAR(track().barEndTimes[0], barLength, 2 * kBlockDuration);
    }
}

// A flute melody at 112 quarters a minute (q q e e q | h q q | w | w | h.
// rest | h q q | q. e h | e e e e q rest | w) as the harmonic-group engine
// heard it: its held notes leave beats of the played tempo unplayed, and its
// beats agree a little better with half the tempo, where the eighths fall
// off the half beats. The bars are those of 112.
TEST_F(BarlineFittingTest, EighthsAndWholeNotesKeepTheirPlayedTempo) {
    const double heard[][2] = {{0.279, 0.789},   {0.789, 1.323},   {1.323, 1.625},   {1.625, 1.904},
                               {1.904, 2.438},   {2.438, 3.506},   {3.506, 4.017},   {4.017, 4.598},
                               {4.574, 6.687},   {6.687, 8.870},   {8.847, 10.751},  {10.983, 12.028},
                               {12.074, 12.585}, {12.585, 13.955}, {13.955, 14.187}, {14.187, 15.279},
                               {15.279, 15.557}, {15.557, 15.813}, {15.813, 16.091}, {16.091, 16.347},
                               {16.347, 16.927}, {17.415, 19.505}};
    for (const auto& n : heard) addNote(n[0], n[1]);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), documentTiming().timeSignature}),
              -1);
    ASSERT_GE(track().barCount, 8u);
    const double bar = 4 * 60.0 / 112;
    // The melody starts on the downbeat.
    EXPECT_NEAR(track().firstBarTime, 0.279, 0.01);
    EXPECT_NEAR(track().barEndTimes[0], 0.279 + bar, 0.05);
    for (std::uint32_t b = 1; b < 8; ++b)
        EXPECT_NEAR(track().barEndTimes[b] - track().barEndTimes[b - 1], bar, 0.05) << "bar " << b;
}

// Melodies in simple metres whose beat is not a quarter: the half of 2/2
// and 3/2, the eighth of 3/8. The tempos searched and the
// usual range are counted in quarters a minute, the search counts the
// metre's beats. A 2/2 melody of quarters and halves at 84 quarters a minute
// (42 halves) was barred at 168, every bar split in two, with a quarter
// pick-up as with a pick-up of a half (one beat: it lasts longer than the
// onsets looked at for the first downbeat); a 3/2 melody at 132 came out at
// 264 and a 3/8 one at 66. A 2/2 melody of halves and quarters at 132 came
// out at 264, and when counted in halves at 66: its values were weighed in
// quarters, where halves and quarters at 132 are rarer than quarters and
// eighths at 66. Values in quarters, false for a rest; each note
// sounds for 90 % of its value; the melody is played three times and closed
// by a note of a bar less the pick-up. Each is barred at its played tempo,
// its barlines on the played downbeats.
TEST_F(BarlineFittingTest, BarsAreLaidInTheBeatsTheMetreCounts) {
    using Bar = std::vector<std::pair<double, bool>>;
    struct Case {
        const char* name;
        int numerator, denominator;
        double quartersPerMinute;
        double pickUp;  // quarters before the first downbeat
        std::vector<Bar> bars;
    };
    const std::vector<Bar> halvesAndQuarters = {{{2, true}, {1, true}, {1, true}},
                                                {{2, true}, {2, true}},
                                                {{1, true}, {1, true}, {1, true}, {1, true}},
                                                {{4, true}}};
    const std::vector<Case> cases = {
        {"2/2 at 84, a quarter before the downbeat", 2, 2, 84.0, 1.0, halvesAndQuarters},
        {"2/2 at 84, a half before the downbeat", 2, 2, 84.0, 2.0, halvesAndQuarters},
        {"2/2 at 132, halves and quarters", 2, 2, 132.0, 0.0, halvesAndQuarters},
        {"2/2 at 132, mostly halves", 2, 2, 132.0, 0.0,
         {{{2, true}, {2, true}}, {{2, true}, {1, true}, {1, true}}, {{2, true}, {2, true}}, {{1, true}, {1, true}, {2, true}}}},
        {"3/2 at 132", 3, 2, 132.0, 0.0,
         {{{2, true}, {1, true}, {1, true}, {2, true}},
          {{1, true}, {1, true}, {.5, true}, {.5, true}, {1, true}, {2, true}},
          {{3, true}, {1, true}, {2, true}}}},
        {"3/8 at 132", 3, 8, 132.0, 0.0,
         {{{.5, true}, {.5, true}, {.5, true}}, {{1, true}, {.5, true}}, {{.5, true}, {1, true}}, {{1.5, true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        SetUp();
        setSignature(c.numerator, c.denominator, 100);
        const double quarter = 60.0 / c.quartersPerMinute;
        const double barQuarters = c.numerator * 4.0 / c.denominator;
        const double t0 = 0.3;
        double at = 0.0;
        if (c.pickUp > 0.0) addNote(t0, t0 + 0.9 * c.pickUp * quarter);
        at = c.pickUp;
        for (int round = 0; round < 3; ++round)
            for (const Bar& bar : c.bars)
                for (const auto& [length, sounds] : bar) {
                    if (sounds) addNote(t0 + at * quarter, t0 + (at + 0.9 * length) * quarter);
                    at += length;
                }
        addNote(t0 + at * quarter, t0 + (at + 0.9 * (barQuarters - c.pickUp)) * quarter);
        ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), signature()}),
                  -1);
        const double bar = barQuarters * quarter;
        const double firstDownbeat = t0 + c.pickUp * quarter;
        const auto played = static_cast<std::uint32_t>(3 * c.bars.size());
        ASSERT_GE(track().barCount, played);
        std::vector<double> lengths;
        for (std::uint32_t b = 1; b < track().barCount; ++b) lengths.push_back(track().barEndTimes[b] - track().barEndTimes[b - 1]);
        std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
        EXPECT_NEAR(lengths[lengths.size() / 2], bar, 0.03 * bar)
            << "bars at " << barQuarters * 60.0 / lengths[lengths.size() / 2] << " quarters a minute";
        // The first barline at the first downbeat (after a pick-up) or a bar
        // after it, and the next ones a bar apart.
        const double first = c.pickUp > 0.0 ? firstDownbeat : firstDownbeat + bar;
        for (std::uint32_t b = 0; b < played; ++b)
            EXPECT_NEAR(track().barEndTimes[b], first + b * bar, 0.05) << "barline " << b;
    }
}

// A flute melody in 2/2 at 84 quarters a minute that starts with a half
// before the downbeat (h | q q h | h q q | ...), as the harmonic-group
// engine heard it (the half after the first two quarters split in two).
// The downbeat, 1.46 s after the pick-up, was not among the onsets looked
// at for the first downbeat; laid from it, the bars of 84 also scored less
// per downbeat than the bars of 168 laid from the pick-up, whose every
// downbeat holds a note twice as long in their beats. The bars are those
// of 84, bar 0 ending at the downbeat.
TEST_F(BarlineFittingTest, AHalfBeforeTheDownbeatOf2_2KeepsThePlayedTempo) {
    const double heard[][2] = {{0.325, 1.788},   {1.788, 2.485},   {2.485, 2.740},   {2.740, 3.228},
                               {3.228, 4.574},   {4.644, 6.084},   {6.084, 6.803},   {6.803, 7.523},
                               {7.523, 8.220},   {8.220, 8.940},   {8.940, 9.636},   {9.636, 10.379},
                               {10.379, 11.076}, {11.076, 11.796}, {11.796, 13.189}, {13.235, 13.955},
                               {13.955, 14.652}, {14.652, 16.091}, {16.091, 16.811}, {16.811, 18.228},
                               {18.228, 18.948}, {18.948, 20.341}, {20.341, 21.780}, {21.780, 24.404},
                               {24.660, 25.960}, {26.076, 27.469}, {27.516, 30.047}, {30.372, 31.091},
                               {31.091, 31.788}, {31.788, 32.531}, {32.531, 33.228}, {33.228, 34.621},
                               {34.644, 34.900}, {34.900, 35.364}, {35.364, 36.061}, {36.061, 38.917}};
    setSignature(2, 2, 100);
    for (const auto& n : heard) addNote(n[0], n[1]);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), signature()}),
              -1);
    const double bar = 4 * 60.0 / 84;
    const double downbeat = 1.788;
    ASSERT_GE(track().barCount, 12u);
    EXPECT_NEAR(track().barEndTimes[0], downbeat, 2 * kBlockDuration);
    for (std::uint32_t b = 1; b < 12; ++b) EXPECT_NEAR(track().barEndTimes[b], downbeat + b * bar, 0.1) << "barline " << b;
}

// A flute melody in 4/4 at 84 of quarters, eighths and halves with a note
// on every half bar (q e e h | e e e e q q | q q e e q | ...), as the
// harmonic-group engine heard it. Bars at 168 meet a note at every barline
// and scored so much more than the played bars that 84 was not weighed as
// their octave, and 168, above the usual range, was written.
TEST_F(BarlineFittingTest, AMelodyAt84WithANoteOnEveryHalfBarIsNotWrittenAt168) {
    const double heard[][2] = {{0.325, 1.091}, {1.091, 1.463}, {1.463, 1.811}, {1.811, 3.181}, {3.204, 3.599},
                               {3.599, 3.947}, {3.947, 4.296}, {4.296, 4.667}, {4.667, 5.364}, {5.364, 6.107},
                               {6.107, 6.803}, {6.803, 7.500}, {7.500, 7.872}, {7.872, 8.220}, {8.220, 8.940},
                               {8.940, 9.683}, {9.683, 10.031}, {10.031, 10.402}, {10.402, 11.796}, {11.819, 13.166},
                               {13.259, 13.932}, {13.932, 14.698}, {14.698, 15.348}, {15.348, 15.743},
                               {15.743, 16.091}, {16.091, 17.438}, {17.508, 17.856}, {17.856, 18.228},
                               {18.228, 18.622}, {18.622, 18.971}, {18.971, 19.714}, {19.714, 20.364},
                               {20.387, 21.107}, {21.107, 21.479}, {21.479, 21.827}, {21.827, 23.174},
                               {23.243, 24.660}, {24.660, 25.403}, {25.403, 26.076}, {26.122, 26.842},
                               {26.842, 27.539}, {27.539, 27.887}, {27.887, 28.259}, {28.259, 28.932},
                               {28.932, 31.509}};
    setSignature(4, 4, 100);
    for (const auto& n : heard) addNote(n[0], n[1]);
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent, {currentTrackRecord(), signature()}),
              -1);
    const double bar = 4 * 60.0 / 84;
    const double downbeat = 0.325;
    ASSERT_GE(track().barCount, 10u);
    for (std::uint32_t b = 0; b < 10; ++b)
        EXPECT_NEAR(track().barEndTimes[b], downbeat + (b + 1) * bar, 0.1) << "barline " << b;
}

TEST_F(BarlineFittingTest, ABarOfSixteenthsInASongOfEighthsKeepsThePlayedTempo) {
    // q q e e q | q. e h | e e e e q (rest) | q s s e q q at 64, three times
    // over: sixteenths are too few for the song's finest value, and on the
    // eighth grid the last bar could not be written at 64, so a tempo a few
    // beats a minute slower won there and the bars drifted by a beat.
    const std::vector<std::vector<std::pair<double, bool>>> bars = {
        {{1, true}, {1, true}, {.5, true}, {.5, true}, {1, true}},
        {{1.5, true}, {.5, true}, {2, true}},
        {{.5, true}, {.5, true}, {.5, true}, {.5, true}, {1, true}, {1, false}},
        {{1, true}, {.25, true}, {.25, true}, {.5, true}, {1, true}, {1, true}}};
    const double beat = 60.0 / 64.0;
    double at = 0.0;
    for (int round = 0; round < 3; ++round)
        for (const auto& bar : bars)
            for (const auto& [length, sounds] : bar) {
                if (sounds) addNote(at * beat, (at + 0.9 * length) * beat);
                at += length;
            }
    fit(0, true);
    ASSERT_GE(track().barCount, 12u);
    for (std::uint32_t b = 0; b < 12; ++b)
        EXPECT_NEAR(track().barEndTimes[b], 4 * beat * (b + 1), 2 * kBlockDuration) << "bar " << b;
}

TEST_F(BarlineFittingTest, ATwoBarMelodyGetsTwoBars) {
    // q q e e q | h h at tempos where one bar of eight beats at half the
    // tempo also puts every onset on a beat, but its barline after the last
    // note meets nothing.
    for (const double bpm : {132.0, 160.0}) {
        SCOPED_TRACE(bpm);
        resetTrackDocument();
        SetUp();
        const double beat = 60.0 / bpm;
        double at = 0.0;
        for (const double length : {1.0, 1.0, .5, .5, 1.0, 2.0, 2.0}) {
            addNote(at * beat, (at + 0.9 * length) * beat);
            at += length;
        }
        fit(0, true);
        ASSERT_GE(track().barCount, 1u);
        EXPECT_NEAR(track().barEndTimes[0], 4 * beat, 2 * kBlockDuration);
    }
}

TEST_F(BarlineFittingTest, FinestSubdivisionInUse) {
    struct Case {
        const char* name;
        std::vector<double> lengths;  // note lengths, seconds
        std::uint32_t tempo;
        int expected;
    };
    const Case cases[] = {
        {"40 % sixteenths", {0.125, 0.125, 0.125, 0.125, 0.5, 0.5, 0.5, 0.5, 1.0, 1.0}, 120, 16},
        {"halves", {1.0, 1.0, 1.0, 1.0}, 120, 2},
        {"eighths at 100", {0.3, 0.3, 0.6, 0.6, 0.6, 1.2}, 100, 8},
        {"no notes", {}, 120, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetTrackDocument();
        SetUp();
        double t = 0.0;
        for (double l : c.lengths) {
            addNote(t, t + l);
            t += l;
        }
        EXPECT_EQ(detectFinestSubdivision(CTimeSignature{4, 4}, c.tempo), c.expected);
    }
}

TEST_F(BarlineFittingTest, RunawayBarsEnd) {
    // A bar dragged to a minute long: the search resumes at tempos above 0.
    steady(0.0, 0.6, 40);
    addNote(90.0, 91.0);
    layBars(0.0, 2.4, 10);
    track().barEndTimes[9] = 81.6f;
    fit(10, false);
    EXPECT_GT(track().barCount, 10u);
    EXPECT_GE(track().barEndTimes[track().barCount - 1], 91.0f - 1e-4f);
    // A bar of no length: the search starts afresh.
    layBars(0.0, 2.4, 10);
    track().barEndTimes[9] = track().barEndTimes[8];
    fit(10, false);
    EXPECT_GE(track().barEndTimes[track().barCount - 1], 91.0f - 1e-4f);
    // A track longer than the table: the pass stops when it is full.
    resetTrackDocument();
    SetUp();
    addNote(0.0, 6000.0);
    fit(0, false);
    EXPECT_EQ(track().barCount, kMaxBarlines);
}

TEST_F(BarlineFittingTest, PluginTracksFollowTheirTrackers) {
    setSignature(4, 4, 120);
    steady(0.0, 0.5, 16);
    CBarlineList& list = getBarlineList();
    list.refresh(currentTrackRecord());
    list.startLimit(0.0f, -1, 0);
    // Click mode: on the grid of the set tempo.
    fitBarlinesWithClickTracker(0, 0, {currentTrackRecord(), signature()});
    ASSERT_EQ(track().barCount, 4u);
    for (std::uint32_t b = 0; b < 4; ++b) EXPECT_NEAR(track().barEndTimes[b], 2.0 * (b + 1), kBlockDuration);
    EXPECT_EQ(getTempoModel().trackingMode, 0);
    // The tempo tracker continues at the length of the bar it starts from.
    track().barEndTimes[0] = 2.2f;
    list.refresh(currentTrackRecord());
    list.truncateAfter(0);
    TempoTracker tracker(currentTrackRecord(), CTimeSignature{4, 4});
    tracker.startAtBar(0);
    analyseBarsWithTempoTracker(currentTrackRecord(), 1, tracker, 0);
    EXPECT_EQ(getTempoModel().trackingMode, 1);
    ASSERT_EQ(track().barCount, 4u);
    EXPECT_NEAR(track().barEndTimes[3], 8.8, kBlockDuration);
}

}  // namespace
}  // namespace cx::test
