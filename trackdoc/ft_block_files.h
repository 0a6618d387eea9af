// The frequency-table block files of the current track and its in-memory
// block window.
//
// ".ft" holds one record per block (the peak list after cleaning, the list
// before cleaning and the detected frequencies), ".fi" indexes them:
//   uint32 count, then per block uint32 offset and uint32 size,
// blocks stored back to back. ".ft+" / ".fi+" hold the compressed
// high-resolution spectrum of each block with the same index layout
// (trackdoc/hires_block_files.h). All values little-endian.
//
// The four files are process-wide handles: one job at a time holds each pair
// open. The wave-feed thread writes blocks while it holds the input-file
// mutex; the user-interface thread loads windows only while no handle is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "trackdoc/peak_frame.h"

namespace cx {

constexpr int kFTOpenRead = 64;
constexpr int kFTOpenWrite = 128;

struct FTFileState {
    std::atomic<std::FILE*> ftData{nullptr};
    std::atomic<std::FILE*> ftIndex{nullptr};
    std::atomic<std::FILE*> hiresData{nullptr};
    std::atomic<std::FILE*> hiresIndex{nullptr};
    int ftMode = 0;                 // mode the FT pair was opened with
    bool hiresScratchPair = false;  // the open high-resolution pair is "TEMP.ft+"/"TEMP.fi+"
    // Capacity of the block window in blocks (the blocks of 30 seconds), set by
    // the analysis set-up.
    std::uint32_t ftWindowBlocks = 0;
    // The document's high-resolution display buffer: one row of fineBinCount
    // doubles per block of the window, row 0 standing for windowFirstBlock.
    std::vector<double> hiresDisplayBuffer;
};

FTFileState& ftFileState();
// Closes open handles and restores the initial values (tests).
void resetFTFileState();

// Positions the data file at a block and returns the block's stored size; 0
// on failure. With forWrite the index is prepared first: the block is
// appended when it is the next one, and with truncate the blocks after it
// are dropped from the count.
std::uint32_t seekToFTBlock(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t block, bool forWrite,
                            bool truncate);
// Lowers the index's count to the current track's blockCount when it is
// larger; the file position is kept. False without a file.
bool clipFTIndexCount(std::FILE* indexFile);
void setFTIndexSize(std::FILE* indexFile, std::uint32_t block, std::uint32_t size);

// Reads one record at the current position into the given buffers or, when
// any of them is null, into the window slot of the block. Returns the bytes
// read; 0, or the bytes read before the fault, on failure.
std::uint32_t readFTBlock(std::FILE* dataFile, std::uint32_t block, PeakFrame* data, PeakFrame* orig,
                          DetectedFrame* detected);
// Writes one record from the given buffers or from the window slot and
// flushes. Returns the bytes written; 0 or a partial size on failure.
std::uint32_t writeFTBlock(std::FILE* dataFile, std::uint32_t block, const PeakFrame* data,
                           const PeakFrame* orig, const DetectedFrame* detected);
// Writes a window block at its index position. With truncate the index takes
// the new size; without it a different size is a fault that closes both files.
std::uint32_t writeFTBlockChecked(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t block, bool truncate);
// writeFTBlockChecked with truncation for each block of [from, to) held in
// the window; stops at the first failure.
void writeFTBlockRange(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t from, std::uint32_t to);

// Opens the current track's ".ft"/".fi" pair: kFTOpenRead (a missing file
// gives false without a message), kFTOpenWrite (created when missing, never
// truncated).
bool openFTFile(int mode);
bool closeFTFile(bool clip);
// Rewrites blocks [from, to) of the window in place, then clips and closes.
bool flushFTBlocksToFile(std::uint32_t from, std::uint32_t to);
// Fills the current track's window with blocks from the FT files: (0, 0)
// reloads the current range; otherwise at most ftWindowBlocks blocks from
// `from`. False when nothing was loaded.
bool loadFTBlockWindow(std::uint32_t from, std::uint32_t to);

}  // namespace cx
