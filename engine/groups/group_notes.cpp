#include "engine/groups/group_notes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/groups/chain_buffers.h"
#include "engine/groups/chain_linking.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/notes/note_cleanup.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/groups/slice_chains.h"
#include "engine/groups/vibrato_glide.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr float kReference = 440.0f;

std::int32_t roundHalfUp(double x) { return static_cast<std::int32_t>(std::trunc(x + 0.5)); }

TrackRecord& track() { return currentTrackRecord(); }

std::int32_t blockOf(float seconds) { return static_cast<std::int32_t>(secondsToBlockIndex(seconds)); }

// Frequency, pitch and loudness of an entry from its group.
void settleEntry(std::uint32_t noteIndex, int entry) {
    ChordEntry& e = track().notes[noteIndex].chordEntries[entry];
    e.frequency = estimateEntryFrequency(noteIndex, entry, 0.0f);
    e.pitch = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, frequencyToNearestPitch(e.frequency, kReference)));
    e.amplitude = static_cast<std::int32_t>(peakEntryLoudness(noteIndex, entry));
}

// Whether a slice of the run has a level (the sum of its peak amplitudes)
// above 0. A slice whose peaks are all shared with other chains has level 0.
bool anySliceAboveZero(GroupSlice* const* run, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const GroupSlice* s = run[i];
        if (!s) continue;
        for (int k = 0; k < kMaxSlicePeaks; ++k)
            if (s->peaks[k].amplitude > 0.0f) return true;
    }
    return false;
}

// Whether a slice of the run holds its own fundamental: the first harmonic
// has an amplitude above 0 (a slice without a fitted series, whose first
// peak is unnumbered, counts as holding it). A chain that never does is the
// common root of other chains' harmonics, not a sound: two chord tones a
// fifth apart (D3 and A3) are harmonics 2 and 3 of a tone an octave below
// the lower one, and a chain there would take their peaks as its own.
bool anySliceHoldsItsFundamental(GroupSlice* const* run, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const GroupSlice* s = run[i];
        if (s && (s->peaks[0].number != 1 || s->peaks[0].amplitude > 0.0f)) return true;
    }
    return false;
}

// The frames a new note's group only leads in with. The slice fill's bridge
// gives a row the mean of the rows before and after it when that is larger,
// so the row before a sharp attack holds half of the attack's first row or
// less, and the long analysis frames of the low bins reach into it too: a
// frame of the chain before the sound begins. The chain's first frame is
// such a lead-in when its level is at most a quarter of the next frame's (the
// first frame of a gradual attack holds more); one frame at most, the
// bridge's reach.
std::int32_t leadInFrames(const HarmonicGroup& g) {
    if (g.frameCount() < 3) return 0;
    const float first = groupLevelAtFrame(&g, g.startFrame);
    const float next = groupLevelAtFrame(&g, g.startFrame + 1);
    return 4.0f * first <= next ? 1 : 0;
}

// The group of a chain's n frames from window frame f.
bool buildGroup(const TrackRecord& t, HarmonicGroup& g, GroupSlice* const* run, std::int32_t f, std::int32_t n,
                bool cut, double d) {
    g.harmonicCount = kMaxGroupHarmonics;
    if (!allocateHarmonicGroupArrays(g, static_cast<std::uint32_t>(n), false)) return false;
    const GroupSlice& first = *run[0];
    GroupSlice* last = nullptr;
    for (std::int32_t i = n - 1; i >= 0 && !last; --i) last = run[i];
    g.startFrame = static_cast<std::int32_t>(t.windowFirstBlock) + f;
    g.endFrame = g.startFrame + n;
    // The instrument matches and the voice of the chain, from its first slice.
    g.voice = first.voice;
    for (int i = 0; i < kInstrumentCandidates; ++i)
        g.timbre.instrumentCandidates[static_cast<std::size_t>(i)] = {first.instrumentCandidates[i].trainingGroupId,
                                                                      first.instrumentCandidates[i].score};
    g.chainId = first.chainId;
    g.flags = kGroupFromSlices;
    if (last && (last->sliceFlags & kGroupLastSliceMark)) g.flags |= kGroupLastSliceMark;
    if (cut) g.flags |= kGroupContinues;
    const bool noFit = (first.sliceFlags & kSliceClassBit) != 0;
    if (noFit) g.flags |= kGroupNoSeriesFit;

    double levelSum = 0.0, bSum = 0.0, fSum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        GroupSlice* s = run[i];
        g.frameMarks[i] = static_cast<float>(d);
        if (!s) {
            g.fundamental[i] = i > 0 ? g.fundamental[i - 1] : 0.0f;
            continue;
        }
        // The fundamental the series fit found where the harmonics lie, when
        // it found one (the slice's f0 is its candidate's bin).
        g.fundamental[i] = s->fittedF0 > 0.0f ? s->fittedF0 : s->f0;
        s->sliceFlags |= kSliceWalkMark;
        double x = 0.0;
        for (int k = 0; k < kMaxSlicePeaks; ++k) x += s->peaks[k].amplitude;
        levelSum += x;
        bSum += x * s->inharmonicity;
        fSum += x * s->f0;
    }
    g.inharmonicity = levelSum > 0.0 ? static_cast<float>(bSum / levelSum) : 0.0f;
    const double meanF = levelSum > 0.0 ? fSum / levelSum : 0.0;

    for (int k = 0; k < kMaxGroupHarmonics; ++k) {
        GroupHarmonic* h = g.harmonics[k];
        if (!h) continue;
        h->selected = 0;
        double weighted = 0.0, weights = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            const GroupSlice* s = run[i];
            if (s && s->peakCount > k) {
                const SlicePeak& p = s->peaks[k];
                h->amplitudes[i] = p.amplitude;
                h->lowBins[i] = p.lowBin;
                h->highBins[i] = p.highBin;
                if (noFit) {
                    weighted += static_cast<double>(p.amplitude) * sliceHarmonicFrequency(*s, k);
                    weights += p.amplitude;
                }
            } else if (i > 0) {
                h->amplitudes[i] = h->amplitudes[i - 1];
                h->lowBins[i] = h->lowBins[i - 1];
                h->highBins[i] = h->highBins[i - 1];
            }
        }
        if (noFit) {
            h->number = 0;
            h->ratio = weights > 0.0 && meanF > 0.0 ? static_cast<float>(weighted / weights / meanF) : 0.0f;
        } else {
            h->number = static_cast<std::uint8_t>(k + 1);
            h->ratio = 0.0f;
        }
    }
    return true;
}

// The new-note steps; false when no note could be added.
bool addGroupAsNote(TrackRecord& t, HarmonicGroup& g) {
    GroupPipelineState& p = groupPipelineState();
    const double d = t.blockDuration;
    // On live input a group within the last note is dropped, and one that starts
    // inside it ends the last note there.
    if (p.liveInputTrack && t.noteCount > 0) {
        NoteRecord& last = t.notes[t.noteCount - 1];
        const std::int32_t b0 = blockOf(last.soundStart);
        const std::int32_t b1 = blockOf(last.soundEnd);
        if (b1 >= g.endFrame || g.startFrame <= b0) return true;  // discarded
        if (g.startFrame < b1) last.soundEnd = last.end = static_cast<float>(g.startFrame * d);
    }
    // A new note is added to the current track.
    if (!CXAddNote(trackDocument().currentTrack)) return false;
    const std::uint32_t index = t.noteCount - 1;
    NoteRecord& note = t.notes[index];
    std::memset(&note, 0, sizeof note);
    initNoteRecord(note, 1);
    // The note takes the group's times and owns the group.
    note.soundStart = note.start = static_cast<float>(g.startFrame * d);
    note.soundEnd = note.end = static_cast<float>(g.endFrame * d);
    auto* owned = new (std::nothrow) HarmonicGroup(std::move(g));
    if (!owned) {
        removeTrackNote(index);
        return false;
    }
    owned->groupId = nextGroupSerial();
    owned->endFrame -= owned->startFrame;
    owned->startFrame = 0;
    note.chordEntries[0].envelope = owned;
    // The note's entry is settled.
    settleEntry(index, 0);
    return true;
}

// Where a chain's fundamental steps to another pitch and stays there: the
// first slice from which `hold` frames all lie at least 0.6 semitone to one
// side of the median pitch of the `hold` frames before, with their own
// median at least 0.8 semitone away. One frame of the glide between the two
// pitches may lie between them (a semitone played as 71.1, 71.8, 72.0). Vibrato
// swings back within that time; a legato step to the next note does not. n
// when the pitch never steps.
std::int32_t pitchStepIn(GroupSlice* const* chain, std::int32_t n, std::int32_t hold) {
    if (n < 2 * hold) return n;
    std::vector<float> pitch(static_cast<std::size_t>(n), 0.0f);
    for (std::int32_t i = 0; i < n; ++i)
        if (chain[i] && chain[i]->f0 > 0.0f) pitch[static_cast<std::size_t>(i)] = frequencyToPitch(chain[i]->f0, kReference);
    std::vector<float> window;
    const auto median = [&](std::int32_t a, std::int32_t b) {
        window.clear();
        for (std::int32_t i = a; i < b; ++i)
            if (pitch[static_cast<std::size_t>(i)] > 0.0f) window.push_back(pitch[static_cast<std::size_t>(i)]);
        if (static_cast<std::int32_t>(window.size()) * 2 < b - a) return 0.0f;
        std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2), window.end());
        return window[window.size() / 2];
    };
    for (std::int32_t k = hold; k + hold <= n; ++k) {
        const float before = median(k - hold, k);
        if (before <= 0.0f) continue;
        for (std::int32_t glide = 0; glide <= 1 && k + glide + hold <= n; ++glide) {
            const std::int32_t from = k + glide;
            const float after = median(from, from + hold);
            if (after <= 0.0f || std::fabs(after - before) < 0.8f) continue;
            const float side = after > before ? 1.0f : -1.0f;
            bool stays = true;
            for (std::int32_t i = from; i < from + hold && stays; ++i) {
                const float q = pitch[static_cast<std::size_t>(i)];
                stays = q <= 0.0f || (q - before) * side >= 0.6f;
            }
            if (stays) return from;
        }
    }
    return n;
}

// The continuation steps; true when the group was merged into a note whose
// pitch at the junction lies within maxStep semitones of the group's.
bool continueNote(TrackRecord& t, HarmonicGroup& g, std::int32_t rangeStart, float maxStep) {
    GroupPipelineState& p = groupPipelineState();
    const double d = t.blockDuration;
    const std::int32_t shortest = std::max(1, roundHalfUp(static_cast<double>(0.03f) / d));
    const std::uint32_t lowest = p.liveInputTrack && t.noteCount > 0 ? t.noteCount - 1 : 0;
    for (std::uint32_t ni = t.noteCount; ni-- > lowest;) {
        NoteRecord& note = t.notes[ni];
        const std::int32_t b0 = blockOf(note.soundStart);
        const std::int32_t b1 = blockOf(note.soundEnd);
        if (g.startFrame - b1 > 1) continue;
        for (int c = 0; c < std::min<int>(note.chordEntryCount, kMaxChordEntries); ++c) {
            HarmonicGroup* eg = note.chordEntries[c].envelope;
            if (!eg || (eg->flags & kGroupNoSeriesFit) != (g.flags & kGroupNoSeriesFit) || eg->chainId != g.chainId)
                continue;
            const float was = entryHarmonicFrequencyAt(note, c, 0, b1 - 1);
            const float now = harmonicFrequencyAtFrame(&g, 0, std::max(b1 - 1, g.startFrame));
            if (std::fabs(frequencyToPitch(was, kReference) - frequencyToPitch(now, kReference)) > maxStep) continue;
            if (b0 > g.endFrame) continue;
            if (b0 > g.startFrame) {
                if (g.endFrame <= b0 + shortest) continue;
                cutGroupFrames(g, g.startFrame, b0 - g.startFrame);
            }
            // The entry's group is always the one kept.
            g.startFrame -= b0;
            g.endFrame -= b0;
            HarmonicGroup* kept = nullptr;
            mergeHarmonicGroups(t, *eg, g, &kept);
            if (kept == &g) *eg = std::move(g);
            note.soundEnd = note.soundStart + static_cast<float>(eg->endFrame * d);
            note.end = note.soundEnd;
            settleEntry(ni, c);
            p.liveStepNote = static_cast<std::int32_t>(ni);
            // When the note ended before the range, later entries of the same pitch and
            // kind that end within it are deleted: they repeat the note.
            if (b1 < rangeStart) {
                const float end = note.soundEnd;
                const std::uint16_t fit = eg->flags & kGroupNoSeriesFit;
                const std::uint8_t pitch = note.chordEntries[c].pitch;
                for (std::uint32_t j = ni + 1; j < t.noteCount;) {
                    NoteRecord& later = t.notes[j];
                    int match = -1;
                    if (later.soundEnd < end) {
                        for (int k = 0; k < std::min<int>(later.chordEntryCount, kMaxChordEntries) && match < 0; ++k) {
                            const HarmonicGroup* lg = later.chordEntries[k].envelope;
                            if (lg && (lg->flags & kGroupNoSeriesFit) == fit && later.chordEntries[k].pitch == pitch)
                                match = k;
                        }
                    }
                    if (match < 0) {
                        ++j;
                        continue;
                    }
                    const bool only = later.chordEntryCount <= 1;
                    deleteChordEntry(j, match);
                    if (!only) ++j;
                }
            }
            return true;
        }
    }
    return false;
}

}  // namespace

void initNoteRecord(NoteRecord& note, int entryCount) {
    note.chordId = 100.0f;
    note.matchLevels[0] = note.matchLevels[1] = note.matchLevels[2] = 0.0f;
    note.noteValueCount = 0;
    note.extraNoteValueCount = 0;
    std::memset(note.confidence, 0, sizeof note.confidence);
    note.noteFlags = 0;
    note.staff = 0;
    note.voice = 0;
    if (entryCount > 0) {
        note.chordEntryCount = static_cast<std::uint8_t>(std::min(entryCount, kMaxChordEntries));
        for (int i = 0; i < note.chordEntryCount; ++i) {
            ChordEntry& e = note.chordEntries[i];
            e.frequency = 0.0f;
            e.pitch = 0;
            e.amplitude = 0;
            e.envelope = nullptr;
            std::fill(std::begin(e.harmonicRefs), std::end(e.harmonicRefs), -1);
        }
    }
}

float entryHarmonicFrequencyAt(const NoteRecord& note, int entry, int harmonic, std::int32_t block) {
    if (entry < 0 || entry >= kMaxChordEntries) return 0.0f;
    const HarmonicGroup* g = note.chordEntries[entry].envelope;
    if (!g) return note.chordEntries[entry].frequency;
    return harmonicFrequencyAtFrame(g, harmonic, block - blockOf(note.soundStart));
}

float entryGroupLevelAt(const NoteRecord& note, int entry, std::int32_t block) {
    if (entry < 0 || entry >= kMaxChordEntries) return 0.0f;
    const HarmonicGroup* g = note.chordEntries[entry].envelope;
    return g ? groupLevelAtFrame(g, block - blockOf(note.soundStart)) : 0.0f;
}

float estimateEntryFrequency(std::uint32_t noteIndex, int entry, float guess) {
    TrackRecord& t = track();
    if (noteIndex >= t.noteCount || entry < 0 || entry >= kMaxChordEntries) return guess;
    const NoteRecord& note = t.notes[noteIndex];
    const HarmonicGroup* g = note.chordEntries[entry].envelope;
    if (!g) return note.chordEntries[entry].frequency;
    HarmonicGroup dup;
    if (!duplicateHarmonicGroup(*g, dup)) return guess == 0.0f ? note.chordEntries[entry].frequency : guess;
    const std::int32_t span = blockOf(note.soundEnd) - blockOf(note.soundStart);
    if (dup.endFrame > dup.startFrame + span) dup.endFrame = std::max(dup.startFrame + 1, dup.startFrame + span);
    std::fill(dup.frameMarks.begin(), dup.frameMarks.end(), 0.0f);
    markGroupVibrato(t, dup);
    markGroupGlides(t, dup);
    const std::int32_t n = dup.frameCount();
    std::vector<double> weight(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t i = 0; i < n; ++i) {
        const float f = dup.fundamental[i];
        const auto mark = static_cast<std::int64_t>(std::trunc(dup.frameMarks[i]));
        if (f != 0.0f && mark % 2 == 0)
            weight[i] = std::max(1.0, static_cast<double>(groupLevelAtFrame(&dup, dup.startFrame + i)));
    }
    // Without a guess the mean frequency of the frames serves.
    if (guess == 0.0f) {
        double sum = 0.0, logs = 0.0;
        for (std::int32_t i = 0; i < n; ++i)
            if (weight[i] > 0.0) {
                sum += weight[i];
                logs += weight[i] * std::log(static_cast<double>(dup.fundamental[i]));
            }
        guess = sum > 0.0 ? static_cast<float>(std::exp(logs / sum)) : 440.0f;
    }
    // The pitch near the guess, skipping the first tenth of a second.
    const double c = frequencyToPitchDouble(guess, kReference);
    const std::int32_t skip =
        std::min(n / 4, static_cast<std::int32_t>(std::trunc(static_cast<double>(0.1f) / t.blockDuration)));
    double sum = 0.0, pitches = 0.0;
    for (std::int32_t i = std::max(0, skip); i < n; ++i) {
        if (weight[i] <= 0.0) continue;
        const double pitch = frequencyToPitchDouble(dup.fundamental[i], kReference);
        if (pitch < c - 1.0 || pitch > c + 1.0) continue;
        sum += weight[i];
        pitches += weight[i] * pitch;
    }
    return sum > 0.0 ? static_cast<float>(pitchToFrequencyDouble(pitches / sum, kReference)) : guess;
}

float peakEntryLoudness(std::uint32_t noteIndex, int entry) {
    TrackRecord& t = track();
    if (noteIndex >= t.noteCount) return 255.0f;
    return peakEntryLoudnessOfNote(t.notes[noteIndex], entry);
}

float peakEntryLoudnessOfNote(const NoteRecord& note, int entry) {
    TrackRecord& t = track();
    if (entry < 0 || entry >= kMaxChordEntries) return 255.0f;
    const HarmonicGroup* g = note.chordEntries[entry].envelope;
    if (!g) return 255.0f;
    HarmonicGroup copy;
    const GroupPipelineHooks& hooks = groupPipelineHooks();
    if (hooks.cloneGroupWithSharedHarmonics &&
        hooks.cloneGroupWithSharedHarmonics(*g, copy, static_cast<std::uint32_t>(blockOf(note.soundStart))))
        g = &copy;
    const std::int32_t frames = g->frameCount();
    const std::int32_t n = 2 * frames / 3;
    std::int32_t span = static_cast<std::int32_t>(std::trunc(0.5 / t.blockDuration + 0.5));
    if (n < span) span = std::max(n, 1);
    float peak = 0.0f;
    for (std::int32_t i = 0; i < span && i < frames; ++i) peak = std::max(peak, groupLevelAtFrame(g, g->startFrame + i));
    return peak;
}

void deleteNote(std::uint32_t note) { removeTrackNote(note); }

void deleteChordEntry(std::uint32_t noteIndex, int entry) {
    TrackRecord& t = track();
    if (noteIndex >= t.noteCount) return;
    NoteRecord& note = t.notes[noteIndex];
    const int count = std::min<int>(note.chordEntryCount, kMaxChordEntries);
    if (entry < 0 || entry >= count) return;
    if (count <= 1) {
        deleteNote(noteIndex);
        return;
    }
    freeChordEntryEnvelopes(note, entry, entry);
    std::copy(note.chordEntries + entry + 1, note.chordEntries + count, note.chordEntries + entry);
    note.chordEntries[count - 1].envelope = nullptr;
    note.chordEntryCount = static_cast<std::uint8_t>(count - 1);
}

bool convertGroupsToNotes(TrackRecord& t, std::int32_t startFrame, std::int32_t endFrame) {
    GroupPipelineState& p = groupPipelineState();
    const double d = t.blockDuration;
    if (d <= 0.0 || sliceMemoryState().sliceFrames.empty()) return true;
    const auto firstBlock = static_cast<std::int32_t>(t.windowFirstBlock);
    // Set-up.
    const std::int32_t s = std::max(0, startFrame - firstBlock);
    const std::int32_t e = std::max(0, endFrame - firstBlock);
    const std::int32_t maxFrames = chainBufferLength(t);
    static thread_local std::vector<GroupSlice*> run;
    if (!allocateChainBuffer(run, maxFrames)) return true;
    clearSliceFlags(kSliceWalkMark, 0, 0);
    linkSliceChains(t, run, maxFrames, s, e, true, true, true, 0);
    clearSliceFlags(kSliceWalkMark, 0, 0);

    // Converts one chain, or one piece of a chain parted at a pitch step, to
    // a note; false when the track could take no further note.
    const auto convertChain = [&](GroupSlice** chain, std::int32_t f, std::int32_t n, bool afterStep) {
        // A chain that ends before the start makes no note.
        if (f + n < s) return true;
        // Nor does one present for less than 50 ms.
        if (static_cast<double>(longestPresentRun(std::span<GroupSlice* const>(chain, static_cast<std::size_t>(n)))) * d <
            static_cast<double>(0.05f))
            return true;
        // A chain running past the end is cut there.
        bool cut = false;
        if (f + n >= e) {
            n = e - f;
            cut = true;
        }
        while (n > 0 && !chain[n - 1]) --n;
        if (n <= 0 || !chain[0]) return true;
        // A chain none of whose slices has a level above 0 is a shadow of
        // other chains (every peak it holds is shared), not a sound.
        if (!anySliceAboveZero(chain, n)) return true;
        if (!anySliceHoldsItsFundamental(chain, n)) return true;
        // The group is built from the chain.
        HarmonicGroup g;
        if (!buildGroup(t, g, chain, f, n, cut, d)) return true;
        // The loudest group level seen so far.
        p.peakGroupLevelSeen = std::max(p.peakGroupLevelSeen, static_cast<double>(peakGroupLevel(g)));
        // A chain that began before the start continues a note already made.
        if (f < s) {
            // A piece that begins at a pitch step continues only a note of
            // its own pitch, never the note it was parted from.
            if (continueNote(t, g, startFrame, afterStep ? 0.5f : 1.0f)) return true;
            // No note to join.
            const std::int32_t inside = g.endFrame - std::max(g.startFrame, startFrame);
            if (inside <= std::max(1, roundHalfUp(static_cast<double>(0.03f) / d))) return true;
            if (g.startFrame < startFrame) cutGroupFrames(g, g.startFrame, startFrame - g.startFrame);
        } else if (!afterStep) {
            // A new sound's note starts where the sound does.
            if (const std::int32_t lead = leadInFrames(g)) cutGroupFrames(g, g.startFrame, lead);
        }
        return addGroupAsNote(t, g);
    };

    // One chain can run from a note into the next one a semitone away when
    // they are played legato: a live-recorded track skips the pruning passes
    // that part the chains of neighbouring notes, and on a file those passes
    // miss a step that no dip of level marks (a bowed pick-up running into
    // its downbeat). On either road the chain is parted where its pitch steps
    // and stays, so a file gives the notes a live take of it gives.
    const std::int32_t hold = std::max(2, secondsToFrames(0.05));

    std::int32_t frame = 0;
    bool addFailed = false;
    while (!addFailed) {
        std::int32_t n = 0;
        const std::int32_t f = collectNextChain(run, n, frame, true, 0, false, -1);
        if (f < 0 || f >= e) break;
        std::int32_t from = 0;
        while (!addFailed && from < n) {
            const std::int32_t step = pitchStepIn(run.data() + from, n - from, hold) + from;
            addFailed = !convertChain(run.data() + from, f + from, step - from, from > 0);
            from = step;
        }
    }

    // After the last chain: notes cut at the previous range's end that
    // stayed too short go.
    const std::int32_t m = roundHalfUp(static_cast<double>(0.05f) / d);
    const std::int32_t limit = startFrame - sliceWindowSizes(t).div;
    for (std::uint32_t i = t.noteCount; i-- > 0;) {
        NoteRecord& note = t.notes[i];
        const std::int32_t b0 = blockOf(note.soundStart);
        bool seenInside = false;
        bool stop = false;
        bool remove = false;
        for (int c = 0; c < std::min<int>(note.chordEntryCount, kMaxChordEntries); ++c) {
            const HarmonicGroup* eg = note.chordEntries[c].envelope;
            if (!eg) continue;
            const std::int32_t a = eg->startFrame + b0;
            if (a < limit) {
                stop = !seenInside;
                break;
            }
            seenInside = true;
            if (a < startFrame && (eg->flags & kGroupContinues) && eg->frameCount() < m) {
                remove = true;
                break;
            }
        }
        if (remove) {
            deleteNote(i);
            continue;
        }
        if (stop) break;
    }
    correctEndNotePitches(static_cast<int>(waveFeedState().inputFirstNote), -1, groupPipelineState().stepBlockCount);
    return true;
}

}  // namespace cx
