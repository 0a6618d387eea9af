// The multi-resolution block spectrum: one analysis window of windowBlocks
// blocks of the track being analysed at a time. For every resolution level the
// window's audio is cut into frames (level v: blockSize x 2^v samples, each
// covering 2^v blocks) whose power spectra are merged into one combined
// spectrum on the fine-bin grid: low frequencies take their values from long
// frames, high frequencies from short ones. With the monophonic engine the
// combined spectrum then becomes amplitudes and peak lists
// (engine/ft_amplitudes.h); with the harmonic-group engine the group-slice
// analysis reads it.
//
// Runs on the wave-feed thread (or the user-interface thread for re-runs and
// learning) while the input-file mutex is held; one analysis at a time.
#pragma once

#include <cstdint>

namespace cx {

struct TrackRecord;

// Analyses the window that starts at track sample p, reading the current
// chunk (engine/chunk_sample_buffer.h). Returns -1 when the block window
// could not be grown (a message has been shown) or the set-up left no work
// buffers; otherwise the track sample the analysis has reached,
// round(rate x min(startBlock + windowBlocks, blockCount) x blockDuration).
std::int32_t createFTBlocks(TrackRecord& track, std::uint32_t p);

// Makes room for n new blocks from block a: the harmonic-group engine only
// counts them; the monophonic engine keeps them in the track's block window
// of at most ftWindowBlocks blocks, dropping the oldest. With clear the
// window's work buffers are zeroed. False only when the window's arrays
// cannot be allocated (after message 10401).
bool CXAllocateAndInitialiseFTMemory(TrackRecord& track, std::uint32_t a, std::uint32_t n, bool clear);

// Power spectra of rows [first, end) of level v (frame length n) into out:
// each row holds n bins, bin k the power at k x rate / (2n) Hz.
void computeFTLevelSpectrum(std::uint32_t n, double* out, std::uint32_t first, std::uint32_t end, std::uint32_t v);

// Merges the level spectra of level-0 bins [firstBin, endBin) of the track's
// window into combinedSpectrum, writing the window from block a on.
void combineFTLevels(const TrackRecord& track, std::uint32_t a, std::uint32_t firstBin, std::uint32_t endBin);

}  // namespace cx
