// The transcribed notes of the track document in MIDI terms, as the tracks
// MIDI file writer reads them: velocities from chord-entry levels, voices,
// notated lengths in ticks and the notes in time order; and what the writer
// asks of the wave view about them (its note filter, its selection and the
// per-block measures of a chord entry).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "trackdoc/note_record.h"

namespace cx {

struct TrackRecord;

// Entries the wave view installs; an empty entry answers as noted.
struct TracksMidiServices {
    // Whether the note passes the view's note filter. Empty: every note.
    std::function<bool(std::uint32_t track, std::uint32_t note)> isNoteValid;
    // Whether a chord entry is selected in the view. Empty: none is.
    std::function<bool(std::uint32_t track, std::uint32_t note, int entry)> isNoteEntrySelected;
    // The song tempo in beats per minute from the barlines. Empty: the
    // tempo of the document's time signature.
    std::function<int()> songTempoBpm;
    // The track choice of the MIDI export: 0 the current track, 1 the
    // selected tracks, 2 all tracks. Empty: all tracks.
    std::function<int()> midiExportTrackChoice;
    // The first and last block of a chord entry. Empty: the blocks of the
    // note's start and end.
    std::function<void(std::uint32_t track, std::uint32_t note, int entry, std::uint32_t& first,
                       std::uint32_t& last)>
        entryOuterBlockRange;
    // A chord entry's loudness at a block. Empty: its mean level.
    std::function<float(std::uint32_t track, std::uint32_t note, int entry, std::uint32_t block)> entryLoudnessAt;
    // The frequency in Hz of the fundamental of a chord entry's harmonic
    // group at a block; 0 when it has none. Empty: 0.
    std::function<float(std::uint32_t track, std::uint32_t note, int entry, std::uint32_t block)> entryFrequencyAt;
};

TracksMidiServices& tracksMidiServices();
void resetTracksMidiServices();

// Gives the writer the per-block measures of a chord entry from its harmonic
// group: the group's level at the block (an entry without a group: its mean
// level) and its fundamental (0 without a group).
void installChordEntryMeasures();

bool isTrackNoteValid(std::uint32_t track, std::uint32_t note);
bool isTrackNoteEntrySelected(std::uint32_t track, std::uint32_t note, int entry);

// A chord entry's loudness sits on one of two scales. An entry with a
// harmonic group keeps a power-like amplitude on which the reference level
// (2^18) is full volume. An entry without one keeps the sum, over the
// note's blocks, of its per-block level from the frequency table, on which
// 255 a block is full volume.
constexpr float kFullBlockLevel = 255.0f;
// A per-block level (0 to 255) on the scale of the reference level.
float blockLevelToLevel(float perBlock);

// The level of a chord entry on the reference level's scale, as
// levelToMidiVelocity takes it: an entry with a harmonic group its
// amplitude; one without its mean level over the blocks of the note's
// sounding times (the whole sum when the note spans less than one block).
float chordEntryLevel(const NoteRecord& note, int entry);

// The velocity of a note of the track from its first chord entry's
// level; for an entry without a harmonic group the mean over the blocks
// between its sounding start and end, and the floor velocity when it spans
// no whole block.
int noteMidiVelocity(const TrackRecord& track, std::uint32_t noteIndex);

// Spreads the notes of a track over up to 16 voices so that the notes of one
// voice do not overlap, and writes each note's voice byte; with selectedOnly
// only notes with a selected chord entry take a voice. Returns the number of
// voices used.
int assignNoteVoices(std::uint32_t track, bool selectedOnly);
// The same into voices (one byte per note of the track), leaving the notes'
// voice bytes alone.
int assignTrackNoteVoices(std::uint32_t track, bool selectedOnly, std::vector<std::uint8_t>& voices);

// The note indices of a track in time order (by start, then end).
std::vector<int> sortNotesByStart(std::uint32_t track);

// Ticks (1024 to the whole note) of one notated value: a tuplet member its
// share of the group, integer-divided, or with group set the whole group
// when it is the group's last member (0 for the others); otherwise the value
// with its dots.
int notatedValueTicks(const NoteValueEntry& entry, bool group);
// The ticks of a list of notated values. Tuplet members before the last of
// their group add their share and keep it in carry; the last member adds the
// group's whole length minus carry and clears it, so that a group counts
// exactly even when it spans several notes (carry runs on from call to call).
int noteNotationTicks(std::span<const NoteValueEntry> items, int& carry);

// The 11-byte note event of the note files shared with the plug-in and the
// MIDI driver: the time in samples (little-endian double), 0x90, the key and
// the velocity (0 for a note off).
constexpr std::size_t kNoteEventRecordBytes = 11;
// One record per chord entry of a note of the track, at the note's
// start with the velocity of the entry's level, or at its end with velocity
// Entries whose pitch is no MIDI key are left out. False when a write
// failed.
bool writeNoteOnEvents(std::FILE* file, const TrackRecord& track, std::uint32_t noteIndex);
bool writeNoteOffEvents(std::FILE* file, const TrackRecord& track, std::uint32_t noteIndex);

}  // namespace cx
