/*
 * Checks the conversions between frequencies in hertz and pitch numbers, where 69 is the reference
 * A and twelve steps make an octave, against values computed here in double precision or known
 * exactly. Rounding is tested with inputs on both sides of the edge, clamping with inputs beyond
 * both ends of the range. The tolerance divisor and the current track are state that outlives a
 * call, so the last two tests reset it before relying on it. The block conversion also needs a
 * track to exist before its block duration can be set.
 */
#include "engine/analysis/pitch_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trackdoc/track_store.h"

namespace cx {
namespace {

// Twelve steps double the frequency: pitch 57 gives 440 x 2^-1 = 220 Hz.
double referenceFrequency(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

TEST(PitchArithmetic, ConversionsAgreeWithADoublePrecisionTable) {
    for (int p = 0; p <= 127; ++p) {
        const double f = referenceFrequency(p);
        // The tolerance scales with f because float rounding error is relative: 4.4e-4 Hz is
        // allowed at 440 Hz, about 0.0125 Hz at pitch 127.
        EXPECT_NEAR(pitchToFrequency(static_cast<std::uint32_t>(p), 440.0f), f, f * 1e-6) << p;
        EXPECT_NEAR(pitchToFrequencyDouble(p, 440.0), f, f * 1e-12) << p;
        EXPECT_NEAR(frequencyToPitch(static_cast<float>(f), 440.0f), p, 2e-4) << p;
        EXPECT_NEAR(frequencyToPitchDouble(f, 440.0), p, 1e-9) << p;
        EXPECT_EQ(frequencyToNearestPitch(static_cast<float>(f), 440.0f), static_cast<std::uint32_t>(p)) << p;
        // A quarter of a semitone either way stays with the pitch.
        EXPECT_EQ(frequencyToNearestPitch(static_cast<float>(referenceFrequency(p + 0.45)), 440.0f),
                  static_cast<std::uint32_t>(p));
        if (p > 0) {
            EXPECT_EQ(frequencyToNearestPitch(static_cast<float>(referenceFrequency(p - 0.45)), 440.0f),
                      static_cast<std::uint32_t>(p));
        }
        const double fraction = p + 0.3;
        EXPECT_NEAR(fractionalPitchToFrequency(static_cast<float>(fraction), 440.0f), referenceFrequency(fraction),
                    referenceFrequency(fraction) * 1e-6);
    }
    // Another reference A moves the scale with it.
    EXPECT_NEAR(frequencyToPitch(415.0f, 415.0f), 69.0f, 1e-4);
    EXPECT_NEAR(pitchToFrequency(57, 442.0f), 221.0f, 1e-3);
}

TEST(PitchArithmetic, FixedPointsOfTheScale) {
    // A ratio of exactly 1 has the logarithm 0, so equality can be exact; 261.6256 is itself a
    // rounded value and needs a tolerance.
    EXPECT_EQ(frequencyToPitch(440.0f, 440.0f), 69.0f);
    EXPECT_NEAR(frequencyToPitch(261.6256f, 440.0f), 60.0f, 1e-5);
    EXPECT_EQ(pitchToFrequency(69, 440.0f), 440.0f);
    EXPECT_EQ(pitchToFrequency(57, 440.0f), 220.0f);
}

TEST(PitchArithmetic, PitchesAreClampedToAByte) {
    EXPECT_EQ(frequencyToPitch(1.0f, 440.0f), 0.0f);  // unclamped about -27
    EXPECT_EQ(frequencyToPitch(0.0f, 440.0f), 0.0f);
    EXPECT_NEAR(frequencyToPitch(100000.0f, 440.0f), 162.94f, 0.01f);
    // Pitch 255 lies at 440 x 2^(186/12), about 20.39 MHz, so 21 MHz is clamped while 20 MHz,
    // about pitch 254.67, is not.
    EXPECT_EQ(frequencyToPitch(21.0e6f, 440.0f), 255.0f);
    EXPECT_LT(frequencyToPitch(20.0e6f, 440.0f), 255.0f);
    EXPECT_EQ(frequencyToPitchDouble(1.0, 440.0), 0.0);
    EXPECT_EQ(frequencyToPitchDouble(1e9, 440.0), 255.0);
    EXPECT_EQ(frequencyToNearestPitch(1.0f, 440.0f), 0u);
    EXPECT_EQ(frequencyToNearestPitch(3.0e7f, 440.0f), 255u);
}

TEST(PitchArithmetic, AFrequencyExactlyBetweenSemitonesRoundsUp) {
    // Find a float frequency whose pitch comes out exactly as 60.5.
    float f = static_cast<float>(referenceFrequency(60.5));
    // Moves one representable float at a time towards 60.5 and gives up after 64 steps; the
    // assertion below then stops the test from judging the wrong input.
    for (int i = 0; i < 64 && frequencyToPitch(f, 440.0f) != 60.5f; ++i)
        f = std::nextafter(f, frequencyToPitch(f, 440.0f) < 60.5f ? 1e9f : 0.0f);
    ASSERT_EQ(frequencyToPitch(f, 440.0f), 60.5f);
    EXPECT_EQ(frequencyToNearestPitch(f, 440.0f), 61u);
    EXPECT_EQ(frequencyToNearestPitch(static_cast<float>(referenceFrequency(60.49)), 440.0f), 60u);
}

TEST(PitchArithmetic, QuarterTonesCountHalfSemitoneSteps) {
    EXPECT_EQ(frequencyToNearestQuarterTone(440.0f, 440.0f), 138u);
    // Twice the pitch is rounded: 69.25 gives 138.5 and goes up to 139, 69.2 gives 138.4 and goes
    // down to 138.
    EXPECT_EQ(frequencyToNearestQuarterTone(static_cast<float>(referenceFrequency(69.25)), 440.0f), 139u);
    EXPECT_EQ(frequencyToNearestQuarterTone(static_cast<float>(referenceFrequency(69.2)), 440.0f), 138u);
    EXPECT_EQ(frequencyToNearestQuarterTone(static_cast<float>(referenceFrequency(69.5)), 440.0f), 139u);
    EXPECT_EQ(frequencyToNearestQuarterTone(0.0f, 440.0f), 0u);
}

TEST(PitchArithmetic, SamePitchComparesRoundedPitches) {
    // 445 Hz is about pitch 69.20 and rounds to 69 like 440 Hz; 460 Hz is about 69.77 and rounds
    // to 70.
    EXPECT_TRUE(isSameNearestPitch(440.0f, 445.0f));
    EXPECT_FALSE(isSameNearestPitch(440.0f, 460.0f));
}

TEST(PitchArithmetic, MaxAndMinKeepTheSpecifiedArgumentOnTies) {
    // +0 and -0 compare equal, so the sign shows which argument came back.
    EXPECT_FALSE(std::signbit(maxFloat(0.0f, -0.0f)));
    // On a tie maxFloat returns its first argument and minFloat its second.
    EXPECT_TRUE(std::signbit(maxFloat(-0.0f, 0.0f)));
    EXPECT_TRUE(std::signbit(minFloat(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(minFloat(-0.0f, 0.0f)));
    EXPECT_EQ(maxFloat(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(minFloat(1.0f, 2.0f), 1.0f);
}

TEST(PitchArithmetic, SemitoneWidthsAndTheToleranceDivisor) {
    const float expected[] = {277.07446f, 138.53723f, 69.268616f, 51.951462f,
                              34.634308f, 25.975731f, 12.987865f, 8.658577f};
    // The order must match expected, since the two arrays are compared by index.
    const float actual[] = {kSemitoneWidths.times16, kSemitoneWidths.times8,   kSemitoneWidths.times4,
                            kSemitoneWidths.times3,  kSemitoneWidths.times2,   kSemitoneWidths.times1_5,
                            kSemitoneWidths.times0_75, kSemitoneWidths.times0_5};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;

    // The divisor depends on a stored setting: three semitone widths after a reset, two for
    // recognition. The test ends with the setting switched off again.
    resetPitchArithmetic();
    EXPECT_FLOAT_EQ(pitchToleranceDivisor(), 51.951462f);
    setPitchToleranceForRecognition(true);
    EXPECT_FLOAT_EQ(pitchToleranceDivisor(), 34.634308f);
    setPitchToleranceForRecognition(false);
    EXPECT_FLOAT_EQ(pitchToleranceDivisor(), 51.951462f);
}

TEST(PitchArithmetic, SecondsRoundToTheNearestBlockOfTheCurrentTrack) {
    resetTrackDocument();
    CXAddTrack(0, false, true);
    EXPECT_EQ(secondsToBlockIndex(1.0), 0u);  // no block duration yet
    currentTrackRecord().blockDuration = 1.0 / 32.0;
    // At 1/32 s a block, 0.015625 s is exactly half a block and rounds up, while 0.0156 s is
    // 0.4992 blocks and rounds down. Negative times give block 0.
    struct Case {
        double seconds;
        std::uint32_t block;
    } cases[] = {{-1.0, 0}, {0.0, 0}, {0.0156, 0}, {0.015625, 1}, {1.0, 32}, {10.0, 320}};
    for (const Case& c : cases) EXPECT_EQ(secondsToBlockIndex(c.seconds), c.block) << c.seconds;
    EXPECT_DOUBLE_EQ(blockIndexToSeconds(currentTrackRecord(), 48), 1.5);
    resetTrackDocument();
}

}  // namespace
}  // namespace cx
