/*
 * Accounts for the peaks of a matched note in the block window, one harmonic at a time. If no
 * higher note of the instrument definitions seems to share the harmonic, its peaks are removed by
 * setting their amplitude to 0, which the scans here treat as no peak. If one does, the peaks are
 * only marked and a record in a static list names the frequencies that would show the other note.
 * Later claims at those frequencies strike them off, and when the last one goes the marked peaks
 * are removed as well. The outcome therefore depends on the order in which notes are claimed.
 */
#include "engine/notes/note_peak_claims.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/recognition_settings.h"

namespace cx {

namespace {

constexpr int kMaxReattackRegions = 32;
constexpr std::uint32_t kReattackRise = 19;
constexpr std::uint32_t kTailMargin = 20;



// A block outside the window counts as empty, and so does one whose peaks have all been claimed.
bool hasPeaks(std::uint32_t block) {
    const PeakFrame* frame = windowBlock(block);
    if (!frame) return false;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        if (frame->entries[p].amplitude != 0) return true;
    }
    return false;
}

// The loudest band peak of a block (0 without any).
std::uint32_t loudestBandPeak(std::uint32_t block, float f, float divisor) {
    const PeakFrame* frame = windowBlock(block);
    std::uint32_t loudest = 0;
    if (!frame) return loudest;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        const PeakEntry& e = frame->entries[p];
        if (e.amplitude != 0 && inFrequencyBand(e.frequency, f, divisor)) loudest = std::max<std::uint32_t>(loudest, e.amplitude);
    }
    return loudest;
}

void markBandPeaks(std::uint32_t block, float f, float divisor, std::uint8_t bit) {
    PeakFrame* frame = windowBlock(block);
    if (!frame) return;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        PeakEntry& e = frame->entries[p];
        if (e.amplitude != 0 && inFrequencyBand(e.frequency, f, divisor)) e.peakFlags |= bit;
    }
}

}  // namespace

// The list lives across calls. Records are held by pointer, so they stay in place when it grows,
// and one whose shared frequencies are used up remains in it with a count of 0.
std::vector<std::unique_ptr<ClaimedHarmonic>>& claimedHarmonics() {
    static std::vector<std::unique_ptr<ClaimedHarmonic>> list;
    return list;
}

// Returns 1 and adds a record when a higher note of the definitions could own part of this
// harmonic over blocks a to b-1, else 0. The harmonic must be an element of tpl.harmonics, because
// it is compared with the lowest one by address. For each candidate sample it collects the
// harmonics the template lacks and that really sound in the blocks. The sample with the most of
// them supplies the record.
int findSharedHarmonics(const NoteTemplate& tpl, const SampleHarmonic& harmonic, std::uint32_t a, std::uint32_t b) {
    constexpr float kNarrow = kSemitoneWidths.times2;
    const int count = std::min<int>(tpl.harmonicCount, kMaxSampleHarmonics);
    if (count == 0) return 0;
    // The template's lowest harmonic.
    const SampleHarmonic* lowest = &tpl.harmonics[0];
    for (int i = 1; i < count; ++i) {
        if (tpl.harmonics[i].frequency < lowest->frequency) lowest = &tpl.harmonics[i];
    }
    b = std::min(b, windowLimitBlock());
    // The energy of the harmonic and of the lowest harmonic over the blocks.
    std::uint64_t ownEnergy = 0;
    std::uint64_t lowestEnergy = 0;
    for (std::uint32_t block = a; block < b; ++block) {
        ownEnergy += bandSum(block, harmonic.frequency, kNarrow);
        lowestEnergy += bandSum(block, lowest->frequency, kNarrow);
    }
    // The peaks of the note's lowest harmonic are its own.
    if (&harmonic == lowest || ownEnergy == 0) return 0;

    // Harmonics of higher notes of the definitions that sound in the
    // same blocks.
    const float divisor = pitchToleranceDivisor();
    const std::uint32_t lowestPitch = frequencyToNearestPitch(lowest->frequency, 440.0f);
    const std::uint32_t ownPitch = frequencyToNearestPitch(harmonic.frequency, 440.0f);
    // Grace period in blocks for a harmonic that enters late, used when its sounding blocks are
    // counted below.
    const std::uint32_t settle = secondsToBlockIndex(0.1);
    // A harmonic counts when it holds peaks for longer than this.
    const std::uint32_t needed = std::max(2u, secondsToBlockIndex(0.05));
    std::array<float, kMaxSampleHarmonics> best{};
    std::uint32_t bestCount = 0;
    for (const auto& def : instrumentDefinitions().definitions) {
        for (const NoteSlot& slot : def->slots) {
            for (int s = 0; s < 2 && s < slot.sampleCount; ++s) {
                const NoteSample* sample = slot.samples[static_cast<std::size_t>(s)].get();
                if (!sample) continue;
                const SampleHarmonic* low = lowestStrongHarmonic(*sample, 0, 100000.0f);
                const std::uint32_t strongest = strongestAmplitude(*sample);
                // The breaks in this loop leave the slot altogether: when its first sample does
                // not qualify, the second is not tried. A null sample is merely passed over. A
                // strongest amplitude of 0 must stop here, since it is a divisor below.
                if (!low || strongest == 0) break;
                if (frequencyToNearestPitch(low->frequency, 440.0f) == lowestPitch ||
                    !(low->frequency > lowest->frequency))
                    break;
                // The sample must have a harmonic on the same semitone as ours with at least a
                // tenth of its strongest amplitude. Against a strongest of 200, 19 gives 1900 /
                // 200 = 9 and fails, 20 gives 10 and passes. The product is formed in 64 bits so
                // it cannot overflow.
                bool carries = false;
                for (int i = 0; i < sample->harmonicCount && i < kMaxSampleHarmonics && !carries; ++i) {
                    const SampleHarmonic& h = sample->harmonics[i];
                    carries = static_cast<std::uint64_t>(h.amplitude) * 100 / strongest > 9 &&
                              frequencyToNearestPitch(h.frequency, 440.0f) == ownPitch;
                }
                if (!carries) break;
                std::array<float, kMaxSampleHarmonics> collected{};
                std::uint32_t collectedCount = 0;
                for (int i = 0; i < sample->harmonicCount && i < kMaxSampleHarmonics; ++i) {
                    const SampleHarmonic& h = sample->harmonics[i];
                    const std::uint32_t pitch = frequencyToNearestPitch(h.frequency, 440.0f);
                    // A semitone already collected, or present in the template, proves nothing
                    // about the other note and is left out.
                    bool skip = false;
                    for (std::uint32_t j = 0; j < collectedCount && !skip; ++j)
                        skip = frequencyToNearestPitch(collected[j], 440.0f) == pitch;
                    for (int j = 0; j < count && !skip; ++j)
                        skip = frequencyToNearestPitch(tpl.harmonics[j].frequency, 440.0f) == pitch;
                    if (skip) continue;
                    // Gaps are allowed during the first 0.1 s; after that the first empty block
                    // ends the count. With a grace of 10 blocks and 5 needed, a harmonic sounding
                    // only in blocks 4 to 9 of the span counts 6 and is collected.
                    std::uint32_t blocks = 0;
                    for (std::uint32_t block = a; block < b; ++block) {
                        if (bandSum(block, h.frequency, divisor) > 0) ++blocks;
                        else if (block - a >= settle) break;
                    }
                    if (blocks > needed && collectedCount < kMaxSampleHarmonics) collected[collectedCount++] = h.frequency;
                }
                // Sets of different samples are not merged, and on a tie the one found first
                // stays.
                if (collectedCount > bestCount) {
                    best = collected;
                    bestCount = collectedCount;
                }
            }
        }
    }
    // The largest set of shared frequencies found becomes the claim.
    if (bestCount == 0) return 0;
    // Keeps the harmonic's own frequency and span, so that its marked peaks can be found again
    // once the shared frequencies are used up.
    auto record = std::make_unique<ClaimedHarmonic>();
    record->frequency = harmonic.frequency;
    record->firstBlock = a;
    record->endBlock = b;
    record->sharedFrequencies = best;
    record->sharedCount = bestCount;
    claimedHarmonics().push_back(std::move(record));
    return 1;
}

// Strikes the frequency f off the records whose span overlaps blocks a to b-1. Spans are
// half-open, so a record ending at block 20 is not touched by a release starting at 20. The return
// value counts the overlapping records visited, including those of the nested calls, whether or
// not f was found in them.
std::uint32_t releaseClaimedHarmonic(std::uint32_t a, std::uint32_t b, float f) {
    auto& list = claimedHarmonics();
    std::uint32_t visited = 0;
    const std::uint32_t quarterTone = frequencyToNearestQuarterTone(f, 440.0f) & 0xFF;
    for (std::size_t r = 0; r < list.size(); ++r) {
        ClaimedHarmonic& c = *list[r];
        if (c.endBlock <= a || c.firstBlock >= b) continue;
        ++visited;
        for (std::uint32_t j = 0; j < c.sharedCount; ++j) {
            // Frequencies match when the low bytes of their nearest quarter-tone numbers are
            // equal. At most one frequency is struck off per record and call.
            if ((frequencyToNearestQuarterTone(c.sharedFrequencies[j], 440.0f) & 0xFF) != quarterTone) continue;
            std::copy(c.sharedFrequencies.begin() + j + 1, c.sharedFrequencies.begin() + c.sharedCount,
                      c.sharedFrequencies.begin() + j);
            --c.sharedCount;
            if (c.sharedCount == 0) {
                // Every sharer is accounted for: the marked peaks go.
                const float divisor = pitchToleranceDivisor();
                // Covers the record's own span, not a to b, and removes only peaks that carry the
                // claim mark.
                for (std::uint32_t block = c.firstBlock; block < c.endBlock; ++block) {
                    PeakFrame* frame = windowBlock(block);
                    if (!frame) continue;
                    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                        PeakEntry& e = frame->entries[p];
                        if ((e.peakFlags & kPeakClaimedByNote) && inFrequencyBand(e.frequency, c.frequency, divisor))
                            e.amplitude = 0;
                    }
                }
                // The harmonic just settled may itself be a shared frequency of other records. The
                // recursion ends because each nested call follows a record that reached 0, and
                // such a record has no frequency left to match. The reference c stays valid, as
                // nothing is added to the list meanwhile.
                visited += releaseClaimedHarmonic(a, b, c.frequency);
            }
            break;
        }
    }
    return visited;
}

// Works in four steps: find the harmonic's span within the note, find re-attacks in it, remove or
// mark the span's peaks, then mark the fading peaks on either side as shared. The last step relies
// on the loudest peak recorded while the span was processed.
void claimHarmonicPeaks(std::uint32_t block, const SampleHarmonic& harmonic, const BlockSpan& extent, float duration,
                        const MatchRecord& record, bool unused, bool markOnly) {
    (void)record;
    (void)unused;
    const float f = harmonic.frequency;
    const float divisor = pitchToleranceDivisor();
    const double d = currentBlockDuration();

    // The span.
    const std::uint32_t c = secondsToBlockIndex(duration);
    // The fractions are in 255ths of the note's duration. With 100 blocks, a startFraction of 51
    // and an endFraction of 204, the span runs from block + 20 to block + 80.
    std::uint32_t start = block + roundHalfUp(static_cast<double>(c) * harmonic.startFraction / 255.0);
    std::uint32_t end = block + roundHalfUp(static_cast<double>(c) * harmonic.endFraction / 255.0);
    // The matched extent can only widen the span, never narrow it.
    if (recognitionSettings().allowOverlappingHarmonics) {
        start = std::min(start, extent.start);
        end = std::max(end, extent.end);
    }
    end = std::min(end, windowLimitBlock());
    // An empty span ends here, before any release of earlier records.
    if (end <= start) return;

    // Re-attacks: a rise of the six-block mean level that lasts 0.2 s.
    std::uint32_t regionStart[kMaxReattackRegions];
    std::uint32_t regionEnd[kMaxReattackRegions];
    int regions = 0;
    const double minimumRegion = 0.2;
    bool open = false;
    std::uint32_t openedAt = 0;
    std::uint32_t rememberedLevel = 0;
    // Compares the mean of blocks b to b+5 with that of b+6 to b+11; the bound keeps both inside
    // the span. Once the region arrays are full, later re-attacks are not recorded.
    for (std::uint32_t b = start; b + 12 < end && regions < kMaxReattackRegions; ++b) {
        std::uint32_t earlier = 0;
        std::uint32_t later = 0;
        for (std::uint32_t i = 0; i < 6; ++i) {
            earlier += bandSum(b + i, f, divisor);
            later += bandSum(b + 6 + i, f, divisor);
        }
        earlier /= 6;
        later /= 6;
        if (!open) {
            // From an earlier mean of 30 the later one must reach 50. The region opens at the
            // first block of the later half.
            if (later > earlier + kReattackRise) {
                open = true;
                openedAt = b + 6;
                rememberedLevel = earlier;
            }
        } else if (earlier <= rememberedLevel && (b + 6 - openedAt) * d >= minimumRegion) {
            // Closes once the level is back to what it was before the rise. A region still shorter
            // than 0.2 s is not dropped but stays open and is tested again at the next block.
            regionStart[regions] = openedAt;
            regionEnd[regions] = b + 6;
            ++regions;
            open = false;
        }
    }
    // A rise that never falls back runs to the end of the span.
    if (open && regions < kMaxReattackRegions && (end - openedAt) * d >= minimumRegion) {
        regionStart[regions] = openedAt;
        regionEnd[regions] = end;
        ++regions;
    }
    // Peaks inside a re-attack keep their amplitude when the span is cleared, so that a repeated
    // note can still be found there.
    auto inRegion = [&](std::uint32_t b) {
        for (int r = 0; r < regions; ++r) {
            if (b >= regionStart[r] && b < regionEnd[r]) return true;
        }
        return false;
    };

    // The span's own peaks.
    std::uint32_t largest = 0;
    bool seen = false;
    // Not set back when peaks return: two empty blocks in total after the first peak end the scan,
    // even if they are not adjacent.
    int emptyAfter = 0;
    for (std::uint32_t b = start; b < end; ++b) {
        // An onset ends the note's hold on the blocks. The first block is exempt, since the note's
        // own onset may lie there.
        if (b > start && isOnsetBlock(b)) break;
        PeakFrame* frame = windowBlock(b);
        bool any = false;
        if (frame) {
            for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                PeakEntry& e = frame->entries[p];
                if (e.amplitude == 0 || !inFrequencyBand(e.frequency, f, divisor)) continue;
                any = true;
                // Taken before the amplitude is cleared, because the tail and head are measured
                // against it.
                largest = std::max<std::uint32_t>(largest, e.amplitude);
                // Marking ignores the re-attack regions; only removal respects them.
                if (markOnly) e.peakFlags |= kPeakClaimedByNote;
                else if (!inRegion(b)) e.amplitude = 0;
            }
        }
        if (any) {
            seen = true;
        } else if (seen && ++emptyAfter >= 2) {
            break;
        }
    }

    // The tail after the span.
    const std::uint32_t limit = windowLimitBlock();
    bool louder = false;
    // This pass only looks. One peak too loud anywhere in the tail means another note may sound
    // there, and then no block of it may be marked. With a largest of 60, a peak of 80 is still
    // accepted and 81 is not.
    for (std::uint32_t b = end; b < limit; ++b) {
        if (isOnsetBlock(b) || !hasPeaks(b)) break;
        const std::uint32_t loudest = loudestBandPeak(b, f, divisor);
        if (loudest == 0) break;
        if (loudest > largest + kTailMargin) {
            louder = true;
            break;
        }
    }
    // A louder tail also leaves the head unmarked.
    if (!louder) {
        for (std::uint32_t b = end; b < limit; ++b) {
            if (isOnsetBlock(b) || loudestBandPeak(b, f, divisor) == 0) break;
            markBandPeaks(b, f, divisor, kPeakSharedTail);
        }
        // The head before the span.
        bool louderHead = false;
        // Walks backwards and lowers b inside the loop, so the unsigned index cannot pass below
        // the window start.
        for (std::uint32_t b = start; b > windowStartBlock();) {
            --b;
            // The onset test looks at the block just left: if b + 1 is an onset, b belongs to what
            // sounded before.
            if (isOnsetBlock(b + 1) || !hasPeaks(b)) break;
            const std::uint32_t loudest = loudestBandPeak(b, f, divisor);
            if (loudest == 0) break;
            if (loudest > largest + kTailMargin) {
                louderHead = true;
                break;
            }
        }
        if (!louderHead) {
            for (std::uint32_t b = start; b > windowStartBlock();) {
                --b;
                if (isOnsetBlock(b + 1) || loudestBandPeak(b, f, divisor) == 0) break;
                markBandPeaks(b, f, divisor, kPeakSharedTail);
            }
        }
    }

    // The harmonic's claim is released.
    releaseClaimedHarmonic(start, end, f);
}

// Clears or marks the note's harmonics in template order, so a later harmonic is examined in a
// window from which the earlier ones may already be gone.
void claimNotePeaks(std::uint32_t block, const NoteTemplate& tpl, const MatchRecord& record, bool unused) {
    const double d = currentBlockDuration();
    // The duration is divided by d below.
    if (d <= 0.0) return;
    const std::uint32_t limit = windowLimitBlock();
    const int count = std::min<int>(tpl.harmonicCount, kMaxSampleHarmonics);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t end =
            std::min(limit, block + roundHalfUp(std::max(0.0, static_cast<double>(record.duration)) / d));
        // Must run before the claim: it measures the band energy that the claim may set to 0.
        const int shared = findSharedHarmonics(tpl, tpl.harmonics[i], block, end);
        claimHarmonicPeaks(block, tpl.harmonics[i], record.extents[i], record.duration, record, unused, shared != 0);
    }
}

}  // namespace cx
