/*
 * Cleans up the monophonic pitch track in place: each pass groups blocks into runs by gaps, pitch
 * or onsets, judges a run as a whole, then rewrites entry 0 of its working frames or empties them.
 * The passes share no results except through those frames, so each sees what the earlier ones
 * left. LogCentre supplies the running centre and within the band that decides whether a block
 * still belongs. The two vibrato passes also share one walk and the half-cycle list in the
 * segmentation state, so they cannot run at the same time. writeDetectedPitches alone leaves the
 * working frames untouched and copies their peaks into the detected records.
 */
#include "engine/notes/pitch_track_passes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/notes/block_fundamentals.h"
#include "engine/analysis/hires_frames.h"
#include "engine/analysis/note_frequency_table.h"
#include "engine/notes/note_segmentation_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Used as a divisor, so a smaller one means a wider band: D allows centre / D to each side, D / 2
// twice that, and 2 * D half of it.
constexpr float D = kSemitoneDivisor;

struct Range {
    std::uint32_t start;
    std::uint32_t end;
};

// The range held to the blocks the window holds.
Range clampRange(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    // A start past the window's limit yields an empty range, because the end is raised to it; end
    // - start therefore cannot wrap and the loops simply do nothing.
    start = std::max(start, track.windowFirstBlock);
    end = std::min(end, windowLimitBlock());
    return {start, std::max(start, end)};
}

// Both edges count as inside. The band is scaled by the centre, so swapping f and centre can
// change the answer.
bool within(float f, float centre, float divisor) {
    const float half = centre / divisor;
    return f >= centre - half && f <= centre + half;
}

// Only the frequency changes; the entry keeps its width and amplitude, which later passes still
// read.
void setFrequency(std::uint32_t block, float f) {
    if (PeakFrame* frame = workingFrame(block)) frame->entries[0].frequency = f;
}

void addMark(std::uint32_t block, std::uint8_t mark) {
    if (PeakFrame* frame = workingFrame(block)) frame->flags |= mark;
}

// A running centre of frequencies: exp of the (weighted) mean of ln f.
struct LogCentre {
    // The sum of the weights, by which value() divides.
    double weight = 0.0;
    double sum = 0.0;
    // Stands in for the centre while the total weight is zero, as with blocks of level 0, where
    // sum / weight would be undefined.
    float first = 0.0f;
    void add(float f, double w = 1.0) {
        // This stays true while only zero weights have been added, so the fallback follows the
        // newest frequency until a real weight arrives.
        if (weight == 0.0 && sum == 0.0) first = f;
        weight += w;
        sum += w * std::log(static_cast<double>(f));
    }
    // With equal weights, 400 and 484 give 440, the geometric mean, and not 442: steps up and down
    // count by ratio.
    float value() const { return weight > 0.0 ? static_cast<float>(std::exp(sum / weight)) : first; }
    void reset() { *this = LogCentre{}; }
};

// --- Sibilants -------------------------------------------------------------

bool sibilantFrame(const HiresFrameBuffer& b, std::uint32_t h) {
    double low = 0.0;
    double high = 0.0;
    const std::uint32_t* row = b.frame(h);
    // Bin j is taken to stand for (j + 1) * binWidth, and the three lowest bins are left out. With
    // a width of 10, j = 329 is 3300 and still counts as low, while j = 659 is 6600 and ends the
    // loop.
    for (std::uint32_t j = 3; j < b.binsPerFrame; ++j) {
        const double f = static_cast<double>(j + 1) * b.binWidth;
        if (f >= 6600.0) break;
        if (f <= 3300.0) low += row[j];
        else high += row[j];
    }
    // The absolute floor keeps near-silent frames, where a tiny excess of high energy means
    // little, from counting.
    return high >= 1024.0 && high > low;
}

// A block with a peak whose neighbours on one side (direction -1: the
// blocks before it, +1: after it) over 0.15 s all hold that pitch within
// two semitones.
bool stableBlock(const TrackRecord& track, std::int64_t block, int direction) {
    // The block numbers compared with these bounds are signed, so that stepping back past block 0
    // gives a negative number that fails the test instead of wrapping.
    const std::uint32_t first = track.windowFirstBlock;
    const std::uint32_t limit = windowLimitBlock();
    if (block < first || block >= limit || !blockHasPeak(static_cast<std::uint32_t>(block))) return false;
    const float f = blockPitchFrequency(static_cast<std::uint32_t>(block));
    const std::int64_t reach = blocksIn(0.15f);
    for (std::int64_t i = 1; i <= reach; ++i) {
        const std::int64_t j = block + direction * i;
        if (j < first || j >= limit || !blockHasPeak(static_cast<std::uint32_t>(j))) return false;
        // Each neighbour is compared with the block itself and not with the one before it, so a
        // slow drift cannot pass as steady.
        if (!within(blockPitchFrequency(static_cast<std::uint32_t>(j)), f, D / 2.0f)) return false;
    }
    return true;
}

double loudnessAtBlock(const TrackRecord& track, std::uint32_t block) {
    const std::vector<double>& L = noteSegmentationState().onsetFunctions.loudness;
    // The loudness list and the frame buffer may differ in length; only frames present in both are
    // used, and with none the loudness is 0.
    const std::size_t frames = std::min<std::size_t>(hiresFrameBuffer().frameCount, L.size());
    if (frames == 0) return 0.0;
    const std::int64_t h =
        std::clamp<std::int64_t>(blockToHiresFrame(track, block), 0, static_cast<std::int64_t>(frames) - 1);
    return L[static_cast<std::size_t>(h)];
}

// The stable blocks found from `from` in one direction: their summed
// loudness and the loudest of them.
struct StableSearch {
    double total = 0.0;
    // -1 means that no stable block was found.
    std::int64_t best = -1;
    // Starts below zero so that a stable block of loudness 0 can still become the best.
    double bestLoudness = -1.0;
};

StableSearch searchStable(const TrackRecord& track, std::int64_t from, int direction) {
    StableSearch s;
    const std::int64_t reach = blocksIn(0.15f);
    // At least one block, since a step of 0 would keep the loop below from ending.
    const std::int64_t step = std::max<std::int64_t>(1, blocksIn(0.02f));
    for (std::int64_t k = 0; k <= reach; k += step) {
        const std::int64_t j = from + direction * k;
        // The direction is reversed: a block is tested over the neighbours on the side facing the
        // starting point, not those farther away from it.
        if (!stableBlock(track, j, -direction)) continue;
        const double l = loudnessAtBlock(track, static_cast<std::uint32_t>(j));
        s.total += l;
        // A tie keeps the earlier find, which is the one nearer to the starting point.
        if (l > s.bestLoudness) {
            s.bestLoudness = l;
            s.best = j;
        }
    }
    return s;
}

void copyPitchFrame(std::uint32_t from, std::uint32_t to) {
    const PeakFrame* source = workingFrame(from);
    PeakFrame* target = workingFrame(to);
    if (!source || !target || source == target) return;
    // The whole frame is overwritten next, so the target's own marks are saved first; the source's
    // marks are not carried over.
    const std::uint8_t marks = target->flags;
    *target = *source;
    target->flags = static_cast<std::uint8_t>(marks | kBlockSibilantAppended);
}

void appendSibilantRun(const TrackRecord& track, std::uint32_t firstFrame, std::uint32_t lastFrame) {
    const std::int64_t first = track.windowFirstBlock;
    const std::int64_t last = std::int64_t{windowLimitBlock()} - 1;
    // Clamping needs a lower bound that does not exceed the upper one, which an empty window would
    // break.
    if (last < first) return;
    const std::int64_t runFirst = std::clamp<std::int64_t>(hiresFrameToBlock(track, firstFrame), first, last);
    const std::int64_t runLast = std::clamp<std::int64_t>(hiresFrameToBlock(track, lastFrame), first, last);
    const StableSearch before = searchStable(track, runFirst, -1);
    const StableSearch after = searchStable(track, runLast, +1);
    // The side with the greater summed loudness wins, and a tie goes to the note after the run. If
    // neither side has a stable block, the run is left as it is.
    if (after.total < before.total && before.best >= 0) {
        // Copying begins right beside the chosen block, so blocks between it and the run are
        // filled too and no gap of old pitch remains.
        for (std::int64_t j = before.best + 1; j <= runLast; ++j)
            copyPitchFrame(static_cast<std::uint32_t>(before.best), static_cast<std::uint32_t>(j));
    } else if (after.best >= 0) {
        for (std::int64_t j = after.best - 1; j >= runFirst; --j)
            copyPitchFrame(static_cast<std::uint32_t>(after.best), static_cast<std::uint32_t>(j));
    }
}

// --- Octave jumps ----------------------------------------------------------

bool isOctaveStep(float a, float b) {
    // Written as negated comparisons so that NaN is rejected along with zero and negative values,
    // before the division.
    if (!(a > 0.0f) || !(b > 0.0f)) return false;
    const float ratio = std::max(a, b) / std::min(a, b);
    // Low pitches get a looser lower bound: 100 to 145, a ratio of 1.45, counts as a step, but 200
    // to 290 with the same ratio does not.
    const float lowest = (a < 150.0f || b < 150.0f) ? 1.4f : 1.8f;
    return ratio > lowest && ratio < 2.2f;
}

bool isJumpAt(std::uint32_t b, std::uint32_t start) {
    // The test against start comes first because the others read block b - 1, which must lie
    // inside the range.
    return b > start && blockHasPeak(b) && blockHasPeak(b - 1) &&
           isOctaveStep(blockPitchFrequency(b - 1), blockPitchFrequency(b));
}

// Before = [beforeStart, jump), after = [jump, afterEnd): the higher side
// moves down by the ratio at the jump when it is short beside the other.
void settleOctaveJump(std::uint32_t beforeStart, std::uint32_t jump, std::uint32_t afterEnd) {
    // The caller guarantees a peak on both sides of the jump, as isJumpAt has just required.
    const float fBefore = blockPitchFrequency(jump - 1);
    const float fAfter = blockPitchFrequency(jump);
    const bool beforeHigher = fBefore > fAfter;
    const std::uint32_t from = beforeHigher ? beforeStart : jump;
    const std::uint32_t to = beforeHigher ? jump : afterEnd;
    const std::uint32_t length = to - from;
    const std::uint32_t other = beforeHigher ? afterEnd - jump : jump - beforeStart;
    const float otherFrequency = beforeHigher ? fAfter : fBefore;
    // With 30 blocks on the lower side, the higher one may have 10, or 12 when the lower pitch is
    // under 66; the time-based minimum applies when it is larger.
    const std::uint32_t limit = otherFrequency < 66.0f ? std::max(2 * other / 5, blocksIn(0.08f))
                                                      : std::max(other / 3, blocksIn(0.05f));
    if (!(length < blocksIn(0.25f) && length <= limit)) return;
    // Zero or negative, the log of the ratio across the jump. For 220 beside 440 it halves: a
    // block at 450 becomes 225, so the moved side keeps its inner shape and meets the other at the
    // join.
    const double shift = std::log(static_cast<double>(std::min(fBefore, fAfter))) -
                         std::log(static_cast<double>(std::max(fBefore, fAfter)));
    for (std::uint32_t j = from; j < to; ++j) {
        if (!blockHasPeak(j)) continue;
        const float f = blockPitchFrequency(j);
        setFrequency(j, static_cast<float>(std::exp(std::log(static_cast<double>(f)) + shift)));
    }
}

// --- Vibrato ---------------------------------------------------------------

// The last block of half-cycle i of a run: each ends before the turning
// point that starts the next, the last one at its own.
std::uint32_t halfCycleLast(const std::vector<VibratoHalfCycle>& cycles, std::size_t i) {
    return i + 1 == cycles.size() ? cycles[i].to : cycles[i].to - 1;
}

// Every block of a run of more than two half-cycles takes its half-cycle's
// value.
void applyHalfCycles(const std::vector<VibratoHalfCycle>& cycles) {
    // A single swing or two is not treated as vibrato, so such pitch movements stay untouched.
    if (cycles.size() <= 2) return;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        for (std::uint32_t j = cycles[i].from; j <= halfCycleLast(cycles, i); ++j) {
            if (!blockHasPeak(j)) continue;
            setFrequency(j, cycles[i].value);
            addMark(j, kBlockVibratoFlattened);
        }
    }
}

// Every block of a run of more than two half-cycles takes the run's centre:
// exp of the level-weighted mean of ln f over its blocks.
void applySegmentCentre(const std::vector<VibratoHalfCycle>& cycles) {
    if (cycles.size() <= 2) return;
    LogCentre centre;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        for (std::uint32_t j = cycles[i].from; j <= halfCycleLast(cycles, i); ++j) {
            // The small floor gives blocks of level 0 some weight, so that a run made only of them
            // still has a true mean.
            if (blockHasPeak(j)) centre.add(blockPitchFrequency(j), std::max<double>(blockPitchLevel(j), 1e-9));
        }
    }
    // The centre is complete before anything is written; writing during the first loop would feed
    // flattened values back into it.
    const float value = centre.value();
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        for (std::uint32_t j = cycles[i].from; j <= halfCycleLast(cycles, i); ++j) {
            if (!blockHasPeak(j)) continue;
            setFrequency(j, value);
            addMark(j, kBlockVibratoFlattened);
        }
    }
}

// The walk of the vibrato passes: the pitch track is followed with its
// direction of motion and turning points. A segment ends at an empty block
// or where the pitch leaves a band of a third of D around the level-weighted
// centre of the current half-cycle. A half-cycle counts when it lasted at
// most 0.2 s and its turning points lie half a semitone apart or more; one
// that does not count ends the segment. `apply` gets the half-cycles of each
// segment that ends (and, when the table fills, the table, whose last three
// half-cycles then start the next segment).
template <typename Apply>
void walkVibratoSegments(const TrackRecord& track, std::uint32_t start, std::uint32_t end, Apply apply) {
    const Range r = clampRange(track, start, end);
    const double d = track.blockDuration;
    // The list lives in the shared state, so it is emptied on entry and again whenever a segment
    // ends; apply must not keep a reference to its contents.
    std::vector<VibratoHalfCycle>& cycles = noteSegmentationState().halfCycles;
    cycles.clear();
    LogCentre centre;  // of the current half-cycle
    bool active = false;
    int direction = 0;
    std::int64_t turn = -1;  // the last turning point
    float previous = 0.0f;

    auto finishSegment = [&] {
        apply(cycles);
        cycles.clear();
        active = false;
    };
    // Runs one step past the last block so that a segment reaching the end is closed by the same
    // branch as one that meets an empty block.
    for (std::uint32_t b = r.start; b <= r.end; ++b) {
        if (b == r.end || !blockHasPeak(b)) {
            finishSegment();
            continue;
        }
        const float f = blockPitchFrequency(b);
        const double level = blockPitchLevel(b);
        if (active) {
            const float c = centre.value();
            // After leaving the band, the block is not dropped: it falls into the branch below and
            // opens the next segment.
            if (!within(f, c, D / 3.0f)) finishSegment();
        }
        if (!active) {
            active = true;
            direction = 0;
            turn = -1;
            centre.reset();
            centre.add(f, level);
            previous = f;
            continue;
        }
        // Equal frequencies give 0 and leave the direction alone, so a plateau belongs to the
        // motion before it and a turn after it is placed on its last block.
        const int step = f > previous ? 1 : (f < previous ? -1 : 0);
        if (step != 0 && direction != 0 && step != direction) {
            const auto turning = static_cast<std::uint32_t>(b - 1);
            // The first turning point only sets the start; what precedes it did not begin at a
            // turn and is no half-cycle.
            if (turn >= 0) {
                const auto from = static_cast<std::uint32_t>(turn);
                const float a = blockPitchFrequency(from);
                const float z = blockPitchFrequency(turning);
                const float c = centre.value();
                const bool counts = (turning - from) * d <= 0.2f && std::fabs(a - z) >= c / (2.0f * D);
                if (counts) {
                    const double spread = std::fabs(std::log(static_cast<double>(a)) - std::log(static_cast<double>(z)));
                    // The value lies below the half-cycle's centre, by more the wider the swing.
                    // For a swing of one semitone the spread is about 0.0578, so a centre of 450
                    // gives about 442.6.
                    cycles.push_back({from, turning, static_cast<float>(c * std::exp(-spread / 3.5f))});
                    if (cycles.size() >= kMaxVibratoHalfCycles) {
                        apply(cycles);
                        // Keeping three half-cycles leaves the continuing segment above the
                        // minimum of more than two, so its rest is flattened even if it ends at
                        // once. These three are passed to apply a second time.
                        cycles.erase(cycles.begin(), cycles.end() - 3);
                    }
                } else {
                    // The segment ends here but the walk stays active: this turning point may
                    // start the first half-cycle of a new one.
                    apply(cycles);
                    cycles.clear();
                }
            }
            turn = turning;
            centre.reset();
            // The turning block closes one half-cycle and opens the next, so its pitch goes into
            // both centres.
            centre.add(previous, blockPitchLevel(turning));
        }
        centre.add(f, level);
        if (step != 0) direction = step;
        previous = f;
    }
}

}  // namespace

// The block range is not used: every sibilant run in the frame buffer is handled, in time order,
// so a run may take its pitch from blocks that an earlier one has filled.
void appendSibilants(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    (void)start;
    (void)end;
    const HiresFrameBuffer& b = hiresFrameBuffer();
    if (b.frameCount == 0 || b.binsPerFrame == 0 || windowLimitBlock() <= track.windowFirstBlock) return;
    std::int64_t runStart = -1;
    // The extra step at frameCount counts as not sibilant and closes a run that lasts to the end
    // of the buffer.
    for (std::uint32_t h = 0; h <= b.frameCount; ++h) {
        const bool sibilant = h < b.frameCount && sibilantFrame(b, h);
        if (sibilant && runStart < 0) runStart = h;
        if (!sibilant && runStart >= 0) {
            appendSibilantRun(track, static_cast<std::uint32_t>(runStart), h - 1);
            runStart = -1;
        }
    }
}

void repairOctaveJumps(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    const Range r = clampRange(track, start, end);
    std::uint32_t runStart = r.start;  // the current run since an empty block
    std::int64_t jump = -1;            // a jump whose after side is still open
    std::uint32_t beforeStart = r.start;
    for (std::uint32_t b = r.start; b <= r.end; ++b) {
        const bool closes = b == r.end || !blockHasPeak(b);
        if (closes || isJumpAt(b, r.start)) {
            // A jump can be settled only now that its after side has an end, either here or at the
            // next jump, because the decision compares the lengths of both sides.
            if (jump >= 0) settleOctaveJump(beforeStart, static_cast<std::uint32_t>(jump), b);
            if (closes) {
                jump = -1;
                runStart = b + 1;
                continue;
            }
            // The settling may have taken the jump away.
            if (isJumpAt(b, r.start)) {
                // If a jump was open, its after side has become the before side of the new one.
                beforeStart = jump >= 0 ? static_cast<std::uint32_t>(jump) : runStart;
                jump = b;
            } else if (jump >= 0) {
                // Both sides have merged with what follows, so the run is counted from the older
                // start; its full length matters for the next jump.
                runStart = beforeStart;
                jump = -1;
            }
        }
    }
}

// A block without a peak repeats the last peak before it, and blocks ahead of the first peak take
// that first one.
void writeDetectedPitches(const TrackRecord& track, std::uint32_t fillFrom, std::uint32_t end) {
    const Range r = clampRange(track, fillFrom, end);
    // Written when no block in the range has a peak, so that each record still holds a usable
    // pitch.
    DetectedEntry last{440.0f,
                       static_cast<float>(frequencyToPitchDouble(440.0 + 26.16f / 2.0, 440.0) -
                                          frequencyToPitchDouble(440.0 - 26.16f / 2.0, 440.0)),
                       128};
    bool seen = false;
    for (std::uint32_t b = r.start; b < r.end; ++b) {
        DetectedFrame* detected = detectedFrame(track, b);
        if (!detected) continue;
        detected->nEntries = 10;
        for (int k = 0; k < 10; ++k) detected->entries[k].frequency = 0.0f;
        if (blockHasPeak(b)) {
            const PeakEntry& e = workingFrame(b)->entries[0];
            const double f = e.frequency;
            // The field serves as a width in frequency units here; the entry stores it as the
            // pitch distance between f - w / 2 and f + w / 2.
            const double w = e.logFrequency;
            last = DetectedEntry{e.frequency,
                                 static_cast<float>(frequencyToPitchDouble(f + w / 2.0, 440.0) -
                                                    frequencyToPitchDouble(f - w / 2.0, 440.0)),
                                 e.amplitude};
            if (!seen) {
                // Runs once, at the first peak, and replaces the default already written to the
                // earlier blocks.
                for (std::uint32_t j = r.start; j < b; ++j) {
                    if (DetectedFrame* earlier = detectedFrame(track, j)) earlier->entries[0] = last;
                }
                seen = true;
            }
        }
        detected->entries[0] = last;
    }
}

void flattenVibrato(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    walkVibratoSegments(track, start, end, applyHalfCycles);
}

void flattenNotePitchSegments(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    walkVibratoSegments(track, start, end, applySegmentCentre);
}

// Walks from the end backwards, because a glide can be judged only once the steady note it leads
// into is known.
void flattenGlissando(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    const Range r = clampRange(track, start, end);
    if (r.end <= r.start) return;
    const double d = track.blockDuration;
    const std::int64_t stableNeed = blocksIn(0.1f);
    const std::uint32_t longGlide = blocksIn(0.2f);
    // The share of its frequency a block must move by to count as gliding: centre / D in 0.1 s, so
    // a tenth of that per block when blocks last 0.01 s.
    const double movingFraction = d / 0.1f / D;
    // Signed, so that it can step below a range that starts at block 0 and end the loop.
    std::int64_t b = std::int64_t{r.end} - 1;
    while (b >= r.start) {
        if (!blockHasPeak(static_cast<std::uint32_t>(b))) {
            --b;
            continue;
        }
        // The steady note that ends at b, walking back.
        LogCentre centre;
        std::int64_t j = b;
        for (; j >= r.start && blockHasPeak(static_cast<std::uint32_t>(j)); --j) {
            const float f = blockPitchFrequency(static_cast<std::uint32_t>(j));
            // The first block has no centre to be tested against and is always taken, so j ends
            // below b and the outer loop advances.
            if (centre.weight > 0.0 || centre.sum != 0.0) {
                if (!within(f, centre.value(), D)) break;
            }
            centre.add(f, std::max<double>(blockPitchLevel(static_cast<std::uint32_t>(j)), 1e-9));
        }
        const float steady = centre.value();
        // The note must have ended because the pitch left its band; after an empty block or the
        // start of the range there is nothing to glide from.
        if (b - j > stableNeed && j >= r.start && blockHasPeak(static_cast<std::uint32_t>(j))) {
            // The glide into it: the steps back from its first block.
            std::int64_t earliest = j + 1;
            int direction = 0;
            bool moving = false;
            for (std::int64_t k = j + 1; k - 1 >= r.start; --k) {
                const auto later = static_cast<std::uint32_t>(k);
                const auto earlier = static_cast<std::uint32_t>(k - 1);
                if (!blockHasPeak(earlier)) break;
                const PeakEntry& a = workingFrame(later)->entries[0];
                const PeakEntry& p = workingFrame(earlier)->entries[0];
                // Neighbouring peaks must touch when each is widened to 0.7 of its width on both
                // sides; otherwise the step is a leap and not a glide.
                const bool overlap = a.frequency - 0.7f * a.logFrequency <= p.frequency + 0.7f * p.logFrequency &&
                                     p.frequency - 0.7f * p.logFrequency <= a.frequency + 0.7f * a.logFrequency;
                if (!overlap) break;
                const int step = a.frequency > p.frequency ? 1 : (a.frequency < p.frequency ? -1 : 0);
                if (step != 0 && direction != 0 && step != direction) break;
                // A block at most half as loud as the one after it ends the glide, as the sound
                // before an attack does not belong to it.
                if (p.amplitude * 2 <= a.amplitude) break;
                if (step != 0) direction = step;
                // One quick step is enough; without any, the run is a slow drift and keeps its
                // pitch.
                if (std::fabs(a.frequency - p.frequency) > std::min(a.frequency, p.frequency) * movingFraction) moving = true;
                earliest = k - 1;
            }
            const std::int64_t glideBlocks = j - earliest + 1;
            if (glideBlocks > 0 && moving) {
                const double first = frequencyToPitchDouble(blockPitchFrequency(static_cast<std::uint32_t>(earliest)), 440.0);
                const double target = frequencyToPitchDouble(steady, 440.0);
                // The distance allowed grows by one pitch unit per 0.1 s and is at least 2: nine
                // glide blocks of 0.01 s give 1, raised to 2, and 29 give 3.
                const double reach = std::max((glideBlocks + 1) * d / 0.1f, 2.0);
                if (std::fabs(first - target) <= reach) {
                    for (std::int64_t k = earliest; k <= j; ++k) {
                        const auto block = static_cast<std::uint32_t>(k);
                        setFrequency(block, steady);
                        addMark(block, kBlockGlideFlattened);
                        if (static_cast<std::uint64_t>(glideBlocks) > longGlide) addMark(block, kBlockLongGlide);
                    }
                    // The flattened glide is skipped as a whole, so it cannot be taken for a
                    // steady note of its own.
                    b = earliest - 1;
                    continue;
                }
            }
        }
        b = j;  // the block that left the note starts the next one
    }
}

void removeLowAmplitudeNotes(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    const Range r = clampRange(track, start, end);
    // With a threshold of 40, a segment whose loudest block is at 19 is removed and one at 20
    // stays.
    const double least = pitchTrackLimits(track).threshold / 2.0;
    std::uint32_t b = r.start;
    while (b < r.end) {
        if (!blockHasPeak(b)) {
            ++b;
            continue;
        }
        LogCentre centre;
        centre.add(blockPitchFrequency(b));
        std::uint8_t loudest = blockPitchLevel(b);
        std::uint32_t j = b + 1;
        // An onset ends the segment even at the same pitch, so a quiet repeat is judged apart from
        // a loud note before it. The first block is not tested, as its onset starts this segment.
        for (; j < r.end && blockHasPeak(j) && !blockHasMark(j, kBlockOnset); ++j) {
            const float f = blockPitchFrequency(j);
            if (!within(f, centre.value(), D)) break;
            centre.add(f);
            loudest = std::max(loudest, blockPitchLevel(j));
        }
        if (loudest < least) {
            // Setting the count to 0 empties the block, so later passes see a gap here.
            for (std::uint32_t k = b; k < j; ++k) workingFrame(k)->nEntries = 0;
        }
        b = j;
    }
}

void retuneSegments(const TrackRecord& track, std::uint32_t start, std::uint32_t end) {
    const Range r = clampRange(track, start, end);
    const double d = track.blockDuration;
    const std::uint32_t gapNeed = blocksIn(0.1f);
    // The error is sampled about every 0.02 s: blocks of 0.008 s give 2.5, cut to every second
    // block. It is never 0, which would stall the sampling loop.
    const auto every = static_cast<std::uint32_t>(std::max(1.0, d > 0.0 ? std::trunc(0.02f / d) : 1.0));
    const double semitone = std::log(440.0) - std::log(415.3047);
    std::uint32_t b = r.start;
    while (b < r.end) {
        if (!blockHasPeak(b)) {
            ++b;
            continue;
        }
        // Segments are split here by silence alone, not by pitch: shorter gaps are bridged, so
        // several notes can share one shift.
        std::uint32_t last = b;
        for (std::uint32_t j = b + 1; j < r.end; ++j) {
            if (blockHasPeak(j)) last = j;
            else if (j - last >= gapNeed) break;
        }
        double bestError = 65536.0;
        double bestOffset = 0.0;
        // Tries 15 shifts in sixteenths of a semitone and keeps the one with the smallest
        // level-weighted mean distance to the nearest notes.
        for (int k = -7; k <= 7; ++k) {
            const double offset = k / 16.0 * semitone;
            double error = 0.0;
            double weight = 0.0;
            for (std::uint32_t j = b; j <= last; j += every) {
                if (!blockHasPeak(j)) continue;
                const auto x = static_cast<float>(std::log(static_cast<double>(blockPitchFrequency(j))) + offset);
                error += std::fabs(static_cast<double>(nearestNoteLogFrequency(x)) - x) * blockPitchLevel(j);
                weight += blockPitchLevel(j);
            }
            if (weight > 0.0 && error / weight < bestError) {
                bestError = error / weight;
                bestOffset = offset;
            }
        }
        if (bestOffset != 0.0) {
            // One factor for the whole segment keeps its intervals. If it sits at 433.7 with a
            // note at 440, k = 4 fits best and the factor is about 1.0145.
            const double factor = std::exp(bestOffset);
            for (std::uint32_t j = b; j <= last; ++j) {
                if (blockHasPeak(j)) setFrequency(j, static_cast<float>(blockPitchFrequency(j) * factor));
            }
        }
        b = last + 1;
    }
}

void snapSegmentsToSemitones(const TrackRecord& track, std::uint32_t start, std::uint32_t end, bool updateWidths) {
    const Range r = clampRange(track, start, end);
    const double d = track.blockDuration;
    // At least the next block is looked at, even when a block lasts longer than 0.02 s.
    const std::uint32_t look = blocksIn(0.02f) >= 2 ? blocksIn(0.02f) : 1;
    const std::uint32_t tolerated = blocksIn(0.07f);
    const float logStep = pitchTrackLimits(track).logBinStep;

    auto snap = [&](std::uint32_t from, std::uint32_t to, float note) {
        for (std::uint32_t j = from; j <= to; ++j) {
            PeakFrame* frame = workingFrame(j);
            // Only frames with exactly one entry are changed, so empty blocks within the span stay
            // empty.
            if (!frame || frame->nEntries != 1) continue;
            frame->entries[0].frequency = note;
            if (updateWidths) frame->entries[0].logFrequency = note * logStep;
        }
    };
    // A segment shorter than 0.1 s, held back until the next long one decides which note it gets.
    struct Pending {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        float note = 0.0f;
        double seconds = 0.0;
    };
    bool havePending = false;
    Pending pending;

    std::uint32_t b = r.start;
    while (b < r.end) {
        if (!blockHasPeak(b)) {
            ++b;
            continue;
        }
        LogCentre centre;
        centre.add(blockPitchFrequency(b));
        std::uint32_t last = b;
        std::uint32_t skipped = 0;
        for (;;) {
            const float c = centre.value();
            std::int64_t found = -1;
            for (std::uint32_t k = 1; k <= look; ++k) {
                const std::uint32_t j = last + k;
                if (j >= r.end || blockHasMark(j, kBlockOnset)) break;
                // Extending the segment needs a block within the narrow band; looking a few blocks
                // ahead lets it step over brief outliers.
                if (blockHasPeak(j) && within(blockPitchFrequency(j), c, 2.0f * D)) {
                    found = j;
                    break;
                }
            }
            if (found < 0) break;
            const auto next = static_cast<std::uint32_t>(found);
            // The allowance is for the whole segment and not for each gap, so many small
            // interruptions add up and end it.
            if (skipped + (next - last - 1) > tolerated) break;
            skipped += next - last - 1;
            for (std::uint32_t j = last + 1; j < next; ++j) {
                // Skipped blocks inside the wider band still shape the centre; those outside it do
                // not, although they will be snapped with the rest.
                if (blockHasPeak(j) && within(blockPitchFrequency(j), c, D)) centre.add(blockPitchFrequency(j));
            }
            centre.add(blockPitchFrequency(next));
            last = next;
        }
        const double seconds = (last - b + 1) * d;
        const float note = nearestNoteFrequency(centre.value());
        if (seconds >= 0.1f) {
            if (havePending) {
                // The notes must differ by at least 4/3 of the lower one divided by D, so a short
                // neighbour a single semitone away is absorbed.
                const bool ownNote = pending.seconds <= 0.05f &&
                                     std::fabs(pending.note - note) >= std::min(note, pending.note) / (0.75f * D);
                if (ownNote) {
                    snap(pending.from, pending.to, pending.note);
                    snap(b, last, note);
                } else {
                    // Reaches from the short segment's start to the long one's end, so blocks left
                    // between them take the note too.
                    snap(pending.from, last, note);
                }
                havePending = false;
            } else {
                snap(b, last, note);
            }
        } else {
            // Only the latest short segment waits; one that is replaced, or still waiting at the
            // end, keeps its frequencies.
            pending = {b, last, note, seconds};
            havePending = true;
        }
        b = last + 1;
    }
}

}  // namespace cx
