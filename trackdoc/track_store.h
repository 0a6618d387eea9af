// The track document: a fixed table of at most 32 tracks with their notes.
//
// Tracks are added and removed only through CXAddTrack and CXRemoveTrack,
// notes only through CXAddNote, CXRemoveNote and CXSetNumNotes. Note arrays
// grow by 128 notes and shrink by 128 once 160 or more slots are unused.
// Everything here runs on the user-interface thread, or on the wave-feed
// thread while it holds the input-file mutex; nothing takes a lock of its own.
// Faults are reported with an error box carrying the texts given below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trackdoc/document_timing.h"
#include "trackdoc/track_record.h"

namespace cx {

struct TrackDocumentState {
    TrackRecord trackTable[kMaxTracks];  // slots at or beyond trackCount are stale
    std::uint32_t trackCount = 0;
    std::uint32_t currentTrack = 0;
    std::uint8_t trackSelected[kMaxTracks] = {};  // the track's header is selected in the wave view
    char16_t defaultInstrumentName[kInstrumentNameLength] = u"Piano";
    std::int32_t metronomeState = 1;  // 0 off, 1 after the first track, 2 always
    // Running id given to every harmonic group created or read; restarts
    // when the document is emptied.
    std::int32_t groupIdCounter = 0;
    bool keySignatureSet = false;
    // The document's time signature, tempo and metronome tempo: what the
    // opened file or the tempo dialog gave it. The rhythm and the score are
    // handed the signature from here as an argument.
    DocumentTiming timing;
};

// The program's track document.
TrackDocumentState& trackDocument();

// Frees every track's storage (envelopes and percussion events included)
// and returns the state to its initial values (tests and tools). Temporary
// files are left alone.
void resetTrackDocument();

inline TrackRecord& trackRecord(std::uint32_t track) { return trackDocument().trackTable[track]; }
inline TrackRecord& currentTrackRecord() { return trackRecord(trackDocument().currentTrack); }

// Inserts a new track at position (0..trackCount), moving the later tracks
// and their temporary files up by one. Shows "CXAddTrack() - Track position
// past end" or "CXAddTrack() - Too many tracks" and changes nothing when it
// cannot. The new track stays in the table even when its audio set-up fails.
void CXAddTrack(std::uint32_t position, bool initialiseAudio, bool keepTempFiles);
// Removes a track, everything it owns and its temporary files; the later
// tracks and their files move down by one.
void CXRemoveTrack(std::uint32_t track);

// Appends one note slot to the track (the caller fills it). Its notated-value
// buffer pointers are null; nothing else of the slot is set.
bool CXAddNote(std::uint32_t track);
// The same for a track record of a document of the caller's own.
bool CXAddNote(TrackRecord& track);
// Drops the last note. Nothing owned by it is freed: the caller frees its
// envelopes and buffers first.
bool CXRemoveNote(std::uint32_t track);
// The same for a track record of a document of the caller's own.
bool CXRemoveNote(TrackRecord& track);
// Sets the number of notes, reallocating the array to count + 32 slots. New
// slots are not filled in; the caller fills every field.
bool CXSetNumNotes(std::uint32_t track, std::uint32_t count);
// The same for a track record of a document of the caller's own.
bool CXSetNumNotes(TrackRecord& track, std::uint32_t count);

// Frees the symbol buffers of the note's notated values and clears them.
void freeNoteValueBytes(NoteRecord& note);
// Frees the notes' notated-value buffers and, unless keepEnvelopes, their
// envelopes; then the note array.
void freeTrackNotes(std::uint32_t track, bool keepEnvelopes);
void freeTrackNotes(TrackRecord& track, bool keepEnvelopes);
// Frees the envelopes of chord entries from..to (inclusive) of a note; every
// entry in use when from is negative. The pointers are cleared.
void freeChordEntryEnvelopes(NoteRecord& note, int from, int to);
// Frees the track's three block-window arrays and empties the window.
void freeBlockWindow(TrackRecord& track);

void removeAllTracks(bool keepTempFiles, bool keepEnvelopes);
// The per-track set-up of CXAddTrack: the block window, the temporary files,
// the wave format and the analysis files. False while input runs or when a
// temporary file cannot be created.
bool initialiseTrackAudio(std::uint32_t track, bool initialiseAudio, bool keepTempFiles);
// Empties the document. keepTempFiles keeps the temporary files; undoReload
// (the undo ring reloading a snapshot) also keeps them, with the song's
// harmonic groups, the undo ring and the document path.
void newTrackDocument(bool keepTempFiles, bool undoReload);
// Stops playback and asks the document windows to close; false, with nothing
// changed, when one refuses. Otherwise empties the document.
bool closeTrackDocument(bool closeScoreWindow, bool keepTempFiles);

// How note arrays are (re)allocated: like std::realloc (null keeps the old
// block). Replaceable so that tests can make an allocation fail; null
// restores std::realloc.
using NoteArrayReallocator = void* (*)(void* block, std::size_t bytes);
void setNoteArrayReallocator(NoteArrayReallocator reallocator);

}  // namespace cx
