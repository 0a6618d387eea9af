// Small pure functions that turn transcribed notes into MIDI terms: a level
// becomes a velocity on a loudness scale, overlapping notes are spread over
// up to 16 voices, and notes are put in time order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cx {

// The level at which a note plays at full velocity (2^18).
constexpr float kReferenceLevel = 262144.0f;
constexpr int kVelocityFloor = 32;
constexpr int kMaxNoteVoices = 16;

// Every 10 dB below the reference halves the velocity; the result is at
// least 32 (or, with lowFloor, at least 1) and at most 127.
int levelToMidiVelocity(float level, bool lowFloor);
// The velocity of a note from the sum of its level over the blocks it spans:
// the mean level through levelToMidiVelocity; the floor velocity when it
// spans no whole block.
int meanLevelMidiVelocity(std::uint32_t levelSum, int blocks);

// A note's playback times in seconds.
struct NoteTimeSpan {
    float start = 0.0f;
    float end = 0.0f;
};

// Gives each note a voice 0..15 so that the notes of one voice do not overlap
// (a note that starts up to 0.0001 s before another ends may take its voice);
// with selected non-empty only the notes marked there are placed, the others
// get voice 0. A note that finds all 16 voices busy keeps voice 0. Returns the
// number of voices used.
int assignNoteVoices(std::span<const NoteTimeSpan> notes, std::span<const bool> selected,
                     std::span<std::uint8_t> voices);

// Note indices in time order: by start, then by end; equal notes keep their
// index order.
std::vector<int> sortNotesByStart(std::span<const NoteTimeSpan> notes);

}  // namespace cx
