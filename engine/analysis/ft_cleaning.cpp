/*
 * Cleans one window of amplitude bytes, a grid with one row per block and one column per
 * logarithmic bin, and finds the threshold class that splits a histogram into weak and strong. The
 * two run functions take the grid, its size and the threshold from the shared analysis state,
 * which must be filled in before, and call the passes whose settings are on. The passes work in
 * place, so one pass sees what the one before it left and their order changes the result. logMarks
 * is scratch that a pass fills for itself before reading it.
 */
#include "engine/analysis/ft_cleaning.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "common/string_table.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/notes/note_duration_limits.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/recognition_settings.h"
#include "platform/ui_bridge.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kCalculatingThreshold = 10097;

// The weighted spread of a histogram split into [start, split) and
// [split, end): per part the sum of h[i] (i - mean)^2, the mean being 65536
// for a part without weight.
double computeClassVariance(std::uint32_t start, std::uint32_t split, std::uint32_t end, const double* h) {
    auto part = [h](std::uint32_t from, std::uint32_t to) {
        double weight = 0.0;
        double moment = 0.0;
        for (std::uint32_t i = from; i < to; ++i) {
            weight += h[i];
            moment += i * h[i];
        }
        // With counts of zero or more, a part without weight has only zero terms, so its spread is
        // 0 whatever the mean; the fixed value just avoids a division by zero.
        const double mean = weight == 0.0 ? 65536.0 : moment / weight;
        double spread = 0.0;
        for (std::uint32_t i = from; i < to; ++i) spread += h[i] * (i - mean) * (i - mean);
        return spread;
    };
    return part(start, split) + part(split, end);
}

bool monophonic() { return audioInputOptions().monophonicRecognition; }

// Blocks of the current track in t seconds, rounded.
int blocksIn(double seconds) { return static_cast<int>(secondsToBlockIndex(seconds)); }

// Centre frequency of logarithmic bin k counted from `low`.
float binFrequency(std::int32_t low, std::uint32_t k, float step) {
    // The bin number is a multiple of the log10 step: low 400, k 0 and step 0.005 give 10^2 = 100
    // Hz.
    return std::pow(10.0f, static_cast<float>(low + static_cast<std::int32_t>(k)) * step);
}

// A view of a window's amplitude bytes, cell (block t, bin k).
struct Cells {
    // Borrowed, not owned: copying a Cells copies the view, and writes through any copy reach the
    // same bytes.
    std::uint8_t* data;
    // Signed sizes let the passes compute t - reach below zero and clamp it afterwards.
    int blocks;
    int bins;
    std::uint8_t& operator()(int t, int k) const { return data[static_cast<std::size_t>(t) * bins + k]; }
};

}  // namespace

// Tries the splits from 1 to count - 2 and keeps the one with the smallest spread inside both
// parts. Only a strictly smaller spread replaces the best, so the lowest of equal splits wins: {5,
// 0, 0, 5} gives 0 at split 1 and at split 2, and 1 is returned. Every trial walks the whole
// histogram, so the time grows with the square of count.
std::int32_t calculateFTThreshold(const double* histogram, std::uint32_t count, bool showProgress) {
    if (count < 3) return 0;
    UiBridge& ui = uiBridge();
    if (showProgress) ui.showProgress(loadResString(kCalculatingThreshold), "");
    const std::uint32_t step = count / 8;
    double smallest = 16777216.0;
    std::int32_t split = 0;
    for (std::uint32_t s = 1; s + 1 < count; ++s) {
        const double v = computeClassVariance(0, s, count, histogram);
        if (v < smallest) {
            smallest = v;
            split = static_cast<std::int32_t>(s);
        }
        // step is 0 below eight classes; testing it first keeps the remainder from dividing by
        // zero.
        if (showProgress && step > 0 && s % step == 0) ui.updateProgress(static_cast<int>(100ull * s / count));
    }
    if (showProgress) ui.closeProgress();
    return split;
}

// Clears the cells below a percentage of the threshold class, but keeps a weak cell that bridges
// stronger ones: within 0.08 s on both sides, in the same bin, there must be a cell that is strong
// or already kept. marks records the kept cells and must hold blocks x bins bytes.
void clearLowAmplitudes(const TrackRecord& track, std::uint8_t* amplitudes, std::uint8_t* marks, std::uint32_t blocks,
                        std::uint32_t bins, std::int32_t thresholdClass) {
    const FTAnalysisState& s = ftAnalysisState();
    const bool mono = monophonic();
    std::fill_n(marks, std::size_t{blocks} * bins, 0);
    const int level = mono ? 5 : recognitionSettings().activeSecondaryCutOffLevel();
    // A level of 20 and a threshold class of 150 give a cut of 30; a cell equal to the cut counts
    // as strong.
    const int cut = static_cast<int>(std::trunc(level * static_cast<double>(thresholdClass) / 100.0));
    const int reach = blocksIn(0.08);
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    Cells mark{marks, static_cast<int>(blocks), static_cast<int>(bins)};

    // Low bins take part (a bin outside the track's limits counts as 0 Hz);
    // with the harmonic-group engine every bin does.
    std::vector<bool> takesPart(bins, true);
    if (mono) {
        for (std::uint32_t k = 0; k < bins; ++k) {
            float f = binFrequency(s.logBinLow, k, s.logBinStep);
            if (f < track.minFrequency || f > track.maxFrequency) f = 0.0f;
            // A bin that takes no part gets no marks, so the last loop clears its cells below the
            // cut even inside a short gap.
            takesPart[k] = f <= 200.0f;
        }
    }
    auto strongOrMarked = [&](int t, int k) { return amp(t, k) >= cut || mark(t, k) != 0; };

    bool marked = true;
    // Kept cells support their neighbours, so sweeps repeat until one adds no mark. With a reach
    // of 4, strong cells at blocks 0 and 8 and cells above 9 between them, the first sweep marks
    // block 4 and then 5 to 7; the second marks 1 to 3; the third finds nothing and ends the loop.
    while (marked) {
        marked = false;
        for (int k = 0; k < amp.bins; ++k) {
            if (!takesPart[k]) continue;
            for (int t = 0; t < amp.blocks; ++t) {
                if (mark(t, k) || amp(t, k) >= cut) continue;
                // Cells this weak cannot bridge a gap. They are zeroed without a mark and so
                // support no other cell.
                if (amp(t, k) <= 9) {
                    amp(t, k) = 0;
                    continue;
                }
                bool before = false;
                for (int x = std::max(0, t - reach); !before && x < t; ++x) before = strongOrMarked(x, k);
                bool after = false;
                for (int x = t + 1; before && !after && x <= std::min(amp.blocks - 1, t + reach); ++x)
                    after = strongOrMarked(x, k);
                if (before && after) {
                    mark(t, k) = 1;
                    marked = true;
                }
            }
        }
    }
    // Runs after all sweeps, because a cell that looks unsupported in one sweep may be marked in
    // the next.
    for (std::size_t i = 0; i < std::size_t{blocks} * bins; ++i) {
        if (!marks[i] && amplitudes[i] < cut) amplitudes[i] = 0;
    }
}

// Averages the rows in which some bin up to 100 Hz reaches the cut and no higher bin does, so that
// only blocks with bass alone shape the profile. Without such a block the profile is all zeros and
// subtracting it changes nothing; a failed allocation gives an empty profile.
std::vector<std::int32_t> computeBassNoiseProfile(std::uint32_t blocks, const std::uint8_t* amplitudes,
                                                  std::uint32_t bins, std::int32_t logBinLow,
                                                  std::int32_t thresholdClass) {
    std::vector<std::int32_t> profile;
    std::vector<double> sums;
    try {
        profile.assign(bins, 0);
        sums.assign(bins, 0.0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const float step = ftAnalysisState().logBinStep;
    const int percent = recognitionSettings().activeSecondaryCutOffLevel();
    // Ten points less lowers the cut, so a weaker sound above 100 Hz is enough to rule a block
    // out; the maximum keeps the level from going negative.
    const int level = monophonic() ? std::max(0, percent - 10) : percent;
    const int cut = static_cast<int>(std::trunc(level * static_cast<double>(thresholdClass) / 100.0));

    std::uint32_t counted = 0;
    for (std::uint32_t t = 0; t < blocks; ++t) {
        const std::uint8_t* row = amplitudes + std::size_t{t} * bins;
        bool sounds = false;
        bool onlyBass = true;
        for (std::uint32_t k = 0; k < bins && onlyBass; ++k) {
            if (row[k] < cut) continue;
            if (binFrequency(logBinLow, k, step) > 100.0f) onlyBass = false;
            else sounds = true;
        }
        if (!sounds || !onlyBass) continue;
        ++counted;
        // The whole row is summed, including the bins above 100 Hz, which here hold only values
        // below the cut.
        for (std::uint32_t k = 0; k < bins; ++k) sums[k] += row[k];
    }
    if (counted > 0) {
        for (std::uint32_t k = 0; k < bins; ++k)
            profile[k] = static_cast<std::int32_t>(std::trunc((sums[k] + 0.5) / counted));
    }
    return profile;
}

void subtractBassNoiseProfile(std::uint8_t* amplitudes, std::uint32_t blocks, std::uint32_t bins,
                              const std::vector<std::int32_t>& profile) {
    // An empty profile, the sign of a failed allocation, ends here and leaves the amplitudes as
    // they were.
    if (profile.size() < bins) return;
    for (std::uint32_t t = 0; t < blocks; ++t) {
        std::uint8_t* row = amplitudes + std::size_t{t} * bins;
        // Clamping at 0 prevents a wrap in the byte: 12 less 20 becomes 0, not 248.
        for (std::uint32_t k = 0; k < bins; ++k) row[k] = static_cast<std::uint8_t>(std::max(0, row[k] - profile[k]));
    }
}

// Looks in each bin for a run shorter than that bin's shortest note which spreads over more than a
// semitone of bins in some block. In such a burst it clears the bins' overlapping runs, except
// where a long enough run lies close by in frequency and suggests a real note.
void clearAttackNoiseBursts(std::uint32_t bins, std::uint8_t* amplitudes, std::uint32_t blocks,
                            std::int32_t logBinLow, float logBinStep) {
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    const int near = blocksIn(0.1);
    const int divisions = static_cast<int>(std::trunc(recognitionSettings().semitoneDivisions));
    // The shortest note of each bin, in blocks.
    std::vector<int> shortest(bins);
    for (std::uint32_t e = 0; e < bins; ++e) {
        const auto pitch = static_cast<std::uint8_t>(
            frequencyToNearestPitch(binFrequency(logBinLow, e, logBinStep), 440.0f));
        shortest[e] = blocksIn(minimumNoteDuration(kDefaultVoice, pitch));
    }

    struct Run {
        int begin = 0;
        int end = 0;  // exclusive; begin == end: no run
    };
    std::vector<Run> runs;
    for (int e = 0; e < amp.bins; ++e) {
        int t = 0;
        while (t < amp.blocks) {
            if (amp(t, e) == 0) {
                ++t;
                continue;
            }
            const int k = t;
            int j = t;
            while (j < amp.blocks && amp(j, e) != 0) ++j;
            t = j;
            if (j - k >= shortest[e]) continue;
            // How far the run spreads upward in frequency.
            int height = 0;
            // The spread is the longest unbroken column of sounding cells going up from bin e in
            // any block of the run. With 3 divisions per semitone it must cover at least 4 bins.
            for (int x = k; x < j; ++x) {
                int extent = 0;
                while (e + extent < amp.bins && amp(x, e + extent) != 0) ++extent;
                height = std::max(height, extent);
            }
            if (height <= divisions) continue;
            // The run of each bin of the burst that overlaps [k, j).
            runs.assign(static_cast<std::size_t>(height), Run{});
            // All runs are measured before any is cleared, so the order of clearing does not
            // affect the decisions below. A run may begin before k and end after j.
            for (int m = e; m < e + height; ++m) {
                int x = k;
                while (x < j && amp(x, m) == 0) ++x;
                if (x == j) continue;
                int begin = x;
                while (begin > 0 && amp(begin - 1, m) != 0) --begin;
                int end = x;
                while (end < amp.blocks && amp(end, m) != 0) ++end;
                runs[static_cast<std::size_t>(m - e)] = {begin, end};
            }
            for (int m = e; m < e + height; ++m) {
                const Run own = runs[static_cast<std::size_t>(m - e)];
                if (own.begin == own.end) continue;
                bool longNearby = false;
                for (int n = std::max(e, m - near); !longNearby && n <= std::min(e + height - 1, m + near); ++n) {
                    const Run other = runs[static_cast<std::size_t>(n - e)];
                    // The length is compared with the shortest note of bin m, not of bin n. Bin m
                    // itself is in the range, so a bin whose own run is long enough is kept too.
                    longNearby = other.end - other.begin >= shortest[m];
                }
                if (longNearby) continue;
                for (int x = own.begin; x < own.end; ++x) amp(x, m) = 0;
            }
        }
    }
}

// Flattens swellings in other bins around the moment a bin has its attack peak. A bin is touched
// only if it sounded well before or after the attack began and is weaker than the peak; its cells
// near the peak are then lowered to a straight line between two cells of its own run.
void smoothAttackInterference(std::uint32_t bins, std::uint8_t* amplitudes, std::uint32_t blocks) {
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    const int reach = blocksIn(0.12);
    const int last = amp.blocks - 1;
    for (int j = 0; j < amp.bins; ++j) {
        for (int d = 0; d < amp.blocks; ++d) {
            if (amp(d, j) == 0) continue;
            // The attack peak: the largest cell within reach while the
            // cells after d stay at 64 or more.
            int peak = amp(d, j);
            int f = d;
            for (int x = d + 1; x < amp.blocks && x <= d + reach && amp(x, j) >= 64; ++x) {
                if (amp(x, j) > peak) {
                    peak = amp(x, j);
                    f = x;
                }
            }
            for (int k = 0; k < amp.bins; ++k) {
                if (k == j || amp(f, k) == 0) continue;
                int m = f;
                while (m > 0 && amp(m - 1, k) != 0) --m;
                // f lies at most reach blocks after d, so with m moved to f the start test below
                // skips this bin: a run whose beginning is not in the window is left alone.
                if (m == 0 && amp(0, k) != 0) m = f;  // a run from the window's start
                int l = f;
                while (l < last && amp(l + 1, k) != 0) ++l;
                // With l at f, only the blocks before the peak can be smoothed.
                if (l == last) l = f;  // a run to the window's end
                if (std::abs(d - m) <= reach) continue;  // the two start together
                if (amp(f, k) >= peak) continue;
                const int o = std::max(m, f - reach / 2 - 1);
                const int h = std::min(l, f + reach / 2 + 1);
                if (h - o < 2) continue;
                // A run that is louder after the peak than before it is growing on its own, so it
                // is not pressed down.
                if (amp(o, k) + amp(o + 1, k) < amp(h, k) + amp(h - 1, k)) continue;
                const int from = amp(o, k);
                const int to = amp(h, k);
                for (int x = o + 1; x < h; ++x) {
                    // From 100 at block 10 to 60 at block 14 the line passes 80 at block 12: a
                    // cell of 130 there drops to 80, while one of 70 stays, since cells are only
                    // lowered.
                    const int line = std::min(255, from + (to - from) * (x - o) / (h - o));
                    if (line == 0) continue;
                    amp(x, k) = static_cast<std::uint8_t>(std::min<int>(amp(x, k), line));
                }
            }
        }
    }
}

namespace {

// Both ends of each range are included, and cells outside are not cleared.
struct StripBounds {
    int firstBlock;
    int lastBlock;
    int firstBin;
    int lastBin;
};

// Spreads from one weak cell over neighbours of similar amplitude and clears them, stopping at
// cells that look like a note of their own. It writes to amp_ but judges peaks by copy_, so the
// cells it has cleared do not distort later decisions.
class WeakSurroundingStrip {
public:
    WeakSurroundingStrip(Cells amp, Cells copy, int threshold, int seed, StripBounds bounds)
        : amp_(amp), copy_(copy), threshold_(threshold), seed_(seed), bounds_(bounds) {}

    // Clears from cell (t, k); false when the whole strip is abandoned.
    bool strip(int t, int k) {
        for (;;) {
            if (localMaximum(t, k)) {
                const int v = copy_(t, k);
                // Both time neighbours are more than 16 louder, so this is a short dip inside a
                // note: the cell stays and this branch ends, while other branches go on.
                if (t - 1 >= bounds_.firstBlock && t + 1 <= bounds_.lastBlock && copy_(t - 1, k) > v + 16 &&
                    copy_(t + 1, k) > v + 16)
                    return true;
                // A note that sounded in this bin before: leave everything.
                for (int x = t - 1; x >= 0 && copy_(x, k) != 0; --x) {
                    // The false return passes up through all the recursive calls and stops them.
                    // Cells cleared before that are not restored.
                    if (copy_(x, k) > seed_ + 48) return false;
                }
                // The bin test comes first because standsOut reads the bins on both sides. A cell
                // that stands out over four or more blocks is kept as a note.
                if (k > 0 && k + 1 < amp_.bins && standingOut(t, k) > 3) return true;
            }
            // Clearing before spreading is what ends the recursion, since follows refuses a zero
            // cell.
            amp_(t, k) = 0;
            if (t - 1 >= bounds_.firstBlock && follows(t - 1, k) && !strip(t - 1, k)) return false;
            if (t + 1 <= bounds_.lastBlock && follows(t + 1, k) && !strip(t + 1, k)) return false;
            if (k - 1 >= bounds_.firstBin && follows(t, k - 1) && !strip(t, k - 1)) return false;
            if (k + 1 > bounds_.lastBin || !follows(t, k + 1)) return true;
            // The step to the next higher bin reuses this call instead of recursing, which saves
            // stack depth.
            ++k;
        }
    }

private:
    bool follows(int t, int k) const {
        const int v = amp_(t, k);
        // Comparing with the seed, not with the previous cell, prevents a slow drift into louder
        // cells: a seed of 40 reaches only cells from 8 to 72, and only those below the threshold.
        return v != 0 && v < threshold_ && std::abs(v - seed_) <= 32;
    }
    bool localMaximum(int t, int k) const {
        // This is a peak in frequency only. Equal neighbours pass, and a missing neighbour at the
        // edge of the grid counts as lower.
        const int v = copy_(t, k);
        return (k + 1 >= copy_.bins || v >= copy_(t, k + 1)) && (k == 0 || copy_(t, k - 1) <= v);
    }
    bool standsOut(int t, int k) const {
        return copy_(t, k) >= copy_(t, k - 1) + 32 && copy_(t, k) >= copy_(t, k + 1) + 32;
    }
    // Blocks around t over which cell k stands 32 above both its frequency
    // neighbours.
    int standingOut(int t, int k) const {
        if (!standsOut(t, k)) return 0;
        int extent = 1;
        for (int x = t - 1; x >= 0 && standsOut(x, k); --x) ++extent;
        for (int x = t + 1; x < copy_.blocks && standsOut(x, k); ++x) ++extent;
        return extent;
    }

    Cells amp_;
    Cells copy_;
    int threshold_;
    int seed_;
    StripBounds bounds_;
};

}  // namespace

// Starts a strip at each cell that is no higher than the threshold and has a much louder direct
// neighbour in time or frequency. copy must hold blocks x bins bytes and receives the amplitudes
// as they were before this pass.
void stripWeakSurroundings(std::uint32_t bins, std::uint8_t* amplitudes, std::uint8_t* copy, std::uint32_t blocks,
                           std::int32_t thresholdClass) {
    std::copy_n(amplitudes, std::size_t{blocks} * bins, copy);
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    Cells original{copy, static_cast<int>(blocks), static_cast<int>(bins)};
    const int reach = blocksIn(1.5);
    const int spread = static_cast<int>(std::trunc(2.0f * recognitionSettings().semitoneDivisions));
    // The first and last blocks and bins start no strip, because all four neighbours are read; a
    // strip may still clear cells there.
    for (int t = 1; t + 1 < amp.blocks; ++t) {
        for (int k = 1; k + 1 < amp.bins; ++k) {
            const int v = amp(t, k);
            if (v == 0 || v > thresholdClass) continue;
            const int strong = std::max({original(t, k - 1), original(t, k + 1), original(t - 1, k), original(t + 1, k)});
            // A cell of 40 needs a neighbour of at least 89. The neighbours come from the copy, so
            // one that has been cleared meanwhile still counts.
            if (v + 48 >= strong) continue;
            const StripBounds bounds{std::max(0, t - reach), std::min(amp.blocks, t + reach) - 1, std::max(0, k - spread),
                                     std::min(amp.bins, k + spread) - 1};
            // The result is not needed here: it only tells the recursive calls to stop.
            WeakSurroundingStrip(amp, original, thresholdClass, v, bounds).strip(t, k);
        }
    }
}

// Clears runs shorter than 0.1 s in the bins up to upperFrequency, either all of them or only
// those that are isolated in frequency.
void clearAmplitudeBlips(std::uint8_t* amplitudes, std::uint32_t blocks, std::uint32_t bins, std::int32_t logBinLow,
                         float upperFrequency, bool all) {
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    if (amp.blocks == 0) return;
    const float step = ftAnalysisState().logBinStep;
    const int shortest = blocksIn(0.1);
    auto above = [&](int k) { return binFrequency(logBinLow, static_cast<std::uint32_t>(k), step) > upperFrequency; };

    auto clearBin = [&](int k) {
        bool changed = false;
        int t = 0;
        while (t < amp.blocks) {
            if (amp(t, k) == 0) {
                ++t;
                continue;
            }
            const int h = t;
            while (t < amp.blocks && amp(t, k) != 0) ++t;
            const int runEnd = t;
            // The run ends before j, or at the window's last block.
            const int j = runEnd < amp.blocks ? runEnd : amp.blocks - 1;
            bool isolated = true;
            for (int x = h; isolated && x < runEnd; ++x) {
                const int below = k > 0 ? amp(x, k - 1) : 0;
                const int over = k + 1 < amp.bins ? amp(x, k + 1) : 0;
                // One louder neighbour, or sound on both sides, in a single block is enough to
                // make the run part of something wider.
                if (below > amp(x, k) || over > amp(x, k) || (below != 0 && over != 0)) isolated = false;
            }
            if (j - h < shortest && (isolated || all)) {
                for (int x = h; x <= j; ++x) amp(x, k) = 0;
                changed = true;
            }
        }
        return changed;
    };

    bool changed = true;
    // Clearing a run can leave the one beside it isolated, so the sweeps up and down repeat until
    // neither clears anything. Each change removes sounding cells, so the loop ends.
    while (changed) {
        changed = false;
        for (int k = 0; k < amp.bins && !above(k); ++k) changed |= clearBin(k);
        for (int k = amp.bins - 1; k >= 0; --k) {
            if (!above(k)) changed |= clearBin(k);
        }
    }
}

// Clears a run that stays below the threshold when it begins less than 0.2 s after a strong run in
// the same bin.
void clearWeakNoteTrails(std::uint32_t bins, std::uint8_t* amplitudes, std::uint32_t blocks,
                         std::int32_t thresholdClass) {
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    const int reach = blocksIn(0.2);
    for (int k = 0; k < amp.bins; ++k) {
        // The smallest integer means that no strong run was seen yet. It is tested before the
        // subtraction, which would overflow with it.
        int lastStrongEnd = INT_MIN;
        int t = 0;
        while (t < amp.blocks) {
            if (amp(t, k) == 0) {
                ++t;
                continue;
            }
            const int start = t;
            int largest = 0;
            while (t < amp.blocks && amp(t, k) != 0) largest = std::max<int>(largest, amp(t++, k));
            if (largest >= thresholdClass) {
                // Only strong runs move this mark, so several weak runs in a row are all measured
                // from the same strong end. With a reach of 10 and an end at block 20, a run from
                // block 29 goes and one from block 30 stays.
                lastStrongEnd = t - 1;
            } else if (lastStrongEnd != INT_MIN && start - lastStrongEnd < reach) {
                for (int x = start; x < t; ++x) amp(x, k) = 0;
            }
        }
    }
}

// Puts a gap of zero cells between two notes that run into each other in one bin. It follows a
// note into a dip, looks for a re-attack, decides from the dip's length, its depth and the decay
// afterwards whether a new note began, and clears the end of the dip if the first note had faded
// slowly.
void splitNoteJoins(std::uint8_t* amplitudes, std::uint32_t blocks, std::uint32_t bins) {
    Cells amp{amplitudes, static_cast<int>(blocks), static_cast<int>(bins)};
    const int earlyLimit = blocksIn(0.12);
    const int longDip = blocksIn(0.1);
    const int shortDip = blocksIn(0.05);
    const int veryShortDip = blocksIn(0.08);
    const int gradualFall = blocksIn(0.15);
    const int shortTailLimit = blocksIn(0.15);
    const int n = amp.blocks;

    for (int k = 0; k < amp.bins; ++k) {
        auto cell = [&](int x) -> int { return amp(x, k); };
        int t = 0;
        while (t < n) {
            // A note: cells of 80 or more from block o on.
            if (cell(t) < 80) {
                ++t;
                continue;
            }
            const int o = t;
            while (t < n && cell(t) >= 80) ++t;
            int next = n;  // where the note search goes on
            while (t < n) {
                // The dip from D: its minimum w at block u, up to a re-attack
                // at v; three zero cells in a row end it with no change.
                const int dipStart = t;
                int w = INT_MAX;
                int u = -1;
                int v = -1;
                int zeros = 0;
                int x = dipStart;
                for (; x < n; ++x) {
                    const int c = cell(x);
                    // A jump of more than 30 counts as a re-attack even below 80, for example from
                    // 20 to 55.
                    if (c >= 80 || (x > 0 && c - cell(x - 1) > 30)) {
                        v = x;
                        break;
                    }
                    if (c < w) {
                        w = c;
                        u = x;
                    }
                    zeros = c == 0 ? zeros + 1 : 0;
                    if (zeros > 2) break;
                }
                if (v < 0) {
                    // x is the third zero cell or the end of the window; the notes are already
                    // apart, so the search resumes behind it.
                    next = x + 1;
                    break;
                }
                // The rise from v while cells do not fall; its peak stops
                // moving once a step of more than 30 has occurred.
                int peak = cell(v);
                int end = v;
                bool frozen = v > 0 && cell(v) - cell(v - 1) > 30;
                int y = v;
                while (y + 1 < n && cell(y + 1) >= cell(y)) {
                    ++y;
                    if (frozen) continue;
                    if (cell(y) > peak) {
                        peak = cell(y);
                        end = y;
                    }
                    // The step that freezes the peak is still part of it: in 70, 85, 90, 130, 150
                    // the re-attack is at 85 and the peak becomes 130, not 150.
                    if (cell(y) - cell(y - 1) > 30) frozen = true;
                }
                const int riseEnd = y;
                // The decay after it, while no cell rises more than 8 over
                // the lowest so far.
                int lowest = cell(riseEnd);
                int tailEnd = n - 1;
                for (int z = riseEnd + 1; z < n; ++z) {
                    const int c = cell(z);
                    if (c == 0 || c > lowest + 8) {
                        tailEnd = z;
                        break;
                    }
                    lowest = std::min(lowest, c);
                }
                const int diff = v - dipStart;
                const bool isLong = diff >= longDip;
                const bool early = v - o < earlyLimit;
                const bool veryShort = diff < veryShortDip;
                const bool shortTail = tailEnd - riseEnd + 1 < shortTailLimit;
                // A clear re-attack needs no search for its peak. Setting the end back to v keeps
                // the later clearing off the new note's rise.
                if (isLong || (!veryShort && !shortTail)) {
                    peak = cell(v);
                    end = v;
                }
                const auto notNewNote = [&] {
                    // A re-attack too soon after the note began is no new note; otherwise a long
                    // dip is enough. A shorter one with a very short dip or short tail must last
                    // at least 0.05 s and the peak must exceed the minimum by more than 64: a
                    // minimum of 20 needs a peak of 85.
                    return early || (!isLong && (diff < shortDip || peak - w <= 64) && (veryShort || shortTail));
                };
                if (notNewNote()) {
                    // The same note goes on: look for the next dip after the rise.
                    t = riseEnd + 1;
                    while (t < n && cell(t) >= 80) ++t;
                    // o stays at the first note's start, so the test for an early re-attack still
                    // measures from there.
                    continue;
                }
                // The re-attack must hold 48 or more in the next block, if there is one, and the
                // dip must fall below 50; otherwise nothing is cleared.
                if ((v + 1 >= n || cell(v + 1) >= 48) && u >= 0 && peak > 0 && w < 50) {
                    // How gradually the first note fell into the dip.
                    int highest = cell(u);
                    int gradualStart = u;
                    for (int z = u - 1; z >= 0; --z) {
                        const int c = cell(z);
                        // Going back from the minimum, 10, 25, 45 is a gradual slope, but 70 after
                        // 45 is a step of more than 20 and ends it.
                        if (c == 0 || c > highest + 20) break;
                        highest = std::max(highest, c);
                        gradualStart = z;
                    }
                    if (u - gradualStart >= gradualFall && !notNewNote()) {
                        // The gap starts a quarter of the fall before the minimum, at least 2
                        // blocks, but not before the dip: a dip from block 100 with its minimum at
                        // 120 is cleared from block 115.
                        const int from = std::max(dipStart, u - std::max(2, (u - dipStart) / 4));
                        for (int z = from; z < end; ++z) {
                            // Cells of 80 or more between the re-attack and the peak belong to the
                            // new note and stay.
                            if (cell(z) < 80) amp(z, k) = 0;
                        }
                    }
                }
                next = end;
                break;
            }
            // At least one block further than the note's start, so the outer loop makes progress.
            t = std::max(next, o + 1);
        }
    }
}

// Removes weak cells first, so that the bass profile is taken from the cells that remain.
void runFirstCleaningPasses(const TrackRecord& track) {
    FTAnalysisState& s = ftAnalysisState();
    const RecognitionSettings& o = recognitionSettings();
    const std::uint32_t blocks = s.windowBlocks;
    const std::uint32_t bins = s.logBinCount;
    // The grid is empty when no logarithmic bins are in use or the buffers were released. The
    // marks must be as large as the amplitudes, since the passes index both alike.
    if (bins == 0 || s.logAmplitudes.size() < std::size_t{blocks} * bins || s.logMarks.size() < s.logAmplitudes.size())
        return;
    std::uint8_t* amp = s.logAmplitudes.data();
    const std::int32_t threshold = s.autoThresholdClass;
    if (o.removeLowAmplitudes) clearLowAmplitudes(track, amp, s.logMarks.data(), blocks, bins, threshold);
    if (o.removeBassNoise && o.removeBassHum) {
        subtractBassNoiseProfile(amp, blocks, bins, computeBassNoiseProfile(blocks, amp, bins, s.logBinLow, threshold));
        // The subtraction can push cells below the cut that were above it before, so the weak
        // cells are cleared again.
        if (o.removeLowAmplitudes) clearLowAmplitudes(track, amp, s.logMarks.data(), blocks, bins, threshold);
    }
}

// Runs the passes that judge the shape of whole runs. Attack bursts go before the weak cells are
// cleared, and note joins are split last, on amplitudes the other passes have settled.
void runSecondCleaningPasses(const TrackRecord& track) {
    FTAnalysisState& s = ftAnalysisState();
    const RecognitionSettings& o = recognitionSettings();
    const std::uint32_t blocks = s.windowBlocks;
    const std::uint32_t bins = s.logBinCount;
    if (bins == 0 || s.logAmplitudes.size() < std::size_t{blocks} * bins || s.logMarks.size() < s.logAmplitudes.size())
        return;
    std::uint8_t* amp = s.logAmplitudes.data();
    const std::int32_t threshold = s.autoThresholdClass;
    if (o.removeExcessiveAttackNoise) clearAttackNoiseBursts(bins, amp, blocks, s.logBinLow, s.logBinStep);
    if (o.removeLowAmplitudes) clearLowAmplitudes(track, amp, s.logMarks.data(), blocks, bins, threshold);
    if (o.removeAttackInterference) smoothAttackInterference(bins, amp, blocks);
    // The marks buffer serves here as the copy of the amplitudes; marks left by the pass above are
    // overwritten.
    if (o.stripSurroundingAmplitudes) stripWeakSurroundings(bins, amp, s.logMarks.data(), blocks, threshold);
    // With false, short runs go only if they are isolated in frequency.
    if (o.removeAmplitudeBlips) clearAmplitudeBlips(amp, blocks, bins, s.logBinLow, o.highFrequencyLimit, false);
    if (o.removeWeakNoteTrails) clearWeakNoteTrails(bins, amp, blocks, threshold);
    if (o.removeNoteJoins && !o.instrumentLearning) splitNoteJoins(amp, blocks, bins);
}

}  // namespace cx
