/*
 * Holds the program's one track document and keeps its table of tracks, the memory each record
 * owns and the numbered temporary files in step. Inserting or removing a track shifts records by
 * plain copy, renames the files of the shifted slots and renumbers the records to match. Note
 * arrays grow and shrink in steps so that a failed allocation leaves the old array usable. Records
 * are emptied through a shared release routine before their slots are cleared or dropped from the
 * count. Closing a document runs from observers and windows through the backup, wave files and
 * tracks to the undo data, with flags deciding what survives.
 */
#include "trackdoc/track_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "common/message_boxes.h"
#include "trackdoc/capture_format.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

// Slots are added and given back 128 at a time. The shrink slack is 32 more than that, so an array
// that has just shrunk still has at least 32 free slots, and alternating adds and removes do not
// reallocate each time.
constexpr std::uint32_t kNoteStep = 128;
constexpr std::uint32_t kShrinkSlack = 160;
constexpr std::uint32_t kSetNumSlack = 32;

TrackDocumentState programDocument;
// Stands in for std::realloc when set. Its blocks are released with std::free, so it must hand out
// memory that std::free accepts.
NoteArrayReallocator reallocator = nullptr;

void* reallocNotes(void* block, std::size_t bytes) {
    return reallocator ? reallocator(block, bytes) : std::realloc(block, bytes);
}

// Resizes the track's note array to `capacity` slots, clearing any slots
// that are new. On failure the old array, count and capacity stay as they
// were.
bool resizeNoteArray(TrackRecord& t, std::uint32_t capacity) {
    // Callers never ask for 0 slots: an empty array goes through freeNoteArray instead, since
    // realloc to zero bytes has no dependable result.
    auto* notes = static_cast<NoteRecord*>(reallocNotes(t.notes, sizeof(NoteRecord) * std::size_t{capacity}));
    if (!notes) return false;
    // realloc leaves the added bytes indeterminate. CXSetNumNotes can count these slots as notes
    // without filling them, and freeNoteValueBytes would then hand stray pointers to std::free.
    if (capacity > t.noteCapacity)
        std::memset(static_cast<void*>(notes + t.noteCapacity), 0,
                    sizeof(NoteRecord) * std::size_t{capacity - t.noteCapacity});
    t.notes = notes;
    t.noteCapacity = capacity;
    return true;
}

// Frees only the array. What the notes point to must be released or handed on before;
// freeTrackNotes does both in that order.
void freeNoteArray(TrackRecord& t) {
    std::free(t.notes);
    t.notes = nullptr;
    t.noteCount = 0;
    t.noteCapacity = 0;
}

void freeFloatLists(TrackRecord& t) {
    // The inner lists go first, because their pointers live in the outer array. The null test
    // covers a count without an array.
    for (std::uint32_t i = 0; t.floatLists && i < t.floatListCount; ++i) std::free(t.floatLists[i].values);
    std::free(t.floatLists);
    t.floatLists = nullptr;
    t.floatListCount = 0;
}

void freeColumnTimes(TrackRecord& t) {
    std::free(t.columnTimes);
    t.columnTimes = nullptr;
    t.columnTimeCount = 0;
}

bool trackExists(std::uint32_t track, const char* message) {
    if (track < trackDocument().trackCount) return true;
    showErrorText(message);
    return false;
}

// Frees nothing, so owned storage must have been released or moved to another slot. It also leaves
// tempFileNumber at 0, which names real files, not at kNoTempFiles; a slot put into use needs its
// number set.
void clearTrackRecord(TrackRecord& t) {
    // The record is plain data: value-initialise it in place.
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    t.waveFormat = WaveFormat{};
}

// Lets go of everything a live track record owns: the engine's percussion
// events, the notes (their notated-value bytes, and their envelopes unless
// kept), the block window, the column times and the float lists. Every road
// that discards a record comes here, so nothing it owns outlives it.
void releaseTrackStorage(std::uint32_t track, bool keepEnvelopes) {
    TrackRecord& t = trackDocument().trackTable[track];
    // The events are read again with any document, an undo step's too.
    if (auto& freeEvents = trackDocumentServices().freePercussionEvents) freeEvents(static_cast<std::int32_t>(track));
    freeTrackNotes(track, keepEnvelopes);
    freeBlockWindow(t);
    freeColumnTimes(t);
    freeFloatLists(t);
}

}  // namespace

TrackDocumentState& trackDocument() { return programDocument; }

// Covers the whole table, not just the counted tracks, and puts the document settings back to
// their starting values. Temporary files are not touched.
void resetTrackDocument() {
    TrackDocumentState& d = trackDocument();
    for (std::uint32_t i = 0; i < kMaxTracks; ++i) {
        TrackRecord& t = d.trackTable[i];
        if (i < d.trackCount) {
            releaseTrackStorage(i, false);
        } else {
            // A slot past the count that a test filled by hand: its own
            // storage goes, what it shares with a live record stays.
            freeTrackNotes(i, true);
            freeBlockWindow(t);
            freeColumnTimes(t);
            freeFloatLists(t);
        }
        clearTrackRecord(t);
    }
    d.trackCount = 0;
    d.currentTrack = 0;
    std::fill(std::begin(d.trackSelected), std::end(d.trackSelected), 0);
    std::fill(std::begin(d.defaultInstrumentName), std::end(d.defaultInstrumentName), u'\0');
    // Copies five characters without a terminator; the fill before it supplies the NUL.
    std::copy_n(u"Piano", 5, d.defaultInstrumentName);
    d.metronomeState = 1;
    d.groupIdCounter = 0;
    d.keySignatureSet = false;
    // Comes last, so that an allocator set for one document does not carry over to the next.
    reallocator = nullptr;
}

void setNoteArrayReallocator(NoteArrayReallocator r) { reallocator = r; }

// Inserts a track at `position`; a position equal to the track count appends. With three tracks
// and position 1, slots 2 and 1 move to 3 and 2, their files are renamed likewise, and slot 1 is
// cleared for the new track.
void CXAddTrack(std::uint32_t position, bool initialiseAudio, bool keepTempFiles) {
    TrackDocumentState& d = trackDocument();
    if (position > d.trackCount) {
        showErrorText("CXAddTrack() - Track position past end");
        return;
    }
    if (d.trackCount >= kMaxTracks) {
        showErrorText("CXAddTrack() - Too many tracks");
        return;
    }
    // Downwards, so that every rename target is free.
    for (std::uint32_t e = d.trackCount; e > position; --e) {
        d.trackTable[e] = d.trackTable[e - 1];
        d.trackSelected[e] = d.trackSelected[e - 1];
        renameTrackTempFiles(static_cast<std::int32_t>(e - 1), static_cast<std::int32_t>(e));
    }
    d.trackCount += 1;

    // The slot still holds a copy of the record that moved up (or a stale
    // one); nothing of it may be shared with the new track.
    TrackRecord& t = d.trackTable[position];
    clearTrackRecord(t);
    t.staffCount = 1;
    d.trackSelected[position] = 0;
    // trackCount already includes the new track. In state 1 the first track therefore gets only
    // kTrackFollowsReferenceBars (0x08), and later ones also the click flag, 0x09 together.
    switch (d.metronomeState) {
        case 0: t.flags = 0; break;
        case 1: t.flags = kTrackFollowsReferenceBars | (d.trackCount > 1 ? kTrackMetronomeClick : 0); break;
        case 2: t.flags = kTrackMetronomeClick; break;
        default: t.flags = 0; break;
    }
    std::copy(std::begin(d.defaultInstrumentName), std::end(d.defaultInstrumentName), t.instrumentName);
    t.instrumentName[kInstrumentNameLength - 1] = u'\0';
    t.tempFileNumber = static_cast<std::uint8_t>(position);

    // Follows the file renames above: after an insertion at 1, the numbers 0, 1, 2 of the old
    // tracks read 0, 2, 3. kNoTempFiles is 255 and must be skipped, or the increment would wrap it
    // to 0.
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        if (i == position) continue;
        std::uint8_t& n = d.trackTable[i].tempFileNumber;
        if (n != kNoTempFiles && n >= position) ++n;
    }

    if (auto& allocate = trackDocumentServices().allocatePercussionEvents) allocate(true, position);
    initialiseTrackAudio(position, initialiseAudio, keepTempFiles);
}

void CXRemoveTrack(std::uint32_t track) {
    TrackDocumentState& d = trackDocument();
    if (!trackExists(track, "CXRemoveTrack() - Track does not exist")) return;
    // Must run before the slots shift: the percussion events are freed by slot number, and the
    // record's pointers are about to be overwritten.
    releaseTrackStorage(track, false);
    deleteTrackTempFiles(static_cast<std::int32_t>(track));

    d.trackCount -= 1;
    // Upwards, the reverse of CXAddTrack: each move goes into the slot just vacated, so the rename
    // target is free.
    for (std::uint32_t j = track; j < d.trackCount; ++j) {
        d.trackTable[j] = d.trackTable[j + 1];
        d.trackSelected[j] = d.trackSelected[j + 1];
        renameTrackTempFiles(static_cast<std::int32_t>(j + 1), static_cast<std::int32_t>(j));
    }
    // The vacated slot must not keep pointers to storage the moved record owns.
    clearTrackRecord(d.trackTable[d.trackCount]);
    d.trackSelected[d.trackCount] = 0;

    // Removing track 1 turns file numbers 2 and 3 into 1 and 2. Another record that named the
    // removed files is left with none, rather than pointing at those that moved into their place.
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        std::uint8_t& n = d.trackTable[i].tempFileNumber;
        if (n == track) n = kNoTempFiles;
        else if (n != kNoTempFiles && n > track) --n;
    }
}

bool CXAddNote(std::uint32_t track) {
    if (!trackExists(track, "CXAddNote() - Track does not exist")) return false;
    return CXAddNote(trackDocument().trackTable[track]);
}

bool CXAddNote(TrackRecord& t) {
    if (t.noteCapacity == 0) {
        if (!resizeNoteArray(t, kNoteStep)) return false;
    } else if (t.noteCount >= t.noteCapacity) {
        // Keeps the sum below from wrapping to a small capacity, which would cut off existing
        // notes.
        if (t.noteCapacity > std::numeric_limits<std::uint32_t>::max() - kNoteStep) return false;
        // A failed growth keeps the notes the track has.
        if (!resizeNoteArray(t, t.noteCapacity + kNoteStep)) return false;
    }
    // The slot may still hold a note that CXRemoveNote dropped. Its byte pointers are cleared, not
    // freed, since they may belong to another copy; its other fields stay as they were, so the
    // caller must fill them in.
    NoteRecord& n = t.notes[t.noteCount];
    for (NoteValueEntry& e : n.noteValues) e.symbolBytes = nullptr;
    for (NoteValueEntry& e : n.extraNoteValues) e.symbolBytes = nullptr;
    t.noteCount += 1;
    return true;
}

bool CXRemoveNote(std::uint32_t track) {
    if (!trackExists(track, "CXRemoveNote() - Track does not exist")) return false;
    return CXRemoveNote(trackDocument().trackTable[track]);
}

// Takes off the last note only. It does not free the bytes or envelopes that note points to;
// whoever still owns them releases them first or keeps them elsewhere.
bool CXRemoveNote(TrackRecord& t) {
    if (t.noteCount == 0) {
        showErrorText("CXRemoveNote() - Note does not exist");
        return false;
    }
    t.noteCount -= 1;
    // Freeing the whole array keeps the rule that notes is null exactly when noteCapacity is 0.
    if (t.noteCount == 0) {
        freeNoteArray(t);
        return true;
    }
    // With 256 slots, dropping to 96 notes meets 96 <= 256 - 160, and the array shrinks to 128
    // slots. Testing the capacity first keeps the unsigned subtraction from wrapping.
    if (t.noteCapacity >= kShrinkSlack && t.noteCount <= t.noteCapacity - kShrinkSlack) {
        // A failed shrink leaves the larger array in place; nothing is lost.
        resizeNoteArray(t, t.noteCapacity - kNoteStep);
    }
    return true;
}

bool CXSetNumNotes(std::uint32_t track, std::uint32_t count) {
    if (!trackExists(track, "CXSetNumNotes() - Track does not exist")) return false;
    return CXSetNumNotes(trackDocument().trackTable[track], count);
}

// Sizes the array to the count plus 32 in either direction, so 500 notes get 532 slots. Unlike in
// CXRemoveNote, a failed shrink is reported and leaves the count unchanged. Notes cut off the end
// are not released here.
bool CXSetNumNotes(TrackRecord& t, std::uint32_t count) {
    if (count == t.noteCount) return true;
    if (count == 0) {
        if (t.noteCapacity > 0) freeNoteArray(t);
        return true;
    }
    if (count > std::numeric_limits<std::uint32_t>::max() - kSetNumSlack) return false;
    // On failure the track keeps its notes.
    if (!resizeNoteArray(t, count + kSetNumSlack)) return false;
    t.noteCount = count;
    return true;
}

// Deletes the envelopes of entries `from` to `to`, both included. A negative `from` means all
// entries in use: with three, 0 to 2; with none, `to` becomes -1 and the loop does not run.
void freeChordEntryEnvelopes(NoteRecord& note, int from, int to) {
    const int used = std::min<int>(note.chordEntryCount, kMaxChordEntries);
    if (from < 0) {
        from = 0;
        to = used - 1;
    }
    to = std::min(to, kMaxChordEntries - 1);
    auto& deleteGroup = trackDocumentServices().deleteHarmonicGroup;
    for (int i = from; i <= to; ++i) {
        ChordEntry& e = note.chordEntries[i];
        if (e.envelope && deleteGroup) deleteGroup(e.envelope);
        // Cleared even without a delete service, so that a second call cannot delete the same
        // group again.
        e.envelope = nullptr;
    }
}

void freeNoteValueBytes(NoteRecord& note) {
    for (NoteValueEntry& e : note.noteValues) {
        std::free(e.symbolBytes);
        e.symbolBytes = nullptr;
    }
    for (NoteValueEntry& e : note.extraNoteValues) {
        std::free(e.symbolBytes);
        e.symbolBytes = nullptr;
    }
}

void freeTrackNotes(std::uint32_t track, bool keepEnvelopes) {
    // Checked against the table size, not the track count, because resetTrackDocument also frees
    // slots past the count.
    if (track >= kMaxTracks) return;
    freeTrackNotes(trackDocument().trackTable[track], keepEnvelopes);
}

void freeTrackNotes(TrackRecord& t, bool keepEnvelopes) {
    if (t.noteCapacity == 0) return;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        NoteRecord& n = t.notes[i];
        freeNoteValueBytes(n);
        if (!keepEnvelopes) freeChordEntryEnvelopes(n, -1, 0);
    }
    freeNoteArray(t);
}

void freeBlockWindow(TrackRecord& t) {
    std::free(t.windowData);
    std::free(t.windowOrig);
    std::free(t.windowDetected);
    t.windowData = nullptr;
    t.windowOrig = nullptr;
    t.windowDetected = nullptr;
    t.windowCapacity = 0;
    t.windowFirstBlock = 0;
    t.windowEndBlock = 0;
}

// Files are deleted only when neither flag is set. The records are not cleared, but the release
// leaves their storage pointers null, so a later reset does not free them twice.
void removeAllTracks(bool keepTempFiles, bool keepEnvelopes) {
    TrackDocumentState& d = trackDocument();
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        releaseTrackStorage(i, keepEnvelopes);
        d.trackSelected[i] = 0;
        if (!keepTempFiles && !keepEnvelopes) deleteTrackTempFiles(static_cast<std::int32_t>(i));
    }
    d.trackCount = 0;
    std::fill(std::begin(d.trackSelected), std::end(d.trackSelected), 0);
}

// Drops the track's blocks and, unless kept, its files; with `initialiseAudio` it also picks a
// wave format and creates new files. While input is running it returns false before changing
// anything.
bool initialiseTrackAudio(std::uint32_t track, bool initialiseAudio, bool keepTempFiles) {
    TrackDocumentState& d = trackDocument();
    if (isInputRunning() || track >= d.trackCount) return false;
    TrackRecord& t = d.trackTable[track];
    freeBlockWindow(t);
    t.blockCount = 0;
    if (!keepTempFiles) {
        deleteTrackTempFiles(static_cast<std::int32_t>(track));
        // Undo takes the files the new track gets (now or later) away again.
        noteTrackFilesMade(static_cast<std::int32_t>(track));
    }
    if (!initialiseAudio) return true;

    TrackDocumentServices& services = trackDocumentServices();
    InputFeedState& feed = inputFeedState();
    if (services.freeCurrentWaveBuffers) services.freeCurrentWaveBuffers();
    feed.currentWaveFormat = WaveFormat{};

    WaveFormat source;
    // The current track cannot serve as its own model, as its record may have just been cleared.
    // It takes the last track's format, or the first's when it is itself the last; a lone track
    // takes the input setting.
    if (track == d.currentTrack) {
        if (d.trackCount == 1) source = captureFormatFromIndex(audioInputOptions().inputWaveQuality);
        else if (track != d.trackCount - 1) source = d.trackTable[d.trackCount - 1].waveFormat;
        else source = d.trackTable[0].waveFormat;
    } else {
        source = d.trackTable[d.currentTrack].waveFormat;
    }
    const auto channels = static_cast<std::uint16_t>(audioInputOptions().stereoInput ? source.channels : 1);
    WaveFormat format = makePcmFormat(source.samplesPerSec, source.bitsPerSample, channels);
    if (!audioInputOptions().monophonicRecognition) {
        format.bitsPerSample = 16;
        format.blockAlign = 2;
        format.avgBytesPerSec = 2 * format.samplesPerSec;
    }
    t.waveFormat = format;

    // The analysis and file calls below get no track number, so the track is made current for
    // them.
    const std::uint32_t previous = d.currentTrack;
    d.currentTrack = track;
    const bool monophonic = audioInputOptions().monophonicRecognition;
    if (services.initialiseFTAnalysis) services.initialiseFTAnalysis();
    if ((monophonic || audioInputOptions().waveFileRequested) && createTrackWaveFile(false) != 0) return false;
    if (services.freeFTAnalysisBuffers) services.freeFTAnalysisBuffers();
    if (monophonic) {
        if (!openFTFile(kFTOpenWrite)) return false;
        closeFTFile(false);
    }
    // Opened for writing and closed at once. Monophonic recognition does this even for a track
    // flagged as having no high-resolution data.
    if (monophonic || !(t.flags & kTrackNoHiresData)) {
        if (!openHiresFTFile(kFTOpenWrite, false)) return false;
        closeHiresFTFile(false);
    }
    d.currentTrack = previous;
    return true;
}

// Empties the document. With `undoReload` the envelopes, undo ring, temporary files, song groups
// and document paths stay, because an undo step is about to use them again.
void newTrackDocument(bool keepTempFiles, bool undoReload) {
    TrackDocumentState& d = trackDocument();
    TrackDocumentServices& services = trackDocumentServices();

    if (services.freeCurrentWaveBuffers) services.freeCurrentWaveBuffers();
    inputFeedState().currentWaveFormat = WaveFormat{};
    // The undo steps go with the document: its files are not kept for them.
    if (!undoReload) setWaveUndoJournal({});
    // The document is discarded with its audio: a backup of it could only
    // bring back what the user let go, and it goes before the audio does.
    if (!keepTempFiles && !undoReload) deleteCrashBackup();
    {
        // The lock spans both the reset and the removal, so no other user of waveFileMutex can
        // come in between. The loop needs the track count, which removeAllTracks sets to 0 further
        // down.
        std::lock_guard<std::mutex> lock(waveFileMutex());
        trackWaveFileObject().reset();
        if (!keepTempFiles && !undoReload) {
            for (std::uint32_t i = 0; i < d.trackCount; ++i) {
                const auto path = trackTempFilePath(static_cast<std::int32_t>(i), "fw");
                std::error_code ec;
                std::filesystem::remove(path, ec);
            }
        }
    }

    if (services.deleteTrackFTData) services.deleteTrackFTData(true);
    if (services.freeOnsetSegmentationBuffers) services.freeOnsetSegmentationBuffers();

    if (services.resetWaveViewValues) services.resetWaveViewValues();
    // `undoReload` is passed as keepEnvelopes, which by itself also keeps the temporary files.
    removeAllTracks(keepTempFiles, undoReload);
    d.currentTrack = 0;
    d.keySignatureSet = false;

    const InputAssistantState& assistant = inputAssistantState();
    if (!assistant.midiInputActive && !assistant.vstSession) {
        if (services.shutdownRhythmEngine) services.shutdownRhythmEngine();
        if (!undoReload && services.resetWaveViewScroll) services.resetWaveViewScroll();
    }
    if (!undoReload) {
        if (services.resetUndoRing) services.resetUndoRing();
        if (!keepTempFiles) deleteAllTempFiles();
    }

    if (services.clearSelection) services.clearSelection();

    if (!undoReload) {
        if (services.freeSongGroups) services.freeSongGroups();
        if (services.freePercussionEvents) services.freePercussionEvents(-1);
        d.groupIdCounter = 0;
    }

    auto& display = ftFileState().hiresDisplayBuffer;
    // clear alone would keep the buffer's memory; shrink_to_fit asks for it to be given back.
    display.clear();
    display.shrink_to_fit();
    if (!undoReload) {
        if (services.clearDocumentPath) services.clearDocumentPath();
        if (services.clearExportPaths) services.clearExportPaths();
    }
}

// Observers are told before the windows are asked, so they hear of a closing that may still be
// refused. A refusal returns false with the document not yet discarded.
bool closeTrackDocument(bool closeScoreWindow, bool keepTempFiles) {
    TrackDocumentServices& services = trackDocumentServices();
    trackDocumentObservers().notify(&TrackDocumentObserver::closing);
    if (services.closeDocumentWindows && !services.closeDocumentWindows(closeScoreWindow)) return false;
    newTrackDocument(keepTempFiles, false);
    return true;
}

}  // namespace cx
