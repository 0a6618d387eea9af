/*
 * Edits the pitch of notes, keeps a backup to restore from, and cuts the time before the first and
 * after the last note. A note's data is either in harmonic groups, when its first entry has one,
 * or in the blocks of a track window loaded from file, so most functions have a branch for each.
 * Pitch workers that begin with startWorker fill the one shared backup, then change the data, and
 * flush changed blocks to file. A command wraps such work between beginNoteEdit, which saves the
 * undo step, and finishNoteEdit, which closes it.
 */
#include "trackview/note_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/notes/note_cleanup.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "platform/ui_bridge.h"
#include "playback/playback_state.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_undo_ring.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// String table id of the message stripTrackEnds shows when the track has no notes.
constexpr int kNeedsANoteText = 10350;

// There is one backup for the whole editor, so starting a worker on another note replaces what was
// kept for the previous one.
EditRegionBackup backup;
bool progressShown = false;

// The stored count is capped because loops use the result to index chordEntries and the backup's
// groups.
int entryCount(const NoteRecord& note) { return std::min<int>(note.chordEntryCount, kMaxChordEntries); }

// A note is edited through its groups when its first entry has one.
bool editedThroughGroups(const NoteRecord& note) { return note.chordEntryCount > 0 && note.chordEntries[0].envelope; }

// The limits are applied in double before narrowing, so repeated slides or shifts end at the edge
// of the editable range instead of running past it.
float clampEditFrequency(double f) {
    return static_cast<float>(std::clamp(f, static_cast<double>(minEditFrequency), static_cast<double>(maxEditFrequency)));
}

// The signed type lets block numbers be compared with note starts and differences that may be
// negative.
std::int32_t blockOfSeconds(double seconds) { return static_cast<std::int32_t>(secondsToBlockIndex(seconds)); }

// Where every worker starts: nothing while input runs; otherwise the note
// is copied and its region backed up.
bool startWorker(TrackRecord& t, std::uint32_t noteIndex) {
    // Refusal comes before the backup is touched, so a rejected call leaves the previous backup as
    // it was.
    if (editingRefusedByInput()) return false;
    if (noteIndex >= t.noteCount) return false;
    // The note is copied here because backupNoteRegion saves only blocks or groups, not the note
    // record.
    backup.note = t.notes[noteIndex];
    backup.noteValid = true;
    // Negative times select the note's own sounding start and end.
    backupNoteRegion(t, noteIndex, -1.0, -1.0);
    return true;
}

// Whether the view mode has a bit (both while a change-over animates).
bool viewModeHas(std::uint32_t bit) { return (viewModeValue() & bit) != 0; }

// Frequency and pitch number must agree, so both are written here, the pitch as the one nearest to
// the frequency with A at 440 Hz. The end note correction runs last because it follows a change to
// the note's pitch.
void afterPitchChange(TrackRecord& t, std::uint32_t noteIndex, int entry, float frequency) {
    NoteRecord& note = t.notes[noteIndex];
    note.chordEntries[entry].frequency = frequency;
    note.chordEntries[entry].pitch = static_cast<std::uint8_t>(frequencyToNearestPitch(frequency, 440.0f));
    correctEndNotePitches(0, static_cast<int>(noteIndex));
}

}  // namespace

// ---------------------------------------------------------------- blocks

double blockDurationAt(const TrackRecord& t, std::int32_t block) {
    // A positive column time takes precedence; a block outside the table, or one with a zero
    // entry, gets the track's nominal block duration.
    if (block >= 0 && static_cast<std::uint32_t>(block) < t.columnTimeCount && t.columnTimes &&
        t.columnTimes[block] > 0.0)
        return t.columnTimes[block];
    return t.blockDuration;
}

// Narrows the caller's range in place to blocks that are both loaded and backed up. With a window
// of 100 to 140 and a backup of 110 to 130, a request for 90 to 200 becomes 110 to 130. The result
// may have end at or below first, which the callers' loops treat as empty.
void editableBlockRange(const TrackRecord& t, std::int32_t& first, std::int32_t& end) {
    const auto windowEnd =
        static_cast<std::int32_t>(std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity}));
    // Including the backup's limits means no block is edited without a saved copy. After
    // clearEditRegionBackup the limits are 0 and 0, so nothing is editable.
    first = std::max({first, static_cast<std::int32_t>(t.windowFirstBlock), backup.firstBlock});
    end = std::min({end, windowEnd, backup.endBlock});
    if (!t.windowDetected) end = first;
}

// Returns null for a block outside the loaded window or an entry number out of range, so callers
// can walk blocks and test the result.
DetectedEntry* windowDetectedEntry(TrackRecord& t, std::int32_t block, int entry) {
    if (!t.windowDetected || entry < 0 || entry >= static_cast<int>(kDetectedFrameEntries)) return nullptr;
    if (block < static_cast<std::int32_t>(t.windowFirstBlock)) return nullptr;
    // Window arrays are indexed from the window's first block: block 105 in a window starting at
    // 100 is slot 5. The test above keeps this unsigned subtraction from wrapping.
    const auto slot = static_cast<std::uint32_t>(block) - t.windowFirstBlock;
    if (slot >= t.windowCapacity || block >= static_cast<std::int32_t>(t.windowEndBlock)) return nullptr;
    return &t.windowDetected[slot].entries[entry];
}

// ---------------------------------------------------------------- modes

bool editingRefusedByInput() { return isOpeningAudio() || isRecordingAudio(); }

bool editorInBackEndMode() { return !inputAssistantState().startedAsApplication; }

// A narrower case of editorInBackEndMode: whenever this holds, that one holds too.
bool editorInMidiDriverMode() {
    const InputAssistantState& m = inputAssistantState();
    return !m.startedAsApplication && !m.vstSession;
}

bool unboundedPlaybackRunning() { return isPlaybackActive(false) && !isRangePlaybackRunning(); }

// ---------------------------------------------------------------- backup

EditRegionBackup::EditRegionBackup() = default;
// freeHarmonicGroup has to run on each kept copy before the owning pointer deletes the record
// itself.
EditRegionBackup::~EditRegionBackup() {
    for (auto& g : groups)
        if (g) freeHarmonicGroup(*g, false);
}

EditRegionBackup& editRegionBackup() { return backup; }

// Empties the blocks, groups and range but leaves note and noteValid alone, because startWorker
// sets those just before backupNoteRegion calls this.
void clearEditRegionBackup() {
    for (auto& g : backup.groups) {
        if (g) freeHarmonicGroup(*g, false);
        g.reset();
    }
    backup.data.clear();
    backup.orig.clear();
    backup.detected.clear();
    backup.firstBlock = backup.endBlock = 0;
}

// Saves either the window blocks from start to end or, for a note with groups, a copy of each
// entry's group, in which case the times are not used. Any earlier backup is dropped first, so a
// failure part way leaves an empty backup and not a stale one.
void backupNoteRegion(TrackRecord& t, std::uint32_t noteIndex, double start, double end) {
    if (noteIndex >= t.noteCount) return;
    const NoteRecord& note = t.notes[noteIndex];
    if (!editedThroughGroups(note)) {
        std::int32_t s = blockOfSeconds(start < 0.0 ? note.soundStart : start);
        std::int32_t e = blockOfSeconds(end < 0.0 ? note.soundEnd : end);
        // The window is requested before its bounds are read below, so the clamping uses what is
        // really loaded.
        loadFTBlockWindow(static_cast<std::uint32_t>(std::max(s, 0)),
                          static_cast<std::uint32_t>(std::min<std::int64_t>(e, t.blockCount)));
        const auto windowEnd = static_cast<std::int32_t>(
            std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity}));
        s = std::max(s, static_cast<std::int32_t>(t.windowFirstBlock));
        e = std::min(e, windowEnd);
        clearEditRegionBackup();
        // Returning here leaves the cleared backup, and editableBlockRange then gives the edit no
        // blocks.
        if (!t.windowData || !t.windowOrig || !t.windowDetected || e <= s) return;
        // Positions in the window arrays: with the window at 100 and blocks 120 to 135, copying
        // starts at slot 20 and takes 15 frames.
        const auto from = static_cast<std::size_t>(s) - t.windowFirstBlock;
        const auto count = static_cast<std::size_t>(e - s);
        try {
            backup.data.assign(t.windowData + from, t.windowData + from + count);
            backup.orig.assign(t.windowOrig + from, t.windowOrig + from + count);
            backup.detected.assign(t.windowDetected + from, t.windowDetected + from + count);
        } catch (const std::bad_alloc&) {
            // Without memory nothing is backed up, and the edit changes no
            // block (its range is empty).
            backup.data.clear();
            backup.orig.clear();
            backup.detected.clear();
            return;
        }
        // The range is set only after all three copies succeeded, so it never describes blocks
        // that were not saved.
        backup.firstBlock = s;
        backup.endBlock = e;
        backup.blockDuration = t.blockDuration;
        backup.blockCount = t.blockCount;
        backup.binBaseFrequency = t.binBaseFrequency;
        backup.binStep = t.binStep;
        return;
    }
    clearEditRegionBackup();
    const std::int32_t startBlock = noteStartBlock(note);
    for (int e = 0; e < entryCount(note); ++e) {
        const HarmonicGroup* g = note.chordEntries[e].envelope;
        if (!g) continue;
        auto copy = std::make_unique<HarmonicGroup>();
        // A group that cannot be duplicated leaves its slot empty, and the restore functions skip
        // that entry.
        if (!duplicateHarmonicGroup(*g, *copy)) continue;
        // Group frames count from the note's start block; the copies are moved to absolute song
        // blocks. With a note at block 200, frames 3 to 10 become 203 to 210, so the copy still
        // lines up if the note's start moves during the edit.
        copy->startFrame += startBlock;
        copy->endFrame += startBlock;
        backup.groups[static_cast<std::size_t>(e)] = std::move(copy);
    }
}

// Writes window blocks back to the file. Unlike in backupNoteRegion, a negative start or end here
// means the limit of the window, not of a note.
bool flushNoteRegion(const TrackRecord& t, double start, double end) {
    if (!t.windowData || !t.windowDetected) return false;
    const auto windowEnd = std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity});
    std::uint32_t from = start < 0.0 ? t.windowFirstBlock : secondsToBlockIndex(start);
    std::uint32_t to = end < 0.0 ? t.windowFirstBlock + t.windowCapacity : secondsToBlockIndex(end);
    from = std::max(from, t.windowFirstBlock);
    to = std::min(to, windowEnd);
    // Nothing inside the window to write counts as success; false is kept for a missing window or
    // a failed write.
    if (to <= from) return true;
    return flushFTBlocksToFile(from, to);
}

// Puts saved data back into memory without flushing, so a caller that wants the file to match has
// to call flushNoteRegion. Blocks or frames that no longer exist in the current window or group
// are skipped.
bool restoreNoteRegion(TrackRecord& t, std::uint32_t noteIndex, double start, double end) {
    if (noteIndex >= t.noteCount) return false;
    NoteRecord& note = t.notes[noteIndex];
    if (!editedThroughGroups(note)) {
        if (backup.detected.empty() || !t.windowData) return false;
        // Negative times stand for the whole backed-up range, which can differ from the note's
        // present extent if its times were edited.
        std::int32_t s = start < 0.0 ? backup.firstBlock : blockOfSeconds(start);
        std::int32_t e = end < 0.0 ? backup.endBlock : blockOfSeconds(end);
        s = std::max(s, backup.firstBlock);
        e = std::min(e, backup.endBlock);
        const auto windowEnd = static_cast<std::int32_t>(
            std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity}));
        s = std::max(s, static_cast<std::int32_t>(t.windowFirstBlock));
        e = std::min(e, windowEnd);
        for (std::int32_t b = s; b < e; ++b) {
            // The same block has two positions: slot counts from the window's start, kept from the
            // backup's start.
            const auto slot = static_cast<std::size_t>(b) - t.windowFirstBlock;
            const auto kept = static_cast<std::size_t>(b - backup.firstBlock);
            t.windowData[slot] = backup.data[kept];
            t.windowOrig[slot] = backup.orig[kept];
            t.windowDetected[slot] = backup.detected[kept];
        }
        return true;
    }
    const std::int32_t startBlock = noteStartBlock(note);
    for (int e = 0; e < entryCount(note); ++e) {
        const HarmonicGroup* kept = backup.groups[static_cast<std::size_t>(e)].get();
        HarmonicGroup* g = note.chordEntries[e].envelope;
        if (!kept || !g) continue;
        for (std::int32_t b = kept->startFrame; b < kept->endFrame; ++b) {
            // Turns the absolute block of the copy back into a frame of the note as it starts now.
            // If the note moved from block 200 to 202, block 205 is frame 3.
            const std::int32_t frame = b - startBlock;
            if (frame < g->startFrame || frame >= g->endFrame) continue;
            const auto from = static_cast<std::size_t>(b - kept->startFrame);
            const auto to = static_cast<std::size_t>(frame - g->startFrame);
            g->fundamental[to] = kept->fundamental[from];
            g->frameMarks[to] = kept->frameMarks[from];
            for (int h = 0; h < kept->harmonicCount && h < kMaxGroupHarmonics; ++h) {
                const GroupHarmonic* a = kept->harmonics[h];
                GroupHarmonic* c = g->harmonics[h];
                // A harmonic can be absent or have fewer frames than its group, so both sides are
                // checked before copying.
                if (!a || !c || from >= a->frames || to >= c->frames) continue;
                c->amplitudes[to] = a->amplitudes[from];
                c->lowBins[to] = a->lowBins[from];
                c->highBins[to] = a->highBins[from];
            }
        }
    }
    // True is returned even if some entries had no copy to restore from.
    return true;
}

// Restores only frequencies, leaving amplitudes as the edit left them. newEnd applies only to
// notes without groups, and a negative value means the note's sounding end.
void restorePitchFromBackup(TrackRecord& t, std::uint32_t noteIndex, double newEnd) {
    if (noteIndex >= t.noteCount) return;
    NoteRecord& note = t.notes[noteIndex];
    if (note.chordEntryCount > 0 && note.chordEntries[0].envelope) {
        // The first entry's fundamental, over its own blocks.
        const HarmonicGroup* kept = backup.groups[0].get();
        HarmonicGroup* g = note.chordEntries[0].envelope;
        if (!kept) return;
        std::int32_t first = 0, last = 0;
        entryBlockRange(note, 0, first, last);
        const std::int32_t startBlock = noteStartBlock(note);
        for (std::int32_t b = std::max(first, kept->startFrame); b < std::min(last, kept->endFrame); ++b) {
            const auto from = static_cast<std::size_t>(b - kept->startFrame);
            // Index into the group's fundamental: for block 205, a note starting at 202 and a
            // group starting at frame 1, it is 2. It is negative for blocks before the group,
            // which the next test skips.
            const std::int32_t to = b - startBlock - g->startFrame;
            if (to < 0 || static_cast<std::size_t>(to) >= g->fundamental.size() || from >= kept->fundamental.size())
                continue;
            g->fundamental[static_cast<std::size_t>(to)] = kept->fundamental[from];
        }
        return;
    }
    // A note without groups: the frequencies of the peak lists as they were
    // before cleaning, from the note's start to the new end.
    if (backup.orig.empty() || !t.windowOrig) return;
    std::int32_t s = blockOfSeconds(note.soundStart);
    std::int32_t e = blockOfSeconds(newEnd < 0.0 ? note.soundEnd : newEnd);
    const auto windowEnd =
        static_cast<std::int32_t>(std::min({t.windowEndBlock, t.blockCount, t.windowFirstBlock + t.windowCapacity}));
    s = std::max({s, static_cast<std::int32_t>(t.windowFirstBlock), backup.firstBlock});
    e = std::min({e, windowEnd, backup.endBlock});
    for (std::int32_t b = s; b < e; ++b) {
        PeakFrame& now = t.windowOrig[static_cast<std::size_t>(b) - t.windowFirstBlock];
        const PeakFrame& was = backup.orig[static_cast<std::size_t>(b - backup.firstBlock)];
        // Peaks are matched by position, so only positions present in both lists are used, and the
        // clamp keeps a count out of range from running past the array.
        const std::int32_t entries =
            std::clamp(std::min(now.nEntries, was.nEntries), 0, static_cast<std::int32_t>(kPeakFrameEntries));
        for (std::int32_t i = 0; i < entries; ++i) now.entries[i].frequency = was.entries[i].frequency;
    }
}

// ---------------------------------------------------------------- the frame

TrackRecord* beginNoteEdit(int progressTextId, bool allTracks) {
    // No edit while input runs.
    if (editingRefusedByInput()) return nullptr;
    // No edit without a track.
    const TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0) return nullptr;
    // The current track is the one returned, even when allTracks is set.
    TrackRecord& t = currentTrackRecord();
    const auto& selection = editorState().noteSelection;
    // A selection is required only for edits of the current track; the all-tracks form needs just
    // blocks and notes in that track.
    if (t.blockCount == 0 || t.noteCount == 0 || (!allTracks && selection.empty())) return nullptr;
    // Range playback stops.
    stopRangePlayback();
    // The notes to change are one undo step.
    ChangedNoteList list;
    if (allTracks) {
        for (std::uint32_t i = 0; i < d.trackCount; ++i) addTrackNotesToChangeList(list, i);
    } else {
        // The undo list is built from one range running from the lowest to the highest selected
        // note, not note by note.
        std::int32_t lowest = 0, highest = 0;
        getSelectedNoteRange(lowest, highest);
        initChangeListWithRange(list, d.currentTrack, lowest, highest);
    }
    // The step has to be saved before the caller changes anything, since it records the state to
    // return to.
    saveUndoStep(list, false);
    // Progress shows for more than one item.
    progressShown = false;
    const std::size_t items = allTracks ? t.noteCount : selection.size();
    // A text id of 0 turns progress off.
    if (progressTextId != 0 && items > 1) {
        uiBridge().showProgress(loadResString(progressTextId), "");
        uiBridge().updateProgress(0);
        progressShown = true;
    }
    // A non-null result means an undo step has been saved, and finishNoteEdit is to be called
    // after the work. On null nothing was saved.
    return &t;
}

// i counts from zero and the percentage includes the item just done: of 4 items, i = 0 gives 25
// and i = 3 gives 100.
void stepNoteEditProgress(std::size_t i, std::size_t count) {
    if (!progressShown || count == 0) return;
    uiBridge().updateProgress(static_cast<int>((i * 100 + 100) / count));
}

// Closes what beginNoteEdit opened. The progress flag is reset so that a later edit without
// progress does not update a closed display.
void finishNoteEdit() {
    if (progressShown) uiBridge().closeProgress();
    progressShown = false;
    markUndoStepDone();
    zoomToFitIfEnabled();
    setDocumentSavedState(false);
}

// ---------------------------------------------------------------- curves

namespace {
// The curves work on fractional pitch numbers, where adding the same amount is the same musical
// interval at any frequency.
float fromPitch(double p) { return static_cast<float>(pitchToFrequencyDouble(p, 440.0)); }
double toPitch(float f) { return frequencyToPitchDouble(f, 440.0); }
}  // namespace

// The offset grows in a straight line from 0 to 2 pitch steps over the span: 1 second into a span
// of 4 adds 0.5. A span of zero leaves the frequency unchanged and avoids the division.
float slideUpCurve(double t, double span, float f) {
    return span > 0.0 ? fromPitch(toPitch(f) + 2.0 / span * t) : f;
}

float slideDownCurve(double t, double span, float f) {
    return span > 0.0 ? fromPitch(toPitch(f) - 2.0 / span * t) : f;
}

// A sine of 10 cycles a second and 0.25 pitch steps, lowered by 0.07. At 0.025 s the offset is its
// highest, +0.18, and at 0.075 s its lowest, -0.32. The span is unused and is there to fit the
// shared curve signature.
float vibratoCurve(double t, double, float f) {
    return fromPitch(toPitch(f) + 0.25 * std::sin(t * 6.2831855 * 10.0) - 0.07);
}

// Changes c by a share of d percent that grows with a, reaching the full d at a = b. With c = 2, b
// = 10, a = 5 and d = 20 the result is 2.2.
double rampTimingCurve(double a, double b, double c, double d) { return b > 0.0 ? c + c / b * (a * d) / 100.0 : c; }

// Ignores the value passed in: the result is d percent of the current block duration, so 100 gives
// exactly that duration.
double blockScaleTimingCurve(double, double, double, double d) { return currentBlockDuration() * d / 100.0; }

// Applies d as a percentage change whatever the position: c = 2 and d = 20 give 2.4.
double constantTimingCurve(double, double, double c, double d) { return c + c * d / 100.0; }

// Leaves both ends unchanged and scales the middle by 2 to the power d / 100, so 100 doubles and
// -100 halves it there. With b = 8, a = 2 and d = 100 the exponent is 0.5 and the factor about
// 1.41.
double tentTimingCurve(double a, double b, double c, double d) {
    if (!(b > 0.0)) return c;
    // Distance to the nearer end, which makes the curve symmetrical about the middle.
    const double x = a < b / 2.0 ? a : b - a;
    return c * std::pow(2.0, x * d / (b / 2.0) / 100.0);
}

// ---------------------------------------------------------------- workers

void quantizeEntryPitch(TrackRecord& t, std::uint32_t noteIndex, int entry, bool flatten) {
    if (!startWorker(t, noteIndex)) return;
    NoteRecord& note = t.notes[noteIndex];
    if (entry < 0 || entry >= entryCount(note)) return;
    ChordEntry& e = note.chordEntries[entry];
    // The entry moves to the exact frequency of its pitch.
    const float target = pitchToFrequency(e.pitch, 440.0f);
    // The log ratio must be taken before the next line overwrites the old frequency. An entry at
    // 437 Hz with target 440 scales its other values by 440/437, so 442 becomes about 445. A
    // frequency that is not positive gives no shift.
    const double shift = e.frequency > 0.0f ? std::log(target) - std::log(e.frequency) : 0.0;
    e.frequency = target;
    const bool transcription = viewModeHas(kViewModeTranscription);
    const bool spectrum = viewModeHas(kViewModeVivisonic);
    // The transcription step moves a value by the common ratio and so keeps the contour; the
    // spectrum step then sets it to the target when flattening, or to its own nearest pitch.
    // During a change-over both flags can be set and the steps run in this order; with neither,
    // the value stays.
    const auto rewrite = [&](float f) {
        if (transcription) f = static_cast<float>(std::exp(std::log(f) + shift));
        if (spectrum) f = flatten ? e.frequency : pitchToFrequency(frequencyToNearestPitch(f, 440.0f), 440.0f);
        return f;
    };
    // Its envelope's fundamental moves with it.
    if (HarmonicGroup* g = e.envelope) {
        // Zeros are left alone, because their logarithm is not finite. The same test guards the
        // detected peaks below.
        for (float& f : g->fundamental)
            if (f != 0.0f) f = rewrite(f);
        return;
    }
    // So do the peaks of its blocks.
    std::int32_t first = noteStartBlock(note), end = blockOfSeconds(note.soundEnd);
    // Only loaded and backed-up blocks may be changed, so a long note can be rewritten in part.
    editableBlockRange(t, first, end);
    for (std::int32_t b = first; b < end; ++b) {
        DetectedEntry* d = windowDetectedEntry(t, b, entry);
        if (d && d->frequency != 0.0f) d->frequency = rewrite(d->frequency);
    }
    flushNoteRegion(t, note.soundStart, note.soundEnd);
}

void applyPitchCurve(TrackRecord& t, std::uint32_t noteIndex, int entry, PitchCurve curve) {
    if (!startWorker(t, noteIndex)) return;
    NoteRecord& note = t.notes[noteIndex];
    if (entry < 0 || entry >= entryCount(note)) return;
    if (HarmonicGroup* g = note.chordEntries[entry].envelope) {
        // The blocks of the entry and their span in seconds.
        std::int32_t first = 0, last = 0;
        entryBlockRange(note, entry, first, last);
        const double span = (last - first) * t.blockDuration;
        // Time since the entry's first block, passed to the curve as its position.
        double elapsed = 0.0;
        const std::int32_t startBlock = noteStartBlock(note);
        for (std::int32_t b = first; b < last; ++b) {
            const std::int32_t frame = b - startBlock;
            if (frame >= g->startFrame && frame < g->endFrame) {
                float& f = g->fundamental[static_cast<std::size_t>(frame - g->startFrame)];
                if (f != 0.0f) f = clampEditFrequency(curve(elapsed, span, f));
            }
            // Time advances even for blocks outside the group's frames or with a zero fundamental,
            // so the curve keeps its place across gaps.
            elapsed += blockDurationAt(t, b);
        }
        // The entry's own frequency is estimated again only once the whole fundamental has been
        // rewritten.
        afterPitchChange(t, noteIndex, entry, estimateEntryFrequency(noteIndex, entry, 0.0f));
        return;
    }
    // The span is the time selection, made from the selected notes
    // for the moment when it has none.
    TimeSelection& ts = editorState().timeSelection;
    // The selection is shared editor state that the next line may fill in temporarily, so it is
    // kept here and put back after the loop.
    const TimeSelection kept = ts;
    // A negative start or end marks a missing selection.
    if (ts.start < 0.0f || ts.end < 0.0f) setTimeSelectionFromNotes(t, false);
    const double selectionStart = ts.start;
    const double selectionSpan = static_cast<double>(ts.end) - ts.start;
    std::int32_t first = noteStartBlock(note), end = blockOfSeconds(note.soundEnd);
    editableBlockRange(t, first, end);
    for (std::int32_t b = first; b < end; ++b) {
        DetectedEntry* d = windowDetectedEntry(t, b, entry);
        if (!d || d->frequency == 0.0f) continue;
        // Position on the nominal time base: with blocks of 0.02 s, block 50 is at 1.0 s, and a
        // selection from 0.8 s gives the curve 0.2.
        const double at = b * t.blockDuration;
        d->frequency = clampEditFrequency(curve(at - selectionStart, selectionSpan, d->frequency));
    }
    ts.start = kept.start;
    ts.end = kept.end;
    ts.active = kept.active;
    // Held at zero before the unsigned conversion, since a negative start would become a huge
    // block number.
    const std::uint32_t a = static_cast<std::uint32_t>(std::max(0, noteStartBlock(note)));
    const float f = estimateNoteFrequency(a, secondsToBlockIndex(note.soundEnd), static_cast<std::uint8_t>(entry),
                                          note.chordEntries[entry].frequency);
    afterPitchChange(t, noteIndex, entry, f);
    flushNoteRegion(t, note.soundStart, note.soundEnd);
}

// Adds logShift to the logarithm of each nonzero frequency, so 0.693 raises 220 Hz to about 440.
// It does not call startWorker: without groups, the caller must already have backed up the region
// or the editable range is empty. The entry's own frequency and the file are left to the caller
// too. An entry with a group is shifted whole, whatever start and end say.
void shiftEntryPitch(TrackRecord& t, std::uint32_t noteIndex, int entry, double start, double end, double logShift) {
    if (noteIndex >= t.noteCount) return;
    NoteRecord& note = t.notes[noteIndex];
    if (entry < 0 || entry >= entryCount(note)) return;
    const auto shifted = [&](float f) { return clampEditFrequency(std::exp(std::log(f) + logShift)); };
    if (HarmonicGroup* g = note.chordEntries[entry].envelope) {
        for (float& f : g->fundamental)
            if (f != 0.0f) f = shifted(f);
        return;
    }
    // Each negative time falls back separately to the note's own limit.
    std::int32_t first = blockOfSeconds(start < 0.0 ? note.soundStart : start);
    std::int32_t last = blockOfSeconds(end < 0.0 ? note.soundEnd : end);
    editableBlockRange(t, first, last);
    for (std::int32_t b = first; b < last; ++b) {
        DetectedEntry* d = windowDetectedEntry(t, b, entry);
        if (d && d->frequency != 0.0f) d->frequency = shifted(d->frequency);
    }
}

// ---------------------------------------------------------------- commands

void quantizeSelectedPitch() {
    runOnSelectedEntries(kQuantizingPitchText, [](TrackRecord& track, std::uint32_t note, int entry) {
        quantizeEntryPitch(track, note, entry, false);
    });
}

void flattenSelectedPitch() {
    // quantizeEntryPitch looks at its flatten argument only under this mode flag, so in other
    // modes the command would not flatten.
    if (!viewModeHas(kViewModeVivisonic)) return;
    runOnSelectedEntries(kAdjustingPitchText, [](TrackRecord& track, std::uint32_t note, int entry) {
        quantizeEntryPitch(track, note, entry, true);
    });
}

void addVibratoToSelection() {
    if (!viewModeHas(kViewModeVivisonic)) return;
    runOnSelectedEntries(kAdjustingPitchText, [](TrackRecord& track, std::uint32_t note, int entry) {
        // The pitch commands differ only in the curve given to applyPitchCurve, which does the
        // backup, clamping and frequency update.
        applyPitchCurve(track, note, entry, vibratoCurve);
    });
}

void slideSelectedPitchUp() {
    if (!viewModeHas(kViewModeVivisonic)) return;
    runOnSelectedEntries(kAdjustingPitchText, [](TrackRecord& track, std::uint32_t note, int entry) {
        applyPitchCurve(track, note, entry, slideUpCurve);
    });
}

void slideSelectedPitchDown() {
    if (!viewModeHas(kViewModeVivisonic)) return;
    runOnSelectedEntries(kAdjustingPitchText, [](TrackRecord& track, std::uint32_t note, int entry) {
        applyPitchCurve(track, note, entry, slideDownCurve);
    });
}

// Works on the current track's notes without needing a selection, so it does its own checks and
// undo handling instead of using beginNoteEdit.
void stripTrackEnds() {
    // No edit while input runs, without a track or without audio.
    if (editingRefusedByInput() || trackDocument().trackCount == 0) return;
    // A reference and not a copy: the note times and block count read after the first cut must be
    // the updated ones.
    const TrackRecord& t = currentTrackRecord();
    if (t.blockCount == 0) return;
    // The edit needs a note.
    if (t.noteCount == 0) {
        showInfoMessage(kNeedsANoteText);
        return;
    }
    // Range playback stops; the edit is one undo step.
    stopRangePlayback();
    // Saved ahead of both cuts, so they are undone together.
    saveUndoStep({}, false);
    // The first valid note.
    const std::uint32_t track = trackDocument().currentTrack;
    // A result at or beyond noteCount means there is no valid note, and the start is then left
    // uncut.
    int first = nextValidNote(track, 0);
    if (first < static_cast<int>(t.noteCount)) {
        const NoteRecord& n = t.notes[first];
        // The earlier of the written and the sounding start, so the cut removes neither: 1.5 and
        // 1.4 cut the first 1.4 seconds.
        const float start = std::min(n.start, n.soundStart);
        if (start > 0.0f) removeTimeFromSong({0.0f, start, false});
    }
    // The last valid note.
    const int last = prevValidNote(track, static_cast<int>(t.noteCount) - 1);
    // The last note is looked up after the first cut, because that cut changes the times the
    // second one depends on. A negative index means no valid note.
    if (last >= 0) {
        const NoteRecord& n = t.notes[last];
        const float end = std::max(n.end, n.soundEnd);
        const auto songEnd = static_cast<float>(t.blockCount * t.blockDuration);
        // The second value is a length, not an end time: a song ending at 8.6 with its last note
        // ending at 7.6 loses 1.0 second from 7.6.
        if (songEnd > end) removeTimeFromSong({end, songEnd - end, false});
    }
    // The note and time selections are cleared.
    clearNoteSelection();
    TimeSelection& ts = editorState().timeSelection;
    // -1 is the value for no selection, which applyPitchCurve tests for.
    ts.start = ts.end = -1.0f;
    ts.active = false;
    editorState().barlineSelection.clear();
    markUndoStepDone();
    setDocumentSavedState(false);
}

}  // namespace cx
