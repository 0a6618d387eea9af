/*
 * Turns a window's combined spectrum into amplitude bytes, frequencies and peak lists, one row per
 * block. Hum is cut from the spectrum in place, then each row is folded into logarithmic cells
 * scaled against a loudness reference that glides from segment to segment. The cells, grid sizes
 * and previous segment's levels sit in the shared analysis state, the scratch sums in one static
 * work object. Windows must therefore come one at a time and in time order, on a state that has
 * been set up. The last function runs the steps in the order they depend on.
 */
#include "engine/analysis/ft_amplitudes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/ft_cleaning.h"
#include "engine/analysis/ft_weighting_tables.h"
#include "engine/analysis/recognition_settings.h"
#include "engine/analysis/spike_level.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

struct HumCandidate {
    float frequency;
    float halfWidth;  // relative to the frequency
};

// The order matters: even positions hold the 50 Hz family and odd positions the 60 Hz family, and
// both fundamentals come first. removeMainsHum finds a harmonic's fundamental as index modulo 2,
// so a new entry must keep the alternation.
constexpr std::array<HumCandidate, 10> kHumCandidates = {{
    {50.0f, 0.03f}, {60.0f, 0.03f}, {100.0f, 0.03f}, {120.0f, 0.03f}, {150.0f, 0.03f},
    {180.0f, 0.03f}, {200.0f, 0.04f}, {240.0f, 0.05f}, {250.0f, 0.06f}, {300.0f, 0.07f},
}};

// The fine bins [begin, end) that make one logarithmic bin.
struct FineRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// Per fine bin of the current grid: the weight frequencyWeighting x
// loudnessWeighting, ln of the centre frequency and the root-loudness weight.
struct FineBinWeights {
    // The grid the tables were built for. The negative start values match no real grid, so the
    // first call builds the tables.
    float binBase = -1.0f;
    float binStep = -1.0f;
    std::uint32_t count = 0;
    std::vector<double> weight;
    std::vector<double> logFrequency;
    std::vector<double> rootWeight;
};

// Scratch storage kept between windows to avoid reallocating. Only weights carries results from
// one window to the next; the other vectors are reassigned for each window.
struct AmplitudeWork {
    FineBinWeights weights;
    std::vector<FineRange> ranges;
    std::vector<double> sums;     // S per cell of the window
    std::vector<double> logSums;  // Lambda per cell
    std::vector<double> blockWeighted;
    std::vector<double> blockPlain;
    std::vector<double> blockRoot;
};

AmplitudeWork& work() {
    static AmplitudeWork w;
    return w;
}

// bin(f): trunc((f - binBaseFrequency) / binStep), 0 at or below the base,
// at most fineBinCount.
std::uint32_t fineBin(float f) { return static_cast<std::uint32_t>(frequencyToFineBin(f, true)); }

const FineBinWeights& fineBinWeights(const TrackRecord& t) {
    const std::uint32_t count = ftAnalysisState().fineBinCount;
    FineBinWeights& w = work().weights;
    // The tables depend on the track only through these three values, so a track with the same
    // grid reuses them.
    if (w.binBase == t.binBaseFrequency && w.binStep == t.binStep && w.count == count) return w;
    w.weight.resize(count);
    w.logFrequency.resize(count);
    w.rootWeight.resize(count);
    for (std::uint32_t c = 0; c < count; ++c) {
        const float centre = t.binBaseFrequency + (static_cast<float>(c) + 0.5f) * t.binStep;
        // The weightings are looked up at whole hertz, the fraction being cut off, while the
        // logarithm below uses the exact centre.
        const int hz = static_cast<int>(centre);
        w.weight[c] = frequencyWeighting(hz) * loudnessWeighting(hz);
        w.logFrequency[c] = std::log(static_cast<double>(centre));
        w.rootWeight[c] = loudnessRootWeighting(hz);
    }
    w.binBase = t.binBaseFrequency;
    w.binStep = t.binStep;
    w.count = count;
    return w;
}

// The fine bins of each logarithmic bin; the bins after the first one that
// reaches the top of the track's range stay empty.
const std::vector<FineRange>& logBinRanges(const TrackRecord& t) {
    const FTAnalysisState& s = ftAnalysisState();
    std::vector<FineRange>& ranges = work().ranges;
    ranges.assign(s.logBinCount, FineRange{});
    const std::uint32_t minBin = fineBin(t.minFrequency);
    const std::uint32_t maxBin = fineBin(t.maxFrequency);
    auto edge = [&](std::uint32_t k, float half) {
        return std::pow(10.0f, (static_cast<float>(s.logBinLow + static_cast<std::int32_t>(k)) + half) * s.logBinStep);
    };
    // The fine bin holding an edge belongs to the logarithmic bin below that edge, so bin 0 starts
    // one past its lower edge. With edges in fine bins 10, 10 and 12, bin 0 gets [11, 11), which
    // is empty, and bin 1 gets [11, 13). Thus no fine bin is counted twice, and narrow low bins
    // may stay empty.
    std::uint32_t previousEnd = s.logBinCount > 0 ? fineBin(edge(0, -0.5f)) + 1 : 0;
    for (std::uint32_t k = 0; k < s.logBinCount; ++k) {
        // fineBin can return fineBinCount itself, so the end is capped to stay inside a spectrum
        // row.
        const std::uint32_t end = std::min(fineBin(edge(k, 0.5f)) + 1, s.fineBinCount);
        // Capping begin at end turns a bin wholly below the track's low limit into an empty range
        // instead of an inverted one.
        const std::uint32_t begin = std::min(std::max(previousEnd, minBin), end);
        ranges[k] = {begin, end};
        previousEnd = end;
        if (end >= maxBin) break;
    }
    return ranges;
}

// min(255, trunc(x)) for x >= 0; 0 for anything else.
std::uint8_t amplitudeByte(double x) {
    // Written as a negated comparison so that NaN, the result of 0 / 0 with a zero reference, also
    // gives 0. A positive sum over a zero reference is infinite and gives 255.
    if (!(x > 0.0)) return 0;
    if (x >= 255.0) return 255;
    return static_cast<std::uint8_t>(x);
}

// The level of a segment after the change limiter: a level may move away
// from the previous segment's by at most a factor that grows with the
// window's duration. Returns the limited level; `start` receives the
// level the segment's reference starts from.
double limitLevelChange(const TrackRecord& t, double level, double previous, bool previousSilent, double& start) {
    // A silent predecessor offers no useful level, so the new level is then taken unlimited and
    // the reference stays flat over the segment.
    if (previousSilent) {
        start = level;
        return level;
    }
    const FTAnalysisState& s = ftAnalysisState();
    const double windowSeconds =
        static_cast<double>(t.blockSize) * static_cast<double>(s.levelSpan) / t.waveFormat.samplesPerSec;
    // The allowed step is a share of the larger level's logarithm. If that logarithm is 10, the
    // limit 20 and the window 0.5 s, delta is 10 x 20 x 0.5 / 100 = 1, so the level may change by
    // a factor of at most e, about 2.72.
    const double delta =
        std::log(std::max(level, previous)) * recognitionSettings().amplitudeChangeLimit * windowSeconds / 100.0;
    if (previous < level) level = std::min(level, std::exp(std::log(previous) + delta));
    else level = std::max(level, std::exp(std::log(previous) - delta));
    start = previous;
    return level;
}

bool inWindow(const TrackRecord& t, std::uint32_t block) {
    // The first test must precede the subtraction, which would wrap around for an earlier block.
    // The capacity test keeps the index within the window arrays even if the end block lies
    // further on.
    return block >= t.windowFirstBlock && block < t.windowEndBlock && block - t.windowFirstBlock < t.windowCapacity;
}

bool withinLimits(const TrackRecord& t, float f) {
    // Both limits are inclusive; zero is refused even when the low limit is zero.
    return f >= t.minFrequency && f <= t.maxFrequency && f != 0.0f;
}

}  // namespace

float logBinFrequency(std::uint32_t k) {
    const FTAnalysisState& s = ftAnalysisState();
    return std::pow(10.0f, static_cast<float>(s.logBinLow + static_cast<std::int32_t>(k)) * s.logBinStep);
}

void removeMainsHum(const TrackRecord& t) {
    FTAnalysisState& s = ftAnalysisState();
    if (t.binBaseFrequency > 50.0f) {
        s.humBandsAboveRange = true;
        return;
    }
    s.humBandsAboveRange = false;
    const std::uint32_t fine = s.fineBinCount;
    const std::uint32_t rows = s.windowBlocks;
    double* spectrum = s.combinedSpectrum.data();
    if (rows == 0 || s.combinedSpectrum.size() < std::size_t{rows} * fine) return;

    // Set only by the two fundamentals, which are handled before any harmonic.
    bool found[2] = {false, false};  // at 50 Hz, at 60 Hz
    double largestRemoved = 0.0;
    for (std::size_t i = 0; i < kHumCandidates.size(); ++i) {
        const float f = kHumCandidates[i].frequency;
        // For 50 Hz this is 1.5 Hz: the hum is tested over 48.5 to 51.5 Hz but removed over twice
        // that width, 47 to 53 Hz.
        const float w = kHumCandidates[i].halfWidth * f;
        if (t.binBaseFrequency > f) continue;
        if (i >= 2 && !found[i % 2]) continue;  // harmonics only after their fundamental
        const std::uint32_t innerLo = fineBin(f - w);
        const std::uint32_t innerHi = std::min(fineBin(f + w), fine - 1);
        const std::uint32_t outerLo = fineBin(f - 2.0f * w);
        const std::uint32_t outerHi = std::min(fineBin(f + 2.0f * w), fine - 1);

        bool present = true;
        // A single block without the peak ends the search, so a tone that starts or stops within
        // the window is left alone.
        for (std::uint32_t r = 0; present && r < rows; ++r) {
            const double* row = spectrum + std::size_t{r} * fine;
            double sum = 0.0;
            for (std::uint32_t c = innerLo; c <= innerHi; ++c) sum += row[c];
            const double mean = sum / (innerHi - innerLo + 1);
            const double above = innerHi + 1 < fine ? row[innerHi + 1] : 0.0;
            // The neighbours are the bins just outside the inner band; at the bottom of the grid
            // only the upper one exists, and at the top a missing one counts as 0.
            const double neighbours = innerLo == 0 ? above : (row[innerLo - 1] + above) / 2.0;
            // The mean must exceed twice the neighbours' average: a mean of 10 passes against
            // neighbours 6 and 2, since 5 > 4. An all-zero row fails because the comparison is
            // strict.
            present = mean / 2.0 > neighbours;
        }
        if (!present) continue;

        for (std::uint32_t r = 0; r < rows; ++r) {
            double* row = spectrum + std::size_t{r} * fine;
            for (std::uint32_t c = outerLo; c <= outerHi; ++c) {
                if (i < 2) {
                    // One maximum serves all blocks and both mains frequencies. It has to be taken
                    // before the cell is cleared, and it is complete before the first harmonic
                    // uses it.
                    largestRemoved = std::max(largestRemoved, row[c]);
                    row[c] = 0.0;
                } else {
                    // Harmonics are lowered rather than cleared, so louder music there survives:
                    // with 40 as the largest value removed, a cell of 100 becomes 20 and one of 70
                    // becomes 0.
                    row[c] = std::max(0.0, row[c] - 2.0 * largestRemoved);
                }
            }
        }
        if (i < 2) found[i] = true;
    }
}

void computeLogAmplitudes(TrackRecord& t, std::uint32_t startBlock) {
    FTAnalysisState& s = ftAnalysisState();
    const RecognitionSettings& settings = recognitionSettings();
    AmplitudeWork& w = work();
    const std::uint32_t rows = s.windowBlocks;
    const std::uint32_t bins = s.logBinCount;
    const std::uint32_t fine = s.fineBinCount;
    if (rows == 0 || bins == 0 || s.logAmplitudes.size() < std::size_t{rows} * bins) return;

    const FineBinWeights& weights = fineBinWeights(t);
    const std::vector<FineRange>& ranges = logBinRanges(t);
    const std::uint32_t peakLo = fineBin(t.minFrequency);
    const std::uint32_t peakHi = fineBin(s.upperAnalysisFrequency);

    // Per cell the weighted sum S and the weighted sum of ln f; per block
    // the weighted, plain and root-weighted sums.
    w.sums.assign(std::size_t{rows} * bins, 0.0);
    w.logSums.assign(std::size_t{rows} * bins, 0.0);
    w.blockWeighted.assign(rows, 0.0);
    w.blockPlain.assign(rows, 0.0);
    w.blockRoot.assign(rows, 0.0);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const double* row = s.combinedSpectrum.data() + std::size_t{r} * fine;
        double weighted = 0.0;
        double plain = 0.0;
        for (std::uint32_t k = 0; k < bins; ++k) {
            const FineRange range = ranges[k];
            double sum = 0.0;
            double logSum = 0.0;
            for (std::uint32_t c = range.begin; c < range.end; ++c) {
                const double value = row[c];
                const double wc = weights.weight[c] * value;
                sum += wc;
                // Weighted by the same amount as the sum, so that dividing the two later gives the
                // mean logarithm of frequency.
                logSum += weights.logFrequency[c] * wc;
                plain += value;
            }
            w.sums[std::size_t{r} * bins + k] = sum;
            w.logSums[std::size_t{r} * bins + k] = logSum;
            weighted += sum;
        }
        w.blockWeighted[r] = weighted;
        w.blockPlain[r] = plain;
        double root = 0.0;
        // This sum has its own range, from the low limit up to but excluding the bin of
        // upperAnalysisFrequency, and feeds only the block level byte.
        for (std::uint32_t c = peakLo; c < peakHi && c < fine; ++c) root += std::sqrt(row[c]) * weights.rootWeight[c];
        w.blockRoot[r] = root;
    }

    // At least one block per segment, otherwise the loop below would not advance.
    const std::uint32_t segment = std::max<std::uint32_t>(s.blocksPerLevelStep, 1);
    for (std::uint32_t e = 0; e < rows; e += segment) {
        const std::uint32_t f = std::min(rows, e + segment);
        double bk = 0.0;
        double bf = 0.0;
        double peak = 0.0;
        for (std::uint32_t b = e; b < f; ++b) {
            // The three maxima may come from different blocks of the segment.
            bk = std::max(bk, w.blockWeighted[b]);
            bf = std::max(bf, w.blockPlain[b]);
            peak = std::max(peak, w.blockRoot[b]);
        }
        // The segment level, ignoring rare loud blocks.
        double level = 0.0;
        if (bk != 0.0) {
            if (settings.spikeThreshold < 1.0f) {
                std::array<std::uint32_t, kSpikeClasses> counts{};
                for (std::uint32_t b = e; b < f; ++b) {
                    // Blocks are sorted into classes relative to the loudest one: with bk = 200, a
                    // block of 100 has 7.5 and falls into class 7, while the loudest falls into
                    // class 15. The enclosing test keeps bk = 0 out of the division.
                    const double c = std::trunc(w.blockWeighted[b] * 15.0 / bk);
                    ++counts[static_cast<std::size_t>(std::clamp(c, 0.0, 15.0))];
                }
                level = (bk / 16.0) * largestFrequentClass(counts, settings.spikeThreshold);
            } else {
                level = bk;
            }
            // The level sums a whole block, whereas finer divisions spread a semitone's energy
            // over more cells, so the reference shrinks accordingly.
            level /= settings.semitoneDivisions;
        }

        // Silence is judged on the unweighted sum, in this segment and, through the stored entry
        // 1, in the previous one.
        const bool silent = bf <= s.silenceEnergy;
        const bool previousSilent = s.previousSegmentLevels[1] <= s.silenceEnergy;
        double start = 0.0;
        level = limitLevelChange(t, level, s.previousSegmentLevels[0], previousSilent, start);
        double peakStart = 0.0;
        peak = limitLevelChange(t, peak, s.previousSegmentLevels[2], previousSilent, peakStart);

        const double length = f - e;
        for (std::uint32_t b = e; b < f; ++b) {
            std::uint8_t* amplitudes = s.logAmplitudes.data() + std::size_t{b} * bins;
            float* frequencies = s.logFrequencies.data() + std::size_t{b} * bins;
            std::uint8_t levelByte = 0;
            if (silent) {
                std::fill_n(amplitudes, bins, 0);
            } else {
                // The reference moves linearly from start to level and reaches level at the last
                // block. With four blocks, start 100 and level 200 it is 125, 150, 175, 200, so
                // the next segment continues without a jump.
                const double reference = ((f - b - 1) * start + (b - e + 1) * level) / length;
                for (std::uint32_t k = 0; k < bins; ++k) {
                    const double sum = w.sums[std::size_t{b} * bins + k];
                    amplitudes[k] = amplitudeByte(255.0 * sum / reference);
                    // The frequency is the exponential of the weighted mean logarithm: equal
                    // weights at 100 and 121 Hz give 110 Hz. An empty cell would divide by zero,
                    // so it keeps its old frequency beside an amplitude of 0.
                    if (sum != 0.0)
                        frequencies[k] = static_cast<float>(std::exp(w.logSums[std::size_t{b} * bins + k] / sum));
                }
                const double peakReference = ((f - b - 1) * peakStart + (b - e + 1) * peak) / length;
                levelByte = amplitudeByte(255.0 * w.blockRoot[b] / peakReference);
            }
            const std::uint32_t block = startBlock + b;
            // Blocks outside the track's window have no frame to receive a level; their cells are
            // still computed.
            if (inWindow(t, block)) {
                t.windowData[block - t.windowFirstBlock].level = levelByte;
                t.windowOrig[block - t.windowFirstBlock].level = levelByte;
            }
        }
        // The limited levels are stored, not the measured ones, so the next segment continues from
        // the reference actually applied. Entry 1 stays the raw unweighted maximum for the silence
        // test.
        s.previousSegmentLevels = {level, bf, peak};
    }
}

void computeFTThresholdClass(const TrackRecord& t) {
    FTAnalysisState& s = ftAnalysisState();
    const std::uint32_t rows = s.windowBlocks;
    const std::uint32_t bins = s.logBinCount;
    std::array<double, 256> histogram{};
    double cells = 0.0;
    for (std::uint32_t k = 0; k < bins; ++k) {
        // Cells outside the track's limits would distort the shares, so they count neither in the
        // histogram nor in the total.
        if (!withinLimits(t, logBinFrequency(k))) continue;
        for (std::uint32_t r = 0; r < rows; ++r) histogram[s.logAmplitudes[std::size_t{r} * bins + k]] += 1.0;
        cells += rows;
    }
    // Counts become shares of all counted cells, zero amplitudes included; with no cell in range
    // the histogram stays all zero.
    if (cells > 0.0) {
        for (double& h : histogram) h /= cells;
    }
    s.autoThresholdClass = calculateFTThreshold(histogram.data(), 256, false);
}

void writePeakLists(const TrackRecord& t, PeakFrame* frames, std::uint32_t startBlock) {
    const FTAnalysisState& s = ftAnalysisState();
    if (!frames) return;
    const std::uint32_t rows = s.windowBlocks;
    const std::uint32_t bins = s.logBinCount;
    // Bins form the outer loop, so each block's entries are appended in ascending bin order. The
    // limits are tested on the bin's centre, not on the measured frequency stored in the entry.
    for (std::uint32_t k = 0; k < bins; ++k) {
        if (!withinLimits(t, logBinFrequency(k))) continue;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t amplitude = s.logAmplitudes[std::size_t{r} * bins + k];
            if (amplitude == 0 || !inWindow(t, startBlock + r)) continue;
            PeakFrame& frame = frames[startBlock + r - t.windowFirstBlock];
            frame.flags = 0;
            // Only a negative count is reset. Other lists are appended to, so they must be empty
            // before the call or old entries remain.
            if (frame.nEntries < 0) frame.nEntries = 0;
            // A full list drops further cells, which are the highest bins because of the ascending
            // order.
            if (static_cast<std::uint32_t>(frame.nEntries) >= kMaxPeakEntries) continue;
            PeakEntry& entry = frame.entries[frame.nEntries++];
            entry.frequency = s.logFrequencies[std::size_t{r} * bins + k];
            entry.logFrequency = entry.frequency * s.logBinStep;
            entry.amplitude = amplitude;
            entry.savedAmplitude = amplitude;
            entry.thresholdClass = static_cast<std::uint8_t>(s.autoThresholdClass & 0xFF);
            entry.peakFlags = 0;
        }
    }
}

// Hum must go first, because the amplitudes are read from the spectrum it edits. The threshold
// class is found before any cleaning. The windowOrig lists are written between the two groups of
// cleaning passes, so they already reflect the first group, and the windowData lists reflect both.
void computeFTAmplitudesAndPeakLists(TrackRecord& t, std::uint32_t startBlock) {
    removeMainsHum(t);
    computeLogAmplitudes(t, startBlock);
    computeFTThresholdClass(t);
    runFirstCleaningPasses(t);
    writePeakLists(t, t.windowOrig, startBlock);
    runSecondCleaningPasses(t);
    writePeakLists(t, t.windowData, startBlock);
}

}  // namespace cx
