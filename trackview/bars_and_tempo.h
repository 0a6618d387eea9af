// Bars, tempo and track rows: the answers about bars and rows that the wave
// view, playback, recording and the exports share. The song's tempo from the
// barlines, bar positions (whole bars and the fraction of a bar) and song
// times in both directions on the reference track (the track with the most
// barlines), the bar holding a time, grid steps per bar, the height and the
// place of each track's row, bringing a time and a track into view, setting
// the time and key signature, and a track's block window when it becomes
// current.
//
// Every barline time of the track used is moved onto the current track's
// time axis as the view draws it (bar by bar; blended while a change of the
// current track animates). In the spectrum view bar positions are times.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct TimeSignatureRecord;
struct TrackDocumentState;

// The height of one staff row of a track in the track pane.
int rowHeight();

// The tempo a track of the document's barlines give (beats of the
// document's time signature per minute, rounded); 120 without barlines.
int tempoBpmOfTrack(const TrackDocumentState& document, std::uint32_t track);
// The tempo a document without barlines takes: the one last chosen in the
// tempo dialog, kept in the settings with the metronome (120 at first).
int defaultTempo(const TrackDocumentState& document);
// The tempo of the first track with barlines, else defaultTempo().
int songTempoBpm();
// The tempo each track's barlines give, in the document's time signature;
// 0 for a track without barlines.
std::vector<int> playedTempoOfEachTrack();
// Seconds per bar at the document's tempo; with refreshTempo the document's
// tempo becomes songTempoBpm() first.
float barDurationSeconds(TrackDocumentState& document, bool refreshTempo);
// Grid steps of the finest note value in one bar of the time signature.
int gridStepsPerBar(const TimeSignatureRecord& signature);

// Bar positions of the reference track. Before its first bar: -1; after its
// last barline: the barline count - 0.001. A position at or past the last
// barline continues at the last bar's length.
float barPositionToSeconds(float position);
float secondsToBarPosition(float seconds);
// How far into its bar a time lies (0..1), on the reference track or the
// current track; 0 beyond the last barline.
float beatFractionAtTime(float seconds, bool useReference);
// The bar holding a time and its start and end (null outputs are skipped);
// the barline count, with both times -1, when no bar holds it.
int barIndexAtTime(float seconds, float* outStart, float* outEnd, bool useReference);

// A track row being dragged to a new place: left out at its old place and
// counted at its target (-1: none).
struct TrackRowDrag {
    int dragged = -1;
    int target = -1;
};
TrackRowDrag& trackRowDrag();

// Track rows: in the Transcription mode a track's row holds its staves,
// in the spectrum view every row is one row high.
int trackRowHeight(std::uint32_t track);
int totalRowUnits();
int trackRowTop(std::uint32_t track);
// The track whose row holds pixel row y (of the rows' content); the track
// count below the last row.
int trackAtRowPixel(int y);

// Brings a time (seconds >= 0; at the right edge with alignRight) and a
// track's row (track >= 0) into view, the scroll gliding there as after a
// change of the current track.
void scrollToTimeAndTrack(int track, double seconds, bool alignRight);

// Stores the document's time signature and opens the cached rhythm
// solutions of that signature.
void setTimeSignature(int numerator, int denominator);
// Gives every track the key: key (sharps positive, flats negative) is
// written for the instrument of `track`; each track gets it written for
// its own instrument.
void setKeySignature(std::uint32_t track, int key);

// Empties the current track's block window (its first and end block 0);
// with release its buffers are freed too.
void freeTrackBlockWindow(bool release);
// What a track's becoming current resets: its block window (emptied; the
// buffers are kept for the next load), the window length (30 s of blocks),
// the note style when the track has no high-resolution data, and the
// capture's write position.
void resetTrackView(std::uint32_t track);

// Panning the time axis with the mouse held: each call scrolls by the
// horizontal distance the pointer moved since the last (never below 0) and
// keeps the pointer 2 pixels inside the view (the place it should be moved
// back to is returned through x and y).
void panViewByDrag(int& x, int& y);
void endPanViewByDrag();

}  // namespace cx
