// The instrument definitions file "CXInst.dat" in the data folder's
// resources, the process-wide table it fills, and the two generators of
// synthetic definitions (a sine and a synthesised chromatic instrument).
//
// File layout, little-endian:
//   uint8 format (kInstrumentDefinitionsFormat), uint32 definition count,
//   then per definition: name, kind text and origin text (32 UTF-16LE
//   characters each, the whole field), uint8 MIDI program, uint8 maximum
//   chord notes, four floats (the three score thresholds and the frequency
//   of A), uint8 first pitch, uint8 last pitch, then for every pitch from
//   first to last: uint8 entry count (0..2) and per entry a float (the
//   sample's duration in seconds), int32 level total, uint8 harmonic count
//   (0..32) and that many 44-byte harmonic records.
// A harmonic record is read and written with the same 44-byte layout:
//   float frequency, float semitone frequency, int32 level, uint8 start and
//   uint8 end position, 2 reserved bytes, the onset bytes A and B, the attack
//   shape byte, 1 reserved byte, int32 attack level, the tremolo and tremolo
//   regularity bytes, the vibrato and vibrato regularity bytes, the sustain
//   shape byte, 3 reserved bytes, int32 sustain level, int32 decay word (the
//   decay byte in its low byte), int32 release level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/instruments/instrument_definition.h"

namespace cx {

// The names the definitions file gives to the records of the table.
using PitchSlot = NoteSlot;
using SampleEntry = NoteSample;
using HarmonicRecord = SampleHarmonic;

// Format 10 files stored harmonic records in a form that loading could not
// read back; 11 is the first format whose records read as they are written.
constexpr std::uint8_t kInstrumentDefinitionsFormat = 11;
constexpr std::size_t kMaxDefinitionPitches = 128;
constexpr std::size_t kMaxSampleEntries = 2;
constexpr std::size_t kDefinitionTextLength = 32;  // characters, the terminating zero included
constexpr std::size_t kHarmonicRecordBytes = 44;
constexpr std::uint8_t kUnknownMidiProgram = 255;
constexpr const char* kInstrumentDefinitionsFileName = "CXInst.dat";

// State that belongs with the table: the definition the display shows.
struct InstrumentDefinitionsState {
    std::size_t shownIndex = 0;
};
InstrumentDefinitionsState& instrumentDefinitionsState();
void resetInstrumentDefinitionsState();

// The shipped file: the data folder's resources followed by "CXInst.dat".
std::filesystem::path shippedInstrumentDefinitionsPath();
// The file that saves write: the user's own copy, "CXInst.dat" in the
// shared folder under the user's data folder (an installed data folder is
// read-only); the shipped file when no user folder is known. Loading reads
// the user's copy when there is one, else the shipped file.
std::filesystem::path instrumentDefinitionsPath();

// Reads a whole definitions file from an open stream into `out` (emptied
// first). False when the format byte is not the current one (otherFormat,
// when given, tells this case), a count or range exceeds its limit, or the
// file ends early.
bool readInstrumentDefinitions(std::FILE* file, InstrumentDefinitionSet& out, bool* otherFormat = nullptr);
// Writes the set; false when a write failed.
bool writeInstrumentDefinitions(std::FILE* file, const InstrumentDefinitionSet& set);

// Loads a definitions file into the process-wide table. A file that cannot
// be opened shows the open-failure message, leaves no definitions and gives
// false. A file of another format (its first byte) shows a message, leaves
// no definitions and gives true. A damaged file (a count beyond its limit,
// a truncated file) shows the same message, keeps the definitions the table
// held before and gives true.
bool loadInstrumentDefinitionsFrom(const std::filesystem::path& path);
bool loadInstrumentDefinitions();
// Saves the process-wide table so that a failed save keeps the previous
// file; false (with the open-failure message) when the file cannot be made
// or written.
bool saveInstrumentDefinitionsTo(const std::filesystem::path& path);
bool saveInstrumentDefinitions();

// Removes definition `index` (nothing for an index out of range); the shown
// index moves to the new last definition when it falls off the end.
void removeInstrumentDefinition(std::size_t index);

// The most notes a chord of an instrument with this General MIDI program
// (counted from 0) holds.
std::uint8_t maxNotesInChords(int program);

// Of the 128 frequencies r/32 x 2^((i - 9)/12), the one closest to f (the
// first on ties).
float nearestSemitoneFrequency(float f, float referenceA);

// What the instrument catalogue tells about an instrument name: its General
// MIDI program counted from 0 (kUnknownMidiProgram when the name is not
// found) and its pitch offset in semitones.
struct CatalogueLookup {
    std::uint8_t midiProgram = kUnknownMidiProgram;
    int pitchOffset = 0;
};
CatalogueLookup lookUpCatalogueInstrument(const std::u16string& name);

// A new definition with the texts, the catalogue's program and chord size
// for the name, the usual score thresholds, reference A and a pitch range
// with empty slots.
std::unique_ptr<InstrumentDefinition> makeEmptyDefinition(const std::u16string& name, const std::u16string& kind,
                                                          const std::u16string& origin, float referenceA,
                                                          std::uint8_t firstPitch, std::uint8_t lastPitch);

// The generators: append a sine or a synthesised definition for pitches
// first..last (each slot two entries, of half and of the whole note length,
// at half and the whole loudness 0..127). False (with the message) when the
// table is full.
bool addSineDefinition(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                       double noteLength, int loudness);
bool addSynthesisedDefinition(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                              double noteLength, int loudness);
// Chooses the synthesised generator for catalogue programs 25..40 (counted
// from 1) and the sine generator otherwise, saves the file and makes the new
// definition the shown one.
bool addInstrumentDefinition(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                             double noteLength, int loudness);

}  // namespace cx
