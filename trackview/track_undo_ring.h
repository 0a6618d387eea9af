// The track document's undo ring: 74 steps, each the whole document as it
// was before an edit. A step is a project snapshot (the project writer's
// undo form: "Backup" magic, no audio, each chord entry naming its harmonic
// group by serial), a group file with the groups of the notes the edit is
// about to change, and in memory a copy of the wave view's editing state.
// The files of slot n are "Undo" and "UndoD" followed by n in four
// lower-case hexadecimal digits, in the folder "CXUndo" of the shared
// folder. Every edit saves a step before it changes anything; Undo and
// Redo (trackview/undo_commands.h) read steps back.
//
// The audio is not in the snapshots. What the edits after the step of slot n
// change in the tracks' waves goes to the wave journal "UndoW" + n
// (trackdoc/wave_undo_journal.h): only the samples an edit takes out,
// overwrites or puts in, so that a step stays small however long the
// recording. Undo reads the journal of the step it returns to backwards,
// Redo the journal of the step it leaves forwards.
//
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "trackview/editor_state.h"

namespace cx {

constexpr int kTrackUndoSlots = 74;
// Below this much free space on the shared folder's drive no step is saved
// and the ring is emptied; below the second a warning is shown first.
constexpr std::uint64_t kUndoDiscardBelowBytes = 20971520;
constexpr std::uint64_t kUndoWarnBelowBytes = 104857600;
// From this many changed notes the status bar says that the step is saved.
constexpr std::size_t kUndoStatusFromNotes = 16;

// A note an edit is about to change. The same note may be listed twice.
struct ChangedNote {
    std::uint8_t track;
    std::int32_t note;
    bool operator==(const ChangedNote&) const = default;
};
using ChangedNoteList = std::vector<ChangedNote>;

void initChangeList(ChangedNoteList& list);
void initChangeListWithRange(ChangedNoteList& list, std::uint32_t track, std::int32_t first, std::int32_t last);
void initChangeListWithNote(ChangedNoteList& list, std::uint32_t track, std::int32_t note);
void initChangeListWithTrack(ChangedNoteList& list, std::uint32_t track);
// One entry (current track, note) per selected chord entry.
void initChangeListFromSelection(ChangedNoteList& list);
void addNoteRangeToChangeList(ChangedNoteList& list, std::uint32_t track, std::int32_t first, std::int32_t last);
void addTrackNotesToChangeList(ChangedNoteList& list, std::uint32_t track);

// The wave view's editing state as a step keeps it. The two selections lie
// in fixed records of the ring, each sized for a full selection, so that
// keeping the state of a step allocates nothing however much is selected.
struct UndoViewState {
    std::span<const NoteSelectionEntry> noteSelection;
    std::span<const std::int32_t> barlineSelection;
    float timeSelectionStart = -1.0f;
    float timeSelectionEnd = -1.0f;
    bool timeSelectionActive = false;
    std::array<bool, 3> headerSelection{};
    std::int32_t horizontalScroll = 0;
    std::int32_t pitchScroll = 0;
    std::int32_t trackRowsScroll = 0;
    std::uint32_t blockCount = 0;
    std::uint32_t captureWritePosition = 0;
    std::uint32_t currentTrack = 0;
    std::uint32_t noteDisplayStyle = 1;
    std::uint32_t viewMode = 4;
    std::uint32_t pitchLayout = 32;
    float noteFilterPercent = 100.0f;
    std::uint32_t finestNoteValue = 32;       // the document's copy of the grid slider's choice
    std::int32_t rhythmFinestNoteValue = 32;  // the grid the rhythm analysis uses
};

struct TrackUndoRing {
    std::int32_t count = 0;    // slots holding states, oldest to newest
    std::int32_t oldest = 0;   // slot of the oldest state
    std::int32_t current = 0;  // slot the next state goes to; after Undo or Redo the one restored
    // A step was just saved or restored; an edit clears it when it ends.
    bool undoStepIsCurrent = true;
    std::array<UndoViewState, kTrackUndoSlots> views;
    // A step could not be written (told once).
    bool writeFailureTold = false;
};
TrackUndoRing& trackUndoRing();

std::filesystem::path trackUndoFolder();
std::filesystem::path trackUndoSnapshotPath(int slot);
std::filesystem::path trackUndoGroupPath(int slot);
std::filesystem::path trackUndoWavePath(int slot);
// Wave rewrites go to the journal of the step before the current slot (none
// while the ring is empty). Called whenever the ring's counters change.
void selectWaveUndoJournal();

// Whether a name in the undo folder is one the ring gives its files there:
// a slot's snapshot, group file or wave journal, a file a journal keeps, or
// a restore's scratch file.
bool isTrackUndoFileName(std::string_view name);
// Empties the ring and deletes its files: only the names it gives them, so
// that an undo folder that is a link to a folder of the user's own loses
// nothing else. The serial counter of the harmonic groups is left alone:
// the groups of the document keep theirs.
void resetUndoRing();
// Saves the present document as a step, with the groups of the listed
// notes. keepRedo keeps the steps after the current one. False, with the
// ring as it was, when the current track has no blocks or a file could not
// be written; below 20 MB free the ring is emptied and nothing saved.
bool saveUndoStep(const ChangedNoteList& list, bool keepRedo);
// The same, but never emptying the ring for want of space (Undo saves the
// present state so, to keep the step it is about to restore).
bool saveUndoStepKeepingRing(const ChangedNoteList& list, bool keepRedo);
bool canUndo();
bool canRedo();
// An edit has ended: the next Undo saves the state it left.
void markUndoStepDone();
// The edit that has just saved a step changed nothing after all: the step
// leaves the ring again, as if it had never been saved.
void withdrawUndoStep();

// The group file of a step: per listed note its track, note index and
// chord-entry count, then each entry's group record. False when the file
// cannot be written or read (a damaged file reads as far as it is sound).
bool writeUndoGroupFile(const std::filesystem::path& path, const ChangedNoteList& list);
bool readUndoGroupFile(const std::filesystem::path& path);

// The wave view's state now, its selections copied into the ring's spare
// record (they stay there until the next capture; a saved step takes the
// record over).
UndoViewState captureUndoViewState();

}  // namespace cx
