// Opening a Standard MIDI File as a track document: one track for each track
// chunk after the first (at most 32), each with blank time of the song's
// length, a fixed-tempo barline grid and the notes of its chunk, made the way
// notes played in on a MIDI keyboard are made. Only format-1 files are read;
// the tempo and time signature come from the first track chunk, and later
// changes are ignored with a warning. After reading, the rhythm of the first
// track is analysed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace cx {

struct NoteRecord;

// Entries the wave view, the time editing and the rhythm engine install; an
// empty entry does what is noted.
struct MidiFileReaderServices {
    // Creates an empty track at a position without asking anything. Empty:
    // the track store's track with its audio set up.
    std::function<void(std::uint32_t position)> createTrack;
    // Adds blank time to the end of the current track. Empty: the track's
    // block count grows by the blocks of that length.
    std::function<void(double at, double length)> insertBlankTime;
    // Makes a track the current one. Empty: the document's current track.
    std::function<void(std::uint32_t track)> selectTrack;
    // Sets the rhythm engine's finest subdivision for a time signature and
    // tempo. Empty: nothing.
    std::function<void(int numerator, int denominator, int tempo)> detectFinestSubdivision;
    // Sorts the current track's notes, groups their chords and tidies their
    // notated times; true when the grouping changed the track's staves and
    // so analysed its rhythm already. Empty: nothing moves.
    std::function<bool()> sortTrackNotes;
    // Copies the reference track's barlines to the tracks that follow it.
    std::function<void()> propagateBarlines;
    // Brings the tracks' loudness flags up to date.
    std::function<void()> updateLoudnessFlags;
    // Shows the document window of the tracks read.
    std::function<void()> createWaveViewWindows;
};

MidiFileReaderServices& midiFileReaderServices();
void resetMidiFileReaderServices();

// Seconds of a tick count: ticks / ticksPerSecond when that is not 0 (SMPTE
// time), otherwise ticks / ticksPerQuarter / tempo x 60; 0 when the divisor
// is 0.
float midiTicksToSeconds(std::uint64_t ticks, std::uint32_t ticksPerSecond, std::uint32_t ticksPerQuarter,
                         std::uint32_t tempo);

// Closes the present track document and opens the file in its place. 1 when
// the file was read, 0 otherwise (the user has been told why).
int openStandardMidiFile(const std::filesystem::path& path);

// Makes ".mid" files open through openStandardMidiFile.
void installStandardMidiFileReader();

}  // namespace cx
