/*
 * Turns the peaks of the frequency-table blocks into notes by trying instrument templates at one
 * candidate pitch after another, in rising order. For each candidate a walk over the blocks
 * collects the best-scoring match in a shared work record, adds it as a note, and claims its peaks
 * before moving on. That order matters: a claimed peak with zero amplitude is passed over by later
 * candidate searches. When a second pass runs, it starts from restored amplitudes, replaces the
 * notes of the first and admits only the voice that those notes elected. Clean-up, selection,
 * first-bar time and rhythm follow once the passes are done.
 */
#include "engine/notes/note_recognition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "common/message_boxes.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/analysis/ft_data_lifecycle.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/notes/match_scoring.h"
#include "engine/notes/note_cleanup.h"
#include "engine/notes/note_duration_limits.h"
#include "engine/notes/note_peak_claims.h"
#include "engine/notes/note_template.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/notes/recognition_hooks.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"

namespace cx {

namespace {

constexpr int kWeightCount = 6;  // 0, 0.2, ..., 1.0
constexpr float kLongestNote = 18.0f;
constexpr int kTooManyNotesText = 11516;
constexpr int kTooManyVoicesText = 11561;

// The leading match among those tried since the last note was added. A value of zero means that
// nothing has been found, so both value and level are reset before a new search.
struct BestMatch {
    float value = 0.0f;
    std::uint32_t level = 0;
    std::uint32_t startBlock = 0;
    // An index into the definition set; semitone below is likewise a slot index within that
    // definition, not a pitch. The pitch is the definition's lowestSemitone plus the slot index.
    std::size_t definition = 0;
    std::uint32_t semitone = 0;
    // The index of the blend weight, 0 to 5; weightValue turns it into the fraction.
    int weight = 0;
    float duration = 0.0f;
    MatchRecord record;
    std::uint8_t voice = 0;
};

// The work state of one call, held for the whole call.
struct RecognitionWork {
    // One row per weight. The first sweep over a slot fills the rows and the second scores them,
    // so the rows hold the data of one slot at a time.
    std::array<std::array<MatchRecord, kMaxMatchRecords>, kWeightCount> records{};
    std::array<std::uint32_t, kWeightCount> counts{};
    BestMatch best;
};

// Index 3 gives 0.6 and index 5 gives 1.0.
double weightValue(int w) { return w * 0.2; }


// Buffers are released while the notes are still within the count, then the count is lowered. A
// count at or above the present one changes nothing.
void dropNotesTo(TrackRecord& t, std::uint32_t count) {
    for (std::uint32_t i = count; i < t.noteCount; ++i) releaseNoteBuffers(t.notes[i]);
    if (count < t.noteCount) CXSetNumNotes(t, count);
}

// The lowest strong partial of the recording a note's definition holds at
// the note's pitch, in semitones from that pitch (0 when unknown). A slot
// learnt from a sound with a sub-octave register has it an octave below, one
// with a faint fundamental an octave above. Such a reading tells that
// instrument apart, but says little about the octave of a sound that is not
// that instrument, where a note found at its own lowest partial does.
int lowestPartialOffset(const NoteRecord& n) {
    const InstrumentDefinitionSet& defs = instrumentDefinitions();
    if (n.instrumentIndex < 0 || static_cast<std::size_t>(n.instrumentIndex) >= defs.count()) return 0;
    const InstrumentDefinition& def = *defs.definitions[static_cast<std::size_t>(n.instrumentIndex)];
    // The position of the note's pitch in the slots: pitch 60 with a lowest semitone of 36 is slot
    // 24. A pitch outside the recorded range gives 0.
    const int k = static_cast<int>(n.chordEntries[0].pitch) - def.lowestSemitone;
    if (k < 0 || static_cast<std::size_t>(k) >= def.slots.size()) return 0;
    const NoteSlot& slot = def.slots[static_cast<std::size_t>(k)];
    const NoteSample* sample = slot.sampleCount > 0 ? slot.samples[0].get() : nullptr;
    const SampleHarmonic* low = sample ? lowestStrongHarmonic(*sample, 10, 100000.0f) : nullptr;
    if (!low || low->frequency <= 0.0f) return 0;
    // Twelve times the base-2 logarithm of the ratio gives semitones: a partial at 220 Hz under a
    // pitch of 440 Hz has the ratio 0.5 and yields -12.
    const double semitones =
        12.0 * std::log2(static_cast<double>(low->frequency) / pitchToFrequency(n.chordEntries[0].pitch, def.middleA));
    return static_cast<int>(std::lround(semitones));
}

// Whether a definition of the voice holds a recording at the pitch.
bool voicePlays(std::uint8_t voice, int pitch) {
    const InstrumentDefinitionSet& defs = instrumentDefinitions();
    for (std::size_t di = 0; di < defs.count(); ++di) {
        const InstrumentDefinition& def = *defs.definitions[di];
        const int k = pitch - def.lowestSemitone;
        // A slot may exist without a recording, so being inside the range is not enough; the slot
        // must also hold a sample.
        if (def.midiVoice == voice && k >= 0 && static_cast<std::size_t>(k) < def.slots.size() &&
            def.slots[static_cast<std::size_t>(k)].sampleCount > 0)
            return true;
    }
    return false;
}

// The dominant MIDI voice over all notes of the track: the most notes.
// Among voices with as many: the fewest notes read an octave or more away
// from their lowest partial, then the most notes whose lowest partial the
// voice's definitions can read as a pitch (a voice that cannot play what
// the others heard is no likely instrument for them), then the larger sum
// of match measures. The match measures are levels relative to the
// definition: they break a tie but cannot judge an octave.
std::uint8_t dominantVoice(const TrackRecord& t) {
    struct Tally {
        std::uint32_t notes = 0;
        std::uint32_t octaveAway = 0;
        std::uint32_t playable = 0;
        double levels = 0.0;
    };
    std::map<std::uint8_t, Tally> tally;
    // Voices in order of first appearance. The map would order them by number, whereas a complete
    // tie should go to the voice heard first.
    std::vector<std::uint8_t> order;
    std::vector<int> heard;  // the pitch of each note's lowest partial
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        auto [it, added] = tally.try_emplace(n.midiVoice);
        if (added) order.push_back(n.midiVoice);
        Tally& v = it->second;
        const int offset = lowestPartialOffset(n);
        v.notes += 1;
        // The limit is six semitones after rounding, so an offset of -7 is counted and one of 5 is
        // not.
        if (std::abs(offset) >= 6) v.octaveAway += 1;
        v.levels += static_cast<double>(n.matchLevels[0]) + n.matchLevels[1] + n.matchLevels[2];
        // A note at pitch 60 with an offset of -12 is heard as 48. The list covers the notes of
        // every voice, because each voice is judged on whether it could play them all.
        heard.push_back(static_cast<int>(n.chordEntries[0].pitch) + offset);
    }
    std::uint8_t voice = 0;
    // Points into the map. This stays valid because the loop below looks up existing keys and adds
    // none.
    const Tally* best = nullptr;
    for (const std::uint8_t v : order) {
        Tally& c = tally[v];
        c.playable = static_cast<std::uint32_t>(
            std::count_if(heard.begin(), heard.end(), [v](int pitch) { return voicePlays(v, pitch); }));
        const auto rank = [](const Tally& x) {
            // Tuples compare from left to right, so a later field counts only when the earlier
            // ones are equal. octaveAway is negated so that fewer is better, and widened first
            // because negating an unsigned count would wrap.
            return std::make_tuple(x.notes, -static_cast<std::int64_t>(x.octaveAway), x.playable, x.levels);
        };
        // The strict comparison keeps the earlier voice on a full tie. A track without notes
        // leaves the result at 0.
        if (!best || rank(c) > rank(*best)) {
            voice = v;
            best = &c;
        }
    }
    return voice;
}

// The candidate pitch: the smallest quarter-tone value above the lower bound
// among the peaks of the blocks from firstBlock on.
bool findCandidate(std::uint32_t firstBlock, std::uint32_t lowerBound, std::uint32_t& value, float& frequency) {
    const bool mono = audioInputOptions().monophonicRecognition;
    bool any = false;
    for (std::uint32_t b = std::max(firstBlock, windowStartBlock()); b < windowLimitBlock(); ++b) {
        const PeakFrame* frame = windowBlock(b);
        for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
            const PeakEntry& e = frame->entries[p];
            // Zero amplitude marks a peak that an accepted note has already taken.
            if (e.amplitude == 0) continue;
            const std::uint32_t q = frequencyToNearestQuarterTone(e.frequency, 440.0f) & 0xFF;
            // Odd quarter-tone values count as candidates only in monophonic recognition.
            if (!mono && (q & 1) != 0) continue;
            // The bound itself is excluded, so passing in the last value found moves the scan
            // upward and guarantees that it ends.
            if (q <= lowerBound) continue;
            if (!any || q < value) {
                any = true;
                value = q;
                frequency = e.frequency;
            }
        }
    }
    return any;
}

// Tested again for each block, because a note added earlier in the same walk may have claimed the
// peaks that made this pitch a candidate.
bool blockHoldsCandidate(std::uint32_t block, std::uint32_t value, float frequency) {
    const bool mono = audioInputOptions().monophonicRecognition;
    const PeakFrame* frame = windowBlock(block);
    if (!frame) return false;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        const PeakEntry& e = frame->entries[p];
        if (e.amplitude == 0) continue;
        if (mono ? isSameNearestPitch(e.frequency, frequency)
                 : (frequencyToNearestQuarterTone(e.frequency, 440.0f) & 0xFF) == value)
            return true;
    }
    return false;
}

// Tries every definition (of the voice, in pass 2) at the block and keeps
// the best match.
void matchDefinitionsAt(std::uint32_t block, float candidateFrequency, bool onlyVoice, std::uint8_t voice,
                        RecognitionWork& work) {
    const bool mono = audioInputOptions().monophonicRecognition;
    const RecognitionSettings& settings = recognitionSettings();
    const InstrumentDefinitionSet& defs = instrumentDefinitions();
    for (std::size_t di = 0; di < defs.count(); ++di) {
        const InstrumentDefinition& def = *defs.definitions[di];
        if (onlyVoice && def.midiVoice != voice) continue;
        setPitchToleranceForRecognition(mono);
        for (std::uint32_t k = 0; k < def.slots.size(); ++k) {
            const NoteSlot& slot = def.slots[k];
            bool usable = false;
            // A slot is worth matching when the lowest strong harmonic of either of its first two
            // samples lies at the candidate's pitch. This cheap test avoids building templates for
            // the other slots.
            for (int s = 0; s < 2 && s < slot.sampleCount && !usable; ++s) {
                const NoteSample* sample = slot.samples[static_cast<std::size_t>(s)].get();
                if (!sample) continue;
                const SampleHarmonic* low = lowestStrongHarmonic(*sample, 10, 100000.0f);
                usable = low && isSameNearestPitch(low->frequency, candidateFrequency);
            }
            if (!usable) continue;
            const auto pitch = static_cast<std::uint8_t>(std::min(255u, def.lowestSemitone + k));
            // With two samples the template is tried at six blends; with one there is nothing to
            // blend, and weight 0 alone is used.
            const int weights = slot.sampleCount >= 2 ? kWeightCount : 1;

            // First sweep: the records of every weight.
            std::uint32_t required = 0;
            for (int w = 0; w < weights; ++w) {
                // Reset before the template is built, so that a weight whose template fails does
                // not keep the count of the previous slot.
                work.counts[static_cast<std::size_t>(w)] = 0;
                const auto tpl = buildNoteTemplate(slot, weightValue(w));
                if (!tpl) continue;
                const std::uint32_t n =
                    matchTemplateOverBlocks(block, *tpl, work.records[static_cast<std::size_t>(w)].data(), def.midiVoice, pitch);
                work.counts[static_cast<std::size_t>(w)] = n;
                // The highest harmonic count over all weights must be known before any record is
                // scored, hence the two sweeps. If the weights reach 5, 7 and 7 harmonics, the
                // first is dropped below.
                required = std::max(required,
                                    maxMatchedHarmonics(work.records[static_cast<std::size_t>(w)].data(), n, tpl->harmonicCount));
            }
            if (required == 0) continue;

            // Second sweep: score the records of the weights that match as
            // many harmonics.
            for (int w = 0; w < weights; ++w) {
                const auto tpl = buildNoteTemplate(slot, weightValue(w));
                if (!tpl) continue;
                const auto& records = work.records[static_cast<std::size_t>(w)];
                const std::uint32_t n = work.counts[static_cast<std::size_t>(w)];
                if (maxMatchedHarmonics(records.data(), n, tpl->harmonicCount) < required) continue;
                for (std::uint32_t r = 0; r < n; ++r) {
                    const MatchRecord& record = records[r];
                    // Stays at 100, which leaves the match value unscaled, unless the timbre check
                    // applies. It must still reach the definition's threshold.
                    float score = 100.0f;
                    if (!mono && settings.checkPitchDrop) score = noteTimbreScore(record, *tpl);
                    if (score < def.scoreThresholds[0]) continue;
                    if (record.duration < minimumNoteDuration(def.midiVoice, pitch) ||
                        record.duration > maximumNoteDuration(def.midiVoice, pitch))
                        continue;
                    std::uint32_t level = 0;
                    std::uint32_t earliest = 0;
                    float timbre = 0.0f;
                    // The timbre score acts as a percentage: a template score of 0.5 with a timbre
                    // score of 80 gives 0.4.
                    const float value = templateMatchScore(block, *tpl, record, level, earliest, timbre) * score / 100.0f;
                    // Matches are ranked by value times level: 0.5 at level 1000 (500) beats 0.9
                    // at level 500 (450). Equal products keep the earlier match, and a product of
                    // zero is never taken.
                    if (static_cast<double>(value) * level >
                        static_cast<double>(work.best.value) * work.best.level) {
                        BestMatch& b = work.best;
                        b.value = value;
                        b.level = level;
                        // An earliest block of 0x40000000 or more is not used as a position; the
                        // note then starts at the block being matched.
                        b.startBlock = earliest < 0x40000000u ? earliest : block;
                        b.definition = di;
                        b.semitone = k;
                        b.weight = w;
                        b.duration = record.duration;
                        b.record = record;
                        b.voice = def.midiVoice;
                    }
                }
            }
        }
    }
}

// Adds the best match as a note; false when no note could be added.
bool addBestMatch(TrackRecord& t, RecognitionWork& work, std::uint32_t& nextBlock) {
    BestMatch& best = work.best;
    const InstrumentDefinition& def = *instrumentDefinitions().definitions[best.definition];
    if (!CXAddNote(t)) return false;
    NoteRecord& note = t.notes[t.noteCount - 1];
    // Clears whatever the array element held before. The fields whose neutral value is not zero
    // are set afterwards.
    std::memset(&note, 0, sizeof note);
    note.noteValueCount = -1;
    note.extraNoteValueCount = -1;
    note.chordId = 100.0f;
    note.instrumentIndex = static_cast<std::int32_t>(best.definition);
    note.midiVoice = best.voice;
    note.chordEntryCount = 1;
    ChordEntry& entry = note.chordEntries[0];
    entry.pitch = static_cast<std::uint8_t>(std::min(255u, def.lowestSemitone + best.semitone));

    const double d = t.blockDuration;
    const std::uint32_t first = best.startBlock;
    const float nominal = pitchToFrequency(entry.pitch, def.middleA);
    const float duration = std::max(0.0f, best.duration);
    // The span is the duration in blocks: 1 s at 0.02 s per block covers 50 blocks from the first.
    // The estimate is made before claimNotePeaks below can clear amplitudes in that span.
    entry.frequency = estimateNoteFrequency(first, first + roundHalfUp(duration / d), 0, nominal);
    // The level is unsigned and the field signed, so larger levels are capped rather than turning
    // negative.
    entry.amplitude = static_cast<std::int32_t>(std::min<std::uint32_t>(best.level, 0x7FFFFFFF));
    note.setTemplateWeight(static_cast<float>(weightValue(best.weight)));
    note.matchLevels[0] = best.record.attackRatio;
    note.matchLevels[1] = best.record.sustainRatio;
    note.matchLevels[2] = best.record.releaseRatio;
    const auto start = static_cast<float>(blockRangeToSeconds(first, 0));
    // The smaller limit decides: a match of 25 s becomes a note of 18 s.
    const float length = std::min(std::min(duration, 30.0f), kLongestNote);
    note.start = note.soundStart = start;
    note.end = note.soundEnd = start + length;
    entry.envelope = nullptr;
    for (std::int32_t& ref : entry.harmonicRefs) ref = -1;

    const NoteSlot& slot = def.slots[best.semitone];
    // The template is rebuilt with the winning weight, so the claim works from the same harmonics
    // that produced the match.
    if (const auto tpl = buildNoteTemplate(slot, weightValue(best.weight))) claimNotePeaks(first, *tpl, best.record, false);
    nextBlock = secondsToBlockClamped(note.end, 0.0);
    // Without this reset the old match would be added again at the next block that holds the
    // candidate.
    best.value = 0.0f;
    best.level = 0;
    return true;
}

// Walks the blocks for one candidate pitch.
void walkPitch(TrackRecord& t, std::uint32_t firstBlock, std::uint32_t value, float frequency, bool onlyVoice,
               std::uint8_t voice, RecognitionWork& work) {
    const RecognitionSettings& settings = recognitionSettings();
    const std::uint32_t lookAhead = secondsToBlockIndex(0.1);
    work.best.value = 0.0f;
    work.best.level = 0;
    // The block where the pending match was first found, or -1 when none is pending. The wider
    // signed type holds every block number as well as -1.
    std::int64_t remembered = -1;
    std::uint32_t block = std::max(firstBlock, windowStartBlock());
    while (block < windowLimitBlock()) {
        if (!blockHoldsCandidate(block, value, frequency)) {
            ++block;
            continue;
        }
        // The best match carries over from block to block while a decision is pending, so a
        // stronger match a little later can replace the first.
        matchDefinitionsAt(block, frequency, onlyVoice, voice, work);
        if (work.best.value == 0.0f) {
            ++block;
            continue;
        }
        if (remembered < 0) remembered = block;
        // With a look-ahead of 5 blocks, a match first found at block 100 is held through 104 and
        // settled at 105, if that block holds the candidate. Blocks without the candidate are
        // skipped before this test, which can delay the decision.
        if (settings.searchAhead && block - static_cast<std::uint32_t>(remembered) < lookAhead) {
            ++block;
            continue;
        }
        remembered = -1;
        std::uint32_t next = block + 1;
        if (!addBestMatch(t, work, next)) return;
        // Goes on after the note's end, but by at least one block, so a note of zero length cannot
        // hold up the loop.
        block = std::max(next, block + 1);
    }
    // A decision still pending when the walk reaches the end is settled.
    if (remembered >= 0 && work.best.value > 0.0f) {
        std::uint32_t next = 0;
        addBestMatch(t, work, next);
    }
}

// Reads the fit values the rhythm analysis wrote: -1 marks a bar with too
// many notes, -2 or less one with too many voices.
void checkRhythmResult(const TrackRecord& t, float fromTime) {
    int failure = 0;
    for (std::uint32_t b = 0; b < std::min(t.barCount, kMaxBarlines); ++b) {
        // Bars that end before the newly recognised notes are not judged.
        if (t.barEndTimes[b] < fromTime) continue;
        // The first failing bar decides which message is shown. Values between -2 and -1, such as
        // -1.5, count as neither failure.
        if (t.barFitValues[b] == -1.0) failure = failure ? failure : kTooManyNotesText;
        else if (t.barFitValues[b] <= -2.0) failure = failure ? failure : kTooManyVoicesText;
    }
    if (failure == 0) return;
    WaveFeedState& feed = waveFeedState();
    // Capture is stopped on every failure, even when the message has already been shown and the
    // function returns early below.
    if (inputFeedState().captureActive) CXStopCapturingWave();
    if (feed.rhythmFailureShown) return;
    feed.rhythmFailureShown = true;
    showInfoMessage(failure);
}

}  // namespace

std::uint32_t recogniseNotesFromFTBlocks(TrackRecord& t, std::uint32_t firstBlock, std::uint32_t redoCount) {
    const bool mono = audioInputOptions().monophonicRecognition;
    const InstrumentDefinitionSet& defs = instrumentDefinitions();
    const InputAssistantState& modes = inputAssistantState();
    // Allocated on the heap because of the record tables, and reused by both passes.
    auto work = std::make_unique<RecognitionWork>();

    // Set-up.
    if (redoCount > 0) dropNotesTo(t, t.noteCount - std::min(redoCount, t.noteCount));
    // Notes below this count are kept; each pass appends its own after them.
    std::uint32_t baseCount = t.noteCount;
    // A redo steps back one block and empties it, so that block offers no candidate peaks. The
    // comparison keeps the step inside the window.
    if (redoCount > 0 && firstBlock > t.windowFirstBlock) {
        --firstBlock;
        if (PeakFrame* frame = windowBlock(firstBlock)) frame->nEntries = 0;
    }
    // With a single definition there is no voice to choose between, and the first pass stands.
    const int passes = defs.count() == 1 ? 1 : 2;

    for (int pass = 1; pass <= passes; ++pass) {
        // The previous pass or call may have cleared amplitudes and left marks, and matching needs
        // the full peaks again.
        restorePeakAmplitudes(t, firstBlock);
        clearPeakMarks(t, false, true, firstBlock);
        claimedHarmonics().clear();
        std::uint8_t voice = 0;
        if (pass == 2) {
            // The vote has to come before the notes are dropped, since it reads those of the first
            // pass. Notes kept from earlier calls vote too, which favours the voice already in the
            // track.
            voice = dominantVoice(t);
            dropNotesTo(t, baseCount);
        }
        std::uint32_t lowerBound = 0;
        std::uint32_t value = 0;
        float frequency = 0.0f;
        // Searches anew after each pitch, so peaks claimed by the notes just added no longer offer
        // a higher candidate.
        while (findCandidate(firstBlock, lowerBound, value, frequency)) {
            walkPitch(t, firstBlock, value, frequency, pass == 2, voice, *work);
            // Shared claims are settled among the notes of one pitch scan and must not carry over
            // into the next.
            claimedHarmonics().clear();
            lowerBound = value;
        }
        claimedHarmonics().clear();
    }

    // After the passes.
    const NoteRecognitionHooks& hooks = noteRecognitionHooks();
    auto base = static_cast<int>(baseCount);
    if (mono) {
        if (hooks.refineShortNotes) hooks.refineShortNotes(t, base);
        if (recognitionSettings().findSyllablesOption && hooks.findSyllables) hooks.findSyllables(t, base);
    } else {
        limitChordNotes(base);
        removeSemitoneNeighbours(base);
    }
    if (hooks.setTrackInstrument) {
        hooks.setTrackInstrument();
    } else {
        std::copy(std::begin(trackDocument().defaultInstrumentName), std::end(trackDocument().defaultInstrumentName),
                  t.instrumentName);
    }
    sortNotesByStart(base);
    // Runs again after the pitch correction, so that overlaps and short notes are also judged on
    // the corrected notes.
    trimOverlapsAndRemoveShortNotes(base);
    correctEndNotePitches(static_cast<int>(waveFeedState().inputFirstNote), -1);
    trimOverlapsAndRemoveShortNotes(base);
    setDocumentSavedState(false);

    const std::uint32_t inputFirstNote = waveFeedState().inputFirstNote;
    // True when the first note of this input is among those just recognised. The second test makes
    // sure that it exists, which also makes reading notes[0] below valid.
    if (static_cast<std::uint32_t>(base) == inputFirstNote && inputFirstNote < t.noteCount) {
        if (trackDocumentServices().clearSelection) trackDocumentServices().clearSelection();
        if (hooks.resetViewSelection) hooks.resetViewSelection();
        if (base == 0 && !modes.vstSession)
            t.firstBarTime = (t.flags & kTrackMetronomeClick) ? 0.0f : t.notes[0].start;
    }

    if (!modes.midiInputActive && !modes.vstSession) {
        const auto& rhythm = trackDocumentServices().recalculateRhythmFromNote;
        if (rhythm) {
            // The rhythm starts at the first new note, limited to the last one: with 10 notes and
            // a base of 10 it starts at note 9.
            const std::uint32_t from =
                t.noteCount <= 1 ? 0 : std::min(t.noteCount - 1, static_cast<std::uint32_t>(std::max(base, 0)));
            // The bits are passed ten places higher: 0x2000 becomes 0x800000, and the metronome
            // flag moves up by the same amount.
            const std::uint32_t flags = (0x2000u | (t.flags & kTrackMetronomeClick)) << 10;
            rhythm(t, from, flags);
            // A track without notes has no start to read, so its bars are checked from time 0.
            checkRhythmResult(t, from < t.noteCount ? t.notes[from].start : 0.0f);
        }
    } else if (modes.midiInputActive && !modes.vstSession) {
        t.barCount = 0;
    }
    return t.blockCount;
}

}  // namespace cx
