/*
 * Reads and edits the chord entries of notes: the harmonic group behind each entry, the blocks it
 * covers, its pitch, and the removal of a whole note. Callers speak in blocks of the track, while
 * groups count frames from the block in which the note starts; noteStartBlock converts between the
 * two, and the arrays of a group are indexed by frame minus startFrame. An entry owns its group
 * through a plain pointer, which createEntryEnvelope fills and freeEntryEnvelopes deletes and
 * clears. deleteNote depends on its order: first the selection, then the harmonics handed to other
 * notes, then the freeing, and last the closing of the gap in the note array.
 */
#include "trackview/chord_entries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/groups/group_notes.h"
#include "engine/groups/group_store.h"
#include "engine/groups/group_timbre.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/percussion/percussion_events.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/note_order.h"
#include "trackview/staff_lines.h"

namespace cx {

namespace {

// A group bit the harmonic redistribution marks the groups with that took
// harmonics of a deleted note.
constexpr std::uint16_t kGroupTookHarmonics = 0x0008;
// A frequency plus or minus f / D spans about one semitone.
constexpr double kSemitoneDivisor = 17.317154;

// Entries outside the array or past the note's count give the same null as an entry without a
// group, so callers have one case to handle.
HarmonicGroup* groupOf(const NoteRecord& note, int entry) {
    if (entry < 0 || entry >= kMaxChordEntries || entry >= note.chordEntryCount) return nullptr;
    return note.chordEntries[entry].envelope;
}

// Capped at the array size, so that loops over the entries stay inside chordEntries whatever count
// is stored.
int entryCount(const NoteRecord& note) { return std::min<int>(note.chordEntryCount, kMaxChordEntries); }

bool shown(std::uint32_t index, const NoteRecord& note) {
    (void)index;
    return isNoteValid(note);
}

}  // namespace

// Frame 0 of the note's groups. Reading and writing have to use this same rounding, or the frames
// would shift against the blocks. The result is signed so that a block before the note gives a
// negative frame instead of a huge one.
std::int32_t noteStartBlock(const NoteRecord& note) {
    return static_cast<std::int32_t>(secondsToBlockIndex(note.soundStart));
}

// ---------------------------------------------------------------- accessors

std::int32_t envelopeOffsetOfEntry(const NoteRecord& note, int entry, std::int32_t block, HarmonicGroup** outGroup) {
    HarmonicGroup* g = groupOf(note, entry);
    if (outGroup) *outGroup = g;
    // 0 is also a valid frame, so a caller has to look at outGroup to learn whether there is a
    // group.
    return g ? block - noteStartBlock(note) : 0;
}

// harmonic is an index from 0, so the second harmonic is 1.
float entryHarmonicAmplitudeAt(const NoteRecord& note, int entry, int harmonic, std::int32_t block) {
    HarmonicGroup* g = nullptr;
    const std::int32_t frame = envelopeOffsetOfEntry(note, entry, block, &g);
    return harmonicAmplitudeAtFrame(g, harmonic, frame, false);
}

void setEntryHarmonicFrequencyAt(NoteRecord& note, int entry, int harmonic, std::int32_t block, float value) {
    HarmonicGroup* g = nullptr;
    const std::int32_t frame = envelopeOffsetOfEntry(note, entry, block, &g);
    setHarmonicFrequencyAtFrame(g, harmonic, frame, value);
}

// The mark of a frame is its length in seconds: createEntryEnvelope fills in the block duration,
// and extendEnvelopesToNoteEnd adds the marks up to get the time covered.
void setEntryFrameMarkAt(NoteRecord& note, int entry, std::int32_t block, float value) {
    HarmonicGroup* g = nullptr;
    const std::int32_t frame = envelopeOffsetOfEntry(note, entry, block, &g);
    setGroupFrameMark(g, frame, value);
}

void setEntryHarmonicAmplitudeAt(NoteRecord& note, int entry, int harmonic, std::int32_t block, float value) {
    HarmonicGroup* g = nullptr;
    const std::int32_t frame = envelopeOffsetOfEntry(note, entry, block, &g);
    setHarmonicAmplitudeAtFrame(g, harmonic, frame, value);
}

// ---------------------------------------------------------------- block ranges

void entryBlockRange(const NoteRecord& note, int entry, std::int32_t& first, std::int32_t& last) {
    const HarmonicGroup* g = groupOf(note, entry);
    if (!g) {
        // Equal ends, so a loop from first to last does nothing for an entry without a group.
        first = last = 0;
        return;
    }
    const std::int32_t start = noteStartBlock(note);
    // last is one past the final block, as endFrame is one past the final frame. A note starting
    // at block 100 with frames 3 to 10 covers blocks 103 up to but not including 110, seven in
    // all.
    first = start + g->startFrame;
    last = start + g->endFrame;
}

void entryHarmonicBlockRange(const NoteRecord& note, int entry, std::int32_t& first, std::int32_t& last,
                             std::int32_t& low, std::int32_t& high) {
    entryBlockRange(note, entry, first, last);
    low = first;
    high = last;
    // Checked before chordEntries is indexed; low and high then stay at the range of the group.
    if (entry < 0 || entry >= entryCount(note)) return;
    const std::int32_t start = noteStartBlock(note);
    for (std::int32_t id : note.chordEntries[entry].harmonicRefs) {
        // A negative reference is an unused slot. An id whose event no longer exists is passed
        // over in the same way below.
        if (id < 0) continue;
        const PercussionEvent* e = findPercussionEvent(id);
        if (!e) continue;
        // Event frames count from the start of the note too and may lie before it; the maximum
        // keeps the block from falling below 0. For a note at block 100, an event of 30 frames
        // from frame 20 covers 120 to 150 and raises high to 150.
        low = std::min(low, std::max(0, start + e->startFrame));
        high = std::max(high, std::max(0, start + e->startFrame + static_cast<std::int32_t>(e->frameCount)));
    }
}

void entryOuterBlockRange(const NoteRecord& note, int entry, std::int32_t& first, std::int32_t& last) {
    std::int32_t low = 0, high = 0;
    entryHarmonicBlockRange(note, entry, first, last, low, high);
    // The range of the group itself is given up here for the range that takes in the percussion
    // events as well.
    first = std::min(first, low);
    last = std::max(last, high);
}

// ---------------------------------------------------------------- envelopes

bool createEntryEnvelope(NoteRecord& note, int entry) {
    // Tested against the array size and not against the note's count, so an entry can get its
    // envelope before it is counted.
    if (entry < 0 || entry >= kMaxChordEntries) return false;
    ChordEntry& e = note.chordEntries[entry];
    HarmonicGroup* g = e.envelope;
    if (!g) {
        g = new (std::nothrow) HarmonicGroup;
        if (!g) return false;
        // Stored in the entry before the arrays are allocated, so the group has an owner even when
        // that allocation fails and the function returns false.
        e.envelope = g;
    }
    g->groupId = nextGroupSerial();
    const std::int32_t startBlock = noteStartBlock(note);
    const std::int32_t endBlock = static_cast<std::int32_t>(secondsToBlockIndex(note.soundEnd));
    // At least one frame, also for a note that ends in the block it starts in: blocks 100 to 150
    // give 50 frames, 100 to 100 gives 1.
    const std::int32_t n = endBlock - startBlock <= 1 ? 1 : endBlock - startBlock;
    // An existing group is reused, so its old arrays have to go before new ones are allocated.
    freeHarmonicGroupArrays(*g, false);
    g->harmonicCount = 1;
    if (!allocateHarmonicGroupArrays(*g, static_cast<std::uint32_t>(n), false)) return false;
    g->harmonicCount = 1;
    g->flags = 0;
    g->startFrame = 0;
    g->endFrame = n;
    GroupHarmonic* h = g->harmonics[0];
    h->number = 1;
    h->selected = 0;
    h->ratio = 0.0f;
    const auto d = static_cast<float>(currentTrackRecord().blockDuration);
    // A note that starts and ends in the same block gets its single frame without amplitude.
    const float amplitude = startBlock == endBlock ? 0.0f : static_cast<float>(e.amplitude);
    // The envelope is flat: the entry's frequency and one amplitude in every frame, carried by the
    // first harmonic alone.
    for (std::int32_t k = 0; k < n; ++k) {
        g->fundamental[static_cast<std::size_t>(k)] = e.frequency;
        g->frameMarks[static_cast<std::size_t>(k)] = d;
        h->amplitudes[k] = amplitude;
        h->lowBins[k] = 0;
        h->highBins[k] = 0;
    }
    // A reused group would otherwise keep the timbre computed from its earlier content.
    g->timbre.harmonicProfileBySum = {};
    g->timbre.harmonicProfileByMax = {};
    g->timbre.characteristics = {};
    return true;
}

void freeEntryEnvelopes(NoteRecord& note, int entry, bool freeAll) {
    const int count = entryCount(note);
    if (count == 0) return;
    const int from = entry < 0 ? 0 : entry;
    // A negative entry stands for all of them. An entry past the last one leaves from above to, so
    // nothing is freed: entry 5 of three gives from 5 and to 2.
    const int to = entry < 0 ? count - 1 : std::min(entry, count - 1);
    for (int i = from; i <= to; ++i) {
        // A reference to the pointer in the note, so that clearing it below clears the entry.
        // Without that the entry would keep pointing to a deleted group.
        HarmonicGroup*& g = note.chordEntries[i].envelope;
        if (!g) continue;
        // freeAll chooses how much is freed inside the group; the group object itself is deleted
        // either way.
        if (freeAll) freeHarmonicGroup(*g, false);
        else freeHarmonicGroupArrays(*g, false);
        deleteHarmonicGroup(g);
        g = nullptr;
    }
}

void extendEnvelopesToNoteEnd(NoteRecord& note) {
    const double d = currentTrackRecord().blockDuration;
    // Without a block duration the missing blocks cannot be counted, since the gap is divided by
    // it.
    if (!(d > 0.0)) return;
    for (int i = 0; i < entryCount(note); ++i) {
        HarmonicGroup* g = note.chordEntries[i].envelope;
        if (!g || g->frameCount() == 0) continue;
        double s = 0.0;
        for (float mark : g->frameMarks) s += mark;
        const double length = static_cast<double>(note.soundEnd) - note.soundStart;
        // A gap of up to a millisecond counts as rounding and is left as it is.
        if (!(s < length - 0.001)) continue;
        // The blocks missing (a thousandth of a block absorbs the rounding
        // of the single-precision times) follow the last frame: the group
        // then ends where the note ends.
        const std::int32_t last = g->endFrame - 1;
        // For a note of 1 s with blocks of 0.02 s and 40 frames from frame 0, 0.2 s are missing:
        // 10 blocks, so newEnd becomes 10 + 39 + 1 = 50.
        const auto missing = static_cast<std::int32_t>(std::trunc((length - s) / d + 0.001));
        const std::int32_t newEnd = missing + last + 1;
        const std::int32_t oldCount = g->frameCount();
        const std::int32_t newCount = newEnd - g->startFrame;
        // endFrame is changed only after the resize succeeded; otherwise it would name frames the
        // arrays do not have.
        if (newCount <= oldCount || !resizeHarmonicGroup(*g, static_cast<std::uint32_t>(newCount), false)) continue;
        g->endFrame = g->startFrame + newCount;
        for (std::int32_t k = oldCount; k < newCount; ++k) {
            // The added frames hold the entry's pitch but zero amplitude, so the envelope grows in
            // length without gaining sound.
            g->fundamental[static_cast<std::size_t>(k)] = note.chordEntries[i].frequency;
            g->frameMarks[static_cast<std::size_t>(k)] = static_cast<float>(d);
            for (int h = 0; h < g->harmonicCount && h < kMaxGroupHarmonics; ++h) {
                GroupHarmonic* harmonic = g->harmonics[h];
                // Each harmonic has its own frame count, so a shorter array is not written past
                // its end.
                if (!harmonic || static_cast<std::uint32_t>(k) >= harmonic->frames) continue;
                harmonic->amplitudes[k] = 0.0f;
                harmonic->lowBins[k] = 0;
                harmonic->highBins[k] = 0;
            }
        }
    }
}

// Copies frames of the source over those of the target; it replaces values and does not add them.
// Block b of the target takes block b - offset of the source. With offset 50, a source starting at
// block 100 and a target at 120, block 160 reads source frame 10 and writes target frame 40.
void mergeEntryEnvelopes(NoteRecord& target, int targetEntry, const NoteRecord& source, int sourceEntry,
                         std::int32_t first, std::int32_t last, std::int32_t offset) {
    HarmonicGroup* to = groupOf(target, targetEntry);
    const HarmonicGroup* from = groupOf(source, sourceEntry);
    if (!to || !from) return;
    // -1 in either bound replaces both by the range of the source entry.
    if (first == -1 || last == -1) entryBlockRange(source, sourceEntry, first, last);
    // The harmonics the target lacks.
    const int fromCount = std::min<int>(from->harmonicCount, kMaxGroupHarmonics);
    // Only the description of the harmonics is taken over here; their amplitudes come with the
    // frames below. The count must be raised first, because the copying loop is limited by it.
    for (int h = to->harmonicCount; h < fromCount; ++h) {
        GroupHarmonic* a = to->harmonics[h];
        const GroupHarmonic* b = from->harmonics[h];
        if (!a || !b) continue;
        a->number = b->number;
        a->selected = b->selected;
        a->ratio = b->ratio;
    }
    if (to->harmonicCount < fromCount) to->harmonicCount = static_cast<std::uint8_t>(fromCount);
    const std::int32_t targetStart = noteStartBlock(target);
    const std::int32_t sourceStart = noteStartBlock(source);
    for (std::int32_t b = first; b < last; ++b) {
        // Such a block would read the source before block 0.
        if (b < offset) continue;
        const std::int32_t s = b - offset - sourceStart;
        const std::int32_t t = b - targetStart;
        // Frames outside either group are skipped, so the target does not grow: it has to be long
        // enough before the merge.
        if (s < from->startFrame || s >= from->endFrame || t < to->startFrame || t >= to->endFrame) continue;
        const auto si = static_cast<std::size_t>(s - from->startFrame);
        const auto ti = static_cast<std::size_t>(t - to->startFrame);
        to->fundamental[ti] = from->fundamental[si];
        to->frameMarks[ti] = from->frameMarks[si];
        // Harmonics the target has beyond those of the source keep their amplitudes.
        const int count = std::min<int>(to->harmonicCount, fromCount);
        for (int h = 0; h < count; ++h) {
            GroupHarmonic* a = to->harmonics[h];
            const GroupHarmonic* c = from->harmonics[h];
            if (!a || !c || ti >= a->frames || si >= c->frames) continue;
            a->amplitudes[ti] = c->amplitudes[si];
            a->lowBins[ti] = c->lowBins[si];
            a->highBins[ti] = c->highBins[si];
        }
    }
}

// With keepIds both entries refer to the same percussion events. Otherwise each event is
// duplicated in the track's list under a new id, so that a change to one entry's event leaves the
// other's alone.
void copyEntryPercussionRefs(const ChordEntry& source, ChordEntry& target, std::uint32_t track, bool keepIds) {
    std::copy(std::begin(source.harmonicRefs), std::end(source.harmonicRefs), std::begin(target.harmonicRefs));
    if (keepIds || track >= kMaxTracks) return;
    TrackRecord& t = trackRecord(track);
    for (std::int32_t& id : target.harmonicRefs) {
        if (id < 0) continue;
        const PercussionEvent* event = findPercussionEvent(id);
        // When the event is gone, or the list is absent or full, the reference keeps the old id
        // and is still shared.
        if (!event || !t.percussionEvents || t.percussionEventCount >= kMaxPercussionEvents) continue;
        PercussionEvent& copy = t.percussionEvents[t.percussionEventCount];
        // The copy is made in the slot behind the last event and counted only when it succeeded,
        // so a failure leaves the list as it was.
        if (!copyPercussionEvent(*event, copy)) continue;
        ++t.percussionEventCount;
        copy.id = projectViewState().percussionIdCounter++;
        // id is a reference into the target entry, so this line is what points the entry at the
        // copy.
        id = copy.id;
    }
}

// ---------------------------------------------------------------- chords

void sortChordEntries(std::uint32_t track, std::uint32_t noteIndex, bool leaveSelection) {
    if (track >= kMaxTracks || noteIndex >= trackRecord(track).noteCount) return;
    NoteRecord& note = trackRecord(track).notes[noteIndex];
    // The selection test covers the current track only, so entries of other tracks are sorted
    // without touching it.
    const bool followSelection = !leaveSelection && track == trackDocument().currentTrack;
    const auto n = static_cast<std::int32_t>(noteIndex);
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < entryCount(note); ++i) {
            // Neighbours are swapped only when strictly out of order: entries of equal frequency
            // keep their places, and the passes come to an end.
            if (!(note.chordEntries[i + 1].frequency < note.chordEntries[i].frequency)) continue;
            std::swap(note.chordEntries[i], note.chordEntries[i + 1]);
            swapped = true;
            if (!followSelection) continue;
            const bool a = isNoteEntrySelectedInCurrentTrack(n, i);
            const bool b = isNoteEntrySelectedInCurrentTrack(n, i + 1);
            // The selection names entries by index. When both or neither of the two are selected,
            // the swap changes nothing; when one is, toggling both indices moves the mark along
            // with its entry.
            if (a != b) {
                // The selection follows: the track is the current one.
                toggleNoteEntry(trackRecord(track), n, i);
                toggleNoteEntry(trackRecord(track), n, i + 1);
            }
        }
    }
}

std::uint8_t averageChordPitch(std::uint32_t track, std::uint32_t noteIndex) {
    if (track >= kMaxTracks || noteIndex >= trackRecord(track).noteCount) return 0;
    const NoteRecord& note = trackRecord(track).notes[noteIndex];
    const int count = entryCount(note);
    if (count == 0) return 0;
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += note.chordEntries[i].pitch;
    // The division drops the remainder: pitches 60, 64 and 67 add up to 191 and give 63.
    return static_cast<std::uint8_t>(sum / count);
}

// Returns the index of the entry, not its pitch. On equal pitches the lower index wins, and a note
// without entries gives 0, so callers have to check the count themselves.
std::uint8_t highestPitchEntry(const NoteRecord& note) {
    int best = 0;
    for (int i = 1; i < entryCount(note); ++i)
        if (note.chordEntries[i].pitch > note.chordEntries[best].pitch) best = i;
    return static_cast<std::uint8_t>(best);
}

// Moves the entry to the nearest pitch no other entry has, trying the lower one first at each
// distance. With 59 and 60 taken, an entry at 60 goes to 61. False means that its pitch was
// already unique or that there is no such entry.
bool resolveDuplicateEntryPitch(NoteRecord& note, int entry) {
    const int count = entryCount(note);
    if (entry < 0 || entry >= count) return false;
    const auto taken = [&](int pitch) {
        for (int i = 0; i < count; ++i)
            if (i != entry && note.chordEntries[i].pitch == pitch) return true;
        return false;
    };
    const int pitch = note.chordEntries[entry].pitch;
    if (!taken(pitch)) return false;
    for (int step = 1; step <= 255; ++step) {
        for (int candidate : {pitch - step, pitch + step}) {
            // Keeps the candidate within a byte. At pitch 0 the lower candidate is 0 again and
            // still taken, so the search goes on to 1.
            const int p = std::clamp(candidate, 0, 255);
            if (!taken(p)) {
                note.chordEntries[entry].pitch = static_cast<std::uint8_t>(p);
                return true;
            }
        }
    }
    return true;
}

std::uint8_t pitchForNoteLetter(const TrackRecord& t, char letter) {
    // The written names of the twelve pitch classes: a letter and whether
    // it carries an accidental.
    static constexpr struct {
        char letter;
        bool accidental;
    } kNames[12] = {{'C', false}, {'C', true},  {'D', false}, {'E', true},  {'E', false}, {'F', false},
                    {'F', true},  {'G', false}, {'G', true},  {'A', false}, {'B', true},  {'B', false}};
    const std::u16string name(t.instrumentName,
                              std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    CatalogueInstrument found;
    findInstrumentDefinition(name, -1, &found);
    int clef = found.clefCount > 0 ? found.clefs[0].kind : kClefTreble;
    if (clef == 12) clef = kClefTreble;
    // The letter names the note the user sees on the staff: for a
    // transposing instrument the written one, so the range searched is the
    // sounding range whose written pitches fill the clef's staff.
    int low = 0, high = 0;
    staffLinePitchRange(clef, -found.transposition, low, high);
    const char upper = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    // i is a sounding pitch and runs upwards, so the lowest match inside the range is returned.
    // For a transposition of -2, sounding 58 is written 60, a C, so the letter C gives 58.
    for (int i = low + 1; i < high; ++i) {
        const int written = i - found.transposition;
        // Adding 12 before the second remainder keeps the index from being negative when written
        // is below 0.
        const auto& entry = kNames[((written % 12) + 12) % 12];
        if (entry.letter == upper && !entry.accidental) return static_cast<std::uint8_t>(i);
    }
    // A letter that names no natural note in the range gets the bottom of the range.
    return static_cast<std::uint8_t>(std::clamp(low, 0, 255));
}

// Sorts only the pointers, in rising order of their values. The values stay where they are, so a
// caller can still tell from a pointer which element it came from.
void sortValuePointers(const float** values, int count) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            if (*values[i + 1] < *values[i]) {
                std::swap(values[i], values[i + 1]);
                swapped = true;
            }
        }
    }
}

// ---------------------------------------------------------------- shown notes

int nextValidNote(std::uint32_t track, int from) {
    if (track >= kMaxTracks) return 0;
    const TrackRecord& t = trackRecord(track);
    // The search includes from itself, so a caller stepping on passes the current index plus one.
    // noteCount as the answer means that no shown note is left.
    for (int i = std::max(0, from); i < static_cast<int>(t.noteCount); ++i)
        if (shown(static_cast<std::uint32_t>(i), t.notes[i])) return i;
    return static_cast<int>(t.noteCount);
}

int nextValidNoteInCurrentTrack(int from) { return nextValidNote(trackDocument().currentTrack, from); }

int prevValidNote(std::uint32_t track, int from) {
    if (track >= kMaxTracks) return -1;
    const TrackRecord& t = trackRecord(track);
    // Starts at the last note when from lies beyond it, and includes from itself; -1 means that
    // nothing was found.
    for (int i = std::min(from, static_cast<int>(t.noteCount) - 1); i >= 0; --i)
        if (shown(static_cast<std::uint32_t>(i), t.notes[i])) return i;
    return -1;
}

// ---------------------------------------------------------------- deleting

void deleteNote(TrackRecord& t, std::uint32_t noteIndex, bool redistributeHarmonics) {
    if (noteIndex >= t.noteCount) return;
    const auto n = static_cast<std::int32_t>(noteIndex);
    // The note leaves the selection; later notes move up.
    deselectNoteChord(t, n);
    // Selection entries hold note indices, so without this step those behind the deleted note
    // would point one note too far.
    for (NoteSelectionEntry& e : editorState().noteSelection)
        if (e.note > n) --e.note;

    NoteRecord& note = t.notes[noteIndex];
    bool hasGroups = false;
    // One group is enough for the note to be treated as made of groups; the detected peaks are
    // then left alone.
    for (int i = 0; i < entryCount(note); ++i) hasGroups = hasGroups || note.chordEntries[i].envelope != nullptr;
    if (hasGroups) {
        // Overlapping notes take over its harmonics when asked.
        const std::int32_t start = noteStartBlock(note);
        std::vector<std::uint32_t> overlapping;
        if (redistributeHarmonics) {
            for (std::uint32_t j = 0; j < t.noteCount; ++j) {
                const NoteRecord& other = t.notes[j];
                // Relies on the notes being roughly in order of their start: the search ends at a
                // note starting 10 s or more after the end of this one.
                if (other.soundStart >= note.soundEnd + 10.0f) break;
                // The deleted note is in this list too but takes nothing: against its own first
                // entry the ratio is 1, and for later entries that first entry's group is already
                // freed or is skipped.
                if (other.soundStart < note.soundEnd && other.soundEnd > note.soundStart) overlapping.push_back(j);
            }
        }
        for (int i = 0; i < entryCount(note); ++i) {
            HarmonicGroup* g = note.chordEntries[i].envelope;
            if (!g || (g->flags & kGroupNoConfidence)) continue;
            if (redistributeHarmonics) {
                for (std::int32_t frame = g->startFrame; frame < g->endFrame; ++frame) {
                    const float h = g->fundamental[static_cast<std::size_t>(frame - g->startFrame)];
                    if (!(h > 0.0f)) continue;
                    const std::int32_t block = start + frame;
                    HarmonicGroup* best = nullptr;
                    std::int32_t bestFrame = 0;
                    long bestF = 1;
                    for (std::uint32_t j : overlapping) {
                        NoteRecord& other = t.notes[j];
                        HarmonicGroup* og = other.chordEntryCount > 0 ? other.chordEntries[0].envelope : nullptr;
                        if (!og || (og->flags & kGroupNoConfidence)) continue;
                        const std::int32_t of = block - noteStartBlock(other);
                        if (of < og->startFrame || of >= og->endFrame) continue;
                        const float d = og->fundamental[static_cast<std::size_t>(of - og->startFrame)];
                        if (!(d > 0.0f)) continue;
                        // Rounds the ratio of the two fundamentals to the nearest whole number.
                        const long f = static_cast<long>(std::trunc(h / d + 0.5));
                        // The deleted pitch has to lie within half a semitone of a harmonic of the
                        // other note. 440 Hz against 146.8 Hz gives f = 3, and 0.4 Hz off is well
                        // below the 12.7 Hz allowed. Among several candidates the largest f wins,
                        // which is the note with the lowest fundamental.
                        if (f > 1 && std::fabs(h - d * f) < h / (2.0 * kSemitoneDivisor) && f > bestF) {
                            best = og;
                            bestFrame = of;
                            bestF = f;
                        }
                    }
                    if (!best) continue;
                    best->flags |= kGroupTookHarmonics;
                    for (int m = 0; m < g->harmonicCount && m < kMaxGroupHarmonics; ++m) {
                        // Harmonic m + 1 of the deleted note falls on harmonic bestF * (m + 1) of
                        // the other. With bestF = 3 its second harmonic is the other's sixth, at
                        // index 5.
                        const long target = bestF * (m + 1) - 1;
                        if (target >= best->harmonicCount || target >= kMaxGroupHarmonics) continue;
                        const float a = harmonicAmplitudeAtFrame(g, m, frame, false);
                        const float was = harmonicAmplitudeAtFrame(best, static_cast<int>(target), bestFrame, false);
                        // Added to what is there, so the other note keeps its own share.
                        setHarmonicAmplitudeAtFrame(best, static_cast<int>(target), bestFrame, was + a);
                    }
                }
                for (std::uint32_t j : overlapping) {
                    NoteRecord& other = t.notes[j];
                    for (int k = 0; k < entryCount(other); ++k) {
                        HarmonicGroup* og = other.chordEntries[k].envelope;
                        if (!og || !(og->flags & kGroupTookHarmonics)) continue;
                        // Done after all frames of the entry, so a group that took harmonics in
                        // many frames is handled once. Clearing the mark keeps the next entry from
                        // handling it again without cause.
                        markGroupCharacterised(*og);
                        og->flags &= static_cast<std::uint16_t>(~kGroupTookHarmonics);
                    }
                }
            }
            // Only now, since the frames above still read their amplitudes from this group.
            freeEntryEnvelopes(note, i, false);
        }
    } else if (t.windowDetected && t.windowEndBlock > t.windowFirstBlock) {
        // A note of the frequency table: its detected peaks go.
        const std::uint32_t first = std::max(static_cast<std::uint32_t>(noteStartBlock(note)), t.windowFirstBlock);
        // Both ends are limited to the loaded window, as windowDetected starts at
        // windowFirstBlock. For a note over blocks 90 to 120 and a window from 100 to 110, blocks
        // 100 to 109 are cleared.
        const std::uint32_t last =
            std::min(secondsToBlockIndex(note.soundEnd), t.windowEndBlock > 0 ? t.windowEndBlock - 1 : 0);
        for (std::uint32_t b = first; b <= last && b < t.windowEndBlock; ++b) {
            DetectedFrame& frame = t.windowDetected[b - t.windowFirstBlock];
            for (DetectedEntry& e : frame.entries) e.frequency = 0.0f;
        }
        // The end of the range is exclusive, hence the added 1. The test skips the write when the
        // note lies wholly outside the window.
        if (first <= last) flushFTBlocksToFile(first, last + 1);
    }
    // The note's values are freed and the note removed.
    freeNoteValueBytes(note);
    // From here on, note refers to the slot the following note moves into, so its own values had
    // to be freed before. The move is bytewise and carries the pointers of the later notes along:
    // deleting index 2 of 5 moves two records, deleting the last one moves none.
    std::memmove(static_cast<void*>(t.notes + noteIndex), t.notes + noteIndex + 1,
                 sizeof(NoteRecord) * (t.noteCount - noteIndex - 1));
    CXRemoveNote(trackDocument().currentTrack);
}

}  // namespace cx
