/*
 * Decides whether a stretch of blocks carries 50 Hz or 60 Hz mains hum, and then answers whether a
 * given frequency belongs to it. Detection tests each table frequency for peaks over whole
 * seconds, combines the results per mains family and marks the members of a detected family
 * active. The marks stay in the shared note segmentation state, so detection has to run before the
 * frequency query can find anything.
 */
#include "engine/analysis/mains_hum_detector.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/ft_analysis_state.h"
#include "engine/notes/note_segmentation_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// f +- f/(4D): a quarter semitone either side.
constexpr float kQuarterSemitoneDivisor = kSemitoneDivisor * 4.0f;

bool nearHum(float f, float h) {
    const float half = h / kQuarterSemitoneDivisor;
    return f >= h - half && f <= h + half;
}

bool blockHasPeakNear(std::uint32_t block, float h) {
    const PeakFrame* frame = workingFrame(block);
    if (!frame) return false;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        if (nearHum(frame->entries[p].frequency, h)) return true;
    }
    return false;
}

// Sets continuous and majority of one entry over whole seconds of blocks.
void examineEntry(HumFrequencyEntry& entry, std::uint32_t firstBlock, std::uint32_t endBlock, std::uint32_t seconds) {
    const auto h = static_cast<float>(entry.frequency);
    const std::uint32_t allowedGap = blocksIn(0.06f);
    // Both marks start set, and the scan can only take them away.
    entry.continuous = 1;
    entry.majority = 1;
    // Declared outside the loop over seconds, so a gap that crosses from one second into the next
    // is counted at its full length.
    std::uint32_t gap = 0;
    for (std::uint32_t s = 0; s < seconds; ++s) {
        // Both limits are computed from the start of the stretch, so rounding to whole blocks does
        // not add up over the seconds.
        const std::uint32_t from = firstBlock + blocksIn(s);
        const std::uint32_t to = std::min(firstBlock + blocksIn(s + 1), endBlock);
        std::uint32_t hits = 0;
        std::uint32_t visited = 0;
        for (std::uint32_t b = from; b < to; ++b) {
            ++visited;
            if (blockHasPeakNear(b, h)) {
                ++hits;
                gap = 0;
                continue;
            }
            if (++gap > allowedGap) {
                entry.continuous = 0;
                // While majority still holds, the rest of the second must be visited, as its share
                // of hits is needed below.
                if (!entry.majority) break;
            }
        }
        // Exactly half is enough: 10 hits in 20 blocks pass, 9 do not. A second without blocks
        // counts as failed.
        if (visited == 0 || static_cast<double>(hits) / visited < 0.5) entry.majority = 0;
        if (!entry.continuous && !entry.majority) break;
    }
}

}  // namespace

bool humDetectionEnabled() { return ftAnalysisState().humBandsAboveRange; }

void detectMainsHum(const TrackRecord& track, std::uint32_t firstBlock, std::uint32_t endBlock) {
    HumFrequencyTable& table = noteSegmentationState().hum;
    // Cleared before the early returns, so a disabled detector or a stretch under two seconds
    // leaves no marks from an earlier run.
    for (HumFrequencyEntry& e : table) e.active = e.continuous = e.majority = 0;
    if (!humDetectionEnabled() || endBlock <= firstBlock) return;
    const double seconds = (endBlock - firstBlock) * track.blockDuration;
    if (!(seconds >= 2.0)) return;
    // A trailing part of a second is not examined: 7.8 seconds are tested as 7.
    const auto wholeSeconds = static_cast<std::uint32_t>(std::trunc(seconds));
    for (HumFrequencyEntry& e : table) examineEntry(e, firstBlock, endBlock, wholeSeconds);

    int continuous50 = 0, continuous60 = 0, majority50 = 0, majority60 = 0;
    for (const HumFrequencyEntry& e : table) {
        if (e.frequency % 50 == 0) {
            continuous50 += e.continuous;
            majority50 += e.majority;
        }
        // Not an else branch, because a common multiple such as 300 counts for both families.
        if (e.frequency % 60 == 0) {
            continuous60 += e.continuous;
            majority60 += e.majority;
        }
    }
    const bool hum50 = continuous50 >= 1 || majority50 >= 2;
    const bool hum60 = continuous60 >= 1 || majority60 >= 2;
    for (HumFrequencyEntry& e : table) {
        // The whole family becomes active, including members that showed no steady peak
        // themselves.
        if ((hum50 && e.frequency % 50 == 0) || (hum60 && e.frequency % 60 == 0)) e.active = 1;
    }
}

bool isHumFrequency(float f) {
    // The option is tested again here, so switching it off takes effect even while marks are still
    // set.
    if (!humDetectionEnabled()) return false;
    for (const HumFrequencyEntry& e : noteSegmentationState().hum) {
        if (e.active && nearHum(f, static_cast<float>(e.frequency))) return true;
    }
    return false;
}

}  // namespace cx
