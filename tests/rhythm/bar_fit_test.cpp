// The per-bar fit on played bars: onsets with up to 15 ms of timing error
// must come out on the grid times a musician wrote, voices merge by metric
// place, a voice that cannot be notated fails the bar, and every run gives
// the same result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "rhythm/bar_fit.h"
#include "rhythm/rhythm_search.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

// One written note: start and length in beats of the bar.
struct Written {
    double start;
    double length;
};

// Timing errors of successive onsets, in seconds (never before the bar).
constexpr double kJitter[] = {0.012, -0.015, 0.015, -0.008, 0.010, -0.012, 0.004, -0.015, 0.015, -0.006, 0.009};

class BarFitTest : public RhythmTrackTest {
protected:
    // Plays the notes into bar 0 of length beats x beatSeconds, legato unless
    // a rest follows: each onset is late or early by the jitter table, a note
    // before a rest sounds 35 ms into it, the last one stops 10 ms before the
    // barline.
    void play(const std::vector<Written>& notes, double beats, double beatSeconds, int voice = 0) {
        barLength_ = beats * beatSeconds;
        layBars(0.0, barLength_, 1);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const double start = notes[i].start * beatSeconds + (i == 0 ? 0.0 : kJitter[(i + jitterPhase_) % 11]);
            const bool last = i + 1 == notes.size();
            const bool rest = !last && notes[i].start + notes[i].length < notes[i + 1].start - 1e-9;
            const double written = (notes[i].start + notes[i].length) * beatSeconds;
            const double end = last   ? written - 0.010
                               : rest ? written + 0.035
                                      : notes[i + 1].start * beatSeconds + kJitter[(i + 1 + jitterPhase_) % 11];
            addNote(start, end, 0, voice);
        }
        jitterPhase_ += 3;
    }

    CTimeSpan barWindow() const { return CTimeSpan(0.0f, static_cast<float>(barLength_)); }

    // Notated start and end of every note as the merged solution places them.
    static std::map<std::uint32_t, std::pair<double, double>> notatedTimes(const CRhythmSolution& s) {
        std::map<std::uint32_t, std::pair<double, double>> out;
        for (const CHypothesis& h : s.hypotheses)
            for (const CEvent* e : h.events.events) {
                auto& slot = out[e->noteIndex];
                (e->isNoteStart() ? slot.first : slot.second) = e->isNoteStart() ? h.startTime() : h.endTime();
            }
        return out;
    }

    double barLength_ = 0.0;
    std::size_t jitterPhase_ = 0;
};

struct PlayedBar {
    const char* name;
    int numerator;
    int denominator;
    double beats;  // beats of the bar
    std::vector<Written> notes;
    bool tuplet;  // some note lies in a tuplet division
};

TEST_F(BarFitTest, PlayedBarsComeOutOnTheirWrittenTimes) {
    const double third = 1.0 / 3.0;
    const std::vector<PlayedBar> bars = {
        {"quarters", 4, 4, 4, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, false},
        {"eighths", 4, 4, 4, {{0, .5}, {.5, .5}, {1, .5}, {1.5, .5}, {2, .5}, {2.5, .5}, {3, .5}, {3.5, .5}}, false},
        {"dotted quarter", 4, 4, 4, {{0, 1.5}, {1.5, .5}, {2, 2}}, false},
        {"dotted eighth", 4, 4, 4, {{0, .75}, {.75, .25}, {1, 1}, {2, 2}}, false},
        {"half and quarters", 4, 4, 4, {{0, 2}, {2, 1}, {3, 1}}, false},
        {"sixteenths", 4, 4, 4, {{0, .25}, {.25, .25}, {.5, .25}, {.75, .25}, {1, .5}, {1.5, .25}, {1.75, .25}, {2, 2}}, false},
        {"eighth triplet", 4, 4, 4, {{0, third}, {third, third}, {2 * third, third}, {1, 1}, {2, 2}}, true},
        {"quarter triplet", 4, 4, 4, {{0, 2 * third}, {2 * third, 2 * third}, {4 * third, 2 * third}, {2, 2}}, true},
        {"waltz", 3, 4, 3, {{0, 1}, {1, .5}, {1.5, .5}, {2, 1}}, false},
        {"six-eight", 6, 8, 6, {{0, 1}, {1, 1}, {2, 1}, {3, 1.5}, {4.5, .5}, {5, 1}}, false},
        {"six-eight quarter and eighth rest", 6, 8, 6, {{0, 2}, {3, 1}, {4, 2}}, false},
        {"six-eight quarter, eighth rest and dotted quarter", 6, 8, 6, {{0, 2}, {3, 3}}, false},
        {"four-four quarter and quarter rest", 4, 4, 4, {{0, 1}, {2, 1}, {3, 1}}, false},
    };
    for (const PlayedBar& bar : bars) {
        SCOPED_TRACE(bar.name);
        resetAll();
        SetUp();
        setSignature(bar.numerator, bar.denominator, 100);
        // 100 beats a minute; in 6/8 an eighth lasts 0.3 s.
        const double beatSeconds = bar.denominator == 8 ? 0.3 : 0.6;
        play(bar.notes, bar.beats, beatSeconds);
        BarFit fit;
        CTimeSpan window = barWindow();
        ASSERT_EQ(fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
        const auto times = notatedTimes(fit.merged);
        ASSERT_EQ(times.size(), bar.notes.size());
        bool inTuplet = false;
        for (const CHypothesis& h : fit.merged.hypotheses) inTuplet = inTuplet || h.node->alternative != 0;
        EXPECT_EQ(inTuplet, bar.tuplet);
        for (std::size_t i = 0; i < bar.notes.size(); ++i) {
            SCOPED_TRACE("note " + std::to_string(i));
            const auto& [start, end] = times.at(static_cast<std::uint32_t>(i));
            EXPECT_NEAR(start, bar.notes[i].start * beatSeconds, 1e-3);
            EXPECT_NEAR(end, (bar.notes[i].start + bar.notes[i].length) * beatSeconds, 1e-3);
        }
        EXPECT_GE(fit.merged.mean, 0.0);
    }
}

TEST_F(BarFitTest, VoicesOnOneMetricPlaceMergeIntoOneHypothesis) {
    layBars(0.0, 2.4, 1);
    // Voice 0: a half, then two quarters; voice 1: two halves.
    const std::uint32_t half0 = addNote(0.0, 1.2, 0, 0);
    addNote(1.2, 1.8, 0, 0);
    addNote(1.8, 2.39, 0, 0);
    const std::uint32_t half1 = addNote(0.01, 1.19, 0, 1);
    addNote(1.21, 2.38, 0, 1);
    BarFit fit;
    CTimeSpan window(0.0f, 2.4f);
    ASSERT_EQ(fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
    ASSERT_TRUE(fit.slots[0].hasSolution());
    ASSERT_TRUE(fit.slots[1].hasSolution());
    EXPECT_EQ(fit.merged.hypotheses.size(), 4u);
    const CHypothesis& first = *fit.merged.hypotheses.begin();
    EXPECT_EQ(first.node->level, 1);
    EXPECT_EQ(first.events.size(), 4u);
    EXPECT_EQ(first.notes, (NoteIndexSet{half0, half1}));
    // The merged events keep their own notated times.
    const auto times = notatedTimes(fit.merged);
    EXPECT_NEAR(times.at(half1).first, 0.0, 1e-6);
    EXPECT_NEAR(times.at(half1).second, 1.2, 1e-6);
    EXPECT_EQ(times.size(), 5u);
}

TEST_F(BarFitTest, VoiceThatCannotBeNotatedFailsTheWholeBar) {
    layBars(0.0, 2.4, 1);
    track().barFitValues[0] = 0.25;
    // Voice 1 is fine; voice 0 has 40 onsets in a bar of 32 grid cells.
    addNote(0.0, 2.39, 0, 1);
    for (int i = 0; i < 40; ++i) addNote(i * 0.06, i * 0.06 + 0.06, 0, 0);
    CSolutionSlot caller;
    CTimeSpan window(0.0f, 2.4f);
    EXPECT_EQ(fitBarOnsets(caller, 0, window, 0.0f, {currentTrackRecord(), signature()}), -1);
    EXPECT_EQ(track().barFitValues[0], 0.25);
}

TEST_F(BarFitTest, FittedBarStoresItsMeanCostAndAnEmptyBarCostsNothing) {
    layBars(0.0, 2.4, 2);
    play({{0, 1}, {1, 1}, {2, 2}}, 4, 0.6);
    layBars(0.0, 2.4, 2);
    track().barFitValues[1] = -1.0;
    CSolutionSlot caller;
    CTimeSpan bar0(0.0f, 2.4f);
    ASSERT_EQ(fitBarOnsets(caller, 0, bar0, 0.0f, {currentTrackRecord(), signature()}), 1);
    EXPECT_GT(track().barFitValues[0], 0.0);
    CTimeSpan bar1(2.4f, 4.8f);
    ASSERT_EQ(fitBarOnsets(caller, 1, bar1, 0.0f, {currentTrackRecord(), signature()}), 1);
    EXPECT_EQ(track().barFitValues[1], 0.0);
    EXPECT_FALSE(caller.hasSolution());
}

TEST_F(BarFitTest, NotesBelongToTheBarByTheirStartsAndEnds) {
    layBars(0.0, 2.0, 1);
    struct Case {
        double start, end;
        bool inBar;
    };
    const Case cases[] = {
        {1.9995, 2.5, false},  // starts 0.5 ms before the bar's end
        {1.998, 2.5, true},    // 2 ms before
        {-1.0, 0.0, false},    // ends on the bar's start
        {-1.0, 0.0011, false}, // ends within 1.1 ms after it
        {-1.0, 0.0015, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        resetAll();
        SetUp();
        layBars(0.0, 2.0, 1);
        addNote(c.start, c.end);
        BarFit fit;
        CTimeSpan window(0.0f, 2.0f);
        fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()});
        EXPECT_EQ(fit.pairs[0].size(), c.inBar ? 1u : 0u);
    }
}

TEST_F(BarFitTest, GridCoarsensForLongNotes) {
    // 4/4 at 2.0 s a bar, shortest note 0.4 s: 32 -> 16 -> 8.
    layBars(0.0, 2.0, 1);
    addNote(0.0, 0.4);
    addNote(0.4, 2.0);
    addNote(0.0, 0.3, 0, 1);
    addNote(0.3, 2.0, 0, 2);
    addNote(0.0, 2.0, 0, 3);
    BarFit fit;
    CTimeSpan window(0.0f, 2.0f);
    ASSERT_EQ(fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
    EXPECT_EQ(fit.grid[0], 8);
    EXPECT_EQ(fit.grid[1], 16);  // 0.3 s is not more than three sixteenths
    EXPECT_EQ(fit.grid[3], 4);   // never coarser than quarters
    rhythmState().finestNoteValue = 2;
    BarFit coarse;
    window = CTimeSpan(0.0f, 2.0f);
    ASSERT_EQ(fitBarVoices(coarse, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
    EXPECT_EQ(coarse.grid[0], 2);
}

TEST_F(BarFitTest, ABarOfOnsetsCloserThanTheSongsFinestValueGetsAFinerGrid) {
    // A dotted eighth and a sixteenth, and two sixteenths after a quarter, in
    // a song whose finest value in use is the eighth: on the eighth grid the
    // sixteenth took an eighth's place. Likewise a pair of eighths in a song
    // of quarters: on the quarter grid the first eighth took a quarter's
    // place. Onsets the grid can write keep it.
    struct Case {
        int finest;
        int grid;
        std::vector<Written> notes;
    };
    const std::vector<Case> cases = {
        {8, 16, {{0, .75}, {.75, .25}, {1, 1}, {2, 2}}},
        {8, 16, {{0, 1}, {1, .25}, {1.25, .25}, {1.5, .5}, {2, 2}}},
        {8, 8, {{0, 1}, {1, .5}, {1.5, .5}, {2, 2}}},
        {4, 8, {{0, 1}, {1, .5}, {1.5, .5}, {2, 2}}},
        {4, 4, {{0, 1}, {1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.finest) + " " + std::to_string(c.notes.size()));
        resetAll();
        SetUp();
        rhythmState().finestNoteValue = c.finest;
        play(c.notes, 4, 0.6);
        BarFit fit;
        CTimeSpan window = barWindow();
        ASSERT_EQ(fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
        EXPECT_EQ(fit.grid[0], c.grid);
        if (c.grid != c.finest) {
            const auto times = notatedTimes(fit.merged);
            ASSERT_EQ(times.size(), c.notes.size());
            for (std::size_t i = 0; i < c.notes.size(); ++i)
                EXPECT_NEAR(times.at(static_cast<std::uint32_t>(i)).first, c.notes[i].start * 0.6, 1e-3) << i;
        }
    }
}

// Notes timed exactly, as a MIDI file times them, are written exactly where
// they lie, also where a simpler reading would cost less: a note held from
// the beat to a sixteenth past the next beat (its end on a grid finer than
// its length asks for), and a bar entered a sixteenth after the barline
// (the search's leaf for the whole beat moved that entry onto the beat).
TEST_F(BarFitTest, ExactTimesAreWrittenWhereTheyLie) {
    struct Case {
        const char* name;
        int numerator;
        double beatSeconds;
        std::vector<Written> notes;
    };
    const std::vector<Case> cases = {
        {"a note ending a sixteenth after the beat, 4/4 at 100", 4, 0.6, {{0, 1.25}}},
        {"a long note from the second sixteenth, 3/4 at 142", 3, 60.0 / 142, {{0, .25}, {.25, 2.75}}},
        {"an entry a sixteenth after the barline, 4/4 at 76", 4, 60.0 / 76, {{.25, .75}, {1, .75}, {1.75, .25}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        SetUp();
        setSignature(c.numerator, 4, static_cast<int>(std::lround(60.0 / c.beatSeconds)));
        rhythmState().finestNoteValue = 16;
        layBars(0.0, c.numerator * c.beatSeconds, 1);
        for (const Written& n : c.notes) addNote(n.start * c.beatSeconds, (n.start + n.length) * c.beatSeconds);
        BarFit fit;
        CTimeSpan window(0.0f, static_cast<float>(c.numerator * c.beatSeconds));
        ASSERT_EQ(fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
        const auto times = notatedTimes(fit.merged);
        ASSERT_EQ(times.size(), c.notes.size());
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            SCOPED_TRACE("note " + std::to_string(i));
            const auto& [start, end] = times.at(static_cast<std::uint32_t>(i));
            EXPECT_NEAR(start, c.notes[i].start * c.beatSeconds, 1e-3);
            EXPECT_NEAR(end, (c.notes[i].start + c.notes[i].length) * c.beatSeconds, 1e-3);
        }
    }
}

// Everything that identifies a fitted bar, in order.
std::vector<std::string> describe(const BarFit& fit) {
    std::vector<std::string> out;
    char line[160];
    for (const CHypothesis& h : fit.merged.hypotheses) {
        std::snprintf(line, sizeof line, "%d %.9f %d:", h.node->level, h.node->position(), h.node->alternative);
        std::string text = line;
        for (const CEvent* e : h.events.events)
            text += (e->isNoteStart() ? " S" : " E") + std::to_string(e->noteIndex);
        out.push_back(text);
    }
    std::snprintf(line, sizeof line, "mean %.17g steps %u", fit.merged.mean, fit.steps);
    out.emplace_back(line);
    return out;
}

TEST_F(BarFitTest, SearchesRepeatExactlyUnderTheStepLimit) {
    // Irregular onsets that keep the search busy up to its step limit.
    layBars(0.0, 2.4, 1);
    unsigned seed = 7;
    double t = 0.0;
    for (int i = 0; i < 14; ++i) {
        seed = seed * 1103515245u + 12345u;
        double length = 2.4 / 14 * (0.5 + (seed >> 16) % 1000 / 1000.0);
        if (t + length > 2.39) length = 2.39 - t;
        addNote(t, t + length);
        t += length;
    }
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 2; ++run) {
        BarFit fit;
        CTimeSpan window(0.0f, 2.4f);
        ASSERT_EQ(fitBarVoices(fit, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
        EXPECT_GT(fit.steps, CRhythmSearch::kStepLimit);
        EXPECT_LT(fit.steps, CRhythmSearch::kStepLimit + 200);
        runs.push_back(describe(fit));
    }
    EXPECT_EQ(runs[0], runs[1]);

    // A clock that moves on ends the search once 100 steps and 2
    // hundredths of a second have passed.
    std::int64_t now = 0;
    rhythmState().clockCs = [&now] { return now += 1; };
    BarFit timed;
    CTimeSpan window(0.0f, 2.4f);
    ASSERT_EQ(fitBarVoices(timed, 0, window, 0.0f, {currentTrackRecord(), signature()}), 1);
    EXPECT_GT(timed.steps, CRhythmSearch::kTimedStepMinimum);
    EXPECT_LT(timed.steps, 300u);
}

TEST_F(BarFitTest, RealTimeBarWritesNotatedTimesBackAndQueuesTheNotes) {
    // A recording 10 s into the session; the bar lies at 0..2.4 s of the
    // track, so the notes' events are at 10..12.4 s.
    layBars(0.0, 2.4, 1);
    const std::uint32_t a = addNote(0.02, 1.21);
    const std::uint32_t b = addNote(1.21, 2.38);
    std::vector<std::pair<std::uint32_t, int>> queued;
    rhythmServices().liveNoteQueuePush = [&](std::uint32_t n, int on) { queued.emplace_back(n, on); };
    CSolutionSlot caller;
    CTimeSpan window(0.0f, 2.4f, 1);
    ASSERT_EQ(fitBarOnsets(caller, 0, window, 10.0f, {currentTrackRecord(), signature()}), 1);
    // The first bar's window is one bar at the set tempo ending at the bar's end.
    EXPECT_FLOAT_EQ(window.start, 12.4f - 2.4f);
    EXPECT_FLOAT_EQ(window.end, 12.4f);
    const NoteRecord& na = track().notes[a];
    const NoteRecord& nb = track().notes[b];
    EXPECT_NEAR(na.soundStart, 0.0, 1e-5);
    EXPECT_NEAR(na.soundEnd, 1.2, 1e-5);
    EXPECT_NEAR(nb.soundStart, 1.2, 1e-5);
    EXPECT_NEAR(nb.soundEnd, 2.4, 1e-5);
    EXPECT_FLOAT_EQ(na.start, 0.02f);  // the notated times stay
    EXPECT_EQ(na.noteFlags, kNoteStartSent | kNoteEndSent);
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), std::make_pair(a, 1)), 1);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), std::make_pair(b, 0)), 1);
    EXPECT_EQ(track().barFitValues[0], 0.0);  // nothing stored in real time
}

TEST_F(BarFitTest, RealTimeFirstBarWindowNeverStartsBeforeZero) {
    layBars(0.0, 2.4, 1);
    addNote(0.0, 2.39);
    CSolutionSlot caller;
    CTimeSpan window(0.0f, 2.4f, 1);
    setSignature(4, 4, 60);  // one bar at the set tempo is 4 s
    ASSERT_EQ(fitBarOnsets(caller, 0, window, 0.5f, {currentTrackRecord(), signature()}), 1);
    EXPECT_EQ(window.start, 0.0f);
    EXPECT_FLOAT_EQ(window.end, 2.9f);
}

}  // namespace
}  // namespace cx::test
