/*
 * Edits the note array of the current track in place: it drops, reorders and trims notes, shifts
 * chord pitches, and measures a note's frequency from the peak window. The passes that drop notes
 * go through removeTrackNote, which frees a note's buffers and moves the later ones down, so their
 * loops correct their own indices after a removal. The trimming compares neighbours only and the
 * end-pitch correction stops at the first note that is too early, so both need the start order
 * that sortNotesByStart makes.
 */
#include "engine/notes/note_cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/notes/recognition_hooks.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Seconds at the end of the track whose notes' pitches are checked.
constexpr float kEndPitchWindow = 20.0f;

// Equal temperament on A = 440 Hz: pitch 69 gives 13.75 * 2^5 = 440.
double nominalFrequency(std::uint8_t pitch) { return 13.75 * std::pow(2.0, (pitch - 9) / 12.0); }

TrackRecord& track() { return currentTrackRecord(); }

}  // namespace

// The symbol pointers are nulled after the free, so a second call passes null to free, which does
// nothing.
void releaseNoteBuffers(NoteRecord& note) {
    freeChordEntryEnvelopes(note, -1, -1);
    for (NoteValueEntry& e : note.noteValues) {
        std::free(e.symbolBytes);
        e.symbolBytes = nullptr;
    }
    for (NoteValueEntry& e : note.extraNoteValues) {
        std::free(e.symbolBytes);
        e.symbolBytes = nullptr;
    }
}

// The note's buffers are freed before the move, because the move overwrites the only pointers to
// them. With 5 notes and index 1, notes 2 to 4 move to slots 1 to 3 and slot 4 is left as a
// bitwise copy of slot 3. An index past the end is ignored. References and indices to later notes
// mean a different note afterwards.
void removeTrackNote(std::uint32_t index) {
    TrackRecord& t = track();
    if (index >= t.noteCount) return;
    releaseNoteBuffers(t.notes[index]);
    if (index + 1 < t.noteCount)
        std::memmove(&t.notes[index], &t.notes[index + 1], sizeof(NoteRecord) * (t.noteCount - index - 1));
    // The last slot now duplicates the note before it: forget its pointers
    // before the slot is dropped.
    NoteRecord& last = t.notes[t.noteCount - 1];
    for (ChordEntry& e : last.chordEntries) e.envelope = nullptr;
    for (NoteValueEntry& e : last.noteValues) e.symbolBytes = nullptr;
    for (NoteValueEntry& e : last.extraNoteValues) e.symbolBytes = nullptr;
    CXRemoveNote(trackDocument().currentTrack);
}

// Borrows the peak window as scratch space: each block's frame is replaced by a single peak, the
// segmentation hooks run over those frames, two weighted means are taken, and the saved frames go
// back. A return between the save and the copy back would leave the window overwritten.
float estimateNoteFrequency(std::uint32_t first, std::uint32_t end, std::uint8_t k, float f) {
    TrackRecord& t = track();
    // Blocks that have left the window or are not in it yet cannot be read, so the range is
    // clipped. If nothing remains, the caller's guess comes back, or 440 Hz without one.
    const std::uint32_t from = std::max(first, windowStartBlock());
    const std::uint32_t to = std::min(end, windowLimitBlock());
    const double d = t.blockDuration;
    if (from >= to || !t.windowDetected) return f == 0.0f ? 440.0f : f;

    // The blocks are kept; each then holds one peak, from its detected entry k.
    std::vector<PeakFrame> saved(t.windowData + (from - t.windowFirstBlock), t.windowData + (to - t.windowFirstBlock));
    for (std::uint32_t b = from; b < to; ++b) {
        PeakFrame& frame = t.windowData[b - t.windowFirstBlock];
        const DetectedFrame& detected = t.windowDetected[b - t.windowFirstBlock];
        const DetectedEntry entry = k < kDetectedFrameEntries ? detected.entries[k] : DetectedEntry{};
        frame.nEntries = 1;
        frame.flags = 0;
        PeakEntry& e = frame.entries[0];
        e = PeakEntry{};
        e.frequency = entry.frequency;
        // The detected entry's mark serves as the amplitude, and so as the weight in both means
        // below.
        e.amplitude = entry.mark;
        e.savedAmplitude = entry.mark;
        if (entry.frequency > 0.0f) {
            const double p = frequencyToPitchDouble(entry.frequency, 440.0);
            const double w = entry.value / 2.0;
            // Here the field holds a width in Hz: the distance between the frequencies half of
            // entry.value semitones above and below the peak. At pitch 69 with a value of 1 that
            // is 452.9 - 427.5, about 25.4 Hz.
            e.logFrequency = static_cast<float>(13.75 * std::pow(2.0, (p + w - 9.0) / 12.0) -
                                                13.75 * std::pow(2.0, (p - w - 9.0) / 12.0));
        }
    }
    // The pitch analysis of the segmentation marks unsteady blocks.
    const NoteRecognitionHooks& hooks = noteRecognitionHooks();
    // Both hooks may be unset. Without them no flag is raised, and blocks are judged by amplitude
    // and frequency alone.
    if (hooks.flattenNotePitchSegments) hooks.flattenNotePitchSegments(t, from, to);
    if (hooks.markUnsteadyBlocks) hooks.markUnsteadyBlocks(t, from, to);

    // The flags were cleared above, so bit 0 can only come from the hooks.
    auto usable = [&](std::uint32_t b) {
        const PeakFrame& frame = t.windowData[b - t.windowFirstBlock];
        return (frame.flags & 1) == 0 && frame.nEntries > 0 && frame.entries[0].amplitude != 0 &&
               frame.entries[0].frequency > 0.0f;
    };
    // A first estimate: the amplitude-weighted geometric mean.
    if (f == 0.0f) {
        // Averaging logarithms weighs intervals instead of Hz: equally strong peaks at 400 and 484
        // Hz give 440, not 442.
        double logSum = 0.0;
        double weight = 0.0;
        for (std::uint32_t b = from; b < to; ++b) {
            if (!usable(b)) continue;
            const PeakEntry& e = t.windowData[b - t.windowFirstBlock].entries[0];
            logSum += e.amplitude * std::log(static_cast<double>(e.frequency));
            weight += e.amplitude;
        }
        f = weight > 0.0 ? static_cast<float>(std::exp(logSum / weight)) : 440.0f;
    }
    // The mean pitch within a semitone of it, after the onset.
    const double p0 = frequencyToPitchDouble(f, 440.0);
    const auto skipByTime = d > 0.0 ? static_cast<std::uint32_t>(std::trunc(0.1 / d)) : 0u;
    // The onset skip is 0.1 s but at most a quarter of the note, so short notes keep blocks to
    // measure. With blocks of 0.02 s, a note of 12 blocks skips min(5, 3) = 3. It counts from
    // first, not from the clipped start.
    const std::uint32_t skip = std::min(skipByTime, (end - first) / 4);
    double pitchSum = 0.0;
    double amplitudeSum = 0.0;
    for (std::uint32_t b = std::max(from, first + skip); b < to; ++b) {
        if (!usable(b)) continue;
        const PeakEntry& e = t.windowData[b - t.windowFirstBlock].entries[0];
        const double p = std::clamp(frequencyToPitchDouble(e.frequency, 440.0), 0.0, 255.0);
        // Peaks more than a semitone from the estimate, such as octave errors, would pull the mean
        // away and are left out.
        if (p >= p0 - 1.0 && p <= p0 + 1.0) {
            pitchSum += e.amplitude * p;
            amplitudeSum += e.amplitude;
        }
    }
    // The saved peaks are put back.
    std::copy(saved.begin(), saved.end(), t.windowData + (from - t.windowFirstBlock));
    // The frequency of the weighted mean pitch, or the old one without any.
    if (amplitudeSum == 0.0) return f;
    return static_cast<float>(13.75 * std::pow(2.0, (pitchSum / amplitudeSum - 9.0) / 12.0));
}

// Exchanges neighbours until a pass changes nothing, so an already sorted track costs one pass.
// Whole records are swapped, and the owned pointers travel with their note.
void sortNotesByStart(int firstIndex) {
    TrackRecord& t = track();
    const auto from = static_cast<std::uint32_t>(std::max(firstIndex, 0));
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (std::uint32_t i = from; i + 1 < t.noteCount; ++i) {
            NoteRecord& a = t.notes[i];
            NoteRecord& b = t.notes[i + 1];
            // At equal starts the note that ends first comes first. Fully equal notes are not
            // swapped, otherwise the loop would never finish.
            if (b.start < a.start || (b.start == a.start && b.end > a.end)) {
                std::swap(a, b);
                swapped = true;
            }
        }
    }
}

void trimOverlapsAndRemoveShortNotes(int& firstIndex) {
    TrackRecord& t = track();
    // Starts one note early, because the last older note may reach into the first new one.
    const auto from = static_cast<std::uint32_t>(std::max(firstIndex - 1, 0));
    // The note that spans less gives way.
    for (std::uint32_t i = from; i + 1 < t.noteCount; ++i) {
        NoteRecord& a = t.notes[i];
        NoteRecord& b = t.notes[i + 1];
        if (!(b.start < a.end)) continue;
        // Example: a sounds 0 to 2.0 and b 1.5 to 2.0. b spans less, so it is moved to start at
        // 2.0, has no length left and is removed below. On equal spans b gives way too.
        if (b.soundEnd - b.soundStart > a.soundEnd - a.soundStart) {
            a.soundEnd = b.soundStart;
            a.end = b.start;
        } else {
            b.soundStart = a.soundEnd;
            b.start = a.end;
        }
    }
    // Notes shorter than a block go.
    const auto blockDuration = static_cast<float>(t.blockDuration);
    for (std::uint32_t i = from; i < t.noteCount;) {
        if (t.notes[i].end - t.notes[i].start < blockDuration) {
            removeTrackNote(i);
            // Keeps firstIndex on the same note: if it is 5 and note 4 goes, that note is now at
            // 4. This happens at most once, as i never moves back.
            if (static_cast<int>(i) == firstIndex - 1) --firstIndex;
        } else {
            ++i;
        }
    }
}

// For each note, gathers the notes of the same voice that lie within its span, with 0.05 s of
// slack at both ends, and keeps only the loudest ones up to the instrument's chord limit. The
// search covers the whole track, so notes before firstIndex can be removed too.
void limitChordNotes(int firstIndex) {
    TrackRecord& t = track();
    const InstrumentDefinitionSet& defs = instrumentDefinitions();
    for (auto d = static_cast<std::uint32_t>(std::max(firstIndex, 0)); d < t.noteCount; ++d) {
        std::vector<std::uint32_t> group{d};
        const NoteRecord& dn = t.notes[d];
        for (std::uint32_t j = 0; j < t.noteCount && group.size() < 128; ++j) {
            if (j == d) continue;
            const NoteRecord& n = t.notes[j];
            if (n.midiVoice == dn.midiVoice && n.start >= dn.start - 0.05f && n.end <= dn.end + 0.05f)
                group.push_back(j);
        }
        const auto def = static_cast<std::size_t>(std::max(dn.instrumentIndex, 0));
        // A note whose instrument has no definition gets the group's own size as its limit, so
        // nothing is removed.
        const std::size_t g = def < defs.count() ? defs.definitions[def]->maxChordNotes : group.size();
        if (group.size() <= g) continue;
        // Note d is first in the group and the sort is stable, so at equal amplitude d is kept
        // ahead of the others.
        std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
            return t.notes[a].chordEntries[0].amplitude > t.notes[b].chordEntries[0].amplitude;
        });
        // Remove from the highest index down so the other indices stay valid.
        std::vector<std::uint32_t> doomed(group.begin() + static_cast<std::ptrdiff_t>(g), group.end());
        std::sort(doomed.rbegin(), doomed.rend());
        const std::uint32_t original = d;
        // Example: d is 5 and notes 7, 5 and 2 go. Removing 2 lowers d to 4, the step below lowers
        // it to 3, and the loop's ++ lands on 4, where the former note 6 now is.
        for (const std::uint32_t r : doomed) {
            removeTrackNote(r);
            if (r < original) --d;
        }
        // When d itself went, the note now at d has not been examined yet.
        if (std::find(doomed.begin(), doomed.end(), original) != doomed.end()) {
            if (d == 0) {
                d = static_cast<std::uint32_t>(-1);  // the loop's ++ brings it to 0
            } else {
                --d;
            }
        }
    }
}

// Below pitch 48, a note one semitone away that starts no earlier than the low note and ends
// before it is removed. Only the first chord entry of each note is compared.
void removeSemitoneNeighbours(int firstIndex) {
    TrackRecord& t = track();
    const auto from = static_cast<std::uint32_t>(std::max(firstIndex, 0));
    for (std::uint32_t i = from; i < t.noteCount; ++i) {
        const NoteRecord& low = t.notes[i];
        if (low.chordEntries[0].pitch >= 48) continue;
        for (std::uint32_t j = from; j < t.noteCount; ++j) {
            const NoteRecord& n = t.notes[j];
            if (std::abs(static_cast<int>(n.chordEntries[0].pitch) - low.chordEntries[0].pitch) != 1) continue;
            if (n.start >= low.start && n.end < low.end) {
                removeTrackNote(j);
                // A removal before i shifts the low note down by one. The search then ends, since
                // the reference low still names the old slot.
                if (j < i) --i;
                break;
            }
        }
    }
}

void correctEndNotePitches(int firstIndex, int noteIndex, std::optional<std::uint32_t> blockCount) {
    TrackRecord& t = track();
    if (t.noteCount == 0) return;
    const auto from = static_cast<std::uint32_t>(std::max(firstIndex, 0));
    const double length = static_cast<double>(blockCount.value_or(t.blockCount)) * t.blockDuration;
    // Example: 5000 blocks of 0.01 s make 50 s, so the window starts at 30 s. A track shorter than
    // the window is taken from 0.
    const float windowStart = kEndPitchWindow == 0.0f ? 0.0f : static_cast<float>(std::max(0.0, length - kEndPitchWindow));

    // Distance from the nominal frequency in semitones, positive when sharp, with the semitone
    // taken as a fixed fraction of that frequency.
    auto deviation = [](const ChordEntry& e) {
        const double n = nominalFrequency(e.pitch);
        return (e.frequency - n) / (n / kSemitoneWidths.times2);
    };
    // Statistics.
    int entries = 0;
    int sharp = 0;
    int flat = 0;
    int off = 0;
    std::uint32_t lowest = t.noteCount;
    // Runs from the newest note back, so it can stop at the first one ending before the window.
    // lowest then marks how far it came, and the correction covers just those notes.
    for (std::uint32_t i = t.noteCount; i-- > from;) {
        NoteRecord& n = t.notes[i];
        if (noteIndex == -1) {
            if (n.end < windowStart) break;
            n.noteFlags &= static_cast<std::uint8_t>(~kNoteEndPitchChecked);
        }
        lowest = i;
        for (int c = 0; c < n.chordEntryCount && c < kMaxChordEntries; ++c) {
            const double dev = deviation(n.chordEntries[c]);
            ++entries;
            if (dev > 0.3) ++sharp;
            if (dev < -0.3) ++flat;
            if (std::fabs(dev) > 0.2) ++off;
        }
    }
    // Corrections need enough entries, most of them off pitch in the same direction.
    if (entries < 4 || off * 100 / entries < 70 || (sharp + flat) * 100 / entries <= 50) return;
    // Entries off by more than 0.3 of a semitone in the common direction move
    // by a semitone.
    auto correct = [&](NoteRecord& n) {
        for (int c = 0; c < n.chordEntryCount && c < kMaxChordEntries; ++c) {
            ChordEntry& e = n.chordEntries[c];
            const double dev = deviation(e);
            if (dev > 0.3 && flat > sharp && e.pitch < 255) ++e.pitch;
            else if (dev < -0.3 && sharp >= flat && e.pitch > 0) --e.pitch;
            // Set whether or not the pitch moved. A note without chord entries stays unflagged.
            n.noteFlags |= kNoteEndPitchChecked;
        }
    };
    if (noteIndex == -1) {
        for (std::uint32_t i = lowest; i < t.noteCount; ++i) correct(t.notes[i]);
    } else if (noteIndex >= 0 && static_cast<std::uint32_t>(noteIndex) < t.noteCount) {
        correct(t.notes[static_cast<std::uint32_t>(noteIndex)]);
    }
}

}  // namespace cx
