#include "engine/groups/group_slice_fill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "common/app_state.h"
#include "common/message_boxes.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/frame_peaks.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/ft_weighting_tables.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_candidates.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/groups/work_team.h"
#include "platform/large_blocks.h"
#include "trackdoc/track_store.h"

namespace cx {

struct TrackRecord;

namespace {

std::int32_t roundHalfUp(double x) { return static_cast<std::int32_t>(std::trunc(x + 0.5)); }

constexpr int kHarmonics = kMaxCandidateHarmonics;

// The bands of the noise estimate over [firstBin, endBin): band n samples
// every 4th bin of start..last (400 Hz wide, one per 100 Hz) and its
// threshold goes to the bins up to writeTo. The sampled values of a band
// are kept sorted per row at `offset` (count of them) in a row's samples.
struct NoiseBandLayout {
    struct Band {
        std::int32_t start, last, writeTo;
        std::size_t offset, count;
    };
    std::vector<Band> bands;
    std::size_t samplesPerRow = 0;
};

NoiseBandLayout noiseBandLayout(float step, std::int32_t firstBin, std::int32_t endBin) {
    const std::int32_t w = step > 0.0f ? std::max(1, static_cast<std::int32_t>(std::trunc(400.0 / step))) : 1;
    const std::int32_t q = step > 0.0f ? std::max(1, static_cast<std::int32_t>(std::trunc(100.0 / step))) : 1;
    NoiseBandLayout layout;
    std::int32_t written = firstBin;  // the next bin to write
    for (std::int32_t n = 0; written < endBin; ++n) {
        NoiseBandLayout::Band band{};
        band.start = std::max(firstBin, firstBin - w / 2 + n * q);
        band.last = std::min(endBin - 1, firstBin - w / 2 + n * q + w - 1);
        band.writeTo = std::min(endBin - 1, firstBin + n * q + q / 2);
        band.offset = layout.samplesPerRow;
        band.count = band.last >= band.start ? static_cast<std::size_t>((band.last - band.start) / 4 + 1) : 0;
        layout.samplesPerRow += band.count;
        layout.bands.push_back(band);
        written = std::max(written, band.writeTo + 1);
    }
    return layout;
}

// The local maxima of one row: per bin j the largest value within
// clamp(j / 100, 2, 6) bins of it inside [firstBin, endBin).
void rowLocalMaxima(const double* row, double* out, std::int32_t firstBin, std::int32_t endBin) {
    for (std::int32_t j = firstBin; j < endBin; ++j) {
        const std::int32_t h = std::clamp(j / 100, 2, 6);
        const std::int32_t a = std::max(firstBin, j - h);
        const std::int32_t b = std::min(endBin - 1, j + h);
        double v = row[a];
        for (std::int32_t i = a + 1; i <= b; ++i) v = std::max(v, row[i]);
        out[j] = v;
    }
}

// Every band's sampled local maxima of one row, each band sorted ascending.
void sortBandSamples(const NoiseBandLayout& layout, const double* maxima, double* samples) {
    for (const NoiseBandLayout::Band& band : layout.bands) {
        double* out = samples + band.offset;
        std::size_t k = 0;
        for (std::int32_t j = band.start; j <= band.last; j += 4) out[k++] = maxima[j];
        std::sort(out, out + band.count);
    }
}

// The m-th smallest (from 0) of the union of the ascending runs
// rows[r][0 .. count - 1], by merging from the small end; m < rowCount x
// count. `at` holds rowCount positions of scratch.
double unionOrderStatistic(const double* const* rows, std::int32_t rowCount, std::size_t count, std::size_t m,
                           std::size_t* at) {
    for (std::int32_t r = 0; r < rowCount; ++r) at[r] = 0;
    for (;;) {
        std::int32_t best = -1;
        for (std::int32_t r = 0; r < rowCount; ++r)
            if (at[r] < count && (best < 0 || rows[r][at[r]] < rows[best][at[best]])) best = r;
        if (m == 0) return rows[best][at[best]];
        --m;
        ++at[best];
    }
}

// The thresholds of one frame from the sorted band samples of its rows.
//
// Per band the level t rises from `level` by max(2, t / 50) while more
// than a limit of the sampled values v satisfy v + level >= t: more than
// 80 % of a row's samples, or more than 70 % of all. That holds exactly
// while t is at most the (limit + 1)-th largest such sum, which is the
// (limit + 1)-th largest sample plus level (rounding keeps the order), so
// the search stops at the first step above the largest of those sums.
void thresholdsFromBandSamples(const NoiseBandLayout& layout, const double* const* rowSamples, std::int32_t nRows,
                               double level, std::span<double> thresholds, std::int32_t firstBin,
                               std::int32_t endBin) {
    std::vector<const double*> bandRows(static_cast<std::size_t>(nRows));
    std::vector<std::size_t> at(static_cast<std::size_t>(nRows));
    std::int32_t written = firstBin;  // the next bin to write
    for (const NoiseBandLayout::Band& band : layout.bands) {
        if (written >= endBin) break;
        const std::int32_t bandBins = band.last - band.start + 1;
        double reach = -1.0;  // the largest t that still finds too many
        if (bandBins > 0) {
            const auto rowLimit = static_cast<std::int64_t>(std::trunc(0.8 * (bandBins / 4.0)));
            const auto totalLimit = static_cast<std::int64_t>(std::trunc(0.7 * nRows * bandBins / 4.0));
            const auto count = static_cast<std::int64_t>(band.count);
            for (std::int32_t r = 0; r < nRows; ++r) {
                bandRows[r] = rowSamples[r] + band.offset;
                if (count > rowLimit)
                    reach = std::max(reach, bandRows[r][static_cast<std::size_t>(count - 1 - rowLimit)] + level);
            }
            const std::int64_t total = nRows * count;
            if (total > totalLimit)
                reach = std::max(reach, unionOrderStatistic(bandRows.data(), nRows, band.count,
                                                            static_cast<std::size_t>(total - 1 - totalLimit), at.data()) +
                                            level);
        }
        double t = level;
        double threshold = level;
        while (t < 10000.0 && t <= reach) {
            threshold = t;
            t += std::max(2.0, t / 50.0);
        }
        for (; written <= band.writeTo; ++written) thresholds[static_cast<std::size_t>(written)] = threshold;
    }
}

// The scratch of one thread computing fills: everything one row's noise
// estimate, candidate search and slices need besides the shared arrays.
// Each row fully sets what it reads, so which thread runs a row does not
// change its result.
struct RowScratch {
    std::vector<double> noiseWork;  // 3 x bins
    std::vector<double> spectrum;   // bins + 1
    std::vector<double> searchVotes, searchWork, searchStrongest;
    std::vector<float> peakWeight;
    std::vector<std::int32_t> peakFundamental;
    std::vector<std::uint8_t> peakHarmonic, peakFlags;
    std::vector<SeriesTailEntry> seriesTail;
    std::vector<HarmonicCandidate> candidates;
    // Claims of one row: bins x 32, valid where the stamp is the row's. The
    // two arrays come straight from the system allocator: a block this large
    // arrives as pages the system zeroes when they are first touched, and a
    // row claims few of its bins, so most pages are never touched. (Sized as
    // vectors, each of them wrote all of its 3 MB at once.) A claim is read
    // only where its stamp is the row's, so the claims themselves need no
    // zeroing.
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<double[], FreeMemory> claim;
    std::unique_ptr<std::uint32_t[], FreeMemory> claimStamp;
    std::size_t claimCount = 0;
    std::uint32_t stamp = 0;
    std::vector<double> raised;  // the row's magnitudes raised against their surroundings

    void size(std::size_t bins) {
        noiseWork.resize(3 * bins);
        spectrum.resize(bins + 1);
        searchVotes.resize(bins);
        searchWork.resize(bins);
        searchStrongest.resize(bins);
        peakWeight.resize(bins);
        peakFundamental.resize(bins);
        peakHarmonic.resize(bins);
        peakFlags.resize(bins);
        seriesTail.resize(bins);
        candidates.resize(kMaxFrameCandidates);
        if (claimCount != bins * kHarmonics) {
            const std::size_t n = bins * kHarmonics;
            claimCount = 0;
            claim.reset(static_cast<double*>(std::malloc(n * sizeof(double))));
            claimStamp.reset(static_cast<std::uint32_t*>(std::calloc(n, sizeof(std::uint32_t))));
            if (n > 0 && (!claim || !claimStamp)) throw std::bad_alloc();
            claimCount = n;
            stamp = 0;
        }
        raised.resize(bins);
    }
    CandidateSearchArrays arrays() {
        return {searchVotes, searchWork, searchStrongest,
                {peakWeight, peakFundamental, peakHarmonic, peakFlags, seriesTail}};
    }
    void nextRow() {
        if (++stamp == 0) {
            std::fill_n(claimStamp.get(), claimCount, 0u);
            stamp = 1;
        }
    }
    double claimAt(std::int32_t bin, int k) const {
        const std::size_t i = std::size_t(bin) * kHarmonics + static_cast<std::size_t>(k);
        return claimStamp[i] == stamp ? claim[i] : 0.0;
    }
    void setClaim(std::int32_t bin, int k, double v) {
        const std::size_t i = std::size_t(bin) * kHarmonics + static_cast<std::size_t>(k);
        claimStamp[i] = stamp;
        claim[i] = v;
    }
};

// The work arrays of one ChunkFill, kept between its chunks: the rows'
// shared results. The scratch of a row belongs to the thread computing it,
// whichever fill the row is of: a thread that moves between fills keeps
// working in the same memory, still in its own cache, and the memory of the
// scratch is made once per thread rather than once per fill and member.
struct FillWork {
    LargeBlockVector<double> rows;        // the gated copy of the window's rows
    std::vector<double> level;            // per row
    LargeBlockVector<double> thresholds;  // per row x bins
    NoiseBandLayout noiseBands;
    LargeBlockVector<double> bandSamples;  // per row: the sorted samples of every noise band
    LargeBlockVector<double> votes;       // per row x fundamentals: the first scan's totals

    void size(std::size_t windowRows, std::size_t mostRows, std::size_t bins, std::size_t fundamentals) {
        rows.reserve(mostRows * bins);
        thresholds.reserve(mostRows * bins);
        votes.reserve(mostRows * fundamentals);
        rows.resize(windowRows * bins);
        level.assign(windowRows, 0.0);
        thresholds.resize(windowRows * bins);
        votes.resize(windowRows * fundamentals);
        scratchBins = bins;
    }
    // The calling thread's scratch, sized for this fill's rows.
    RowScratch& scratch() const {
        thread_local RowScratch x;
        x.size(scratchBins);
        return x;
    }
    std::size_t scratchBins = 0;
};

// The threads that share the rows of a fill on the calling thread.
WorkTeam& fillTeam() {
    static WorkTeam team;
    return team;
}

// Helper threads for a fill on the calling thread (the final chunk, or a
// machine with one core): the other cores wait for it, so all of them can
// share its rows.
int fillHelpers() { return std::clamp(appState().processorCoreCount - 1, 0, 63); }

// A harmonic's bounds can be used when both are at least 1 and in order.
bool usableBounds(const HarmonicCandidate& c, int k) {
    return c.lowBin[k] >= 1 && c.highBin[k] >= 1 && c.lowBin[k] <= c.highBin[k];
}

// The shared bins of one row: the claims, then the bins each
// candidate keeps (a bin next to a lower harmonic's claim is stored negated).
void settleSharedBins(RowScratch& w, std::span<HarmonicCandidate> candidates, const double* row, std::int32_t firstBin,
                      std::int32_t endBin) {
    w.nextRow();
    const auto analysed = [&](std::int32_t b) { return b >= firstBin && b < endBin; };
    for (HarmonicCandidate& c : candidates) {
        double s = 0.0;
        for (int k = 0; k < kHarmonics; ++k)
            for (int q = 0; q < c.binCount[k]; ++q)
                if (analysed(c.bins[k][q])) s += row[c.bins[k][q]];
        for (int k = 0; k < kHarmonics; ++k)
            for (int q = 0; q < c.binCount[k]; ++q)
                if (analysed(c.bins[k][q])) w.setClaim(c.bins[k][q], k, s);
    }
    for (HarmonicCandidate& c : candidates) {
        double best = 0.0;
        for (int k = 0; k < kHarmonics && best <= 0.0; ++k) {
            if (!usableBounds(c, k)) continue;
            for (std::int32_t b = c.lowBin[k]; b <= c.highBin[k]; ++b) {
                if (analysed(b) && w.claimAt(b, k) > 0.0) {
                    best = w.claimAt(b, k);
                    break;
                }
            }
        }
        for (int k = 0; k < kHarmonics; ++k) {
            if (!usableBounds(c, k)) continue;
            for (std::int32_t b = c.lowBin[k]; b <= c.highBin[k]; ++b)
                if (analysed(b) && w.claimAt(b, k) == 0.0) w.setClaim(b, k, best);
        }
    }
    for (HarmonicCandidate& c : candidates) {
        for (int k = 0; k < kHarmonics; ++k) {
            const std::int32_t low = c.lowBin[k];
            const std::int32_t high = c.highBin[k];
            c.binCount[k] = 0;
            c.lowBin[k] = -1;
            c.highBin[k] = -2;
            if (low < 1 || high < 1 || low > high) continue;
            std::int32_t newLow = -1;
            std::int32_t newHigh = -2;
            for (std::int32_t j = low; j <= high && c.binCount[k] < kMaxHarmonicBins; ++j) {
                if (!analysed(j) || !(w.claimAt(j, k) > 0.0) || !(row[j] > 0.0)) continue;
                bool shared = false;
                for (std::int32_t b = std::max(j - 1, firstBin); b <= std::min(j + 1, endBin - 1) && !shared; ++b)
                    for (int lower = 0; lower < k; ++lower)
                        if (w.claimAt(b, lower) > 0.0) {
                            shared = true;
                            break;
                        }
                c.bins[k][c.binCount[k]++] = shared ? -j : j;
                if (newLow < 0) newLow = j;
                newHigh = j;
            }
            c.lowBin[k] = newLow;
            c.highBin[k] = newHigh;
        }
    }
}

// One slice from a candidate; false when it gives none.
bool makeSlice(const HarmonicCandidate& c, const std::vector<double>& m, float base, float step, GroupSlice& slice) {
    float centroid[kHarmonics];
    double peakValue[kHarmonics];
    std::int32_t reach[kHarmonics];
    for (int k = 0; k < kHarmonics; ++k) {
        double sum = 0.0;
        double weighted = 0.0;
        for (int q = 0; q < c.binCount[k]; ++q) {
            const std::int32_t e = c.bins[k][q];
            const std::int32_t bin = std::abs(e);
            const double v = e < 0 ? 1.0 : m[static_cast<std::size_t>(bin)];
            sum += v;
            weighted += v * (static_cast<double>(base) + static_cast<double>(bin) * step);
        }
        centroid[k] = sum > 0.0 ? static_cast<float>(weighted / sum) : 0.0f;
        reach[k] = std::max(1, (c.highBin[k] - c.lowBin[k] + 1) / 4);
        const std::int32_t at =
            centroid[k] > 0.0f ? static_cast<std::int32_t>(std::trunc((centroid[k] - base) / step)) : -1000000;
        double peak = 0.0;
        for (int q = 0; q < c.binCount[k]; ++q) {
            const std::int32_t e = c.bins[k][q];
            if (e > 0 && std::abs(e - at) <= reach[k]) peak = std::max(peak, m[static_cast<std::size_t>(e)]);
        }
        peakValue[k] = peak;
    }
    const bool noFit = (c.flags & kSliceClassBit) != 0;
    float f0 = step * static_cast<float>(c.peakIndex) + 0.5f;
    float fittedF0 = 0.0f;
    float b = 0.0f;
    if (!noFit) {
        const std::span<float> centres(centroid, kHarmonics);
        const std::span<const double> peaks(peakValue, kHarmonics);
        // The series' own fundamental, kept when it lies within a bin of the
        // candidate's: a fit pulled further by a stray centre is not the tone.
        float fitted = 0.0f;
        fitInharmonicSeries(fitted, centres, peaks, false, false, step);
        if (fitted > 0.0f && std::abs(fitted - f0) <= step) fittedF0 = fitted;
        b = fitInharmonicSeries(f0, centres, peaks, false, false, step);
    } else if (centroid[0] == 0.0f || peakValue[0] == 0.0) {
        return false;
    }
    std::memset(&slice, 0, sizeof slice);
    slice.f0 = f0;
    slice.fittedF0 = fittedF0;
    slice.sliceFlags = c.flags;
    slice.sampleId = -1;
    slice.chainId = -1;
    slice.savedChainId = -1;
    slice.chainStart = -1;
    slice.savedChainStart = -1;
    slice.inharmonicity = b;
    slice.peakCount = kMaxSlicePeaks;
    for (int k = 0; k < kHarmonics; ++k) {
        SlicePeak& p = slice.peaks[k];
        const int n = k + 1;
        p.number = noFit ? 0 : static_cast<std::uint8_t>(n);
        p.offset = noFit ? centroid[k] : 0.0f;
        const auto low = static_cast<std::int16_t>(std::clamp(c.lowBin[k], -32768, 32767));
        const auto high = static_cast<std::int16_t>(std::clamp(c.highBin[k], -32768, 32767));
        p.lowBin = p.linkLowBin = low;
        p.highBin = p.linkHighBin = high;
        const double expected = noFit ? static_cast<double>(centroid[k])
                                      : static_cast<double>(n) * f0 * (1.0 + (static_cast<double>(n) * n - 1.0) * b);
        const auto at = static_cast<std::int32_t>(std::trunc((expected - base) / step));
        double amplitude = 0.0;
        for (int q = 0; q < c.binCount[k]; ++q) {
            const std::int32_t e = c.bins[k][q];
            if (e > 0 && std::abs(e - at) <= reach[k]) amplitude = std::max(amplitude, m[static_cast<std::size_t>(e)]);
        }
        p.amplitude = static_cast<float>(amplitude);
    }
    return true;
}

}  // namespace

void endSliceFillHelpers() { fillTeam().stop(); }

namespace {

void noiseThresholds(std::span<const double> rows, std::uint32_t rowLength, std::span<double> work,
                     std::span<double> thresholds, std::int32_t firstRow, std::int32_t endRow, std::int32_t firstBin,
                     std::int32_t endBin, double level, bool liveInputTrack, float binStep) {
    firstBin = std::max(0, firstBin);
    endBin = std::min<std::int32_t>(endBin, static_cast<std::int32_t>(std::min<std::size_t>(rowLength, thresholds.size())));
    if (endBin <= firstBin) return;
    // A live input track keeps no thresholds.
    if (liveInputTrack) {
        std::fill(thresholds.begin() + firstBin, thresholds.begin() + endBin, 0.0);
        return;
    }
    const std::int32_t nRows = std::max(0, endRow - firstRow);
    if (nRows == 0 || work.size() < std::size_t(nRows) * rowLength ||
        rows.size() < std::size_t(endRow) * rowLength || firstRow < 0) {
        std::fill(thresholds.begin() + firstBin, thresholds.begin() + endBin, level);
        return;
    }
    // Local maxima.
    for (std::int32_t r = 0; r < nRows; ++r)
        rowLocalMaxima(rows.data() + std::size_t(firstRow + r) * rowLength, work.data() + std::size_t(r) * rowLength,
                       firstBin, endBin);
    // Bands.
    const NoiseBandLayout layout = noiseBandLayout(binStep, firstBin, endBin);
    std::vector<double> samples(layout.samplesPerRow * static_cast<std::size_t>(nRows));
    std::vector<const double*> rowSamples(static_cast<std::size_t>(nRows));
    for (std::int32_t r = 0; r < nRows; ++r) {
        sortBandSamples(layout, work.data() + std::size_t(r) * rowLength, samples.data() + r * layout.samplesPerRow);
        rowSamples[r] = samples.data() + r * layout.samplesPerRow;
    }
    thresholdsFromBandSamples(layout, rowSamples.data(), nRows, level, thresholds, firstBin, endBin);
}

// The power of a frame's magnitudes from 600 Hz to 8 kHz outside the
// harmonics of its slices: each harmonic's band of bins and a margin of
// about a fifteenth of its frequency (at least one bin, at most twelve) on
// each side are left out, so that a tone's own partials and their vibrato
// count for nothing and what remains is the broadband noise of an attack.
double unexplainedPower(const SliceFrame& frame, const double* magnitudes, std::int32_t firstBin, std::int32_t endBin,
                        float base, float step) {
    if (step <= 0.0f) return 0.0;
    const auto binOf = [&](double hz) { return static_cast<std::int32_t>(std::trunc((hz - base) / step)); };
    const std::int32_t from = std::max(firstBin, binOf(600.0));
    const std::int32_t to = std::min(endBin, binOf(8000.0));
    if (to <= from) return 0.0;
    std::array<std::pair<std::int32_t, std::int32_t>, kMaxFrameSlices * kMaxSlicePeaks> harmonics;
    std::size_t n = 0;
    const auto baseBins = static_cast<std::int32_t>(base / step + 0.5f);
    for (int i = 0; i < frame.count && i < kMaxFrameSlices; ++i) {
        const GroupSlice& slice = frame.slices[i];
        for (int p = 0; p < slice.peakCount && p < kMaxSlicePeaks; ++p) {
            const SlicePeak& peak = slice.peaks[p];
            if (peak.lowBin < 0 || peak.highBin < peak.lowBin) continue;
            const std::int32_t margin = std::clamp((baseBins + peak.lowBin) / 15, 1, 12);
            harmonics[n++] = {peak.lowBin - margin, peak.highBin + margin + 1};
        }
    }
    std::sort(harmonics.begin(), harmonics.begin() + static_cast<std::ptrdiff_t>(n));
    double sum = 0.0;
    std::int32_t b = from;
    for (std::size_t k = 0; k <= n && b < to; ++k) {
        const std::int32_t stop = k < n ? std::min(to, harmonics[k].first) : to;
        for (; b < stop; ++b) sum += magnitudes[b] * magnitudes[b];
        if (k < n) b = std::max(b, harmonics[k].second);
    }
    return sum;
}

}  // namespace

void bandNoiseThresholds(std::span<const double> rows, std::uint32_t rowLength, std::span<double> work,
                         std::span<double> thresholds, std::int32_t firstRow, std::int32_t endRow,
                         std::int32_t firstBin, std::int32_t endBin, double level, float binStep) {
    noiseThresholds(rows, rowLength, work, thresholds, firstRow, endRow, firstBin, endBin, level,
                    groupPipelineState().liveInputTrack, binStep);
}

// What a plan fixes: the chunk's geometry, a copy of the rows it reads and
// the frames it fills; then the computed frames and the work arrays.
struct ChunkFill::Data {
    bool planned = false;
    // The track whose slice window the fill is stored into.
    TrackRecord* track = nullptr;
    bool liveInputTrack = false;
    std::int32_t bins = 0, firstBin = 0, endBin = 0, fundamentalLimit = 0;
    float base = 0.0f, step = 0.0f;
    std::int32_t context = 0, windowRows = 0, rangeBegin = 0, rangeEnd = 0;
    // The rows of the final chunk's window, the most any chunk has: the
    // arrays are reserved for them once, so that the final chunk, whose
    // fill the analysis waits for, does not move them to new memory.
    std::int32_t mostWindowRows = 0;
    std::int32_t w10 = 0, w08 = 0, w04 = 0;
    // The magnitude ring and the window's rows in it: absolute rows
    // firstRow .. firstRow + windowRows - 1, of which those from 0 up to
    // rowsEnd were written.
    const double* ring = nullptr;
    std::int64_t ringRows = 0, firstRow = 0, rowsEnd = 0;
    const double* ringRow(std::int64_t a) const {
        if (a < 0 || a >= rowsEnd || ringRows <= 0) return nullptr;
        return ring + static_cast<std::size_t>(a % ringRows) * static_cast<std::size_t>(bins);
    }
    LargeBlockVector<double> stored;             // windowRows x bins magnitudes, copied
    std::vector<std::int32_t> frameRows;         // per planned frame: its row
    std::int32_t firstFrame = 0;                 // absolute frame of the first
    std::vector<SliceFrame> frames;              // per planned frame
    std::vector<BandSpectrumFrame> bandFrames;   // per planned frame, live input only
    FillWork work;
};

ChunkFill::ChunkFill() : data_(std::make_unique<Data>()) {}
ChunkFill::~ChunkFill() = default;

bool ChunkFill::plan(TrackRecord& t, std::int64_t windowFirstBlock) {
    Data& f = *data_;
    f.planned = false;
    f.frameRows.clear();
    f.track = &t;
    GroupPipelineState& p = groupPipelineState();
    SliceMemoryState& mem = sliceMemoryState();
    const FTAnalysisState& a = ftAnalysisState();
    const SliceWindowSizes z = sliceWindowSizes(t);
    const auto bins = static_cast<std::int32_t>(a.fineBinCount);
    const double d = t.blockDuration;
    if (bins <= 0 || d <= 0.0 || t.binStep <= 0.0f) return false;

    // Band limits.
    const SliceBandLimits limits = getSliceBandLimits(t);
    f.bins = bins;
    f.firstBin = std::clamp(frequencyToFineBin(limits.bandLow, true), 1, bins - 1);
    f.endBin = std::clamp(limits.topBin + 1, f.firstBin, bins - 1);
    f.fundamentalLimit = std::min(bins, static_cast<std::int32_t>(std::trunc(3226.0f / t.binStep)));
    f.base = t.binBaseFrequency;
    f.step = t.binStep;
    f.liveInputTrack = p.liveInputTrack;

    // Rows.
    f.context = z.context;
    f.windowRows = z.rows + (p.finalChunk ? z.context : 0);
    f.mostWindowRows = z.rows + z.context;
    f.rangeBegin = z.context;
    f.rangeEnd = f.windowRows - z.context;
    if (mem.sliceWorkBuffer.size() < std::size_t(z.rows + z.context) * bins) return false;

    // Window lengths.
    f.w10 = std::max(1, roundHalfUp(static_cast<double>(0.10f) / d));
    std::int32_t w12 = std::max(1, roundHalfUp(static_cast<double>(0.12f) / d));
    if (w12 % 2 == 0) ++w12;
    f.w08 = std::max(1, roundHalfUp(static_cast<double>(0.08f) / d));
    f.w04 = std::max(1, roundHalfUp(static_cast<double>(0.04f) / d));
    if (f.context < std::max(w12 / 2, f.w08) + f.w10) {
        showErrorText("Insufficient data range allowed in fillHarmonicGroupSlicesMemory()");
        return false;
    }

    // The window's rows: the newest z.rows rows written, then (for the final
    // chunk) silence.
    f.ring = mem.sliceWorkBuffer.data();
    f.ringRows = static_cast<std::int64_t>(mem.sliceWorkBuffer.size() / static_cast<std::size_t>(bins));
    f.rowsEnd = p.magnitudeRowsWritten;
    f.firstRow = p.magnitudeRowsWritten - z.rows;

    // The rows of the range that become frames.
    for (std::int32_t r = f.rangeBegin; r < f.rangeEnd; ++r) {
        const double* row = f.ringRow(f.firstRow + r);
        if (!row) continue;
        for (std::int32_t b = f.firstBin; b < f.endBin; ++b) p.peakMagnitude = std::max(p.peakMagnitude, row[b]);
    }

    // The slice frame of each row: start-up rows take none, and the fill
    // stops at the end of the slice window.
    const std::int32_t rowsBefore = (p.chunksFilled - 1) * z.div;
    const auto firstIndex = static_cast<std::int32_t>(std::int64_t{p.endBlock} - windowFirstBlock);
    for (std::int32_t r = f.rangeBegin; r < f.rangeEnd; ++r) {
        if (rowsBefore + r - f.context < f.context) continue;  // a start-up row
        const auto frameIndex = firstIndex + static_cast<std::int32_t>(f.frameRows.size());
        if (frameIndex < 0 || frameIndex >= static_cast<std::int32_t>(mem.sliceFrames.size())) break;
        f.frameRows.push_back(r);
    }
    f.firstFrame = p.endBlock;
    f.frames.resize(f.frameRows.size());
    if (f.liveInputTrack) f.bandFrames.resize(f.frameRows.size());

    // The next chunk starts after these frames.
    p.endBlock += static_cast<std::int32_t>(f.frameRows.size());
    f.planned = true;
    return true;
}

void ChunkFill::copyRows() {
    Data& f = *data_;
    if (!f.planned) return;
    const auto bins = static_cast<std::size_t>(f.bins);
    f.stored.reserve(static_cast<std::size_t>(f.mostWindowRows) * bins);
    f.stored.resize(static_cast<std::size_t>(f.windowRows) * bins);
    for (std::int32_t r = 0; r < f.windowRows; ++r) {
        double* out = f.stored.data() + static_cast<std::size_t>(r) * bins;
        if (const double* row = f.ringRow(f.firstRow + r))
            std::copy_n(row, bins, out);
        else
            std::fill_n(out, bins, 0.0);
    }
}

void ChunkFill::compute(WorkTeam& team, int helpers) {
    Data& f = *data_;
    if (!f.planned) return;
    const std::int32_t bins = f.bins;
    const std::int32_t firstBin = f.firstBin;
    const std::int32_t endBin = f.endBin;
    const std::int32_t fundamentalLimit = f.fundamentalLimit;
    const std::int32_t windowRows = f.windowRows;
    const std::int32_t w10 = f.w10;
    const std::int32_t w08 = f.w08;
    const std::int32_t w04 = f.w04;
    const float base = f.base;
    const float step = f.step;

    FillWork& w = f.work;
    const auto fundamentals = static_cast<std::size_t>(std::max(fundamentalLimit, 1));
    w.size(static_cast<std::size_t>(windowRows), static_cast<std::size_t>(f.mostWindowRows),
           static_cast<std::size_t>(bins), fundamentals);
    const double* stored = f.stored.data();
    const auto rowOf = [&](LargeBlockVector<double>& v, std::int32_t r) { return v.data() + std::size_t(r) * bins; };
    // Every step below shares its rows out over the team; each row writes
    // only its own results, so the slices do not depend on the team's size.
    const auto eachRow = [&](std::int32_t from, std::int32_t to, const std::function<void(std::int32_t, RowScratch&)>& fn) {
        team.run(helpers, std::max(0, to - from), [&](int piece, int) {
            fn(from + piece, w.scratch());
        });
    };

    // Levels and thresholds.
    const std::int32_t workBegin = f.rangeBegin - w10;
    const std::int32_t workEnd = f.rangeEnd + w10;
    const std::span<const double> storedRows(stored, std::size_t(windowRows) * bins);
    // The thresholds of row r come from rows r - 1 .. r + 1; each row's
    // local maxima and sorted band samples are made once for the three
    // frames that use them.
    const bool sharedNoiseRows = !f.liveInputTrack && workBegin >= 1 && workEnd + 1 <= windowRows;
    if (sharedNoiseRows) {
        w.noiseBands = noiseBandLayout(step, firstBin, endBin);
        const std::size_t perRow = w.noiseBands.samplesPerRow;
        w.bandSamples.reserve(std::size_t(f.mostWindowRows) * perRow);
        w.bandSamples.resize(std::size_t(windowRows) * perRow);
        eachRow(workBegin - 1, workEnd + 1, [&](std::int32_t r, RowScratch& x) {
            rowLocalMaxima(stored + std::size_t(r) * bins, x.noiseWork.data(), firstBin, endBin);
            sortBandSamples(w.noiseBands, x.noiseWork.data(), w.bandSamples.data() + std::size_t(r) * perRow);
        });
    }
    // 5 follows 4 row by row: a row's gate needs only its own thresholds.
    eachRow(workBegin, workEnd, [&](std::int32_t r, RowScratch& x) {
        w.level[r] = estimateSpectrumFloor(storedRows, static_cast<std::uint32_t>(bins), r - w08, r + w08 + 1, firstBin,
                                           endBin);
        const std::span<double> thresholds(rowOf(w.thresholds, r), static_cast<std::size_t>(bins));
        if (sharedNoiseRows) {
            const std::size_t perRow = w.noiseBands.samplesPerRow;
            const double* rowSamples[3] = {w.bandSamples.data() + std::size_t(r - 1) * perRow,
                                           w.bandSamples.data() + std::size_t(r) * perRow,
                                           w.bandSamples.data() + std::size_t(r + 1) * perRow};
            thresholdsFromBandSamples(w.noiseBands, rowSamples, 3, w.level[r], thresholds, firstBin, endBin);
        } else {
            noiseThresholds(storedRows, static_cast<std::uint32_t>(bins), x.noiseWork, thresholds, r - 1, r + 2,
                            firstBin, endBin, w.level[r], f.liveInputTrack, step);
        }
        // Gate and bridge.
        const double* before = r > 0 ? stored + std::size_t(r - 1) * bins : nullptr;
        const double* after = stored + std::size_t(r + 1) * bins;
        const double* own = stored + std::size_t(r) * bins;
        double* out = rowOf(w.rows, r);
        std::copy(own, own + bins, out);
        const double* thr = rowOf(w.thresholds, r);
        for (std::int32_t b = firstBin; b < endBin; ++b) {
            const double mean = ((before ? before[b] : 0.0) + after[b]) / 2.0;
            const double v = std::max(own[b], mean);
            out[b] = v < std::max(w.level[r], thr[b]) ? 0.0 : v;
        }
    });
    // The rows outside the gated range stay as stored.
    for (std::int32_t r = 0; r < windowRows; ++r)
        if (r < workBegin || r >= workEnd) std::copy_n(stored + std::size_t(r) * bins, bins, rowOf(w.rows, r));

    // First scans, one per w04 rows.
    const std::int32_t scans = (workEnd - workBegin + w04 - 1) / w04;
    team.run(helpers, scans, [&](int piece, int) {
        RowScratch& x = w.scratch();
        const std::int32_t r = workBegin + piece * w04;
        const std::int32_t n = std::min(w04, workEnd - r);
        std::fill(x.spectrum.begin(), x.spectrum.end(), 0.0);
        for (std::int32_t i = 0; i < n; ++i) {
            const double* row = rowOf(w.rows, r + i);
            for (std::int32_t b = firstBin; b < endBin; ++b) x.spectrum[b] += row[b];
        }
        for (std::int32_t b = firstBin; b < endBin; ++b) x.spectrum[b] /= n;
        std::fill(x.searchVotes.begin(), x.searchVotes.end(), 0.0);
        searchHarmonicCandidates(*f.track, x.spectrum, x.arrays(), x.candidates, 2, w.level[r], firstBin, endBin,
                                 fundamentalLimit, false);
        for (std::int32_t i = 0; i < n; ++i)
            std::copy_n(x.searchVotes.begin(), fundamentals, w.votes.begin() + std::size_t(r + i) * fundamentals);
    });

    // 8 to 11, row by row.
    const auto filled = static_cast<std::int32_t>(f.frameRows.size());
    team.run(helpers, filled, [&](int piece, int) {
        RowScratch& x = w.scratch();
        const std::int32_t r = f.frameRows[static_cast<std::size_t>(piece)];
        SliceFrame& frame = f.frames[static_cast<std::size_t>(piece)];
        frame.count = 0;

        // The final scan of the row.
        const double* row = rowOf(w.rows, r);
        double weighted = 0.0;
        for (std::int32_t b = firstBin; b < endBin; ++b) {
            const int hz = std::clamp(static_cast<int>(std::trunc(base + static_cast<float>(b) * step)), 20, 14999);
            weighted += std::min(32768.0, row[b] * loudnessRootWeighting(hz));
        }
        int count = 0;
        if (weighted > 0.0) {
            std::fill(x.searchVotes.begin(), x.searchVotes.end(), 0.0);
            const std::int32_t from = std::max(workBegin, r - (w10 - 1));
            const std::int32_t to = std::min(workEnd - 1, r + (w10 - 1));
            const std::int32_t span = 2 * (w10 - 1) + 1;
            for (std::int32_t i = from; i <= to; ++i) {
                const double* v = w.votes.data() + std::size_t(i) * fundamentals;
                for (std::size_t j = 0; j < fundamentals; ++j) x.searchVotes[j] += v[j];
            }
            for (std::size_t j = 0; j < fundamentals; ++j) x.searchVotes[j] /= span;
            std::copy(row, row + bins, x.spectrum.begin());
            x.spectrum[static_cast<std::size_t>(bins)] = 0.0;
            count = searchHarmonicCandidates(*f.track, x.spectrum, x.arrays(), x.candidates, 2, w.level[r], firstBin,
                                             endBin, fundamentalLimit, true);
        }
        if (count > 0) {
            const std::span<HarmonicCandidate> candidates(x.candidates.data(), static_cast<std::size_t>(count));

            // 9 and 10.
            settleSharedBins(x, candidates, row, firstBin, endBin);

            // The row raised against the rows around it.
            for (std::int32_t b = firstBin; b < endBin; ++b) {
                double around = 0.0;
                for (std::int32_t i = r - w08; i <= r + w08; ++i)
                    if (i != r && i >= 0 && i < windowRows) around += w.rows[std::size_t(i) * bins + b];
                const double factor = around == 0.0 ? 2.0 : std::clamp(row[b] / (around / 4.0), 1.0, 2.0);
                x.raised[static_cast<std::size_t>(b)] = row[b] * factor;
            }
            // Each candidate becomes a slice of the frame.
            for (const HarmonicCandidate& c : candidates) {
                if (frame.count >= kMaxFrameSlices) break;
                if (makeSlice(c, x.raised, base, step, frame.slices[frame.count])) ++frame.count;
            }
        }
        frame.unexplainedPower =
            static_cast<float>(unexplainedPower(frame, stored + std::size_t(r) * bins, firstBin, endBin, base, step));
        // Every frame of a live-input track gets its band spectrum, one
        // without candidates too: its memory may still hold an older frame's.
        if (f.liveInputTrack && groupPipelineHooks().bandEnergySums)
            groupPipelineHooks().bandEnergySums(*f.track, f.bandFrames[static_cast<std::size_t>(piece)], frame,
                                                stored + std::size_t(r) * bins, rowOf(w.thresholds, r));
    });
}

void ChunkFill::store() {
    Data& f = *data_;
    if (!f.planned) return;
    f.planned = false;
    std::lock_guard lock(sliceMemoryMutex());
    SliceMemoryState& mem = sliceMemoryState();
    const auto windowFirst = static_cast<std::int64_t>(f.track->windowFirstBlock);
    for (std::size_t k = 0; k < f.frameRows.size(); ++k) {
        const std::int64_t index = std::int64_t{f.firstFrame} + static_cast<std::int64_t>(k) - windowFirst;
        if (index < 0 || index >= static_cast<std::int64_t>(mem.sliceFrames.size())) continue;
        const SliceFrame& from = f.frames[k];
        SliceFrame& to = mem.sliceFrames[static_cast<std::size_t>(index)];
        to.count = from.count;
        to.unexplainedPower = from.unexplainedPower;
        std::copy_n(from.slices, std::min<int>(from.count, kMaxFrameSlices), to.slices);
        if (f.liveInputTrack && groupPipelineHooks().bandEnergySums &&
            index < static_cast<std::int64_t>(mem.bandSpectrumFrames.size()))
            mem.bandSpectrumFrames[static_cast<std::size_t>(index)] = f.bandFrames[k];
    }
}

int fillHarmonicGroupSlicesMemory(TrackRecord& track) {
    static ChunkFill fill;
    if (!fill.plan(track, track.windowFirstBlock)) return 0;
    fill.copyRows();
    fill.compute(fillTeam(), fillHelpers());
    fill.store();
    finishFinalChunkSlices(track);
    return 1;
}

void finishFinalChunkSlices(TrackRecord& t) {
    // After the final chunk the frames up to the track's end are filled.
    GroupPipelineState& p = groupPipelineState();
    if (p.finalChunk) {
        const SliceWindowSizes z = sliceWindowSizes(t);
        p.endBlock = static_cast<std::int32_t>(t.blockCount);
        const std::int32_t start =
            std::max(0, p.chunkIndex - z.pipelineDelayChunks - 1) * z.div + p.analysisStartFrame;
        const auto count = static_cast<std::int32_t>(t.blockCount);
        runGroupPipelineStep(t, start, count, count, t.blockCount);
        freeSliceMemory();
        p.endBlock = 0;
        p.endBlockAtFillStart = 0;
    }
}

}  // namespace cx
