/*
 * Computes how much energy a frame keeps in each half-semitone band once the bins belonging to its
 * harmonic slices are masked out. bandSumGrid fixes the analysed bins for a track, bandEnergySums
 * uses that grid to fill one frame's bands, and meanBandEnergy averages a band over frames already
 * stored in the shared slice window. The frequency helpers define the band edges for these steps.
 */
#include "engine/percussion/percussion_band_spectrum.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/groups/group_slice_memory.h"
#include "trackdoc/track_store.h"

namespace cx {

// Doubles every 24 bands, with k / 2 as the MIDI note number: k = 18 gives 13.75 Hz and k = 138
// gives 440 Hz.
double halfSemitoneBandFrequency(int k) { return 13.75 * std::pow(2.0, (k / 2.0 - 9.0) / 12.0); }

void halfSemitoneBandEdges(int k, double& low, double& high) {
    low = halfSemitoneBandFrequency(k);
    high = halfSemitoneBandFrequency(k + 1);
}

void halfSemitoneBandsToHz(int a, int b, double& low, double& high) {
    low = halfSemitoneBandFrequency(a);
    high = halfSemitoneBandFrequency(b);
}

double meanBandEnergy(std::int32_t firstFrame, int band, std::int32_t count) {
    const auto& frames = sliceMemoryState().bandSpectrumFrames;
    // The end is compared as std::size_t, so a large firstFrame plus count cannot overflow 32
    // bits.
    if (band < 0 || band >= kBandSpectrumBands || count <= 0 || firstFrame < 0 ||
        static_cast<std::size_t>(firstFrame) + static_cast<std::size_t>(count) > frames.size())
        return 0.0;
    double sum = 0.0;
    for (std::int32_t j = firstFrame; j < firstFrame + count; ++j) sum += frames[static_cast<std::size_t>(j)].bands[band];
    return sum / count;
}

BandSumGrid bandSumGrid(const TrackRecord& t) {
    const auto bins = static_cast<std::int32_t>(ftAnalysisState().fineBinCount);
    BandSumGrid g;
    g.base = t.binBaseFrequency;
    g.step = t.binStep;
    // The grid returned here has firstBin = endBin = 0, which bandEnergySums takes as empty and
    // answers with zero bands.
    if (bins <= 1 || t.binStep <= 0.0f) return g;
    const SliceBandLimits limits = getSliceBandLimits(t);
    // Starts at bin 1 or above; as firstBin is at most bins - 1, the next clamp has valid bounds.
    g.firstBin = std::clamp(frequencyToFineBin(limits.bandLow, true), 1, bins - 1);
    g.endBin = std::clamp(limits.topBin + 1, g.firstBin, bins - 1);
    return g;
}

void bandEnergySums(const SliceFrame& frame, const double* magnitudes, std::span<double> work,
                    BandSpectrumFrame& bands, const double* thresholds, const BandSumGrid& grid) {
    std::fill(std::begin(bands.bands), std::end(bands.bands), 0.0f);
    const std::int32_t first = grid.firstBin;
    const std::int32_t last = grid.endBin - 1;
    if (grid.step <= 0.0f || last < first || work.size() < static_cast<std::size_t>(grid.endBin)) return;
    const double L = grid.base;
    const double s = grid.step;

    // The frame's magnitudes over the analysed bins.
    std::copy(magnitudes + first, magnitudes + grid.endBin, work.begin() + first);

    // The bins the harmonic slices explain, with loud or low neighbours.
    const auto baseBins = static_cast<std::int32_t>(L / s + 0.5);
    const auto bin1000 = static_cast<std::int32_t>(std::trunc((1000.0 - L) / s));
    for (int i = 0; i < frame.count && i < kMaxFrameSlices; ++i) {
        const GroupSlice& slice = frame.slices[i];
        for (int p = 0; p < slice.peakCount && p < kMaxSlicePeaks; ++p) {
            const SlicePeak& peak = slice.peaks[p];
            if (peak.lowBin < 0 || peak.highBin < 0) continue;
            // The margin grows with the distance from 0 Hz in bins: baseBins 10 and lowBin 140
            // give 150 / 15 = 10 bins on each side.
            const std::int32_t r = std::clamp((baseBins + peak.lowBin) / 15, 1, 12);
            const std::int32_t from = std::max(first, peak.lowBin - r);
            const std::int32_t to = std::min(last, peak.highBin + r);
            for (std::int32_t j = from; j <= to; ++j) {
                double& v = work[static_cast<std::size_t>(j)];
                const bool own = j >= peak.lowBin && j <= peak.highBin;
                // -1 marks a masked bin in the work copy; the band loop skips negative values.
                if (own || v >= thresholds[j] || j < bin1000) v = -1.0;
            }
        }
    }

    // Each band: the mean of its unmasked bins.
    for (int k = 0; k < kBandSpectrumBands; ++k) {
        double low = 0.0;
        double high = 0.0;
        halfSemitoneBandEdges(k, low, high);
        if (high < 600.0) continue;
        const double lowPos = std::trunc((low - L) / s);
        const double highPos = std::trunc((high - L) / s);
        // Tested as doubles, before the casts, so a position outside the grid is not used as an
        // index.
        if (lowPos < first || highPos > last) continue;
        const auto a = static_cast<std::int32_t>(lowPos);
        const auto b = static_cast<std::int32_t>(highPos);
        double sum = 0.0;
        std::int32_t kept = 0;
        for (std::int32_t j = a; j <= b; ++j) {
            const double v = work[static_cast<std::size_t>(j)];
            if (v < 0.0) continue;
            sum += v;
            ++kept;
        }
        // Of 5 bins at least 3 must remain, and of 4 also 3; otherwise the band keeps its 0.
        if (kept > (b - a + 1) / 2) bands.bands[k] = static_cast<float>(sum / kept);
    }
}

}  // namespace cx
