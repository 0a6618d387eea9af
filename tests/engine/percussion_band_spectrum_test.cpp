#include "engine/percussion/percussion_band_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/groups/group_pipeline.h"
#include "tests/engine/slice_memory_fixture.h"

namespace cx::test {
namespace {

// Bins of 2 Hz from 16 Hz; bins 10 .. 2999 are analysed (up to about 6 kHz).
constexpr BandSumGrid kGrid{16.0f, 2.0f, 10, 3000};
constexpr std::size_t kBins = 3100;
constexpr double kFloor = 5.0;

std::int32_t binAt(double hz) { return static_cast<std::int32_t>(std::trunc((hz - kGrid.base) / kGrid.step)); }

int bandAt(double hz) {
    int k = 0;
    while (halfSemitoneBandFrequency(k + 1) <= hz) ++k;
    return k;
}

// A frame whose one slice has a single peak over bins [low, high].
SliceFrame frameWithPeak(std::int32_t low, std::int32_t high) {
    SliceFrame frame{};
    frame.count = 1;
    GroupSlice& s = frame.slices[0];
    s.peakCount = 1;
    s.peaks[0].number = 1;
    s.peaks[0].lowBin = static_cast<std::int16_t>(low);
    s.peaks[0].highBin = static_cast<std::int16_t>(high);
    return frame;
}

TEST(PercussionBandSpectrum, BandEdgesFollowHalfSemitones) {
    double low = 0.0, high = 0.0;
    halfSemitoneBandEdges(0, low, high);  // two bands per MIDI note from note 0
    EXPECT_NEAR(low, 440.0 * std::pow(2.0, -69.0 / 12.0), 1e-9);
    EXPECT_NEAR(high / low, std::pow(2.0, 1.0 / 24.0), 1e-12);
    halfSemitoneBandEdges(2 * 69, low, high);  // band 138 starts at A4
    EXPECT_NEAR(low, 440.0, 1e-9);
    halfSemitoneBandsToHz(138, 162, low, high);  // one octave
    EXPECT_NEAR(high, 880.0, 1e-9);
}

TEST(PercussionBandSpectrum, AFlatResidualGivesItsLevelInTheBandsInsideTheAnalysedRange) {
    const std::vector<double> magnitudes(kBins, kFloor);
    const std::vector<double> thresholds(kBins, 0.0);
    std::vector<double> work(kBins);
    BandSpectrumFrame bands{};
    bands.bands[3] = 99.0f;  // stale values are overwritten
    bandEnergySums(SliceFrame{}, magnitudes.data(), work, bands, thresholds.data(), kGrid);
    for (int k = 0; k < kBandSpectrumBands; ++k) {
        SCOPED_TRACE(k);
        double low = 0.0, high = 0.0;
        halfSemitoneBandEdges(k, low, high);
        const bool inside = high >= 600.0 && binAt(low) >= kGrid.firstBin && binAt(high) <= kGrid.endBin - 1;
        EXPECT_EQ(bands.bands[k], inside ? kFloor : 0.0f);
    }
    EXPECT_EQ(bands.bands[bandAt(550.0)], 0.0f);  // ends below 600 Hz
    EXPECT_EQ(bands.bands[bandAt(610.0)], kFloor);
    EXPECT_EQ(bands.bands[bandAt(6100.0)], 0.0f);  // reaches past the analysed bins
}

// A harmonic peak is masked with its neighbours within r bins when they are
// loud (at or above their threshold) or lie below 1000 Hz; a band keeps the
// mean of its unmasked bins only while more than half of them are unmasked.
TEST(PercussionBandSpectrum, PeaksOfTheSlicesAreMaskedOut) {
    struct Case {
        const char* what;
        double peakHz;
        double threshold;
        float expected;  // the band around the peak
    };
    const Case cases[] = {
        {"quiet neighbours stay: the band is the floor without the peak", 2000.0, 1e9, kFloor},
        {"loud neighbours go too: most of the band is masked", 2000.0, 0.0, 0.0f},
        {"below 1000 Hz the neighbours always go", 800.0, 1e9, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int band = bandAt(c.peakHz);
        double low = 0.0, high = 0.0;
        halfSemitoneBandEdges(band, low, high);
        const std::int32_t centre = (binAt(low) + binAt(high)) / 2;
        std::vector<double> magnitudes(kBins, kFloor);
        for (std::int32_t j = centre - 1; j <= centre + 1; ++j) magnitudes[j] = 1000.0;  // the harmonic
        const std::vector<double> thresholds(kBins, c.threshold);
        std::vector<double> work(kBins);
        BandSpectrumFrame bands{};
        bandEnergySums(frameWithPeak(centre - 1, centre + 1), magnitudes.data(), work, bands, thresholds.data(),
                       kGrid);
        EXPECT_EQ(bands.bands[band], c.expected);
        EXPECT_EQ(bands.bands[band + 8], kFloor);  // four semitones away nothing is masked
    }
}

// The band spectra of the slice window: a band's mean over a run of frames.
class MeanBandEnergy : public SliceMemoryTest {};

TEST_F(MeanBandEnergy, AveragesOneBandOverTheFramesAndIsZeroOutside) {
    track(0.01, 4);
    auto& frames = sliceMemoryState().bandSpectrumFrames;
    frames.assign(4, BandSpectrumFrame{});
    for (int j = 0; j < 4; ++j) frames[j].bands[100] = static_cast<float>(j + 1);
    EXPECT_DOUBLE_EQ(meanBandEnergy(0, 100, 4), 2.5);
    EXPECT_DOUBLE_EQ(meanBandEnergy(2, 100, 2), 3.5);
    EXPECT_EQ(meanBandEnergy(0, 101, 4), 0.0);
    EXPECT_EQ(meanBandEnergy(0, -1, 4), 0.0);
    EXPECT_EQ(meanBandEnergy(0, 256, 4), 0.0);
    EXPECT_EQ(meanBandEnergy(3, 100, 2), 0.0);  // past the window
    EXPECT_EQ(meanBandEnergy(0, 100, 0), 0.0);
}

}  // namespace
}  // namespace cx::test
