/*
 * Checks the spectral measures of timbre, first on single slices, then summed up over whole groups
 * and slice chains, and last as distances and display colours. Peaks or harmonics go in, and pairs
 * of mean and deviation come out next to two harmonic profiles; the distance function then reads
 * those results. Expected values are worked out by hand from short amplitude lists or from the
 * fixture's synthetic profiles. The tests build their inputs in local variables, so they can run
 * in any order.
 */
#include "engine/instruments/timbre_characteristics.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/groups/group_timbre.h"
#include "engine/groups/slice_chains.h"
#include "engine/instruments/training_database.h"
#include "tests/engine/timbre_fixture.h"

namespace cx::test {
namespace {

// A slice at f0 100 Hz with peaks numbered 1 .. n (0 leaves a peak unnumbered).
GroupSlice makeSlice(std::initializer_list<float> amplitudes, std::initializer_list<int> numbers = {}) {
    GroupSlice s{};
    s.f0 = 100.0f;
    int i = 0;
    for (float a : amplitudes) {
        // Peaks are first numbered 1 to n by position; the second loop overwrites these numbers
        // where a list is given, so that list must not be longer than the amplitudes.
        s.peaks[i].amplitude = a;
        s.peaks[i].number = static_cast<std::uint8_t>(i + 1);
        ++i;
    }
    i = 0;
    for (int n : numbers) {
        s.peaks[i].number = static_cast<std::uint8_t>(n);
        // An unnumbered peak has no harmonic number to derive its frequency from, so it is placed
        // through its offset; the "unnumbered first" case relies on this value of 150.
        if (n == 0) s.peaks[i].offset = 150.0f;
        ++i;
    }
    s.peakCount = static_cast<std::uint8_t>(amplitudes.size());
    return s;
}

// The measures follow from the first case. The centroid is (100·100 + 50·200 + 25·300) / 175 =
// 157.14 Hz, stored as (157.14 / 100 - 1) / 7 = 0.0816. The spread is the amplitude-weighted mean
// of the squared distance from the centroid, in units of the first peak's frequency, without a
// square root: 0.5306. The decrease is ((50 - 100) / 1 + (25 - 100) / 2) / (50 + 25) = -1.1667.
TEST(TimbreCharacteristics, SliceMeasuresMatchHandComputedValues) {
    struct Case {
        const char* name;
        GroupSlice slice;
        float total, centroidValue, centroidHz, spread, deviation, decrease;
    };
    const Case cases[] = {
        // 100, 50, 25 at 100, 200, 300 Hz.
        {"three harmonics", makeSlice({100, 50, 25}), 175.0f, 0.0816327f, 157.142857f, 0.530612f, 0.0721968f,
         -1.1666667f},
        // Only harmonic 1: no spread, its envelope is itself, a1 = A.
        {"fundamental only", makeSlice({80}), 80.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f},
        // Amplitudes <= 1: the log sum is 0, so is the deviation.
        {"quiet", makeSlice({1, 0.5f, 0.25f}), 1.75f, 0.0816327f, 157.142857f, 0.530612f, 0.0f, -1.1666667f},
        // An unnumbered peak in slot 0 counts for nothing but the spread's
        // reference frequency (150 Hz) and a1 = 0.
        {"unnumbered first", makeSlice({500, 50, 50}, {0, 2, 3}), 100.0f, (250.0f - 100.0f) / 700.0f, 250.0f,
         (0.5f * (50.0f / 150.0f) * (50.0f / 150.0f)) * 2.0f, 0.0f, 0.5f / 1.0f + 0.5f / 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceCharacteristics ch;
        computeSliceCharacteristics(c.slice, ch);
        EXPECT_NEAR(ch.totalAmplitude, c.total, 1e-4);
        EXPECT_NEAR(ch.pairs[kSpectralCentroid].mean, c.centroidValue, 1e-5);
        // A single slice has no deviation over time, so the centroid's second field carries the
        // centroid in Hz, while the spread's just repeats its mean.
        EXPECT_NEAR(ch.pairs[kSpectralCentroid].deviation, c.centroidHz, 1e-3);
        EXPECT_NEAR(ch.pairs[kSpectralSpread].mean, c.spread, 1e-5);
        EXPECT_EQ(ch.pairs[kSpectralSpread].deviation, ch.pairs[kSpectralSpread].mean);
        EXPECT_NEAR(ch.pairs[kSpectralDeviation].mean, c.deviation, 1e-5);
        EXPECT_NEAR(ch.pairs[kSpectralDecrease].mean, c.decrease, 1e-5);
        // These entries must stay at zero for a single slice in all the cases above.
        for (int k : {1, 3, 11, 20, 27, 28}) EXPECT_EQ(ch.pairs[static_cast<std::size_t>(k)].mean, 0.0f) << k;
    }
}

// The by-max profile divides by the strongest harmonic, giving 1 and 0.5; the by-sum profile
// divides by the total, giving 2/3 and 1/3. Attack and decay change the level of the frames but
// not their shape, so neither may show in the results.
TEST(TimbreCharacteristics, GroupSummaryWeightsFramesByLevelAndFillsBothProfiles) {
    // Two harmonics of constant ratio 2:1; every frame in the band.
    HarmonicGroup g = makeProfileGroup(57, [](int n, double) { return n == 1 ? 1.0 : n == 2 ? 0.5 : 0.0; }, 20);
    TrainingGroupInfo d;
    computeGroupCharacteristics(g, &d);
    EXPECT_NEAR(d.harmonicProfileByMax[0], 1.0f, 1e-5);
    EXPECT_NEAR(d.harmonicProfileByMax[1], 0.5f, 1e-5);
    EXPECT_NEAR(d.harmonicProfileBySum[0], 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(d.harmonicProfileBySum[1], 1.0f / 3.0f, 1e-5);
    EXPECT_EQ(d.harmonicProfileByMax[2], 0.0f);
    // The same shape in every frame: the mean is the frame value and the
    // deviation 0. Centroid (100·1 + 50·2) f0 / 150 = 4/3 f0.
    EXPECT_NEAR(d.characteristics[kSpectralCentroid].mean, (4.0f / 3.0f - 1.0f) / 7.0f, 1e-5);
    EXPECT_NEAR(d.characteristics[kSpectralCentroid].deviation, 0.0f, 1e-3);
    EXPECT_EQ(d.characteristics[kTemporalSpectralFlux].mean, 0.0f);
    // The group carries the same block.
    EXPECT_EQ(g.timbre.harmonicProfileByMax, d.harmonicProfileByMax);
    // The summary goes both to the caller's descriptor and to the group's own timbre block, and
    // the two must agree.
    EXPECT_EQ(g.timbre.characteristics[kSpectralCentroid].mean, d.characteristics[kSpectralCentroid].mean);
    EXPECT_TRUE(hasCharacteristicData(g));
}

// The band reaches from half a deviation below the mean level to one and a half above it, here
// about 13.0 to 91.0. The deviation divides by the number of frames: (3·22.5² + 67.5²) / 4 =
// 1518.75.
TEST(TimbreCharacteristics, LevelBandAndWeightedStatistics) {
    // Levels 10, 10, 10, 100 (one harmonic): mean 32.5, deviation sqrt(1518.75).
    HarmonicGroup g = makeProfileGroup(60, [](int n, double) { return n == 1 ? 1.0 : 0.0; }, 4);
    const float levels[] = {10, 10, 10, 100};
    // Replaces the fixture's attack and decay. The other harmonics are zero, so these values alone
    // make up the frame levels.
    for (int i = 0; i < 4; ++i) g.harmonics[0]->amplitudes[i] = levels[i];
    const LevelBand band = groupLevelRange(g);
    EXPECT_NEAR(band.low, 32.5 - 0.5 * std::sqrt(1518.75), 1e-4);
    EXPECT_NEAR(band.high, 32.5 + 1.5 * std::sqrt(1518.75), 1e-4);

    // Frame values 1, 2, 3, 4 weighted by the levels, with no band.
    std::vector<SliceCharacteristics> frames(4);
    for (int i = 0; i < 4; ++i) frames[static_cast<std::size_t>(i)].pairs[kSpectralSpread].mean = static_cast<float>(i + 1);
    float mean = -1.0f, deviation = -1.0f;
    // Low and high both 0 mean no band, so all four frames count. The weighted mean is 460 / 130 =
    // 3.54, pulled towards the loud frame's value of 4.
    characteristicMeanAndDeviation(g, kSpectralSpread, mean, deviation, 0.0, 0.0, frames);
    const double m = (10 + 20 + 30 + 400) / 130.0;
    EXPECT_NEAR(mean, m, 1e-5);
    EXPECT_NEAR(deviation, std::sqrt((10 + 40 + 90 + 1600) / 130.0 - m * m), 1e-5);
    // A band that admits only the loud frame.
    characteristicMeanAndDeviation(g, kSpectralSpread, mean, deviation, 50.0, 200.0, frames);
    EXPECT_NEAR(mean, 4.0f, 1e-6);
    EXPECT_NEAR(deviation, 0.0f, 1e-3);
    // No frames given: the outputs stay.
    mean = 7.0f;
    characteristicMeanAndDeviation(g, kSpectralSpread, mean, deviation, 0.0, 0.0, {});
    EXPECT_EQ(mean, 7.0f);
}

// Counting the first eight frames would pull the mean far above 1. The skip belongs to the flux:
// the spread in the test above is averaged from frame 0 on.
TEST(TimbreCharacteristics, SpectralFluxSkipsTheFirstEightFrames) {
    HarmonicGroup g = makeProfileGroup(60, inverseN, 10);
    std::vector<SliceCharacteristics> frames(10);
    for (int i = 0; i < 10; ++i) frames[static_cast<std::size_t>(i)].pairs[kTemporalSpectralFlux].mean = i < 8 ? 100.0f : 1.0f;
    float mean = 0.0f, deviation = 0.0f;
    characteristicMeanAndDeviation(g, kTemporalSpectralFlux, mean, deviation, 0.0, 0.0, frames);
    EXPECT_NEAR(mean, 1.0f, 1e-6);
}

TEST(TimbreCharacteristics, UnnumberedHarmonicsLeaveTheProfilesEmpty) {
    HarmonicGroup g = makeProfileGroup(60, inverseN, 6);
    for (int h = 0; h < g.harmonicCount; ++h) {
        g.harmonics[static_cast<std::size_t>(h)]->number = 0;
        g.harmonics[static_cast<std::size_t>(h)]->ratio = 1.5f + h;
    }
    TrainingGroupInfo d;
    computeGroupCharacteristics(g, &d);
    for (int n = 0; n < kProfileHarmonics; ++n) {
        EXPECT_EQ(d.harmonicProfileByMax[static_cast<std::size_t>(n)], 0.0f);
        EXPECT_EQ(d.harmonicProfileBySum[static_cast<std::size_t>(n)], 0.0f);
    }
}

TEST(TimbreCharacteristics, ChainSummaryAgreesWithTheGroupItWasFilledFrom) {
    // The same sound as a group and as a chain of slices filled from it.
    HarmonicGroup g = makeProfileGroup(64, formantAt1200, 12, 3, 0.2);
    TrainingGroupInfo fromGroup;
    computeGroupCharacteristics(g, &fromGroup);
    // Sized up front because the chain keeps pointers into this vector, which growth would
    // invalidate.
    std::vector<GroupSlice> slices(12);
    std::vector<const GroupSlice*> chain;
    for (int i = 0; i < 12; ++i) {
        fillSliceFromGroup(slices[static_cast<std::size_t>(i)], g, i, -1);
        chain.push_back(&slices[static_cast<std::size_t>(i)]);
    }
    // The summary must step over a null entry; the chain now has 13 entries but still 12 slices.
    chain.insert(chain.begin() + 5, nullptr);  // an absent entry
    TrainingGroupInfo fromChain;
    computeSliceListCharacteristics(chain, fromChain);
    // The two paths are held to agree within a tolerance, not exactly, on a sound with 20% jitter
    // per harmonic.
    for (int k : {kSpectralCentroid, kSpectralSpread, kSpectralDeviation, kSpectralDecrease})
        EXPECT_NEAR(fromChain.characteristics[static_cast<std::size_t>(k)].mean,
                    fromGroup.characteristics[static_cast<std::size_t>(k)].mean, 0.05f)
            << k;
    EXPECT_LT(characteristicDistance(fromChain, fromGroup, kHarmonicShape), 0.5f);
}

// The deviations of 9 and -9 must not matter: the centroid distance is |0.5 - 0.2| = 0.3. The
// harmonic shape adds up absolute differences over the by-max profile, |1 - 0.5| + |0.25 - 0| =
// 0.75.
TEST(TimbreCharacteristics, DistanceUsesMeansAndTheByMaxProfile) {
    TrainingGroupInfo a, b;
    a.characteristics[kSpectralCentroid] = {0.5f, 9.0f};
    b.characteristics[kSpectralCentroid] = {0.2f, -9.0f};
    a.characteristics[kTemporalSpectralFlux].mean = 5.0f;
    a.harmonicProfileByMax[0] = 1.0f;
    a.harmonicProfileByMax[3] = 0.25f;
    b.harmonicProfileByMax[0] = 0.5f;
    b.harmonicProfileBySum[0] = 7.0f;  // not compared
    EXPECT_NEAR(characteristicDistance(a, b, kSpectralCentroid), 0.3f, 1e-6);
    // The flux means differ by 5, yet the distance is 0, so flux has no say in a comparison.
    EXPECT_EQ(characteristicDistance(a, b, kTemporalSpectralFlux), 0.0f);
    EXPECT_NEAR(characteristicDistance(a, b, kHarmonicShape), 0.75f, 1e-6);
    EXPECT_EQ(characteristicDistance(a, b, 15), 0.0f);  // no formula: both 0
    EXPECT_EQ(characteristicName(kHarmonicShape), u"Harmonic Shape");
    EXPECT_EQ(characteristicName(13), u"MFCC 1");
    EXPECT_EQ(characteristicScale(1), 400.0f);
}

// The group covers frames 100 to 105, as its end is exclusive, so 99 and 106 are the nearest
// frames outside it. White stands for no group at that frame, black for a null group or one with
// nothing to measure.
TEST(TimbreCharacteristics, ColourIsWhiteOutsideTheGroupAndBlackWithoutHarmonics) {
    HarmonicGroup g = makeProfileGroup(60, oddHarmonicsOnly, 6, 0, 0.0, 100);
    EXPECT_EQ(timbreColourAtFrame(g, 99), 0xFFFFFFu);
    EXPECT_EQ(timbreColourAtFrame(g, 106), 0xFFFFFFu);
    const std::uint32_t c = timbreColourAtFrame(g, 102);
    // Odd harmonics only: the deviation is large, so red is up; a falling
    // series gives a negative decrease, so green is up too.
    EXPECT_GT(c & 0xFF, 0u);
    // Red is in the lowest byte and green in the next one up.
    EXPECT_GT((c >> 8) & 0xFF, 0u);
    EXPECT_LE(c & 0xFF, 208u);
    EXPECT_EQ(groupTimbreColour(nullptr, 0.0f), 0u);
    HarmonicGroup empty;
    allocateHarmonicGroupArrays(empty, 4, false);
    empty.startFrame = 0;
    empty.endFrame = 4;
    EXPECT_EQ(timbreColourAtFrame(empty, 1), 0u);
    EXPECT_FALSE(hasCharacteristicData(empty));
}

}  // namespace
}  // namespace cx::test
