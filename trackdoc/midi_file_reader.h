// Reading a Standard MIDI File into the track document: one track for each
// track chunk after the first (at most 32), each with blank time of the
// song's length, a fixed-tempo barline grid and the notes of its chunk, made
// the way notes played in on a MIDI keyboard are made. Only format-1 files
// are read; the tempo and time signature come from the first track chunk,
// and later changes are noted in the result. A first chunk that holds notes
// as well (a file of one part, or a part written with the tempo) makes the
// first track. A file with no note in the tracks that are made is refused.
// The reader tells the user nothing: it returns what it read or why it
// refused the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "trackdoc/document_timing.h"

namespace cx {

// How the tracks are made and lengthened. The plain steps use the track
// store alone; the program's make the track editor's tracks.
class MidiTrackSteps {
public:
    virtual ~MidiTrackSteps() = default;
    // Creates an empty track at a position without asking anything: here the
    // track store's track with its audio set up.
    virtual void createTrack(std::uint32_t position);
    // Adds blank time to the end of the current track: here its block count
    // grows by the blocks of that length.
    virtual void insertBlankTime(double at, double length);
};

// What a reading gave: the refusal, or the song's timing and the tracks made.
struct MidiReadResult {
    // The text of the message that refuses the file; 0 when it was read.
    int refusal = 0;
    // The file could not be opened at all.
    bool notOpened = false;
    // The song's first time signature and its tempo, rounded to whole beats
    // a minute (4/4 at 120 when the file names none).
    TimeSignatureRecord timeSignature;
    // Tracks holding notes, after the empty ones were taken away.
    std::uint32_t tracksMade = 0;
    // Further tempos or time signatures in the first track chunk, which the
    // reading ignores.
    bool tempoChanges = false;
    bool signatureChanges = false;
    // The song runs beyond the barline table: it is cut after its bars.
    bool barsCut = false;

    bool read() const { return refusal == 0 && !notOpened; }
};

// The two readings of one file. scan reads it through once and changes
// nothing, so that a refused file leaves the open document as it was;
// readTracks then makes the tracks in the track document (emptied by the
// caller in between) and reads their notes, updating the progress window
// chunk by chunk; the current track is then the last one read, which the
// caller replaces by the track it selects.
class StandardMidiFileReader {
public:
    StandardMidiFileReader();
    ~StandardMidiFileReader();
    StandardMidiFileReader(const StandardMidiFileReader&) = delete;
    StandardMidiFileReader& operator=(const StandardMidiFileReader&) = delete;

    MidiReadResult scan(const std::filesystem::path& path);
    MidiReadResult readTracks(MidiTrackSteps& steps);

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

// Both readings into a document the caller has emptied.
MidiReadResult readStandardMidiFile(const std::filesystem::path& path, MidiTrackSteps& steps);

// Seconds of a tick count: ticks / ticksPerSecond when that is not 0 (SMPTE
// time), otherwise ticks / ticksPerQuarter / tempo x 60; 0 when the divisor
// is 0.
float midiTicksToSeconds(std::uint64_t ticks, std::uint32_t ticksPerSecond, std::uint32_t ticksPerQuarter,
                         std::uint32_t tempo);

}  // namespace cx
