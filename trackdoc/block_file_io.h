// Helpers shared by the frequency-table and high-resolution block files
// (internal to trackdoc).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "trackdoc/peak_frame.h"

namespace cx::blockio {

float floatAt(const unsigned char* p);
void putFloat(unsigned char* p, float value);
// False on a short read.
bool readU32(std::FILE* file, std::uint32_t& value);
// Offset and size of a block from an index file; false when the entry lies
// beyond the file's end.
bool readIndexEntry(std::FILE* indexFile, std::uint32_t block, std::uint32_t& offset, std::uint32_t& size);
// seekToFTBlock with the outcome kept apart from the size (a new block's size
// is 0 too).
bool seekBlockForWrite(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t block, bool forWrite, bool truncate,
                       std::uint32_t& size);
// Reads one FT record at the current position; shows the fault and returns
// false when a count is corrupt. bytesRead gets the bytes consumed.
bool readFTRecord(std::FILE* dataFile, PeakFrame& data, PeakFrame& orig, DetectedFrame& detected,
                  std::uint32_t* bytesRead = nullptr);
// Opens one file of a block-file pair: kFTOpenRead opens an existing file,
// kFTOpenWrite creates a missing one and opens it for reading and writing
// without truncating it; other modes go to fileOpen.
std::FILE* openBlockFile(const std::filesystem::path& path, int mode);
// Bytes left in the file after the current position.
std::uint64_t remainingBytes(std::FILE* file);
// Closes a file that failed in the middle of a job and clears the
// process-wide handle that holds it.
void closeFailedFile(std::FILE* file);

}  // namespace cx::blockio
