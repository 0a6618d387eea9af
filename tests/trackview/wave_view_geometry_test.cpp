// The pitch axis: names, diatonic positions, the conversions of both layouts
// and their cache, and the size of the axis.
#include <cmath>

#include "engine/pitch_arithmetic.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/wave_view_geometry.h"

namespace cx {
namespace {

using PitchAxisTest = test::ViewTest;

TEST_F(PitchAxisTest, PitchNamesWithAndWithoutSpelling) {
    EXPECT_EQ(pitchNoteName(60, 0, true), "C4");
    EXPECT_EQ(pitchNoteName(61, 0, false), "C#/Db");
    EXPECT_EQ(pitchNoteName(59, 1, true), "C4");
    EXPECT_EQ(pitchNoteName(-1, 0, true), "");
    EXPECT_EQ(pitchNoteName(0, -3, false), "");
    EXPECT_EQ(pitchNoteName(63, 0, true, kSpellingTable.data()), "Eb4");
    EXPECT_EQ(pitchNoteName(66, 0, false, kSpellingTable.data()), "F#");
    EXPECT_EQ(pitchNoteName(21, 0, true), "A0");
}

TEST_F(PitchAxisTest, DiatonicPositionsCountLettersFromCOfOctaveMinusOne) {
    const struct {
        int pitch, k;
        int position, accidental;
    } cases[] = {
        {60, 0, 35, 0},  {61, 0, 35, 1},  {62, 0, 36, 0}, {63, 0, 37, -1}, {64, 0, 37, 0},
        {0, 0, 0, 0},    {72, 0, 42, 0},  {70, 0, 41, -1},
        // A transposing instrument's offset shifts the spelling.
        {60, 2, 35, 0},  {61, 2, 36, -1},
    };
    for (const auto& c : cases) {
        std::uint8_t position = 0;
        std::int8_t accidental = 0;
        diatonicPositionOfPitch(c.pitch, 0, c.k, position, accidental);
        EXPECT_EQ(position, c.position) << c.pitch << " k " << c.k;
        EXPECT_EQ(accidental, c.accidental) << c.pitch << " k " << c.k;
    }
}

TEST_F(PitchAxisTest, DiatonicYOfFrequenciesBetweenTheSemitones) {
    const PitchAxis axis = computePitchAxis(800);
    const int h = axis.height, lo = axis.lowPosition, hi = axis.highPosition;
    const int origin = pitchAxisOrigin(h);
    const auto yOfPosition = [&](double q) { return origin - static_cast<int>(std::trunc((q - lo) * h / (hi - lo))); };
    // On a semitone: its own row; C#4 lies half way between C and D.
    EXPECT_EQ(frequencyToYDiatonic(pitchToFrequency(60, 440.0f), 0, 0, h, lo, hi), yOfPosition(35.0));
    EXPECT_EQ(frequencyToYDiatonic(pitchToFrequency(61, 440.0f), 0, 0, h, lo, hi), yOfPosition(35.5));
    EXPECT_EQ(frequencyToYDiatonic(pitchToFrequency(63, 440.0f), 0, 0, h, lo, hi), yOfPosition(36.5));
    // 25 cents sharp of C4: a quarter of the way from C (35) to C# (35.5).
    const float sharp = static_cast<float>(pitchToFrequency(60, 440.0f) * std::pow(2.0, 0.25 / 12.0));
    std::uint8_t position = 0;
    std::int8_t accidental = 0;
    float fraction = 0.0f;
    EXPECT_EQ(frequencyToDiatonicPosition(sharp, 0, 0, position, accidental, fraction), 60);
    EXPECT_NEAR(fraction, 0.25f, 1e-4f);
    EXPECT_EQ(frequencyToYDiatonic(sharp, 0, 0, h, lo, hi), yOfPosition(35.125));
    // A sharp shares its letter's row when a pitch is turned into a row.
    EXPECT_EQ(pitchToYDiatonic(61, 0, 0, h, lo, hi), pitchToYDiatonic(60, 0, 0, h, lo, hi));
    EXPECT_EQ(diatonicPositionToY(35, h, lo, hi), pitchToYDiatonic(60, 0, 0, h, lo, hi));
}

TEST_F(PitchAxisTest, TheDiatonicCacheNeverChangesAnAnswer) {
    const PitchAxis axis = computePitchAxis(800);
    const float frequencies[] = {27.5f, 100.0f, 261.63f, 440.0f, 1234.5f, 2499.0f, 2500.0f, 4000.0f, 0.0f, -3.0f};
    // Fill the cache under one key, then under others (height, positions,
    // the wave strip, the spelling offset), comparing with uncached values.
    for (int round = 0; round < 4; ++round) {
        int h = axis.height, lo = axis.lowPosition, hi = axis.highPosition, k = 0;
        if (round == 1) h += 40;
        if (round == 2) k = -2;
        if (round == 3) waveLevelEnvelope().levels.assign(8, 100);  // the wave strip now counts
        for (float f : frequencies) {
            const int cached = frequencyToYDiatonic(f, 0, k, h, lo, hi);
            EXPECT_EQ(frequencyToYDiatonic(f, 0, k, h, lo, hi), cached) << f << " round " << round;
            EXPECT_EQ(frequencyToYDiatonic(f, 0, k, h, lo, hi, true), cached) << f << " round " << round;
        }
        // A bypass under other values leaves nothing of them behind.
        frequencyToYDiatonic(440.0f, 0, k + 1, h, lo, hi, true);
        EXPECT_EQ(frequencyToYDiatonic(440.0f, 0, k, h, lo, hi), frequencyToYDiatonic(440.0f, 0, k, h, lo, hi, true));
    }
    // Frequencies of 2500 Hz and above, or 0 and below, take no slot.
    const int before = diatonicCacheFill();
    frequencyToYDiatonic(3000.0f, 0, 0, axis.height, axis.lowPosition, axis.highPosition);
    EXPECT_EQ(diatonicCacheFill(), before);
}

TEST_F(PitchAxisTest, FrequenciesComeBackFromTheirRowsInBothLayouts) {
    const PitchAxis axis = computePitchAxis(900);
    for (std::uint32_t layout : {kLayoutChromatic, kLayoutDiatonic}) {
        projectViewState().pitchLayout = static_cast<std::int32_t>(layout);
        for (int pitch : {40, 55, 60, 69, 81, 96}) {
            const float f = pitchToFrequency(static_cast<std::uint32_t>(pitch), 440.0f);
            const int y = frequencyToY(f, 0, 0, axis);
            const float back = yToFrequency(y, 0, 0, axis);
            // Within a pixel: the conversions truncate.
            EXPECT_NEAR(frequencyToY(back, 0, 0, axis), y, 1) << "layout " << layout << " pitch " << pitch;
        }
    }
    // Higher pitches lie higher up (smaller y).
    projectViewState().pitchLayout = kLayoutChromatic;
    EXPECT_LT(pitchToY(72, 0, 0, axis), pitchToY(60, 0, 0, axis));
}

TEST_F(PitchAxisTest, DuringALayoutChangeOverRowsAreTheMeanOfBothLayouts) {
    const PitchAxis a = computePitchAxis(900);
    projectViewState().pitchLayout = kLayoutDiatonic | kLayoutChromatic;
    for (int pitch : {48, 60, 67, 79}) {
        const int d = pitchToYDiatonic(pitch, 0, 0, a.height, a.lowPosition, a.highPosition);
        const int c = pitchToYChromatic(pitch, a.height, a.scale, a.logBase);
        EXPECT_EQ(pitchToY(pitch, 0, 0, a), (d + c) / 2) << pitch;
    }
    // The reverse answers in the Diatonic layout.
    const int y = pitchToYDiatonic(60, 0, 0, a.height, a.lowPosition, a.highPosition);
    EXPECT_EQ(yToFrequency(y, 0, 0, a),
              yToFrequencyDiatonic(y, 0, 0, a.height, a.lowPosition, a.highPosition, a.lowest, a.highest));
    projectViewState().pitchLayout = 0;
    EXPECT_EQ(pitchToY(60, 0, 0, a), 0);
}

TEST_F(PitchAxisTest, TheAxisTakesTheRoomItHasButNeverLessThanNinePixelsAStep) {
    const WaveViewLayout& l = waveViewLayout();
    // The default range: 30 Hz (B0) to 4434 Hz (C#8).
    const PitchAxis small = computePitchAxis(300);
    EXPECT_FLOAT_EQ(small.lowest, pitchToFrequency(frequencyToNearestPitch(30.0f, 440.0f), 440.0f));
    EXPECT_FLOAT_EQ(small.highest, pitchToFrequency(frequencyToNearestPitch(4434.0f, 440.0f), 440.0f));
    const int natural = (small.highPosition - small.lowPosition) * 9;
    EXPECT_EQ(small.height, natural);
    // A tall window gives the axis all its room.
    const int tall = natural + l.bottomStripHeight + l.pitchPaneTopMargin + l.trackPaneHeight + 250;
    EXPECT_EQ(computePitchAxis(tall).height, natural + 250);
    EXPECT_FLOAT_EQ(computePitchAxis(tall).logBase, std::log(small.lowest));
    EXPECT_NEAR(computePitchAxis(tall).scale, (natural + 250) / (std::log(small.highest) - std::log(small.lowest)), 1e-3);
    // The bounds: 120 and 65536 pixels.
    waveViewLayout().displayLowHz = 440;
    waveViewLayout().displayHighHz = 450;
    EXPECT_EQ(computePitchAxis(100).height, kPitchAxisMinHeight);
    EXPECT_EQ(computePitchAxis(200000).height, kPitchAxisMaxHeight);
}

TEST_F(PitchAxisTest, EntryBoxesKeepTheMiddleHalfOfTheRow) {
    oneTrack(4.0);
    NoteRecord& n = addNote(1.0f, 2.0f, 60);
    const PitchAxis a = computePitchAxis(900);
    int bottom = 0, top = 0;
    projectViewState().pitchLayout = kLayoutDiatonic;
    waveViewLayout().pitchRowHeight = 18;
    noteEntryVerticalExtent(n, 0, 0.0f, 9.0f, bottom, top, 0, 0, a);
    const int y = pitchToYDiatonic(60, 0, 0, a.height, a.lowPosition, a.highPosition);
    // y + 10 and y - 9 keep their middle half: d = (top - bottom) / 4 = -4.
    EXPECT_EQ(bottom, y + 10 - 4);
    EXPECT_EQ(top, y - 9 + 4);
    projectViewState().pitchLayout = kLayoutChromatic;
    noteEntryVerticalExtent(n, 0, 0.0f, 9.0f, bottom, top, 0, 0, a);
    const int b0 = pitchToY(59, 0, 0, a) + 4, t0 = pitchToY(61, 0, 0, a) - 3;
    EXPECT_EQ(bottom, b0 + (t0 - b0) / 4);
    EXPECT_EQ(top, t0 - (t0 - b0) / 4);
}

TEST(ColourChannels, RedIsTheLowByte) {
    EXPECT_EQ(colourRed(0x00332211u), 0x11);
    EXPECT_EQ(colourGreen(0x00332211u), 0x22);
    EXPECT_EQ(colourBlue(0x00332211u), 0x33);
}

}  // namespace
}  // namespace cx
