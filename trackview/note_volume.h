// Notes > Volume: the loudness of the selected chord entries set to a share
// of full volume or changed by a step in decibels, and the rebuilding of a
// note's envelopes and loudness after a change.
//
// The scale follows perceived loudness: halving the volume is a cut of
// 10 dB in power, so 50 % is a tenth of the power of full volume. An entry
// with a group keeps a power-like loudness where 262,144 is full volume
// (the level at which a note plays at MIDI velocity 127); an entry without
// a group sums the levels (0..255) of its frequency-table blocks.
#pragma once

#include <cstdint>

namespace cx {

struct NoteRecord;
struct TrackRecord;

constexpr float fullVolumeAmplitude = 262144.0f;
constexpr float maxHarmonicAmplitude = 1048576.0f;

// The commands (percent 25, 50, 75 or 100; decibels +3, -3, +10, -10).
void setSelectedVolume(int percent);
void scaleSelectedVolume(int decibels);

// The workers on a chord entry of a note of the track given.
void setEntryVolume(TrackRecord& track, std::uint32_t note, int entry, int percent);
void scaleEntryVolume(TrackRecord& track, std::uint32_t note, int entry, int decibels);

// The share of full power for a percentage (single precision): 25 % gives
// 0.01, 50 % 0.1, 100 % 1.
float volumeFactorForPercent(float percent);

// Fills the silent frames of a note's chord entries (with allEntries false
// also every frame of `entry`) with a flat curve at each entry's frequency
// and the level of a MIDI velocity 0..127: the velocity's share of full
// power times full volume, so that the note plays (and is written to a MIDI
// file) at that velocity again. Velocity 255 copies the neighbouring level
// instead.
void recomputeEntryEnvelopes(NoteRecord& note, int entry, bool allEntries, int velocity);
// Each entry's loudness from its envelope (or its blocks' levels).
void recomputeNoteLoudness(NoteRecord& note);
// The largest level of an entry's group over its first half second; 255
// without a group.
float peakEntryLoudness(const NoteRecord& note, int entry);

}  // namespace cx
