// Writing the transcribed tracks of the track document as a Standard MIDI
// File: a conductor track, one part track per MIDI channel given to a track
// (or to a voice of a track) and an optional metronome track. Notes are
// written either at their measured times (time mode, at 120 quarter notes a
// minute in 4/4, optionally with loudness changes as polyphonic key pressure
// and pitch glides as pitch bend) or at the rhythmic positions of their
// notated values (beat mode, at the song's tempo and time signature). Used
// by the MIDI export of the tracks and by the playback of notes, which plays
// the file it writes.
#pragma once

#include <filesystem>

namespace cx {

// Writes the tracks to path.
// barTime: beat mode (start and end in bars) rather than time mode (start
//   and end in seconds).
// vivisonicMode: each voice of a track on its own channel, note velocities
//   from the loudness at the note's start, loudness changes and pitch
//   glides (time mode).
// forPlayback: the tracks selected in the wave view (all when none is)
//   rather than the export's track choice.
// performance: the current track only.
// leadIn: bars of metronome count-in, 0 for none; a metronome track is
//   added, the current track is left out, and in beat mode every note is
//   delayed by the lead-in.
// start, end: -1 for the beginning and the end of the song.
// selectedOnly: only the chord entries selected in the wave view sound.
// True when the file was written and put in place. False with nothing
// written while a file is being opened, or while audio or a MIDI device is
// recorded unless this is a beat-mode call without vivisonicMode; false
// after the user pressed Escape, and false with a message when the file
// could not be written (an earlier file at path then stays as it was). When
// no track is chosen and there is no lead-in nothing is written and the
// result is false. The document's saved state is not touched.
bool writeTracksMidiFile(const std::filesystem::path& path, bool barTime, bool vivisonicMode, bool forPlayback,
                         bool performance, float leadIn, float start, float end, bool selectedOnly);

}  // namespace cx
