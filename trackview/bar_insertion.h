// Room for music that is not in the recording: Insert Bar opens bars of
// silence (blank audio and frequency-table blocks) at the selection's bar
// in the current track, the selected tracks or all tracks, moves the later
// barlines and lays new ones inside the gap, optionally filling the new
// bars with notes; the fill writes one note per beat over a time range.
// Both work in the Transcription mode's bar model: tempo and time
// signature give the bar length.
#pragma once

#include <cstdint>

namespace cx {

// Scopes of insertBar.
constexpr int kInsertInCurrentTrack = 0;
constexpr int kInsertInSelectedTracks = 1;
constexpr int kInsertInAllTracks = 2;
constexpr int kMaxInsertedBars = 255;
// The velocity the filled notes sound with.
constexpr int kFilledNoteVelocity = 76;

// count bars (1 to 255) at the selection's bar; fill writes a note on every
// beat of them. False when nothing was done.
bool insertBar(int count, int scope, bool fill);
// One note per beat over [start, end) seconds of a track, in the pitch
// middle of the track's instrument's staff; with layBars a fresh track with
// one barline gets the bars of the range. False when the notes could not
// be had (those added are taken back).
bool fillTimeWithNotes(std::uint32_t track, double start, double end, bool layBars);

}  // namespace cx
