/*
 * Recognises which instrument plays a note by comparing its timbre characteristics with the
 * samples of the training database. A group or slice chain is reduced to a descriptor
 * (level-weighted pitch plus characteristics), matchGroupInstrument compares that with samples of
 * a fitting pitch, and the best matches go into the candidate slots of the group or of the chain's
 * slices. The comparison rests on the thresholds and scores that calibrateTrainingSamples stores
 * in the samples, so these must be current before matching. For a block range the order is fixed:
 * clear slots, link, match, drop short chains, number the voices. Lower ratios and scores mean
 * better matches throughout.
 */
#include "engine/instruments/instrument_recognition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "engine/groups/chain_buffers.h"
#include "engine/groups/chain_linking.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/groups/short_chains.h"
#include "engine/groups/slice_chains.h"
#include "platform/ui_bridge.h"
#include "trackdoc/track_store.h"

namespace cx {
namespace {

// Pending ranges quickSortXRefTable can hold. Keys that are already sorted or all equal shorten
// the range by one per level, so 30 entries just fit: the last range of two is split at level 28
// and its remainder lands on level 29.
constexpr int kSortLevels = 30;
constexpr int kMaxMatchCandidates = 32;
constexpr int kMoreSortLevelsText = 12322;
constexpr int kRecalibratingText = 12323;
constexpr float kReferenceA = 440.0f;

InstrumentRecognitionState recognitionState;

// One row covers the types typeLow..typeHigh of a family; the pitch bounds are inclusive too.
struct RangeRow {
    int family;
    int typeLow;
    int typeHigh;
    int lowest;
    int highest;
};

// Pitch ranges per family and type, in the numbering of the instrument
// chooser (its sections and their entries, counted from 0) that the training
// database and the training window use too; pairs not listed play 21 .. 108.
// Unpitched drums get 0 .. 0, so no pitched sound matches them.
constexpr RangeRow kPitchRanges[] = {
    // Keyboards: piano, electric piano, harpsichord, organ, accordion, celesta.
    {0, 0, 1, 21, 108}, {0, 2, 2, 29, 89}, {0, 3, 3, 21, 108}, {0, 4, 4, 53, 89}, {0, 5, 5, 60, 108},
    // Strings: violin, viola, cello, double bass, harp, string ensemble.
    {1, 0, 0, 55, 107}, {1, 1, 1, 48, 93}, {1, 2, 2, 36, 88}, {1, 3, 3, 24, 79}, {1, 4, 4, 24, 107},
    {1, 5, 5, 21, 108},
    // Woodwind: piccolo, flute, oboe, cor anglais, clarinet, bass clarinet,
    // bassoon, soprano, alto, tenor and baritone saxophone, recorder.
    {2, 0, 0, 74, 108}, {2, 1, 1, 59, 98}, {2, 2, 2, 58, 93}, {2, 3, 3, 52, 84}, {2, 4, 4, 50, 94},
    {2, 5, 5, 34, 79}, {2, 6, 6, 34, 75}, {2, 7, 7, 56, 89}, {2, 8, 8, 49, 81}, {2, 9, 9, 44, 76},
    {2, 10, 10, 36, 69}, {2, 11, 11, 72, 98},
    // Brass: trumpet, horn, trombone, tuba.
    {3, 0, 0, 54, 84}, {3, 1, 1, 35, 77}, {3, 2, 2, 40, 71}, {3, 3, 3, 22, 71},
    // Guitars: acoustic, electric, bass guitar, banjo.
    {4, 0, 1, 40, 71}, {4, 2, 2, 28, 77}, {4, 3, 3, 52, 83},
    // Voices: soprano, alto, tenor, bass, voice, choir.
    {5, 0, 0, 55, 84}, {5, 1, 1, 53, 76}, {5, 2, 2, 45, 72}, {5, 3, 3, 36, 65}, {5, 4, 4, 53, 78},
    {5, 5, 5, 36, 84},
    // Percussion: drums, timpani, xylophone, vibraphone, marimba, glockenspiel.
    {6, 0, 0, 0, 0}, {6, 1, 1, 36, 67}, {6, 2, 2, 48, 108}, {6, 3, 3, 53, 89}, {6, 4, 4, 36, 96},
    {6, 5, 5, 77, 110},
    // Synthesizers: lead, pad, bass.
    {7, 0, 1, 24, 108}, {7, 2, 2, 24, 79},
    // Other instruments: bagpipe, sitar, harmonica.
    {8, 0, 0, 67, 83}, {8, 1, 1, 52, 83}, {8, 2, 2, 60, 86},
};

bool inactive(const TrainingGroupInfo& d) { return (d.styleBits & kSampleInactive) != 0; }

// A sample's 30 characteristics ordered by calibration score, best first.
std::array<int, kTimbreCharacteristics> characteristicRanking(const TrainingGroupInfo& d) {
    std::array<float, kTimbreCharacteristics> keys{};
    std::array<int, kTimbreCharacteristics> idx{};
    for (int k = 0; k < kTimbreCharacteristics; ++k) {
        keys[static_cast<std::size_t>(k)] = d.calibration[static_cast<std::size_t>(k)].score;
        idx[static_cast<std::size_t>(k)] = k;
    }
    // The keys stay in place and only idx is reordered. After a failed sort idx still names each
    // characteristic once, merely not fully ordered, so matching can go on with it.
    if (!quickSortXRefTable(keys.data(), idx.data(), kTimbreCharacteristics))
        showErrorText(loadResString(kMoreSortLevelsText));
    return idx;
}

std::uint8_t candidateScore(float ratio) {
    const double v = std::floor(static_cast<double>(ratio) * 128.0 + 0.5);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Writes the ordered candidates into four slots (the rest empty).
template <typename Slot>
void fillSlots(Slot* slots, std::span<const RecognitionCandidate> found) {
    // Each slot is written, matched or not, so no candidate of an earlier match survives. An empty
    // slot has id 0 and score 255.
    for (int i = 0; i < kInstrumentCandidates; ++i) {
        const TrainingGroupInfo* d =
            i < static_cast<int>(found.size()) ? databaseDescriptor(found[static_cast<std::size_t>(i)].index) : nullptr;
        if (d) {
            slots[i].trainingGroupId = d->id;
            slots[i].score = candidateScore(found[static_cast<std::size_t>(i)].ratio);
        } else {
            slots[i].trainingGroupId = 0;
            slots[i].score = 255;
        }
    }
}

// Sizes the list to the database, at most 32 entries, and cuts it to the number found. The -1
// excludes no sample, since sample indices start at 0.
int matchDescriptor(const TrainingGroupInfo& d, std::vector<RecognitionCandidate>& found) {
    const int n = std::min<int>(kMaxMatchCandidates, static_cast<int>(trainingGroups().size()));
    found.assign(static_cast<std::size_t>(std::max(n, 0)), RecognitionCandidate{});
    const int count = n > 0 ? matchGroupInstrument(d, found, kMatchLocalPitch, -1) : 0;
    found.resize(static_cast<std::size_t>(count));
    return count;
}

// Turns sums of level x frequency and level into the pitch of the mean frequency: 440 Hz at level
// 3 and 880 Hz at level 1 give 2200 / 4 = 550 Hz. Without any level the result is 0, which lies
// outside every range in kPitchRanges except the 0 .. 0 row.
std::uint8_t pitchOf(double weightedFrequency, double weights) {
    if (weights == 0.0) return 0;
    const std::uint32_t p = frequencyToNearestPitch(static_cast<float>(weightedFrequency / weights), kReferenceA);
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(p, 255));
}

// Loud frames dominate the mean, so a weak onset or tail with an unsteady fundamental hardly
// shifts the pitch. The fundamental array starts at startFrame, hence the offset, and needs a
// value for each frame up to endFrame.
std::uint8_t groupPitch(const HarmonicGroup& group) {
    double sw = 0.0, swf = 0.0;
    for (std::int32_t f = group.startFrame; f < group.endFrame; ++f) {
        const double level = groupLevelAtFrame(&group, f);
        sw += level;
        swf += level * group.fundamental[static_cast<std::size_t>(f - group.startFrame)];
    }
    return pitchOf(swf, sw);
}

// Walks the chains of the slice memory that reach [from, to) (slice-memory
// frames), after linking them, and calls visit(chain, first frame).
template <typename Visit>
void walkChains(const TrackRecord& track, std::int32_t from, std::int32_t to, Visit visit) {
    // Linking is left to the caller: assignInstrumentsInRange links before its walk, and
    // assignChainVoices relies on links that already exist. Without a buffer, nothing is visited.
    const std::int32_t maxLength = chainBufferLength(track);
    std::vector<GroupSlice*> buffer;
    if (maxLength <= 0 || !allocateChainBuffer(buffer, maxLength)) return;
    // The walk marks are cleared before the walk so that chains seen by an earlier one are
    // collected again, and afterwards so that no marks are left behind. A visitor may read them in
    // between, as assignChainVoices does.
    clearSliceFlags(kSliceWalkMark, 0, 0);
    std::int32_t cursor = 0;
    std::int32_t length = 0;
    for (;;) {
        const std::int32_t s0 = collectNextChain(buffer, length, cursor, true, 0, false, -1);
        // Stopping at the first chain that starts at or after the end relies on chains arriving in
        // order of their first frame. A visitor ends the walk early by returning false.
        if (s0 < 0 || s0 >= to) break;
        if (s0 + length < from) continue;
        if (!visit(std::span<GroupSlice* const>(buffer.data(), static_cast<std::size_t>(length)), s0)) break;
    }
    clearSliceFlags(kSliceWalkMark, 0, 0);
}

// Converts a track block to a slice-memory frame. With the window starting at block 1000, block
// 1250 becomes 250 and block 900 becomes 0. The subtraction is done in 64 bits so it cannot
// overflow before the clamp.
std::int32_t toSliceFrame(const TrackRecord& track, std::int32_t frame) {
    const auto first = static_cast<std::int64_t>(track.windowFirstBlock);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{frame} - first, 0, INT32_MAX));
}

}  // namespace

InstrumentRecognitionState& instrumentRecognitionState() { return recognitionState; }
void resetInstrumentRecognitionState() { recognitionState = InstrumentRecognitionState{}; }

std::pair<int, int> instrumentPitchRange(int family, int type) {
    for (const RangeRow& r : kPitchRanges)
        if (r.family == family && type >= r.typeLow && type <= r.typeHigh) return {r.lowest, r.highest};
    return {21, 108};
}

// The limit is strict: 17 semitones apart passes, 18 does not. Calibration and local matching
// share this test, so thresholds come from the same pitch neighbourhood in which they are applied.
bool pitchesWithinLocalRange(int a, int b) { return std::abs(a - b) < 18; }

bool sameInstrument(const TrainingGroupInfo& a, const TrainingGroupInfo& b) {
    return a.family == b.family && a.type == b.type;
}

// Sorts idx so that keys[idx[i]] ascends, leaving keys untouched. It is a quicksort with its own
// stack of ranges [begin, end) instead of recursion; the right part of each split is handled
// first. Empty input returns true at once.
bool quickSortXRefTable(const float* keys, int* idx, int n) {
    std::int32_t begins[kSortLevels];
    std::int32_t ends[kSortLevels];
    int top = 0;
    begins[0] = 0;
    ends[0] = n;
    while (top >= 0) {
        const std::int32_t l = begins[top];
        const std::int32_t r = ends[top];
        if (r - l < 2) {
            --top;
            continue;
        }
        // Checked before the pivot is lifted out, so on failure idx is still a complete
        // permutation.
        if (top + 1 >= kSortLevels) return false;
        // Lifting out the pivot leaves a hole at l. Each move below fills the hole from the other
        // end and opens a new one there, until left and right meet at the pivot's final place.
        const int pivot = idx[l];
        std::int32_t left = l;
        std::int32_t right = r - 1;
        while (left < right) {
            while (left < right && keys[idx[right]] >= keys[pivot]) --right;
            if (left < right) idx[left++] = idx[right];
            while (left < right && keys[idx[left]] <= keys[pivot]) ++left;
            if (left < right) idx[right--] = idx[left];
        }
        idx[left] = pivot;
        ends[top] = left;
        ++top;
        begins[top] = left + 1;
        ends[top] = r;
    }
    return true;
}

// Lets several hits of one instrument support each other by multiplying their ratios: 0.5 with
// others of 0.8 and 0.5 from the same instrument becomes 0.2. Ratios of 1 or more are left out
// because they would worsen the score. One sample may be listed several times under different
// characteristics, and those entries count as well.
float adjustedCandidateScore(std::span<const RecognitionCandidate> candidates, int i) {
    const RecognitionCandidate& c = candidates[static_cast<std::size_t>(i)];
    float score = c.ratio;
    const TrainingGroupInfo* a = databaseDescriptor(c.index);
    for (std::size_t m = 0; m < candidates.size(); ++m) {
        if (static_cast<int>(m) == i || candidates[m].ratio >= 1.0f) continue;
        const TrainingGroupInfo* b = databaseDescriptor(candidates[m].index);
        if (a && b && sameInstrument(*a, *b)) score *= candidates[m].ratio;
    }
    return score;
}

// Compares d with the samples one rank at a time: first each sample's best characteristic, then
// each one's second best, and so on. The first pass accepts only characteristics with a score
// below 1 and a distance under the threshold; the second runs only if that found nothing and drops
// both limits. Fills out from the front and returns the number of entries, at most out.size(). The
// sample at index excluded is passed over.
int matchGroupInstrument(const TrainingGroupInfo& d, std::span<RecognitionCandidate> out, int mode,
                         std::int32_t excluded) {
    const int n = static_cast<int>(out.size());
    const std::vector<HarmonicGroup>& groups = trainingGroups();
    const auto samples = static_cast<std::int32_t>(groups.size());
    if (n <= 0) return 0;
    // Each sample's ranking depends only on its calibration: sorted once.
    std::vector<std::array<int, kTimbreCharacteristics>> rankings(static_cast<std::size_t>(samples));
    std::vector<bool> ranked(static_cast<std::size_t>(samples), false);
    bool haveBest = false;
    float best = 0.0f;
    int count = 0;
    int firstHit = -1;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && count > 0) break;
        for (int p = 0; p < kTimbreCharacteristics; ++p) {
            for (std::int32_t j = 0; j < samples; ++j) {
                if (j == excluded) continue;
                const TrainingGroupInfo* s = groups[static_cast<std::size_t>(j)].sampleDescriptor.get();
                if (!s || inactive(*s)) continue;
                const auto [low, high] = instrumentPitchRange(s->family, s->type);
                // The pitch must be playable on the sample's instrument in either mode;
                // kMatchLocalPitch also asks that the sample itself was taken near it.
                if (d.pitch < low || d.pitch > high) continue;
                if (mode == kMatchLocalPitch && !pitchesWithinLocalRange(d.pitch, s->pitch)) continue;
                if (!ranked[static_cast<std::size_t>(j)]) {
                    rankings[static_cast<std::size_t>(j)] = characteristicRanking(*s);
                    ranked[static_cast<std::size_t>(j)] = true;
                }
                const int c = rankings[static_cast<std::size_t>(j)][static_cast<std::size_t>(p)];
                const CalibrationPair& cal = s->calibration[static_cast<std::size_t>(c)];
                const float t = cal.threshold;
                if (pass == 0 && !(cal.score < 1.0f)) continue;
                const float dist = characteristicDistance(d, *s, c);
                // Calibration stores 0 or -1 where a characteristic cannot tell instruments apart
                // or has nothing to compare with. Those are skipped in both passes, which also
                // keeps the division below from dividing by zero.
                if (!(t > 0.0f) || !(dist < t || pass == 1)) continue;
                const float r = dist / t;
                // In the second pass a ratio of 5 or more is taken only while no smaller ratio has
                // been found.
                if (pass == 1 && r >= 5.0f && haveBest && best < r) continue;
                const RecognitionCandidate cand{j, static_cast<std::uint8_t>(c), r, static_cast<std::uint8_t>(p)};
                bool inserted = true;
                // Entries are kept in order of arrival. Once the list is full, only a ratio below
                // the best so far gets in, by replacing the last entry.
                if (haveBest && r < best && count >= n) {
                    count = n - 1;
                    out[static_cast<std::size_t>(count++)] = cand;
                } else if (count < n) {
                    out[static_cast<std::size_t>(count++)] = cand;
                } else {
                    inserted = false;
                }
                if (inserted) {
                    best = haveBest ? std::min(best, r) : r;
                    haveBest = true;
                }
                if (firstHit < 0) firstHit = p;
            }
            if (count > 0) {
                // The second pass ends with the first rank that yields a hit. The first pass ends
                // once a ratio is below 0.2, or two ranks after the first hit: with firstHit 3,
                // ranks 4 and 5 are still tried.
                if (pass == 1) break;
                bool close = false;
                for (int i = 0; i < count; ++i) close = close || out[static_cast<std::size_t>(i)].ratio < 0.2f;
                if (close || p >= firstHit + 2) break;
            }
        }
    }
    // Order by adjusted score, then by ratio.
    const std::span<const RecognitionCandidate> found(out.data(), static_cast<std::size_t>(count));
    // A bubble sort is enough for lists this short. found views the same storage as out, so scores
    // are recomputed from the swapped entries. The 0.00001 margin keeps rounding differences,
    // which depend on the order of the factors, from counting as a new order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            const float a = adjustedCandidateScore(found, i);
            const float b = adjustedCandidateScore(found, i + 1);
            const float ra = out[static_cast<std::size_t>(i)].ratio;
            const float rb = out[static_cast<std::size_t>(i + 1)].ratio;
            if (b + 0.00001f < a || (a == b && rb + 0.00001f < ra)) {
                std::swap(out[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i + 1)]);
                swapped = true;
            }
        }
    }
    return count;
}

// The pitch has to be set before matchDescriptor, which filters the samples by it.
void matchGroupToInstruments(HarmonicGroup& group) {
    TrainingGroupInfo d;
    d.pitch = groupPitch(group);
    computeGroupCharacteristics(group, &d);
    std::vector<RecognitionCandidate> found;
    matchDescriptor(d, found);
    fillSlots(group.timbre.instrumentCandidates.data(), found);
}

// Matches the chain as one sound, with f0 weighted by slice amplitude, and gives all its slices
// the same candidates. Null entries are skipped. sampleId follows the first slot and is therefore
// 0 when nothing matched.
void matchSliceChainToInstruments(std::span<GroupSlice* const> chain) {
    TrainingGroupInfo d;
    double sw = 0.0, swf = 0.0;
    for (const GroupSlice* s : chain) {
        if (!s) continue;
        const double a = sliceAmplitudeSum(*s, 0);
        sw += a;
        swf += a * s->f0;
    }
    d.pitch = pitchOf(swf, sw);
    computeSliceListCharacteristics(std::span<const GroupSlice* const>(chain.data(), chain.size()), d);
    std::vector<RecognitionCandidate> found;
    matchDescriptor(d, found);
    for (GroupSlice* s : chain) {
        if (!s) continue;
        fillSlots(s->instrumentCandidates, found);
        s->sampleId = s->instrumentCandidates[0].trainingGroupId;
    }
}

// With recognition switched off, the groups keep the candidates they have.
void assignInstrumentsToAllGroups() {
    if (!recognitionState.instrumentRecognitionEnabled) return;
    for (HarmonicGroup& g : harmonicGroupLists().songGroups) matchGroupToInstruments(g);
}

// Clearing the slots and removing short chains also happen with recognition switched off; linking,
// matching and voice numbering do not. first and end are track blocks, converted here to
// slice-memory frames.
void assignInstrumentsInRange(const TrackRecord& track, std::int32_t first, std::int32_t end) {
    SliceMemoryState& mem = sliceMemoryState();
    const std::int32_t from = toSliceFrame(track, first);
    const std::int32_t to = toSliceFrame(track, end);
    // The slices of the range start with empty slots; every chain that
    // reaches the range is matched again below.
    const std::int32_t frames = std::min<std::int32_t>(to, static_cast<std::int32_t>(mem.sliceFrames.size()));
    // The end is held to the frames in memory and the slice count to kMaxFrameSlices, so a larger
    // value cannot index past either array. Cleared slots get id -1, whereas a match without
    // result leaves 0.
    for (std::int32_t f = from; f < frames; ++f) {
        SliceFrame& frame = mem.sliceFrames[static_cast<std::size_t>(f)];
        for (int i = 0; i < frame.count && i < kMaxFrameSlices; ++i)
            for (SliceInstrumentCandidate& c : frame.slices[i].instrumentCandidates) c = {-1, 255};
    }
    const bool on = recognitionState.instrumentRecognitionEnabled;
    if (on) {
        const std::int32_t maxLength = chainBufferLength(track);
        std::vector<GroupSlice*> buffer;
        if (maxLength > 0 && allocateChainBuffer(buffer, maxLength))
            linkSliceChains(track, buffer, maxLength, from, to, true, false, true, 0);
        walkChains(track, from, to, [](std::span<GroupSlice* const> chain, std::int32_t) {
            matchSliceChainToInstruments(chain);
            return true;
        });
    }
    // Short chains go after matching but before numbering, so that voices are given to the chains
    // that remain.
    removeShortChains(track, from, to);
    if (on) assignChainVoices(track, first, end);
}

// Gives each chain the lowest voice from 1 to 127 that no overlapping, already numbered chain
// uses; with 1 and 3 taken it gets 2. Looking at the chain's first frame is enough: chains come in
// order of their start, so an earlier one that overlaps must be sounding there.
void assignChainVoices(const TrackRecord& track, std::int32_t first, std::int32_t end) {
    SliceMemoryState& mem = sliceMemoryState();
    const std::int32_t from = toSliceFrame(track, first);
    const std::int32_t to = toSliceFrame(track, end);
    walkChains(track, from, to, [&mem](std::span<GroupSlice* const> chain, std::int32_t s0) {
        if (chain.empty() || !chain[0] || static_cast<std::size_t>(s0) >= mem.sliceFrames.size()) return true;
        bool used[128] = {};
        const SliceFrame& frame = mem.sliceFrames[static_cast<std::size_t>(s0)];
        for (int i = 0; i < frame.count && i < kMaxFrameSlices; ++i) {
            const GroupSlice& other = frame.slices[i];
            // Slices without the walk mark belong to chains not reached yet. Their voice is left
            // over from before and must not block a number.
            if (&other == chain[0] || !(other.sliceFlags & kSliceWalkMark)) continue;
            if (other.voice < 128) used[other.voice] = true;
        }
        int voice = 1;
        while (voice < 128 && used[voice]) ++voice;
        // With all 127 voices taken, the walk ends and the remaining chains keep the voice they
        // had.
        if (voice >= 128) return false;
        for (GroupSlice* s : chain)
            if (s) s->voice = static_cast<std::uint8_t>(voice);
        return true;
    });
}

// Puts the chosen instrument first in the slots of each selected group, represented by that
// instrument's sample nearest in pitch. The selection is read from the first harmonic. A group
// stays unchanged when the database has no sample of the instrument.
void assignInstrumentToSelectedGroups(int family, int type) {
    const std::vector<HarmonicGroup>& db = trainingGroups();
    for (HarmonicGroup& g : harmonicGroupLists().songGroups) {
        if (g.harmonicCount == 0 || !g.harmonics[0] || !g.harmonics[0]->selected) continue;
        const int target = groupPitch(g);
        const TrainingGroupInfo* choice = nullptr;
        for (const HarmonicGroup& s : db) {
            const TrainingGroupInfo* q = s.sampleDescriptor.get();
            if (!q || q->family != family || q->type != type) continue;
            // The strict comparison keeps the earlier sample on a tie: for target 60, samples at
            // 57 and 63 are equally near and the first one stays.
            if (!choice || std::abs(q->pitch - target) < std::abs(q->pitch - choice->pitch)) choice = q;
        }
        if (!choice) continue;
        auto& slots = g.timbre.instrumentCandidates;
        // Moves from the back so that no slot is overwritten before it is copied; the last
        // candidate drops out. The new entry's score of 0 is the best possible.
        for (int i = kInstrumentCandidates - 1; i > 0; --i) slots[static_cast<std::size_t>(i)] = slots[static_cast<std::size_t>(i - 1)];
        slots[0] = {choice->id, 0};
    }
    uiBridge().requestRepaint(RepaintTarget::WaveView);
}

// A missing descriptor on either side gives false, so two unknown samples do not count as the same
// instrument.
bool databaseGroupsSameInstrument(std::int32_t a, std::int32_t b) {
    const TrainingGroupInfo* x = databaseDescriptor(a);
    const TrainingGroupInfo* y = databaseDescriptor(b);
    return x && y && sameInstrument(*x, *y);
}

bool groupIdsSameInstrument(std::int32_t idA, std::int32_t idB) {
    return databaseGroupsSameInstrument(findDatabaseGroup(idA), findDatabaseGroup(idB));
}

const TrainingGroupInfo* sampleWithId(std::int32_t id) { return databaseDescriptor(findDatabaseGroup(id)); }

// For every sample and characteristic, measures the distances to all other samples within the
// local pitch range, split into same and other instruments, and derives the threshold and score
// that matchGroupInstrument uses. The work grows with the square of the number of samples.
void calibrateTrainingSamples() {
    std::vector<HarmonicGroup>& groups = trainingGroups();
    const std::size_t n = groups.size();
    // Every sample becomes active again here, whatever its flag was before.
    for (HarmonicGroup& g : groups)
        if (g.sampleDescriptor) g.sampleDescriptor->styleBits &= ~kSampleInactive;
    for (std::size_t s = 0; s < n; ++s) {
        TrainingGroupInfo* a = groups[s].sampleDescriptor.get();
        if (!a) continue;
        for (int k = 0; k < kTimbreCharacteristics; ++k) {
            bool haveSame = false, haveOther = false;
            float maxSame = 0.0f, minSame = 0.0f, minOther = 0.0f;
            for (std::size_t j = 0; j < n; ++j) {
                const TrainingGroupInfo* b = groups[j].sampleDescriptor.get();
                if (j == s || !b || !pitchesWithinLocalRange(a->pitch, b->pitch)) continue;
                const float dist = characteristicDistance(*a, *b, k);
                if (sameInstrument(*a, *b)) {
                    maxSame = haveSame ? std::max(maxSame, dist) : dist;
                    minSame = haveSame ? std::min(minSame, dist) : dist;
                    haveSame = true;
                } else {
                    minOther = haveOther ? std::min(minOther, dist) : dist;
                    haveOther = true;
                }
            }
            // Same-instrument distances 0.2 and 0.6 with the nearest other at 0.4 give threshold
            // 0.4, shutting that other sample out; with the nearest other at 1.0 the threshold is
            // the midpoint 0.8. With no other instrument nearby it is the largest same distance,
            // or -1 if there is no neighbour at all. With no neighbour of its own instrument it is
            // 0, which matching skips.
            CalibrationPair& cal = a->calibration[static_cast<std::size_t>(k)];
            if (!haveOther)
                cal.threshold = haveSame ? maxSame : -1.0f;
            else if (!haveSame)
                cal.threshold = 0.0f;
            else if (minOther < maxSame)
                cal.threshold = minOther;
            else
                cal.threshold = (minOther + maxSame) / 2.0f;
            // Below 1 the nearest sample of the same instrument is closer than any other
            // instrument's: 0.2 / 0.4 gives 0.5. The cap of 4 also stands in where no ratio can be
            // formed, which keeps the characteristic out of the first matching pass.
            cal.score = (!haveOther || minOther <= 0.0f) ? 4.0f : std::min(4.0f, minSame / minOther);
        }
    }
}

// Saving follows calibration so that the database is written with the new thresholds and scores.
void recalibrateRecognition() {
    UiBridge& ui = uiBridge();
    ui.showProgress(loadResString(kRecalibratingText), "");
    ui.updateProgress(0);
    ui.updateProgress(15);
    ui.updateProgress(30);
    calibrateTrainingSamples();
    ui.updateProgress(60);
    saveTrainingDatabase();
    ui.updateProgress(95);
    ui.closeProgress();
    ui.requestRepaint(RepaintTarget::WaveView);
}

// Matching reads the calibration, so the instruments are assigned last. With recognition switched
// off that step does nothing, but the recalibration is still carried out and saved.
void recalibrateAndAssignInstruments() {
    deleteHarmonicGroups(true, true);
    recalibrateRecognition();
    assignInstrumentsToAllGroups();
}

// Routes the group pipeline's hook to assignInstrumentsInRange, so it has to run before the
// pipeline first needs recognition. The lambda captures nothing and can be installed again without
// harm.
void installInstrumentRecognition() {
    groupPipelineHooks().assignInstrumentsInRange = [](TrackRecord& track, std::int32_t first, std::int32_t end) {
        assignInstrumentsInRange(track, first, end);
    };
}

}  // namespace cx
