#include "trackview/track_undo_ring.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "engine/groups/group_records.h"
#include "engine/groups/harmonic_group.h"
#include "platform/disk_space.h"
#include "rhythm/rhythm_state.h"
#include "score/page_store.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_undo_journal.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kLowSpaceText = 10351;
constexpr int kUpdatingUndoText = 10353;
// A chord-entry count above this marks a damaged group file.
constexpr int kMaxEntriesInFile = kMaxChordEntries;

TrackUndoRing ring;

// The selections of the steps' view states: one fixed record a slot and a
// spare one that the next capture fills. A saved step exchanges the spare
// record with its slot's, so that no step copies or allocates more than
// the present selection. Static, untouched until used.
struct SelectionRecord {
    NoteSelectionEntry notes[kMaxNoteSelection];
    std::int32_t barlines[kMaxBarlineSelection];
};
SelectionRecord selectionRecords[kTrackUndoSlots + 1];
struct SelectionRecordMap {
    std::array<int, kTrackUndoSlots> ofSlot;
    int spare = kTrackUndoSlots;
    SelectionRecordMap() {
        for (int i = 0; i < kTrackUndoSlots; ++i) ofSlot[static_cast<std::size_t>(i)] = i;
    }
};
SelectionRecordMap recordMap;

int wrapForward(int slot) { return slot + 1 >= kTrackUndoSlots ? 0 : slot + 1; }

void addPair(ChangedNoteList& list, std::uint32_t track, std::int32_t note) {
    if (track >= kMaxTracks) return;
    list.push_back({static_cast<std::uint8_t>(track), note});
}

void emptyRing() {
    ring.count = ring.oldest = ring.current = 0;
    ring.undoStepIsCurrent = true;
    removeOwnEntries(trackUndoFolder(), isTrackUndoFileName, OwnFolders::Left);
    forgetWaveUndoJournals();
    selectWaveUndoJournal();
}

// The wave journal of the step being saved: a new step starts an empty one;
// the present state saved again for Redo keeps the journal that leads on
// from it.
bool startWaveJournal(int slot, bool keepRedo) { return startWaveUndoJournal(trackUndoWavePath(slot), keepRedo); }

// The wave journals of slots that hold no step any more are deleted, with
// the tracks' files they keep.
void dropDeadWaveJournals() {
    std::vector<std::filesystem::path> dead;
    for (int slot = 0; slot < kTrackUndoSlots; ++slot) {
        int d = slot - ring.oldest;
        if (d < 0) d += kTrackUndoSlots;
        if (d < ring.count) continue;
        dead.push_back(trackUndoWavePath(slot));
    }
    deleteWaveUndoJournals(dead);
}

bool saveStep(const ChangedNoteList& list, bool keepRedo, bool emptyWhenLow) {
    // No undo step without a track with audio.
    const TrackDocumentState& d = trackDocument();
    if (d.trackCount == 0 || currentTrackRecord().blockCount == 0) return false;
    // The crash backup catches up with the tracks' files before the edit
    // changes them again, and before any journal its log names can go.
    saveCrashBackupOfTrackFileChanges();
    // An empty ring starts at its first slot.
    if (ring.count == 0) {
        ring.oldest = ring.current = 0;
        ring.undoStepIsCurrent = false;
    }
    // With little disk space left, no undo step is kept.
    const std::optional<std::uint64_t> free = freeDiskSpace(sharedFolder());
    if (free && *free < kUndoDiscardBelowBytes) {
        if (emptyWhenLow) emptyRing();
        return false;
    }
    if (free && *free < kUndoWarnBelowBytes) showInfoMessage(kLowSpaceText);
    // The view the step returns to.
    UndoViewState view = captureUndoViewState();
    // The undo folder exists.
    std::error_code ec;
    std::filesystem::create_directories(trackUndoFolder(), ec);
    // Large steps tell of themselves in the status line.
    const bool told = list.size() >= kUndoStatusFromNotes;
    if (told) setStatusText(kUpdatingUndoText);
    // A step whose files are not both complete is no step: the ring
    // stays as it was.
    const bool written = writeProjectFile(trackUndoSnapshotPath(ring.current), true, true, true) &&
                         writeUndoGroupFile(trackUndoGroupPath(ring.current), list) &&
                         startWaveJournal(ring.current, keepRedo);
    if (told) setStatusText(0);
    if (!written) {
        if (!ring.writeFailureTold) {
            ring.writeFailureTold = true;
            showErrorText("The undo buffer could not be written in the 'Quillmark Shared' folder: edits made now "
                          "cannot be undone.");
        }
        return false;
    }
    // The slot takes the spare record with the captured selections.
    const auto slot = static_cast<std::size_t>(ring.current);
    std::swap(recordMap.ofSlot[slot], recordMap.spare);
    ring.views[slot] = view;
    // The ring moves on, dropping its oldest step when full.
    ring.current = wrapForward(ring.current);
    if (ring.current == ring.oldest) ring.oldest = wrapForward(ring.oldest);
    // The steps that can be undone (and redone).
    const int span = ring.current - ring.oldest;
    int count = keepRedo ? std::max(ring.count, span) : span;
    if (count < 0) count += kTrackUndoSlots;
    ring.count = count;
    // The waves the edit changes go to the journal of the new step.
    dropDeadWaveJournals();
    selectWaveUndoJournal();
    // The new step is current.
    ring.undoStepIsCurrent = true;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- change lists

void initChangeList(ChangedNoteList& list) { list.clear(); }

void initChangeListWithRange(ChangedNoteList& list, std::uint32_t track, std::int32_t first, std::int32_t last) {
    list.clear();
    addNoteRangeToChangeList(list, track, first, last);
}

void initChangeListWithNote(ChangedNoteList& list, std::uint32_t track, std::int32_t note) {
    list.clear();
    addPair(list, track, note);
}

void initChangeListWithTrack(ChangedNoteList& list, std::uint32_t track) {
    list.clear();
    addTrackNotesToChangeList(list, track);
}

void initChangeListFromSelection(ChangedNoteList& list) {
    list.clear();
    const std::uint32_t track = trackDocument().currentTrack;
    for (const NoteSelectionEntry& e : editorState().noteSelection) addPair(list, track, e.note);
}

void addNoteRangeToChangeList(ChangedNoteList& list, std::uint32_t track, std::int32_t first, std::int32_t last) {
    for (std::int32_t i = first; i <= last; ++i) addPair(list, track, i);
}

void addTrackNotesToChangeList(ChangedNoteList& list, std::uint32_t track) {
    if (track >= kMaxTracks) return;
    addNoteRangeToChangeList(list, track, 0, static_cast<std::int32_t>(trackRecord(track).noteCount) - 1);
}

// ---------------------------------------------------------------- the ring

TrackUndoRing& trackUndoRing() { return ring; }

std::filesystem::path trackUndoFolder() { return makeSharedPath("CXUndo"); }
std::filesystem::path trackUndoSnapshotPath(int slot) { return trackUndoFolder() / ("Undo" + formatHex4(slot)); }
std::filesystem::path trackUndoGroupPath(int slot) { return trackUndoFolder() / ("UndoD" + formatHex4(slot)); }
std::filesystem::path trackUndoWavePath(int slot) { return trackUndoFolder() / ("UndoW" + formatHex4(slot)); }

void selectWaveUndoJournal() {
    if (ring.count == 0) {
        setWaveUndoJournal({});
        return;
    }
    const int slot = ring.current == 0 ? kTrackUndoSlots - 1 : ring.current - 1;
    setWaveUndoJournal(trackUndoWavePath(slot));
}

bool isTrackUndoFileName(std::string_view name) {
    if (isWaveUndoScratchFile(name)) return true;
    if (!name.starts_with("Undo")) return false;
    for (int slot = 0; slot < kTrackUndoSlots; ++slot) {
        const std::string digits = formatHex4(slot);
        const std::string journal = "UndoW" + digits;
        if (name == "Undo" + digits || name == "UndoD" + digits || name == journal ||
            isKeptByWaveUndoJournal(name, journal))
            return true;
    }
    return false;
}

void resetUndoRing() { emptyRing(); }

bool saveUndoStep(const ChangedNoteList& list, bool keepRedo) { return saveStep(list, keepRedo, true); }

bool saveUndoStepKeepingRing(const ChangedNoteList& list, bool keepRedo) { return saveStep(list, keepRedo, false); }

bool canUndo() { return ring.count != 0 && ring.current != ring.oldest; }

bool canRedo() {
    int d = ring.current - ring.oldest + 1;
    if (d < 0) d += kTrackUndoSlots;
    return d < ring.count && ring.count != 0 && ring.oldest != ring.current + 1 &&
           !(ring.oldest == 0 && ring.current == kTrackUndoSlots - 1);
}

void markUndoStepDone() { ring.undoStepIsCurrent = false; }

void withdrawUndoStep() {
    if (!canUndo()) return;
    ring.current = ring.current == 0 ? kTrackUndoSlots - 1 : ring.current - 1;
    int span = ring.current - ring.oldest;
    if (span < 0) span += kTrackUndoSlots;
    ring.count = span;
    ring.undoStepIsCurrent = false;
    selectWaveUndoJournal();
}

// ---------------------------------------------------------------- group files

bool writeUndoGroupFile(const std::filesystem::path& path, const ChangedNoteList& list) {
    SafeSave save(path, SafeSave::Links::Replaced);
    std::FILE* f = save.file();
    if (!f) return false;
    const TrackDocumentState& d = trackDocument();
    fileWriteInt32(f, static_cast<std::uint32_t>(list.size()));
    for (const ChangedNote& c : list) {
        const bool exists = c.track < d.trackCount && c.note >= 0 &&
                            static_cast<std::uint32_t>(c.note) < trackRecord(c.track).noteCount;
        const NoteRecord* note = exists ? &trackRecord(c.track).notes[c.note] : nullptr;
        const int entries = note ? std::min<int>(note->chordEntryCount, kMaxChordEntries) : 0;
        fileWriteByte(f, c.track);
        fileWriteInt32(f, static_cast<std::uint32_t>(c.note));
        fileWriteByte(f, entries);
        for (int e = 0; e < entries; ++e)
            if (!writeHarmonicGroup(f, note->chordEntries[e].envelope, false, true)) return false;
    }
    return save.commit();
}

bool readUndoGroupFile(const std::filesystem::path& path) {
    std::FILE* f = fileOpen(path, kFileRead, false);
    if (!f) return false;
    const TrackDocumentState& d = trackDocument();
    const std::int64_t size = fileSize(f);
    const std::uint32_t records = fileReadInt32(f);
    // Each record takes at least its six header bytes.
    if (!fileStreamOk(f) || static_cast<std::int64_t>(records) * 6 > size) {
        fileClose(f);
        return true;
    }
    for (std::uint32_t r = 0; r < records; ++r) {
        const int track = fileReadByte(f);
        const auto noteIndex = static_cast<std::int32_t>(fileReadInt32(f));
        const int entries = fileReadByte(f);
        if (track < 0 || entries < 0 || entries > kMaxEntriesInFile || !fileStreamOk(f)) break;
        NoteRecord* note = nullptr;
        if (static_cast<std::uint32_t>(track) < d.trackCount && noteIndex >= 0 &&
            static_cast<std::uint32_t>(noteIndex) < trackRecord(static_cast<std::uint32_t>(track)).noteCount)
            note = &trackRecord(static_cast<std::uint32_t>(track)).notes[noteIndex];
        bool damaged = false;
        for (int e = 0; e < entries && !damaged; ++e) {
            auto* group = new (std::nothrow) HarmonicGroup;
            if (!group || !readHarmonicGroup(f, *group, kGroupRecordVersion, false, true)) {
                deleteHarmonicGroup(group);
                damaged = true;
                break;
            }
            // The group goes to the entry it was saved from, in place of the
            // one the snapshot gave it back.
            if (group->startFrame == -1 || !note || e >= note->chordEntryCount) {
                deleteHarmonicGroup(group);
                continue;
            }
            HarmonicGroup*& slot = note->chordEntries[e].envelope;
            deleteHarmonicGroup(slot);
            slot = group;
        }
        if (damaged) break;
    }
    fileClose(f);
    return true;
}

// ---------------------------------------------------------------- view state

UndoViewState captureUndoViewState() {
    const WaveViewEditorState& s = editorState();
    UndoViewState v;
    SelectionRecord& record = selectionRecords[recordMap.spare];
    const std::size_t notes = std::min(s.noteSelection.size(), kMaxNoteSelection);
    const std::size_t barlines = std::min(s.barlineSelection.size(), kMaxBarlineSelection);
    std::copy_n(s.noteSelection.begin(), notes, record.notes);
    std::copy_n(s.barlineSelection.begin(), barlines, record.barlines);
    v.noteSelection = {record.notes, notes};
    v.barlineSelection = {record.barlines, barlines};
    v.timeSelectionStart = s.timeSelection.start;
    v.timeSelectionEnd = s.timeSelection.end;
    v.timeSelectionActive = s.timeSelection.active;
    v.headerSelection = s.headerSelection;
    v.horizontalScroll = horzScrollPos();
    v.pitchScroll = waveViewLayout().pitchScrollPos;
    v.trackRowsScroll = trackRowsScrollPos();
    const TrackDocumentState& d = trackDocument();
    v.blockCount = d.trackCount > 0 ? currentTrackRecord().blockCount : 0;
    v.captureWritePosition = inputFeedState().captureWritePosition;
    v.currentTrack = d.currentTrack;
    v.noteDisplayStyle = noteDisplayStyleValue();
    v.viewMode = viewModeValue();
    v.pitchLayout = pitchLayoutValue();
    v.noteFilterPercent = noteFilterPercent();
    v.finestNoteValue = static_cast<std::uint32_t>(projectViewState().verticalZoom);
    v.rhythmFinestNoteValue = rhythmState().finestNoteValue;
    return v;
}

}  // namespace cx
