// Learning instrument definitions from recordings of single notes.
//
// A learning file (a wave file, or a ".ftb" block file) is named after the
// definition it feeds, its fields separated by "_":
//   new notes:   name_kind_origin_referenceA_firstPitch_lastPitch_sample
//   replacement: name_kind_origin_referenceA_pitch_sample
// (name, kind, origin and reference A may be empty; pitches are names such
// as "C4" or "Db3"; the sample number, 0 or 1, picks the pitch's entry).
// The file is analysed into a new track, its notes are found as runs of
// sounding blocks, and each note's strongest partials are learned one after
// another as the harmonic records of one sample entry.
//
// Also here: the chromatic test scale written as a Standard MIDI File, which
// a synthesiser can render into such a recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/instruments/instrument_definitions_file.h"

namespace cx {

struct TrackRecord;

constexpr std::size_t kMaxNoteRegions = 128;
constexpr std::size_t kMaxHarmonicsLearned = kMaxSampleHarmonics;
constexpr std::size_t kMaxIgnoredFrequencies = 256;
// Band divisors: one semitone, the learning window and harmonic matching.
constexpr float kSemitoneDivisor = 17.317154f;
constexpr float kLearningWindowDivisor = 34.634308f;
constexpr float kHarmonicMatchDivisor = 51.951462f;

// One note of the current track: blocks [firstBlock, endBlock).
struct NoteRegion {
    std::uint32_t firstBlock = 0;
    std::uint32_t endBlock = 0;
};

struct LearningFileFields {
    std::u16string name;
    std::u16string kind;
    std::u16string origin;
    float referenceA = 440.0f;
    std::uint8_t firstPitch = 0;  // the pitch of a replacement
    std::uint8_t lastPitch = 0;
    std::uint8_t sampleNumber = 0;
};

// 12 x (octave + 1) + the letter's semitone, +-1 for "#" or "b" ("C4" = 60).
// 0 when the text holds no letter A..G or no octave digit 0..8; with report
// set that shows "Cannot interpret pitch in '<text>'".
std::uint8_t parsePitchName(const std::u16string& text, bool report);

// The fields of a file-name stem; false after a message (or silently for a
// sample number above 1).
bool parseLearningFileName(const std::u16string& stem, LearningFileFields& out);
bool parseReplacementFileName(const std::u16string& stem, LearningFileFields& out);

// The notes of the track's frequency-table blocks, at most 128.
std::size_t findNoteRegions(const TrackRecord& track, std::vector<NoteRegion>& regions);

// Learns one harmonic at frequency f (semitone frequency s) from the first
// run of more than two blocks of the track's region that hold it; false when
// there is no such run.
bool learnHarmonic(const TrackRecord& track, const NoteRegion& region, SampleHarmonic& record, float f, float s);

// The decay byte of a harmonic over the run [start, end): 0x80 with 15 less
// the share, in fifteenths, of the run that its falling tail takes.
std::uint8_t harmonicDecayByte(std::uint32_t start, std::uint32_t end, float f);

// Fills one sample entry from a note region of the track. False when learning had to stop
// (too many harmonics or ignored frequencies; the message has been shown);
// the entry then holds what was learned.
bool AnalyseNote(const TrackRecord& track, const NoteRegion& region, NoteSample& entry, float referenceA);

// Learns one file into the process-wide table; false when the file could not
// be learned (the message has been shown).
bool learnInstrumentNotes(const std::filesystem::path& path, bool replace);
// Learns the files in turn, then saves the definitions file and makes the
// last definition the shown one. Returns the number of files learned.
std::size_t learnInstrumentFromFiles(const std::vector<std::filesystem::path>& paths, bool replace);


}  // namespace cx
