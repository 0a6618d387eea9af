/*
 * Adds the partials of harmonic groups to a sample buffer as sine waves. renderGroupHarmonics goes
 * through a group's harmonics, and synthesizeHarmonic draws each one block by block, gliding
 * between the amplitudes and frequencies of neighbouring frames. cloneGroupWithSharedHarmonics
 * prepares a smoothed copy for this, if asked with overtone energy from hidden notes added, so
 * stored groups stay unchanged. The phases belong to the caller, who passes the same set along a
 * chain of groups to keep the waves continuous.
 */
#include "playback/harmonic_synthesis.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/block_time_base.h"
#include "engine/group_playback.h"
#include "engine/group_smoothing.h"
#include "engine/group_store.h"
#include "engine/harmonic_group_access.h"
#include "engine/recognition_hooks.h"
#include "playback/tracks_midi_writer_notes.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr double kPi = 3.1415927f;
constexpr double kTwoPi = 6.2831855f;

float fundamentalAt(const HarmonicGroup& g, std::int32_t frame) {
    if (g.fundamental.empty()) return 0.0f;
    const std::int64_t i =
        std::clamp<std::int64_t>(std::int64_t{frame} - g.startFrame, 0, static_cast<std::int64_t>(g.fundamental.size()) - 1);
    return g.fundamental[static_cast<std::size_t>(i)];
}

// The rising half of a raised-sine fade, 0..1 as x runs from 0 to 1.
double riseWeight(double x) { return (std::sin((x - 0.5) * kPi) + 1.0) / 2.0; }

}  // namespace

// The tolerance is relative to the smaller value and the comparison is strict, so 0 joins nothing,
// not even another 0.
bool valuesJoin(double a, double b) { return std::abs(a - b) < std::min(a, b) / kJoinDivisor; }

// Adds to out rather than overwriting it. harmonic is an index into the group, not a harmonic
// number, and phase is both read and left ready for the sample that follows.
void synthesizeHarmonic(std::span<double> out, const HarmonicGroup& group, int harmonic, std::uint32_t a,
                        std::uint32_t b, double& phase, int flags, const HarmonicGroup* prev,
                        const HarmonicGroup* next, double gain) {
    const TrackRecord& track = currentTrackRecord();
    const double r = track.waveFormat.samplesPerSec;
    if (!(r > 0.0) || group.frameCount() <= 0) return;
    std::int64_t o = group.startFrame;
    // The fade-in takes place in the block ahead of the group, if the range has one, so the
    // group's first frame can sound at full strength.
    if (flags & kSynthFadeIn) --o;
    o = std::max<std::int64_t>(o, a);
    const std::int64_t t = std::min<std::int64_t>(group.endFrame, b);
    const auto m = static_cast<std::int64_t>(std::min<std::size_t>(blockSpanToSampleCount(b, a), out.size()));
    const std::int32_t lastFrame = group.endFrame - 1;
    const auto E = static_cast<std::int64_t>(samplesPerBlock());
    // Half a block is the distance between a block's edge and its centre. It is a divisor below,
    // so blocks under two samples are refused.
    const std::int64_t h = E / 2;
    if (h <= 0) return;
    // One millisecond in samples, 44 at a rate of 44100; the length of the fade-in.
    const auto X = static_cast<std::int64_t>(std::llround(r * 0.001));

    const auto amp = [&](std::int64_t frame) {
        return static_cast<double>(harmonicAmplitudeAtFrame(&group, harmonic, static_cast<std::int32_t>(frame), false));
    };
    const auto freq = [&](std::int64_t frame) {
        return static_cast<double>(harmonicFrequencyAtFrame(&group, harmonic, static_cast<std::int32_t>(frame)));
    };
    const auto peak = [&](double x) { return std::sqrt(x * x / static_cast<double>(E)) / 0.707 * 1.72; };

    for (std::int64_t i = o; i < t; ++i) {
        const double G = amp(i);
        double Is = 0.0;
        // The level at a block's starting edge is the mean of the frames on both sides. In the
        // first block the other side is the last frame of the matching harmonic in prev, which
        // makes the join smooth; without prev it stays 0.
        if (i > o) {
            Is = (amp(i - 1) + G) / 2.0;
        } else if (prev) {
            const int j = findMatchingHarmonic(prev, &group, harmonic);
            Is = (G + harmonicAmplitudeAtFrame(prev, j, prev->endFrame - 1, false)) / 2.0;
        }
        double Ie = 0.0;
        if (i < lastFrame) {
            Ie = (G + amp(i + 1)) / 2.0;
        } else if (next) {
            const int j = findMatchingHarmonic(next, &group, harmonic);
            Ie = (G + harmonicAmplitudeAtFrame(next, j, next->startFrame, false)) / 2.0;
        }
        // With nothing before it Is is 0, and a sounding block then starts at its own level.
        if (G > 2.0 * Is) Is = G;
        // A steep rise waits for the next block: with G at 20 and the next frame at 100, Ie would
        // be 60, more than twice G, so this block stays at 20 and the next one starts from 60.
        if (Ie > 2.0 * G) Ie = G;
        const double As = peak(Is), Ac = peak(G), Ae = peak(Ie);

        const double fc = freq(i);
        const double fs = i > o ? (freq(i - 1) + fc) / 2.0 : fc;
        const double fe = i < lastFrame ? (fc + freq(i + 1)) / 2.0 : fc;
        const double wc = kTwoPi * fc / r, ws = kTwoPi * fs / r, we = kTwoPi * fe / r;

        // Positions count from block a, which is sample 0 of the buffer.
        const auto p0 = static_cast<std::int64_t>(blockSpanToSampleCount(static_cast<std::uint32_t>(i), a));
        if (p0 >= m) break;
        const auto p1 = std::min<std::int64_t>(blockSpanToSampleCount(static_cast<std::uint32_t>(i + 1), a), m);
        const std::int64_t O = std::max<std::int64_t>(0, p1 - p0);
        const bool fadeIn = (flags & kSynthFadeIn) && i == o;
        // A single block that could take both fades gets just the fade-in.
        const bool fadeOut = (flags & kSynthFadeOut) && !fadeIn && i == t - 1;
        for (std::int64_t k = 0; k < O; ++k) {
            double amplitude = 0.0, step = 0.0;
            // The first half glides from the starting edge to the centre and the second from the
            // centre to the ending edge. With 8 samples and h = 4, sample 0 is all As, sample 3 is
            // three quarters Ac, sample 4 is again three quarters Ac and sample 7 is all Ae.
            if (k < O / 2) {
                amplitude = (k * Ac + (h - k) * As) / h;
                step = (k * wc + (h - k) * ws) / h;
            } else {
                const std::int64_t c = O - k - 1;
                amplitude = ((h - c) * Ae + c * Ac) / h;
                step = (c * wc + (h - c) * we) / h;
            }
            if (fadeIn) {
                // Silent until the last X samples: in a block of 512 with X at 44 the rise begins
                // at sample 468.
                const std::int64_t q = k - (O - X);
                amplitude = q < 0 || X <= 0 ? 0.0 : amplitude * riseWeight(static_cast<double>(q) / X);
            } else if (fadeOut) {
                // Falls over the whole block, from full weight at its first sample to almost
                // nothing at its last.
                amplitude *= riseWeight(static_cast<double>(O - k) / O);
            }
            out[static_cast<std::size_t>(p0 + k)] += gain * amplitude * std::sin(phase);
            phase += step;
        }
    }
}

bool renderGroupHarmonics(std::span<double> out, const HarmonicGroup& group, std::uint32_t a, std::uint32_t b,
                          bool selectedOnly, int flags, HarmonicPhases* phases, const HarmonicGroup* prev,
                          const HarmonicGroup* next) {
    const int count = std::min<int>(group.harmonicCount, kMaxGroupHarmonics);
    for (int i = 0; i < count; ++i) {
        const GroupHarmonic* h = group.harmonics[static_cast<std::size_t>(i)];
        if (!h || (selectedOnly && !h->selected)) continue;
        // Phases are kept by harmonic number instead of index, because the next group of a chain
        // may hold the same harmonic at another index. A harmonic outside the numbered range
        // starts at 0 in every group.
        const bool numbered = phases && h->number >= 1 && h->number <= kMaxGroupHarmonics;
        double phase = numbered ? (*phases)[h->number - 1u] : 0.0;
        synthesizeHarmonic(out, group, i, a, b, phase, flags, prev, next, 1.0);
        if (numbered) (*phases)[h->number - 1u] = phase;
    }
    return true;
}

std::unique_ptr<HarmonicGroup> copyHarmonicGroup(const HarmonicGroup& group) {
    try {
        auto copy = std::make_unique<HarmonicGroup>();
        if (!duplicateHarmonicGroup(group, *copy)) return nullptr;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A negative noteStart skips the search through hidden notes. The caller must pass the group with
// frames still relative to the note, since noteStart is added here. Null when the copy cannot be
// made.
std::unique_ptr<HarmonicGroup> cloneGroupWithSharedHarmonics(const HarmonicGroup& group, const HarmonicGroup* prev,
                                                             const HarmonicGroup* next, std::int32_t noteStart,
                                                             std::uint32_t trackIndex) {
    std::unique_ptr<HarmonicGroup> clone = copyHarmonicGroup(group);
    if (!clone) return nullptr;

    if (noteStart >= 0 && !(clone->flags & kGroupNoConfidence) && trackIndex < kMaxTracks) {
        const TrackRecord& track = trackRecord(trackIndex);
        const double bd = currentTrackRecord().blockDuration;
        const std::int64_t cloneFirst = std::int64_t{noteStart} + clone->startFrame;
        const std::int64_t cloneEnd = std::int64_t{noteStart} + clone->endFrame;
        const double t0 = static_cast<double>(cloneFirst) * bd;
        const double t1 = static_cast<double>(cloneEnd) * bd;
        for (std::uint32_t n = 0; n < track.noteCount; ++n) {
            if (isTrackNoteValid(trackIndex, n)) continue;  // only hidden notes give their energy back
            const NoteRecord& note = track.notes[n];
            if (note.soundEnd < t0 || note.soundStart >= t1 || note.chordEntryCount == 0) continue;
            const HarmonicGroup* s = note.chordEntries[0].envelope;
            if (!s || (s->flags & kGroupNoConfidence) || s->harmonicCount == 0) continue;
            const auto sStart = static_cast<std::int64_t>(secondsToBlockClamped(note.soundStart, 0.0));
            // The stretch both groups cover, in absolute blocks; it may be empty, and the loop
            // then does nothing.
            const std::int64_t from = std::max(cloneFirst, sStart + s->startFrame);
            const std::int64_t to = std::min(cloneEnd, sStart + s->endFrame);
            for (std::int64_t k = from; k < to; ++k) {
                // The same block in each group's own frames: block 105 is frame 5 for a note at
                // 100 and frame 7 for one at 98.
                const auto cf = static_cast<std::int32_t>(k - noteStart);
                const auto sf = static_cast<std::int32_t>(k - sStart);
                const double o = fundamentalAt(*clone, cf);
                const double f = fundamentalAt(*s, sf);
                // Guards the division below, and also passes over frames without a fundamental.
                if (!(o > 0.0)) continue;
                // Finds whether the hidden note sits on an overtone of the clone. At 330 over 110
                // the ratio is 3, so its harmonics 1 and 2 are added to the clone's harmonics 3
                // and 6. A ratio of 1 or less, or one too far from a whole number, is left out.
                const double u = std::round(f / o);
                if (u <= 1.0 || std::abs(f - u * o) >= f / kOvertoneDivisor) continue;
                const int step = static_cast<int>(u);
                for (int l = 0; (l + 1) * step <= clone->harmonicCount && l < s->harmonicCount; ++l) {
                    const int target = findHarmonicByNumber(clone.get(), (l + 1) * step);
                    if (target < 0) continue;
                    const float added = harmonicAmplitudeAtFrame(s, l, sf, false);
                    setHarmonicAmplitudeAtFrame(clone.get(), target, cf,
                                                harmonicAmplitudeAtFrame(clone.get(), target, cf, false) + added);
                }
            }
        }
    }

    // Smoothing comes last so that it also covers the energy just added.
    smoothGroupFundamental(group, *clone, prev, next);
    for (int i = 0; i < clone->harmonicCount; ++i) smoothHarmonicAmplitudes(*clone, i);
    return clone;
}

// Installs the cloning as a function the group pipeline can call, always for the current track and
// without neighbours. On failure copy is left untouched and false is returned.
void installSharedHarmonicsCopy() {
    groupPipelineHooks().cloneGroupWithSharedHarmonics = [](const HarmonicGroup& group, HarmonicGroup& copy,
                                                            std::uint32_t startBlock) {
        std::unique_ptr<HarmonicGroup> clone =
            cloneGroupWithSharedHarmonics(group, nullptr, nullptr, static_cast<std::int32_t>(startBlock),
                                          trackDocument().currentTrack);
        if (!clone) return false;
        copy = std::move(*clone);
        return true;
    };
}

}  // namespace cx
