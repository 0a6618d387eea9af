// The level envelope of the current track's working wave: one level from 0
// to 255 per eighth of an analysis block, normalised so that the loudest
// block reads 255 whenever that needs at most a 16-fold gain. The track view
// draws it, and the editing and playback code test it to see whether there
// is recorded audio.
#pragma once

#include <cstdint>
#include <vector>

namespace cx {

struct TrackRecord;

struct WaveLevelEnvelope {
    std::vector<std::uint8_t> levels;  // empty: no envelope
    std::uint32_t count() const { return static_cast<std::uint32_t>(levels.size()); }
};
WaveLevelEnvelope& waveLevelEnvelope();
void resetWaveLevelEnvelope();

// Samples of one envelope block of the track:
// trunc(block duration x 0.125 x rate + 0.5).
std::uint32_t envelopeBlockSamples(const TrackRecord& track);

// Rebuilds the envelope from the current track's working wave. False, with
// the old envelope kept, while a file is being opened, audio is captured or
// a MIDI device records; false with no envelope when the track has no wave
// file or the wave cannot be read.
bool buildWaveLevelEnvelope();

}  // namespace cx
