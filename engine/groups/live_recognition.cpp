#include "engine/groups/live_recognition.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "common/ui_state.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_playback.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/groups/work_team.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/notes/note_decay_trim.h"
#include "engine/notes/recognition_hooks.h"
#include "trackdoc/capture_format.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_session.h"
#include "trackdoc/wav_file_object.h"

namespace cx {

namespace {

LiveRecognitionState live;

std::int32_t roundBlocks(double seconds, double d) {
    return d > 0.0 ? static_cast<std::int32_t>(std::trunc(seconds / d + 0.5)) : 0;
}

TrackRecord& trackOf(std::int32_t track) {
    return track < 0 ? currentTrackRecord() : trackRecord(static_cast<std::uint32_t>(track));
}

// The group a note is measured by: that of its first entry, unless it is
// left out of the measures.
const HarmonicGroup* measuredGroup(const NoteRecord& n) {
    if (n.chordEntryCount == 0) return nullptr;
    const HarmonicGroup* g = n.chordEntries[0].envelope;
    return g && !(g->flags & kGroupNoConfidence) ? g : nullptr;
}

// Short notes a louder long tone makes of its own sound. The onset and the
// end of a tone spray short peaks a few semitones beside its fundamental,
// and a chain there makes a short note inside the tone: a short note within
// an octave of the tone that the tone holds from start to end. A reed's
// strong odd harmonics outlast its fundamental, and a chain on one of them
// makes a short note from inside the tone or at its end: a short note on
// the tone's third, fifth, sixth or seventh harmonic that starts while the
// tone sounds. A hammer or a pluck knocks low noise out of the instrument for
// a moment as the tone starts, and a chain there makes a short note starting
// with the tone: two octaves or more below it, or more than an octave below
// it at no more than half its loudness (a note the left hand strikes with the
// melody's sounds louder, or an octave below as a doubling). (A short note
// whole octaves above a tone is as likely a note of its own: an organ's
// octave stop, a doubled melody.) Times are taken give or take this margin.
constexpr float kByProductMargin = 0.05f;
// The chain of a thump is found up to this long after the attack, as the
// onset of a low tone is.
constexpr float kThumpLag = 0.08f;
// The onset of a tone below C3 is found later after its attack than a
// higher tone's, so the spray of its attack may lead it by this much.
constexpr float kLowToneSprayLead = 0.08f;
constexpr int kLowTonePitch = 48;

bool isToneByProduct(const NoteRecord& n, const NoteRecord& o) {
    if (n.chordEntryCount == 0 || o.chordEntryCount == 0) return false;
    const ChordEntry& a = n.chordEntries[0];
    const ChordEntry& b = o.chordEntries[0];
    const int interval = int(a.pitch) - int(b.pitch);
    const float lead = std::abs(interval) < 12 && b.pitch < kLowTonePitch ? kLowToneSprayLead : kByProductMargin;
    if (b.amplitude <= a.amplitude || o.soundStart > n.soundStart + lead) return false;
    if (std::abs(interval) < 12) return o.soundEnd >= n.soundEnd - kByProductMargin;
    // An attack's thump starts with the tone.
    const bool halfAsLoud = 2 * static_cast<std::int64_t>(a.amplitude) <= b.amplitude;
    const bool thumpBelow = interval <= -24 || (interval < -12 && halfAsLoud);
    if (thumpBelow) return n.soundStart <= o.soundStart + kThumpLag;
    // Harmonics 3, 5, 6 and 7 in whole semitones.
    const bool onSeries = interval == 19 || interval == 28 || interval == 31 || interval == 34;
    return onSeries && n.soundStart <= o.soundEnd + kByProductMargin;
}

// A louder note's harmonic that kept less than this share of a note's
// harmonic lying on it gave the greater part of its peak to that note.
constexpr float kTakenHarmonicShare = 0.5f;

// A note and its group placed on the track's blocks.
struct PlacedNote {
    const NoteRecord* note;
    const HarmonicGroup* group;
    std::int32_t startBlock;  // block of the group's frame 0
    std::int32_t first, end;  // the note's block span
    float amplitude(int h, std::int32_t block) const {
        const std::int32_t f = block - startBlock;
        if (f < group->startFrame || f >= group->endFrame) return 0.0f;
        return harmonicAmplitudeAtFrame(group, h, f, false);
    }
    // The sum of the group's harmonic amplitudes at the block.
    float level(std::int32_t block) const {
        float sum = 0.0f;
        for (int h = 0; h < std::min<int>(group->harmonicCount, kMaxGroupHarmonics); ++h) sum += amplitude(h, block);
        return sum;
    }
    // Whether the group's series puts harmonic h within a quarter of a
    // semitone of `frequency` at the block.
    bool seriesMeets(int h, std::int32_t block, float frequency) const {
        const std::int32_t f = block - startBlock;
        if (f < group->startFrame || f >= group->endFrame || frequency <= 0.0f) return false;
        const float expected = harmonicFrequencyAtFrame(group, h, f);
        return expected > 0.0f && std::abs(expected - frequency) <= 0.0145f * frequency;
    }
    float loudness(std::int32_t block) const {
        const std::int32_t f = block - startBlock;
        if (f < group->startFrame || f >= group->endFrame) return 0.0f;
        float sum = 0.0f;
        for (int h = 0; h < group->harmonicCount; ++h) sum += harmonicAmplitudeAtFrame(group, h, f, true);
        return sum;
    }
};

PlacedNote place(const NoteRecord& n, const HarmonicGroup* g) {
    const auto first = static_cast<std::int32_t>(secondsToBlockClamped(n.soundStart, 0.0));
    const auto end = static_cast<std::int32_t>(secondsToBlockClamped(n.soundEnd, 0.0));
    return {&n, g, static_cast<std::int32_t>(secondsToBlockIndex(n.soundStart)), first, end};
}

// Every note of the track with a measured group, placed, in order of their
// first blocks (notes starting together keep their track order).
std::vector<PlacedNote> placeMeasuredNotes(const TrackRecord& t) {
    std::vector<PlacedNote> placed;
    for (std::uint32_t j = 0; j < t.noteCount; ++j)
        if (const HarmonicGroup* g = measuredGroup(t.notes[j])) placed.push_back(place(t.notes[j], g));
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedNote& x, const PlacedNote& y) { return x.first < y.first; });
    return placed;
}

float maskingScoreAmong(const TrackRecord& t, std::uint32_t index, const std::vector<PlacedNote>& placed);

// The sum of harmonic values with isolated spikes damped: a harmonic above
// the first that exceeds four times both neighbours counts as their mean; a
// top harmonic above four times the one below counts as half of it.
double spikeDampedSum(const std::vector<float>& v) {
    double sum = 0.0;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        double x = v[i];
        if (i > 0 && i + 1 < n && x > 4.0 * v[i - 1] && x > 4.0 * v[i + 1])
            x = (v[i - 1] + v[i + 1]) / 2.0;
        else if (i > 0 && i + 1 == n && x > 4.0 * v[i - 1])
            x = v[i - 1] / 2.0;
        sum += x;
    }
    return sum;
}

// The largest sum over windows of w blocks from `from` (exclusive end
// `to`), sampling every k-th block of a window.
template <typename Value>
double largestWindowSum(std::int32_t from, std::int32_t to, std::int32_t startLimit, std::int32_t w, std::int32_t k,
                        Value value) {
    double best = 0.0;
    for (std::int32_t p = from; p < to && p <= startLimit; p += w) {
        double sum = 0.0;
        for (std::int32_t b = p; b < std::min(p + w, to); b += k) sum += value(b);
        best = std::max(best, sum);
    }
    return best;
}

// The frames a note's group holds before its sound begins: the long
// analysis frames of the low bins and the slice fill's bridge reach ahead of
// an attack, and a louder neighbour's leak can start a chain early, so a
// group can begin with frames far weaker than its attack. They are the
// frames before the first whose level reaches a tenth of the group's peak
// over its first 0.2 s, the share of the peak below which the decay trim
// cuts a note's end.
std::int32_t leadInFrames(const HarmonicGroup& g, double d) {
    const std::int32_t end = g.startFrame + std::min(g.frameCount(), std::max(1, roundBlocks(0.2, d)));
    float peak = 0.0f;
    for (std::int32_t q = g.startFrame; q < end; ++q) peak = std::max(peak, groupLevelAtFrame(&g, q));
    std::int32_t q = g.startFrame;
    while (q < end && groupLevelAtFrame(&g, q) < 0.1f * peak) ++q;
    return q - g.startFrame;
}

// A note of one entry starts where its group's sound does.
void trimLeadIn(NoteRecord& n, double d) {
    if (n.chordEntryCount != 1) return;
    HarmonicGroup* g = n.chordEntries[0].envelope;
    if (!g) return;
    const std::int32_t lead = leadInFrames(*g, d);
    if (lead <= 0 || lead >= g->frameCount()) return;
    const auto first = static_cast<double>(secondsToBlockIndex(n.soundStart)) + lead;
    cutGroupFrames(*g, g->startFrame, lead);
    g->endFrame -= g->startFrame;
    g->startFrame = 0;
    n.soundStart = n.start = static_cast<float>(first * d);
}

}  // namespace

LiveRecognitionState& liveRecognitionState() { return live; }
void resetLiveRecognitionState() { live = LiveRecognitionState{}; }

bool runLiveRecognitionStep(bool final, bool initialise) {
    TrackRecord& t = currentTrackRecord();
    const GroupPipelineHooks& hooks = groupPipelineHooks();
    const InputAssistantState& modes = inputAssistantState();
    // Recognition waits for two seconds of new input unless this is the last step.
    const auto due = static_cast<std::uint32_t>(std::max(0, roundBlocks(2.0, t.blockDuration)));
    const bool waitsForInput = !modes.midiInputActive && !modes.vstSession && !final &&
                               t.blockCount < live.liveBlockMark + due;
    // A step that reads no note (it waits for more input) may run beside the
    // pipeline step of the last chunk; any other has that step's notes.
    if (initialise || !waitsForInput) finishGroupPipelineSteps();
    // An initialising call marks where the new notes begin.
    if (initialise) {
        projectViewState().noteFilterPercent = 100.0f;
        live.liveNoteMark = t.noteCount;
        live.liveBlockMark = t.blockCount;
        live.scratch = 0.0f;
        return true;
    }
    // The notes from the mark on are new.
    const std::uint32_t firstNew = live.liveNoteMark;
    // MIDI input keeps no barlines.
    if (modes.midiInputActive && !modes.vstSession) t.barCount = 0;
    if (!modes.midiInputActive && !modes.vstSession) {
        if (waitsForInput) return false;
        // The groups of the new input become notes.
        const double duration = blockRangeToSeconds(t.blockCount, 0);
        if (duration > 2.0 || final) {
            std::lock_guard lock(groupPipelineMutex());
            if (!sliceMemoryState().liveRecordedTrack) {
                if (hooks.trimNoteEndsByDecay) hooks.trimNoteEndsByDecay(-1, final ? 0.0f : static_cast<float>(duration));
                computeNoteConfidences(-1, final ? 0.0f : static_cast<float>(duration - 2.0));
                // The releases are cut once every note is known, after the
                // confidences, which were scored on the notes as they sound.
                if (final) cutReleasesIntoNextNotes(-1);
            } else if (final) {
                // A live take's notes are not trimmed while it records; once
                // it has ended, the releases are cut once, as a file's are.
                trimLiveNoteEndsAtTheEnd(0);
            }
            live.liveBlockMark = t.blockCount;
            if (final) {
                // The staves from the instrument, snapped to the barlines
                // the input may already have.
                if (const auto& order = trackDocumentServices().orderCurrentTrackNotes)
                    order({.refreshStaves = true, .snapToBarlines = true}, false);
                showWaitCursor();
                std::uint32_t flags = 0x900000;
                if ((t.flags & kTrackMetronomeClick) && !(t.flags & kTrackFollowsReferenceBars)) flags |= 0x400;
                if (const auto& rhythm = trackDocumentServices().recalculateRhythmFrom) rhythm(t, 0.0f, flags);
                showArrowCursor();
            }
        }
    }
    // A plug-in session's take has ended: the notes not yet handed to the
    // plug-in lose their releases as a live recording's do.
    if (final && modes.vstSession) {
        std::lock_guard lock(groupPipelineMutex());
        trimLiveNoteEndsAtTheEnd(vstSessionState().firstUnsentNote);
    }
    // Without the main window the new notes are echoed or extend the plug-in's barlines.
    if (!modes.mainWindowOpen) {
        if (modes.midiInputActive && hooks.scheduleLiveNoteEcho) hooks.scheduleLiveNoteEcho(firstNew);
        if (modes.vstSession && hooks.extendVstBarlinesForNote) hooks.extendVstBarlinesForNote(firstNew);
    }
    // The mark moves past the new notes.
    live.liveNoteMark = t.noteCount;
    return true;
}

void computeNoteConfidences(std::int32_t track, float upTo) {
    TrackRecord& t = trackOf(track);
    // A track recorded live keeps its confidences.
    if (t.flags & kTrackRecordedLive) return;
    // The confidences are worked out from the first note not yet done.
    float from = upTo;
    for (std::uint32_t i = 0; i < t.noteCount; ++i)
        if (t.notes[i].confidence[kConfidenceDone] == 0) {
            from = t.notes[i].soundStart;
            break;
        }
    from -= 1.0f;
    // Scores of 0 to 1 are stored as bytes.
    const auto toByte = [](float score) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::trunc(255.0f * score + 0.5f)), 0, 255));
    };
    // The scores read the notes and their groups but no confidence, so the
    // notes' scores are made side by side on the feed thread's team and
    // written afterwards.
    std::vector<std::uint32_t> due;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (n.soundEnd < from) continue;
        if (upTo > 0.0f && !(n.soundEnd < upTo)) continue;
        due.push_back(i);
    }
    // A note is complete when it is first scored (it ended two seconds
    // before the input did): its start is settled first.
    for (const std::uint32_t i : due)
        if (t.notes[i].confidence[kConfidenceDone] == 0) trimLeadIn(t.notes[i], t.blockDuration);
    std::vector<std::uint8_t> overlap(due.size()), masking(due.size());
    // The notes are placed once for all the masking scores.
    const std::vector<PlacedNote> placed = due.empty() ? std::vector<PlacedNote>{} : placeMeasuredNotes(t);
    runOnFeedThreadTeam(static_cast<int>(due.size()), [&](int k, int) {
        overlap[static_cast<std::size_t>(k)] = toByte(noteOverlapScore(track, due[static_cast<std::size_t>(k)]));
        masking[static_cast<std::size_t>(k)] = toByte(maskingScoreAmong(t, due[static_cast<std::size_t>(k)], placed));
    });
    for (std::size_t k = 0; k < due.size(); ++k) {
        NoteRecord& n = t.notes[due[k]];
        n.confidence[kOverlapConfidence] = overlap[k];
        n.confidence[1] = 0;
        n.confidence[kMaskingConfidence] = masking[k];
        n.confidence[kConfidenceDone] = 1;
    }
}

float noteOverlapScore(std::int32_t track, std::uint32_t index) {
    const TrackRecord& t = trackOf(track);
    if (index >= t.noteCount) return 0.0f;
    const NoteRecord& n = t.notes[index];
    if (n.soundEnd - n.soundStart > 0.15f || !measuredGroup(n)) return 0.0f;
    float score = 0.0f;
    for (std::uint32_t j = 0; j < t.noteCount && score < 1.0f; ++j) {
        if (j == index) continue;
        const NoteRecord& o = t.notes[j];
        if (!measuredGroup(o) || o.soundEnd - o.soundStart <= 0.15f) continue;
        // A tone the note is a by-product of counts twice.
        const bool byProduct = isToneByProduct(n, o);
        if (!byProduct && (o.soundEnd < n.soundStart || o.soundStart > n.soundEnd)) continue;
        score += byProduct ? 0.5f : 0.25f;
    }
    return std::min(score, 1.0f);
}

float noteMaskingScore(std::int32_t track, std::uint32_t index) {
    const TrackRecord& t = trackOf(track);
    if (index >= t.noteCount) return 0.0f;
    return maskingScoreAmong(t, index, placeMeasuredNotes(t));
}

namespace {

// The masking score of note `index` among the placed notes of its track.
float maskingScoreAmong(const TrackRecord& t, std::uint32_t index, const std::vector<PlacedNote>& placed) {
    if (index >= t.noteCount) return 0.0f;
    const HarmonicGroup* g = measuredGroup(t.notes[index]);
    if (!g) return 0.0f;
    const double d = t.blockDuration;
    const PlacedNote me = place(t.notes[index], g);
    // The frames of the entry's envelope.
    const std::int32_t s = me.first;
    const std::int32_t e = me.end;
    const std::int32_t n = e - s;
    const std::int32_t r05 = roundBlocks(0.05, d);
    const std::int32_t w = std::max(1, std::min(std::max(1, roundBlocks(0.15, d)), std::max(n / 4, r05 < 2 ? 1 : r05)));
    const std::int32_t k = static_cast<std::int32_t>(std::trunc(std::max(1.0, w / 8.0 + 0.5)));
    const std::int32_t a = std::max(1, roundBlocks(0.1, d));
    const int harmonics = std::min<int>(g->harmonicCount, kMaxGroupHarmonics);

    // The other notes, in order of their first blocks (the note itself is
    // skipped in each pass).
    const std::vector<PlacedNote>& around = placed;
    const auto self = [&](const PlacedNote& o) { return o.note == me.note; };

    // Masking per block and harmonic.
    std::vector<float> masking(static_cast<std::size_t>(std::max(0, n)) * static_cast<std::size_t>(harmonics), 0.0f);
    // The candidate search gives a peak to one group only. When a louder
    // note's series runs through this note's fundamental and the louder
    // note's harmonic there kept under half of it (nothing, when its band lies
    // over the fundamental's), the peak is the louder note's harmonic taken
    // from it (a ghost at its third or fifth harmonic):
    // the fundamental counts as masked by its whole amplitude, and so does
    // each further harmonic taken from the louder note the same way. A note
    // whose fundamental is a peak of its own beside the louder note's
    // harmonic keeps its measure. When the louder note kept its odd harmonic
    // under this note's fundamental instead (at half of it or more, or the
    // fundamental is missing there), the note is a reed's long ghost on that
    // harmonic: its further harmonics on the louder note's series are the
    // louder note's upper harmonics, and count as masked by their whole
    // amplitude.
    for (const PlacedNote& o : around) {
        if (o.first > e + a) break;
        if (o.end < s - a || self(o)) continue;
        const int oh = std::min<int>(o.group->harmonicCount, kMaxGroupHarmonics);
        for (std::int32_t b = std::max(s, o.first); b < std::min(e, o.end); ++b) {
            const std::int32_t mf = b - me.startBlock;
            const std::int32_t of = b - o.startBlock;
            const bool louder = o.level(b) >= me.level(b);
            bool taken = louder && me.amplitude(0, b) > 0.0f;
            // Whether this note's fundamental is an odd upper harmonic (the
            // third, fifth, ...) the louder note holds itself, keeping at
            // least half of this note's fundamental there: then every further
            // harmonic on the louder note's series is the louder note's sound
            // too. (On an even harmonic, an octave of the louder note's
            // series, a tone of its own is as likely: a melody over a bass.)
            bool onSeries = false;
            for (int h = 0; h < harmonics; ++h) {
                const float centre =
                    (harmonicLowBinAtFrame(g, h, mf) + harmonicHighBinAtFrame(g, h, mf)) / 2.0f;
                const float own = me.amplitude(h, b);
                const float frequency = harmonicFrequencyAtFrame(g, h, mf);
                float& cell = masking[std::size_t(b - s) * harmonics + h];
                bool takenHere = false;
                for (int q = 0; q < oh; ++q) {
                    const float held = o.amplitude(q, b);
                    const bool over =
                        harmonicLowBinAtFrame(o.group, q, of) <= centre && centre <= harmonicHighBinAtFrame(o.group, q, of);
                    if (over) {
                        cell = std::max(cell, held);
                        takenHere = takenHere || onSeries;
                    }
                    // Beside this note's peak the louder note's harmonic gave
                    // it away when it kept under half of it; over the peak,
                    // when it kept nothing (an emptied harmonic keeps its
                    // band where it was).
                    const bool gaveUp = over ? held <= 0.0f : held < own * kTakenHarmonicShare;
                    if (own > 0.0f && (onSeries || (taken && gaveUp)) && o.seriesMeets(q, b, frequency)) takenHere = true;
                }
                if (takenHere) cell = std::max(cell, own);
                if (h > 0) continue;
                taken = takenHere;
                for (int q = 2; louder && q < oh && !onSeries; q += 2) {
                    const float held = o.amplitude(q, b);
                    onSeries = held > 0.0f && held >= own * kTakenHarmonicShare && o.seriesMeets(q, b, frequency);
                }
            }
        }
    }
    // Own strength.
    std::vector<float> values(static_cast<std::size_t>(harmonics));
    const double c = largestWindowSum(s, e, e, w, k, [&](std::int32_t b) {
        for (int h = 0; h < harmonics; ++h)
            values[h] = std::max(0.0f, me.amplitude(h, b) - masking[std::size_t(b - s) * harmonics + h]);
        return spikeDampedSum(values);
    });
    if (c <= 0.0) return 1.0f;
    // The strongest overlapping note, over the blocks before this note's end
    // (from a window before its start: a note may begin in a louder note's
    // release). A louder note that begins at this note's end does not sound
    // over it, and one that begins a block earlier sounds over one block:
    // its attack after this note's end is not counted, or a one-block shift
    // of either edge would decide whether a quiet note before it is kept.
    const std::int32_t r75 = std::min(roundBlocks(0.75, d), n);
    const std::int32_t startLimit = s + (std::max(0, roundBlocks(0.2, d) - r75) >> 1) + r75;
    const std::int32_t overlapEnd = e;
    double dStrength = 0.0;
    for (const PlacedNote& o : around) {
        if (o.first >= overlapEnd) break;
        if (o.end <= s - w || self(o)) continue;
        const int oh = std::min<int>(o.group->harmonicCount, kMaxGroupHarmonics);
        std::vector<float> ov(static_cast<std::size_t>(oh));
        dStrength = std::max(dStrength, largestWindowSum(std::max(s - w, o.first), std::min(overlapEnd, o.end), startLimit,
                                                         w, k, [&](std::int32_t b) {
                                                             for (int h = 0; h < oh; ++h) ov[h] = o.amplitude(h, b);
                                                             return spikeDampedSum(ov);
                                                         }));
    }
    // Loudness of the notes shortly before.
    const std::int32_t r4 = std::max(1, roundBlocks(4.0, d));
    double oStrength = 0.0;
    for (const PlacedNote& o : around) {
        if (o.first >= s) break;
        if (o.first < s - r4 || o.first >= e || self(o)) continue;
        oStrength = std::max(oStrength, largestWindowSum(o.first, o.end, o.end, w, k,
                                                         [&](std::int32_t b) { return static_cast<double>(o.loudness(b)); }));
    }
    // The score: how far the stronger evidence stands above the common level.
    const double score = ((std::max(dStrength, oStrength / 8.0) - c) / c) / 32.0;
    return static_cast<float>(std::clamp(score, 0.0, 1.0));
}

}  // namespace

bool renderAdjustedAudioRange(float start, float end, int a, const std::filesystem::path* path, int b, int c) {
    TrackRecord& t = currentTrackRecord();
    InputFeedState& feed = inputFeedState();
    // The whole track when no span is given.
    if (start == -1.0f) start = 0.0f;
    if (end == -1.0f) end = static_cast<float>(t.blockCount * t.blockDuration);
    // The rendering uses the capture format; the formats come back afterwards.
    const WaveFormat keptCurrent = feed.currentWaveFormat;
    const WaveFormat keptTrack = t.waveFormat;
    feed.currentWaveFormat = captureFormatFromIndex(5);
    t.waveFormat = feed.currentWaveFormat;
    const auto restore = [&] {
        feed.currentWaveFormat = keptCurrent;
        t.waveFormat = keptTrack;
    };
    // The rendered wave file is made.
    if (createTrackWaveFile(true) != 0) {
        restore();
        return false;
    }
    // The phase vocoder renders the span.
    const auto& render = groupPlaybackServices().phaseVocoderAdjustFrequencies;
    const bool rendered = render && render(secondsToBlockClamped(start, 0.0), secondsToBlockClamped(end, 0.0), 0, 0.0,
                                           -1.0, 1, 2, a, b, c);
    restore();
    std::error_code ec;
    if (!rendered) {
        std::filesystem::remove(trackWaveFilePath(true), ec);
        return false;
    }
    // The rendered file is moved to the path asked for.
    if (path) {
        unscrambleTrackWaveHeader(true);
        std::filesystem::rename(trackWaveFilePath(true), *path, ec);
        if (ec) return false;
    }
    return true;
}

}  // namespace cx
