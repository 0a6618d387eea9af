// Loading a ".ftb" block file (accepted by instrument learning beside wave
// files) as a new track: the wave file it names is opened as the track's
// audio and the stored peak lists become the track's block window.
//
// Layout, little-endian: the wave path (UTF-16 up to 260 characters and a
// zero), int32 levelSpan, 88 bytes of the track's frequency-table fields
// (three ignored words, first block, end block, 4 bytes, double
// blockDuration, blockSize, blockCount, binBaseFrequency, binStep,
// minFrequency, maxFrequency, analysisBlockSize, lowAmplitudeRemoval, the
// 18-byte wave format, 6 bytes), then blockCount cleaned peak lists,
// blockCount peak lists before cleaning and blockCount detected-frequency
// lists, each an int32 count and count 12-byte entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace cx {

// The input steps the loader runs, installed by the audio input.
struct FTBlockFileHooks {
    // Refuses while other input runs; with the flag set creates a new track.
    std::function<bool(std::uint8_t newTrack)> prepareNewInputTrack;
    // Opens a wave file as the current track's audio; false when it failed.
    std::function<bool(const std::filesystem::path& path)> openWaveFile;
    // Whether instruments are being learned from files.
    std::function<bool()> instrumentLearning;
    std::function<void()> rerunRecognition;
};

FTBlockFileHooks& ftBlockFileHooks();
void resetFTBlockFileHooks();

// A file whose first block is not 0, whose end block lies beyond its block
// count, or whose counts exceed their lists' room or the bytes left in the
// file is refused with an error box and changes no track. When the wave
// cannot be opened while instruments are learned, the blocks go into a new
// track of their own.
void loadFTBlockFile(const std::filesystem::path& path);

// Input whose frequency-table blocks are wanted, not its notes: a new input
// track prepared for the frequency-table engine, and a wave opened as the
// current track's audio, waiting until the wave-feed thread has made its
// blocks; no notes are recognised in it. False when the input was refused
// (the user has been told) or the analysis did not end.
bool prepareBlocksTrack(bool newTrack);
bool analyseWaveBlocks(const std::filesystem::path& path);

// Fills the loader's steps: the new input track and the wave analysed as
// above, the learning flag of the recognition settings and the track
// module's re-run of recognition.
void installBlockFileLoading();

}  // namespace cx
