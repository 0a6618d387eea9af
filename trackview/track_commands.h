// The track commands: which track is current and which tracks exist.
// Switching the current track, creating an empty track or one with bars,
// removing the current or the selected tracks, moving or copying the
// selected notes to other tracks, and deleting the selected chord entries.
// The track store itself (adding and removing records and their files) is
// the track document's; these keep the view, the selections, the bars and
// the undo ring in step with it.
#pragma once

#include <cstdint>

namespace cx {

struct TimeSignatureRecord;
struct TrackRecord;

// Instrument dialog modes of the new-track flow: 2 a track without bars
// (recorded or opened), 3 a created track with bars, 4 the same with
// "Piano" preset and following the reference bars.
constexpr int kNewTrackInputMode = 2;
constexpr int kNewTrackCreateMode = 3;
constexpr int kNewTrackPianoMode = 4;
// The bars a track with bars gets when no other track gives a count.
constexpr std::uint32_t kNewTrackBars = 30;

// Makes a track current; false when refused (input running, a playback
// other than a range running, no such track).
bool selectTrack(std::uint32_t track, bool anchorAtPointer);
// Inserts a track at position (0..track count) and makes it current; false
// when refused or cancelled. instrumentDialogMode below 0 picks 3 with
// bars and 2 without.
bool createNewTrack(std::uint32_t position, bool withBars, bool withAudioFiles, bool skipDialogs,
                    int instrumentDialogMode);
// What the new-track flow remembers while the program runs (the tempo page
// was finished without the instrument page; the composition counter),
// cleared as at program start.
void resetNewTrackFlowMemory();
// Removes a track (never the last one) and selects the one before it. With
// an undo step the track's files are kept for Undo; a track whose files the
// step cannot keep is not removed (the user is told).
bool removeTrackWithUndo(std::uint32_t track, bool withUndo);
// Removes the selected tracks (never the last one) as one undo step, each
// kept for Undo as above; when one of them cannot be kept none is removed
// (false).
bool deleteSelectedTracks();
// The selected notes to the other selected tracks (to a new track after the
// current one when none is selected): moved, or with copy copied. A track
// that cannot be lengthened to take them leaves everything as it was.
void moveNotesToTrack(bool copy);
// Deletes every selected chord entry of the current track, the one given (a
// note goes with its last entry), and analyses the rhythm of the span again
// in the time signature given; the note and entry index of the last one
// deleted, -1 when none.
void deleteSelectedEntries(TrackRecord& track, const TimeSignatureRecord& signature, std::int32_t* outNote,
                           int* outEntry);

// File > Create New Track and Create Note Filled Track: after the current
// track (at 0 in an empty document), with bars; the filled one then gets a
// note on every beat of its length. True when a track was made.
bool createTrackCommand(bool filled);

}  // namespace cx
