// Opening a Standard MIDI File as the track document, step by step: the file
// is read through once, the open document is closed, the tracks are read,
// and the first track's rhythm is analysed at the file's time signature and
// tempo before the document window shows them. The reader returns what it
// read; this road tells the user what the reading found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "trackdoc/document_timing.h"
#include "trackdoc/midi_file_reader.h"

namespace cx {

// The steps of the road that other parts of the program take; an empty step
// does what is noted.
struct MidiOpenSteps {
    // Making the tracks and their blank time (see MidiTrackSteps).
    MidiTrackSteps tracks;
    // Makes the file's time signature the document's, after the record of
    // the document timing holds it. Empty: only the record.
    std::function<void(const TimeSignatureRecord& timeSignature)> setTimeSignature;
    // Makes a track the current one. Empty: the document's current track.
    std::function<void(std::uint32_t track)> selectTrack;
    // Sets the rhythm engine's finest subdivision for the file's time
    // signature and tempo. Empty: nothing.
    std::function<void(const TimeSignatureRecord& timeSignature)> detectFinestSubdivision;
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

// The program's own steps: the track editor's new track, selection, note
// order and barline copy, time editing's blank time, the rhythm engine's
// finest subdivision and the wave view's window.
MidiOpenSteps programMidiOpenSteps();

// Closes the present track document and opens the file in its place. 1 when
// the file was read, 0 otherwise (the user has been told why).
int openStandardMidiFile(const std::filesystem::path& path, const MidiOpenSteps& steps);

// Makes ".mid" files open through openStandardMidiFile with the program's
// steps.
void installStandardMidiFileReader();

}  // namespace cx
