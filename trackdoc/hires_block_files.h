// The high-resolution block files ".ft+" / ".fi+" (or the scratch pair
// "TEMP.ft+" / "TEMP.fi+"): one compressed fine-bin spectrum row per block,
// indexed like the frequency-table files (trackdoc/ft_block_files.h).
//
// Record, little-endian: uint16 count of stored bins, float maxLevel
// (log10(1 + the largest considered bin value)), float tuning (log10 of a
// frequency ratio; 0 as written here), count uint16 codes
// (trunc(log10(1 + value) * 65535 / maxLevel)), count uint8 gaps (bins
// skipped since the previous stored bin, counted from bin -1). A record is
// 10 + 3 count bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace cx {

struct CompressedHiresBuffer {
    std::vector<std::uint16_t> codes;
    std::vector<std::uint8_t> gaps;
    std::vector<float> corrections;  // Hz, per stored bin
    float maxLevel = 0.0f;
    float tuning = 0.0f;
    std::uint16_t count = 0;
    std::uint32_t capacity() const { return static_cast<std::uint32_t>(codes.size()); }
};

// A buffer for n bins (0: the analysis's fineBinCount); null on failure.
CompressedHiresBuffer* allocCompressedHiresBuffer(std::uint32_t n);
bool freeCompressedHiresBuffer(CompressedHiresBuffer* buffer);

// Compresses row (block - base) of the analysis's combined spectrum and
// writes it at the current position. Returns the record's size, 0 on failure.
std::uint32_t writeHiresFTBlock(std::FILE* dataFile, std::uint32_t base, std::uint32_t block,
                                CompressedHiresBuffer* buffer);
// Writes a compressed buffer as it is.
std::uint32_t writeCompressedHiresFTBlock(std::FILE* dataFile, const CompressedHiresBuffer* buffer);
// Reads the record at the current position and rebuilds it into values
// (fineBinCount doubles; null: the document's display row of the block) and,
// when given, the per-bin frequency corrections. Returns the record's size.
std::uint32_t readHiresFTBlock(std::FILE* dataFile, std::uint32_t base, std::uint32_t block,
                               CompressedHiresBuffer* buffer, double* values, double* corrections);
// Reads the record into a compressed buffer without rebuilding; each stored
// bin's correction is filled in.
std::uint32_t readHiresFTBlockToBuffer(std::FILE* dataFile, CompressedHiresBuffer* buffer);
std::uint32_t writeHiresFTBlockChecked(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t base,
                                       CompressedHiresBuffer* buffer, std::uint32_t block, bool truncate);
// Writes blocks [from, to) (rows 0.. of the combined spectrum); false for a
// track without high-resolution data.
bool writeHiresFTBlockRange(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t from, std::uint32_t to);

bool openHiresFTFile(int mode, bool scratch);
bool closeHiresFTFile(bool clip);

}  // namespace cx
