// The pitch-track passes over hand-made peak frames of 20 ms blocks: the
// choice of each block's fundamental, octave repair, vibrato and glide
// flattening, quiet-segment removal, retuning, snapping and the detected
// pitch records.
#include "engine/notes/block_fundamentals.h"
#include "engine/analysis/mains_hum_detector.h"
#include "engine/notes/pitch_track_passes.h"
#include "tests/engine/pitch_track_fixture.h"

namespace cx::test {
namespace {

using PitchPassesTest = PitchTrackTest;

TEST_F(PitchPassesTest, TheFundamentalIsChosenOverALouderOctave) {
    struct Case {
        const char* name;
        std::uint8_t lowerLevel;  // of the 200 Hz peak
        float upper;
        std::uint8_t upperLevel;
        float expected;
    } cases[] = {
        // The octave above sets the octave flag, which multiplies its
        // threshold by the lower frequency.
        {"louder octave", 100, 400.0f, 120, 200.0f},
        {"much louder octave", 100, 400.0f, 255, 200.0f},
        {"louder fifth, weaker per hertz", 100, 300.0f, 140, 200.0f},
        {"much louder fifth", 100, 300.0f, 200, 300.0f},
        // A peak at the level of silence below a note does not bar it, an
        // octave or ten semitones up; one just above that level does.
        {"octave over a silent peak", 4, 400.0f, 255, 400.0f},
        {"ten semitones over a silent peak", 4, 356.4f, 255, 356.4f},
        {"octave over a faint peak", 6, 400.0f, 255, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pitchTrack(20);
        addSourcePeaks(200.0f, c.lowerLevel, 0, 20);
        addSourcePeaks(c.upper, c.upperLevel, 0, 20);
        selectBlockFundamentals(currentTrackRecord(), 0, 20, 0.0, 0.0);
        for (std::uint32_t b = 0; b < 20; ++b) {
            ASSERT_EQ(block(b).nEntries, 1) << b;
            EXPECT_NEAR(pitchAt(b), c.expected, 0.01f) << b;
        }
        // The level comes from the source frame: (frame level + peak levels) / 2.
        EXPECT_EQ(block(5).entries[0].amplitude, std::min(255, (c.lowerLevel + c.upperLevel) / 2));
        EXPECT_EQ(block(5).entries[0].savedAmplitude, block(5).entries[0].amplitude);
    }
}

TEST_F(PitchPassesTest, PeaksOfOneNoteAreMergedAndAPitchRangeKeepsOutlyingPeaks) {
    pitchTrack(20);
    // Two neighbouring cells of one partial.
    addSourcePeaks(436.0f, 100, 0, 20);
    addSourcePeaks(446.0f, 80, 0, 20);
    selectBlockFundamentals(currentTrackRecord(), 0, 20, 0.0, 0.0);
    const double expected = std::exp((100 * std::log(436.0) + 80 * std::log(446.0)) / 180);
    EXPECT_NEAR(pitchAt(10), expected, 0.01);
    EXPECT_GT(block(10).entries[0].logFrequency, 446.0f - 436.0f);

    // With a range around pitch 60, a strong 100 Hz peak (pitch 43) is
    // no candidate.
    pitchTrack(20);
    addSourcePeaks(100.0f, 200, 0, 20);
    addSourcePeaks(hz(60), 90, 0, 20);
    selectBlockFundamentals(currentTrackRecord(), 0, 20, 58.0, 62.0);
    EXPECT_NEAR(pitchAt(10), hz(60), 0.01f);
    std::copy_n(currentTrackRecord().windowOrig, 20, currentTrackRecord().windowData);
    selectBlockFundamentals(currentTrackRecord(), 0, 20, 0.0, 0.0);
    EXPECT_NEAR(pitchAt(10), 100.0f, 0.01f);
}

TEST_F(PitchPassesTest, HumOnlyBlocksAreEmptiedOrBridgedAfterANote) {
    ftAnalysisState().humBandsAboveRange = true;
    pitchTrack(150);
    addSourcePeaks(100.0f, 90, 0, 150);  // hum through the whole range
    addSourcePeaks(150.0f, 70, 0, 150);
    addSourcePeaks(440.0f, 60, 20, 60);  // a note, quieter than the hum
    detectMainsHum(currentTrackRecord(), 0, 150);
    ASSERT_TRUE(isHumFrequency(100.0f));
    selectBlockFundamentals(currentTrackRecord(), 0, 150, 0.0, 0.0);
    for (std::uint32_t b = 20; b < 60; ++b) EXPECT_NEAR(pitchAt(b), 440.0f, 0.01f) << b;
    // N(0.06) = 3 blocks after the note are bridged with level 0.
    for (std::uint32_t b = 60; b < 63; ++b) {
        ASSERT_EQ(block(b).nEntries, 1) << b;
        EXPECT_NEAR(pitchAt(b), 440.0f, 0.01f);
        EXPECT_EQ(block(b).entries[0].amplitude, 0);
    }
    for (std::uint32_t b : {0u, 19u, 63u, 100u}) EXPECT_EQ(block(b).nEntries, 0) << b;
    // Blocks with no peaks at all after a note stay empty.
    pitchTrack(20);
    addSourcePeaks(440.0f, 60, 0, 10);
    selectBlockFundamentals(currentTrackRecord(), 0, 20, 0.0, 0.0);
    EXPECT_EQ(block(9).nEntries, 1);
    EXPECT_EQ(block(10).nEntries, 0);
    // The hum counts towards no level either.
    std::uint8_t loudest = 0;
    std::copy_n(currentTrackRecord().windowOrig, 20, currentTrackRecord().windowData);
    // Levels summed per block over 2 x divisions, averaged over the 3 blocks.
    EXPECT_EQ(pitchLevelAround(currentTrackRecord(), 5, 20, 440.0f, 0.02f, loudest), 15u);
    EXPECT_EQ(loudest, 60);
    trackDocument().currentTrack -= 1;
    EXPECT_EQ(pitchLevelAround(currentTrackRecord(), 10, 150, 100.0f, 0.02f, loudest), 0u);
    EXPECT_EQ(loudest, 0);
}

TEST_F(PitchPassesTest, ShortOctaveJumpsAreMovedDown) {
    struct Case {
        const char* name;
        std::uint32_t jumpBlocks;
        float base;
        bool repaired;
    } cases[] = {
        {"a short octave above", 3, 440.0f, true},
        {"a long octave above", 20, 440.0f, false},
        {"a short fifth above a low note", 3, 120.0f, true},  // ratio 1.5 counts below 150 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pitchTrack(80);
        const float upper = c.base < 150.0f ? c.base * 1.5f : c.base * 2.0f;
        setPitches(0, 30, c.base);
        setPitches(30, 30 + c.jumpBlocks, upper);
        setPitches(30 + c.jumpBlocks, 80, c.base);
        repairOctaveJumps(currentTrackRecord(), 0, 80);
        EXPECT_NEAR(pitchAt(31), c.repaired ? c.base : upper, 0.01f);
        EXPECT_NEAR(pitchAt(10), c.base, 0.01f);
        EXPECT_NEAR(pitchAt(70), c.base, 0.01f);
    }
}

// A vibrato around f: `semitones` either side at `rate` Hz over blocks
// [from, to).
void setVibrato(std::uint32_t from, std::uint32_t to, float f, double semitones, double rate) {
    for (std::uint32_t b = from; b < to; ++b) {
        const double phase = 2.0 * std::numbers::pi * rate * (b - from) * 0.02;
        PitchTrackTest::setPitch(b, PitchTrackTest::shifted(f, semitones * std::sin(phase)));
    }
}

TEST_F(PitchPassesTest, WideVibratoIsFlattenedNarrowVibratoIsNot) {
    struct Case {
        double semitones;
        double rate;
        bool flattened;
    } cases[] = {
        {0.8, 5.0, true},
        {0.6, 6.0, true},
        {0.2, 5.0, false},  // the turning points are under half a semitone apart
        {0.8, 1.5, false},  // half-cycles longer than 0.2 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.semitones << " semitones at " << c.rate << " Hz");
        pitchTrack(60);
        setVibrato(5, 55, 440.0f, c.semitones, c.rate);
        flattenVibrato(currentTrackRecord(), 0, 60);
        int marked = 0;
        double largest = 0.0;
        for (std::uint32_t b = 5; b < 55; ++b) {
            if (block(b).flags & kBlockVibratoFlattened) {
                ++marked;
                largest = std::max(largest, std::fabs(semitonesBetween(440.0f, pitchAt(b))));
            }
        }
        if (c.flattened) {
            EXPECT_GT(marked, 35);
            // Each half-cycle becomes one value near the centre.
            EXPECT_LT(largest, 0.6);
        } else {
            EXPECT_EQ(marked, 0);
        }
    }
}

TEST_F(PitchPassesTest, AGlideIntoANoteTakesTheNotesPitch) {
    // The glide's pitches in semitones from the note, block by block up to
    // the note, which then holds for 20 blocks.
    auto steps = [](double from, double step, int count) {
        std::vector<double> v;
        for (int i = 0; i < count; ++i) v.push_back(from + step * i);
        return v;
    };
    std::vector<double> slowThenFast = steps(-2.0, 0.05, 11);
    slowThenFast.push_back(-1.1);
    struct Case {
        const char* name;
        std::vector<double> glide;
        bool flattened;
        bool longGlide;
    } cases[] = {
        {"one semitone per 0.1 s", steps(-2.0, 0.2, 10), true, false},
        {"a long glide with a fast step", slowThenFast, true, true},
        {"slower than a semitone per 0.1 s", steps(-1.5, 0.1, 10), false, false},
        {"from too far below", steps(-4.0, 1.0, 3), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pitchTrack(70);
        const float note = 440.0f;
        const auto start = static_cast<std::uint32_t>(50 - c.glide.size());
        for (std::uint32_t b = start; b < 50; ++b) setPitch(b, shifted(note, c.glide[b - start]));
        setPitches(50, 70, note);
        const float firstBefore = pitchAt(start);
        flattenGlissando(currentTrackRecord(), 0, 70);
        if (c.flattened) {
            EXPECT_NEAR(semitonesBetween(note, pitchAt(start)), 0.0, 0.3);
            EXPECT_TRUE(block(start).flags & kBlockGlideFlattened);
            EXPECT_EQ((block(start).flags & kBlockLongGlide) != 0, c.longGlide);
        } else {
            EXPECT_EQ(pitchAt(start), firstBefore);
            EXPECT_EQ(block(start).flags, 0);
        }
        EXPECT_EQ(block(60).flags, 0);
        EXPECT_EQ(pitchAt(60), note);
    }
}

TEST_F(PitchPassesTest, QuietSegmentsAreRemovedAtHalfTheThreshold) {
    ftAnalysisState().autoThresholdClass = 100;
    pitchTrack(60);
    setPitches(0, 20, 440.0f, 49);
    setPitches(20, 40, hz(72), 50);
    setPitches(40, 50, hz(60), 30);
    setPitches(50, 60, hz(60), 30);
    block(50).flags |= kBlockOnset;
    block(55).entries[0].amplitude = 80;  // loud enough for the segment after the onset
    removeLowAmplitudeNotes(currentTrackRecord(), 0, 60);
    EXPECT_EQ(block(10).nEntries, 0);
    EXPECT_EQ(block(30).nEntries, 1);
    EXPECT_EQ(block(45).nEntries, 0);
    EXPECT_EQ(block(52).nEntries, 1);
}

TEST_F(PitchPassesTest, RetuningShiftsADetunedSegmentOntoTheGrid) {
    pitchTrack(80);
    const float onGrid = hz(69);
    setPitches(0, 30, onGrid);
    setPitches(40, 80, shifted(hz(64), 5.0 / 16.0));  // after a gap of N(0.1) blocks
    retuneSegments(currentTrackRecord(), 0, 80);
    EXPECT_EQ(pitchAt(10), onGrid);  // unchanged
    EXPECT_NEAR(semitonesBetween(hz(64), pitchAt(60)), 0.0, 1e-3);

    // A shorter gap joins the segments: one offset for both.
    pitchTrack(80);
    setPitches(0, 30, onGrid);
    setPitches(33, 80, shifted(hz(64), 5.0 / 16.0));
    retuneSegments(currentTrackRecord(), 0, 80);
    EXPECT_NEAR(semitonesBetween(onGrid, pitchAt(10)), -5.0 / 16.0, 1e-3);
}

TEST_F(PitchPassesTest, ShortBlipsJoinTheNextNoteUnlessTheyAreVeryShortAndFarAway) {
    struct Case {
        const char* name;
        std::uint32_t blipBlocks;
        double blipSemitones;
        int expectedBlipNote;
    } cases[] = {
        {"0.04 s two semitones away keeps its note", 2, 2.0, 71},
        {"0.08 s takes the long note's pitch", 4, 2.0, 69},
        {"0.04 s one semitone away joins", 2, 1.0, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pitchTrack(60);
        const std::uint32_t start = 20 - c.blipBlocks;
        setPitches(start, 20, shifted(hz(69), c.blipSemitones + 0.1));
        setPitches(20, 45, shifted(hz(69), -0.2));  // 0.5 s, a little flat
        snapSegmentsToSemitones(currentTrackRecord(), 0, 60, true);
        EXPECT_NEAR(pitchAt(start), hz(c.expectedBlipNote), 0.01f);
        EXPECT_NEAR(pitchAt(30), hz(69), 0.01f);
        EXPECT_NEAR(block(30).entries[0].logFrequency, hz(69) * pitchTrackLimits(currentTrackRecord()).logBinStep, 1e-4);
    }
    // An onset mark ends a segment: the short one after it stays unsnapped,
    // as nothing long follows.
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        pitchTrack(60);
        const float sharp = shifted(hz(69), 0.3);
        setPitches(0, 28, sharp);
        if (marked) block(25).flags |= kBlockOnset;
        snapSegmentsToSemitones(currentTrackRecord(), 0, 60, false);
        EXPECT_NEAR(pitchAt(5), hz(69), 0.01f);
        EXPECT_EQ(pitchAt(26), marked ? sharp : pitchAt(5));
        EXPECT_EQ(block(5).entries[0].logFrequency, sharp / kSemitoneDivisor);
    }
}

TEST_F(PitchPassesTest, DetectedPitchesRepeatTheNearestBlockWithAPeak) {
    pitchTrack(20);
    setPitches(5, 10, 440.0f, 90);
    setPitches(12, 15, 220.0f, 70);
    writeDetectedPitches(currentTrackRecord(), 2, 20);
    const DetectedFrame* d = currentTrackRecord().windowDetected;
    EXPECT_EQ(d[0].nEntries, 0);  // before the fill block
    for (std::uint32_t b : {2u, 5u, 9u, 10u, 11u}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(d[b].nEntries, 10);
        EXPECT_EQ(d[b].entries[0].frequency, 440.0f);
        EXPECT_EQ(d[b].entries[0].mark, 90);
        EXPECT_NEAR(d[b].entries[0].value, 1.0f, 0.05f);  // a width of f/D is a semitone
    }
    EXPECT_EQ(d[19].entries[0].frequency, 220.0f);
    EXPECT_EQ(d[19].entries[1].frequency, 0.0f);
}

}  // namespace
}  // namespace cx::test
