// The track editor's side of the order of a track's notes: ordering and
// tidying a track (the document's tidying, trackdoc/note_tidying.h, with the
// rhythm's grid and chord grouping, rhythm/note_ordering.h) and the view's
// note selection following the new order. Also the snapping of an edited
// note's sounding times and of a dragged barline to the bar grid, the
// queries for the notes next to a barline, and the re-tidying and
// re-analysis of every track.
#pragma once

#include <cstdint>
#include <vector>

#include "trackdoc/note_tidying.h"

namespace cx {

struct TimeSignatureRecord;
struct TrackDocumentState;
struct TrackRecord;

// Orders a track's notes by their sounding times, rebuilds the notated
// times from them, groups the chords and tidies the notated times, from
// note `first` on, in the document's time signature. track -1 is the current
// track. The current track's note selection and the note under the pointer
// follow their notes. With snapToBarlines the
// notated edges close to a barline go to its side, and closing gaps stops
// at barlines. True when the chord grouping found the track's staff
// settings changed; the track's rhythm has then been analysed again.
// keepLiveIndices keeps the notes of a MIDI keyboard recording into the
// track in step with their new places.
bool sortTrackNotes(bool refreshStaves, int track, bool snapToBarlines, std::uint32_t first, bool keepLiveIndices);

// The note selection and the note under the pointer follow their notes to
// the places the order gives (the current track's notes were reordered).
void followNoteOrder(const NoteOrder& order);

// Re-tidies and re-analyses every track ("Recalculating rhythm"). With
// useTrackFlags each track is analysed afresh (click-guided when it plays
// against the click and does not follow the reference bars); otherwise
// its barlines are kept and its bars notated again. With showProgress the
// progress window opens when the work takes more than half a second.
// playedTempi, when given, holds the tempo each track was played at (0 for
// a track without bars): a track whose bars are laid afresh is laid at its
// own tempo, not at the document's.
bool recalculateRhythm(bool useTrackFlags, bool showProgress, const std::vector<int>& playedTempi = {});

// Which edges of a note clampNoteBounds adjusts.
constexpr int kClampBoth = 0;
constexpr int kClampStart = 1;
constexpr int kClampEnd = 2;

// Keeps an edited note of the current track (its sounding times) inside the
// song and, unless noSnap, snaps its edges to nearby barlines and beat
// points; a start before the first bar moves to it unless
// keepBeforeFirstBar. False when the note is then longer than 18 s or
// shorter than 1.5 blocks.
bool clampNoteBounds(TrackRecord& track, const TimeSignatureRecord& signature, std::uint32_t note,
                     bool keepBeforeFirstBar, int which, bool noSnap);
// After barline i of the current track was dragged: moves it to the start
// of a note it lies just inside, keeps bars at least 0.3 s long (when
// followingMoves, a drag that moves the next barline along, also 0.3 s
// before the next barline) and inside the song. Always true.
bool clampBarlineToNotes(TrackRecord& track, const TimeSignatureRecord& signature, std::uint32_t barline,
                         bool followingMoves);
// Keeps the first bar's start inside the song and not after the first note
// (of every track following the reference bars when the current one does).
// A first bar that starts before the song (the bar 0 of a piece with a
// pick-up, ending at the first downbeat) is kept where the rhythm analysis
// or a stored project put it; any other start before the song is raised to
// the song's start. True when it changed.
bool clampSongStart();
// Widens a time range whose ends lie inside notes of the track to those
// notes' edges.
void expandRangeToNotes(const TrackRecord& track, float& start, float& end);
// The shown notes of the track that sound in a bar.
int countNotesInBar(const TrackRecord& track, std::uint32_t bar);
// The first shown note after the barline following a note; the last note
// when none.
int nextNoteAfterNextBarline(const TrackDocumentState& document, const TrackRecord& track, int note);
// The last shown note ending before the bar before a note's barline; 0 when
// none.
int prevNoteBeforePrevBarline(const TrackDocumentState& document, const TrackRecord& track, int note);

}  // namespace cx
