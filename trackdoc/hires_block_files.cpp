/*
 * Packs rows of the analysis's combined spectrum into compact logarithmic records, stores them in
 * the current track's file pair or in the scratch pair, and rebuilds rows from them. When a range
 * is written, one reused buffer goes through the checked writer for each block; that writer
 * positions the file through the index, has the row compressed and written, and then settles the
 * size in the index. Readers start at the current file position, so the caller seeks first. The
 * open pair lives in the process-wide FTFileState, whose scratch flag decides how blocks are
 * numbered in the index.
 */
#include "trackdoc/hires_block_files.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "trackdoc/block_file_io.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"

namespace cx {

namespace {

// Caps the bins considered per row, so the stored count cannot wrap when it is narrowed to 16
// bits.
constexpr std::uint32_t kMaxStoredBins = 65535;  // the count is 16 bits

// Fetched anew by each caller, so sizes follow the analysis as it stands now. Without an installed
// service the result is a value-initialised grid.
AnalysisGrid currentGrid() {
    const auto& services = trackDocumentServices();
    return services.analysisGrid ? services.analysisGrid() : AnalysisGrid{};
}

// Centre frequency of fine bin `bin` of the current track, in Hz.
float binCentre(std::uint32_t bin) {
    const TrackRecord& t = currentTrackRecord();
    return t.binBaseFrequency + t.binStep * (static_cast<float>(bin) + 0.5f);
}

// The fine bin holding frequency f, at most fineBinCount.
std::uint32_t binOf(float f, std::uint32_t fineBinCount) {
    const TrackRecord& t = currentTrackRecord();
    // Also catches a NaN step. Bin 0 as the upper limit makes the writer store an empty record.
    if (!(t.binStep > 0.0f)) return 0;
    const float x = std::max(0.0f, f - t.binBaseFrequency) / t.binStep;
    const double bin = std::trunc(static_cast<double>(x));
    // The comparison is done in double before the cast, because converting an out-of-range value
    // to uint32 would be undefined. With base 100, step 2 and f = 107, x is 3.5 and the bin is 3.
    return bin >= fineBinCount ? fineBinCount : static_cast<std::uint32_t>(bin);
}

// Shift in Hz that the tuning, a log10 frequency ratio, gives at the bin's centre: a centre of
// 1000 Hz with tuning 0.01 gives about 23.3 Hz, and tuning 0 gives 0.
float correctionOf(std::uint32_t bin, float tuning) {
    const float f = binCentre(bin);
    return static_cast<float>(f * std::pow(10.0, static_cast<double>(tuning)) - f);
}

// Grows the three arrays together and does not shrink them, so a buffer reused over many blocks
// soon stops allocating. Running out of memory becomes false instead of an exception.
bool ensureCapacity(CompressedHiresBuffer& b, std::uint32_t n) {
    if (b.capacity() >= n) return true;
    try {
        b.codes.resize(n);
        b.gaps.resize(n);
        b.corrections.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Builds the whole record in memory and writes it in one call. All codes come before all gaps:
// with count 2 the codes fill bytes 10 to 13, the gaps bytes 14 and 15, and the size is 16.
// Corrections are not stored, since they follow from the tuning.
std::uint32_t writeRecord(std::FILE* f, const CompressedHiresBuffer& b) {
    std::vector<unsigned char> bytes(10 + 3u * b.count);
    bytes[0] = static_cast<unsigned char>(b.count);
    bytes[1] = static_cast<unsigned char>(b.count >> 8);
    blockio::putFloat(&bytes[2], b.maxLevel);
    blockio::putFloat(&bytes[6], b.tuning);
    for (std::uint32_t i = 0; i < b.count; ++i) {
        bytes[10 + 2 * i] = static_cast<unsigned char>(b.codes[i]);
        bytes[11 + 2 * i] = static_cast<unsigned char>(b.codes[i] >> 8);
        bytes[10 + 2u * b.count + i] = b.gaps[i];
    }
    fileWrite(f, bytes.data(), bytes.size());
    std::fflush(f);
    return static_cast<std::uint32_t>(bytes.size());
}

// Reads a record into the buffer (which grows to hold it); false when the
// count exceeds `limit` or the bytes left in the file.
bool readRecord(std::FILE* f, CompressedHiresBuffer& b, std::uint32_t limit) {
    unsigned char head[10];
    if (fileRead(f, head, 10) != 0) return false;
    const std::uint32_t count = head[0] | (head[1] << 8);
    // The count comes from the file, so it is checked before anything is sized by it. The buffer's
    // own count, levels and entries change only after the complete record has been read.
    if (count > limit || 3ull * count > blockio::remainingBytes(f) || !ensureCapacity(b, count)) return false;
    std::vector<unsigned char> bytes(3u * count);
    // A count of 0 is a valid record of just the 10-byte header, so there is nothing more to read.
    if (count && fileRead(f, bytes.data(), bytes.size()) != 0) return false;
    b.count = static_cast<std::uint16_t>(count);
    b.maxLevel = blockio::floatAt(head + 2);
    b.tuning = blockio::floatAt(head + 6);
    for (std::uint32_t i = 0; i < count; ++i) {
        b.codes[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        b.gaps[i] = bytes[2 * count + i];
    }
    return true;
}

}  // namespace

// The caller owns the result and releases it with freeCompressedHiresBuffer.
CompressedHiresBuffer* allocCompressedHiresBuffer(std::uint32_t n) {
    if (n == 0) n = currentGrid().fineBinCount;
    auto* buffer = new (std::nothrow) CompressedHiresBuffer;
    if (!buffer) {
        showErrorText("Could not allocate compressed hires buffer - allocCompressedHiresBuffer (1)");
        return nullptr;
    }
    if (!ensureCapacity(*buffer, n)) {
        delete buffer;
        showErrorText("Could not allocate compressed hires buffer - allocCompressedHiresBuffer (2)");
        return nullptr;
    }
    return buffer;
}

// Null is accepted, as delete ignores it.
bool freeCompressedHiresBuffer(CompressedHiresBuffer* buffer) {
    delete buffer;
    return true;
}

std::uint32_t writeHiresFTBlock(std::FILE* dataFile, std::uint32_t base, std::uint32_t block,
                                CompressedHiresBuffer* buffer) {
    if (!dataFile) {
        showErrorText("File handle not valid so cannot write data - writeHiresFTBlock (1)");
        return 0;
    }
    const AnalysisGrid grid = currentGrid();
    // The subtraction is unsigned, so block < base has to be tested first.
    if (block < base || block - base >= grid.combinedSpectrumRows || !grid.combinedSpectrum) return 0;
    const double* row = grid.combinedSpectrum + static_cast<std::size_t>(block - base) * grid.fineBinCount;
    // Bins from the upper analysis frequency onwards are neither stored nor considered for the
    // maximum.
    const std::uint32_t upper =
        std::min(binOf(grid.upperAnalysisFrequency, grid.fineBinCount), kMaxStoredBins);

    // Without a caller's buffer the compressed form is dropped after writing; with one, the caller
    // keeps it.
    CompressedHiresBuffer local;
    CompressedHiresBuffer& b = buffer ? *buffer : local;
    if (!ensureCapacity(b, upper)) return 0;

    double largest = 0.0;
    for (std::uint32_t c = 0; c < upper; ++c) largest = std::max(largest, row[c]);
    b.maxLevel = static_cast<float>(std::log10(1.0 + largest));
    b.tuning = 0.0f;
    std::uint32_t count = 0;
    // Starting at -1 makes the first gap equal the index of the first stored bin.
    std::int64_t last = -1;
    for (std::uint32_t c = 0; c < upper; ++c) {
        const double v = row[c];
        // A negative bin is stored only so that no gap exceeds one byte; it
        // gets code 0.
        if (!(v >= 0.0) && c - last < 256) continue;
        // A silent row has maxLevel 0; the test avoids dividing by it and leaves the codes at 0.
        std::uint16_t code = 0;
        if (b.maxLevel > 0.0f && v > 0.0) {
            // With a largest value of 99, maxLevel is 2, and v = 9 gives 1 * 65535 / 2, truncated
            // to 32767. The clamp is needed because maxLevel was rounded to float and may lie
            // slightly below the true logarithm, which would push the top bin past 65535.
            const double x = std::trunc(std::log10(1.0 + v) * 65535.0 / b.maxLevel);
            code = static_cast<std::uint16_t>(std::min(65535.0, std::max(0.0, x)));
        }
        b.codes[count] = code;
        // Fits a byte because a bin at distance 256 is stored whatever its value. If bins 0 to 255
        // are all negative, bin 255 is stored with gap 255.
        b.gaps[count] = static_cast<std::uint8_t>(c - last - 1);
        b.corrections[count] = 0.0f;
        ++count;
        last = c;
    }
    b.count = static_cast<std::uint16_t>(count);
    return writeRecord(dataFile, b);
}

std::uint32_t writeCompressedHiresFTBlock(std::FILE* dataFile, const CompressedHiresBuffer* buffer) {
    if (!dataFile) {
        showErrorText("File handle not valid so cannot write data - writeHiresFTBlock (1)");
        return 0;
    }
    // The count must not exceed the codes held, or writeRecord would read past the arrays.
    if (!buffer || buffer->count > buffer->capacity()) return 0;
    return writeRecord(dataFile, *buffer);
}

std::uint32_t readHiresFTBlock(std::FILE* dataFile, std::uint32_t base, std::uint32_t block,
                               CompressedHiresBuffer* buffer, double* values, double* corrections) {
    if (!dataFile) {
        showErrorText("File handle not valid so cannot read data - readHiresFTBlock (1)");
        return 0;
    }
    const std::uint32_t n = currentGrid().fineBinCount;
    // Only the display row depends on base and block; with values given, both are ignored.
    if (!values) {
        const TrackRecord& t = currentTrackRecord();
        auto& display = ftFileState().hiresDisplayBuffer;
        const bool held = block >= t.windowFirstBlock && block < t.windowEndBlock && block >= base &&
                          (static_cast<std::size_t>(block - base) + 1) * n <= display.size();
        if (!held) {
            showErrorText("Block to read not in memory so cannot read data - readHiresFTBlock (2)");
            return 0;
        }
        values = display.data() + static_cast<std::size_t>(block - base) * n;
    }
    // Bins without a stored entry must read as 0, so the row is cleared first. A failed read
    // therefore leaves a zero row, not the old contents.
    std::fill(values, values + n, 0.0);
    if (corrections) std::fill(corrections, corrections + n, 0.0);

    CompressedHiresBuffer local;
    CompressedHiresBuffer& b = buffer ? *buffer : local;
    // A record may store every bin of the row, never more.
    if (!readRecord(dataFile, b, n)) {
        showErrorText("Number of freqBlock entries is corrupt so cannot read Hires FT block - readHiresFTBlock (3)");
        return 0;
    }
    std::int64_t p = -1;
    for (std::uint32_t i = 0; i < b.count; ++i) {
        // Undoes the gap coding: from p = -1, gaps 0 and 2 lead to bins 0 and 3.
        p += b.gaps[i] + 1;
        // Gaps can add up past the row even when the count is within its limit, so such entries
        // are skipped.
        if (p < 0 || p >= static_cast<std::int64_t>(n)) continue;
        // Inverse of the writer's code: 32767 with maxLevel 2 gives just under 9.
        values[p] = std::pow(10.0, b.codes[i] * static_cast<double>(b.maxLevel) / 65535.0) - 1.0;
        if (corrections) {
            const float c = correctionOf(static_cast<std::uint32_t>(p), b.tuning);
            corrections[p] = c;
            // The buffer's corrections are refreshed only when the caller asks for the per-bin
            // array.
            b.corrections[i] = c;
        }
    }
    return 10 + 3u * b.count;
}

std::uint32_t readHiresFTBlockToBuffer(std::FILE* dataFile, CompressedHiresBuffer* buffer) {
    if (!dataFile) {
        showErrorText("File handle not valid so cannot read data - readHiresFTBlock (1)");
        return 0;
    }
    // The limit is the buffer's present capacity, so a larger record is refused instead of growing
    // the buffer.
    if (!buffer || !readRecord(dataFile, *buffer, buffer->capacity())) {
        showErrorText("Number of freqBlock entries is corrupt so cannot read Hires FT block - readHiresFTBlock (3)");
        return 0;
    }
    std::int64_t p = -1;
    for (std::uint32_t i = 0; i < buffer->count; ++i) {
        // The bin number is needed only to find the centre frequency for the correction.
        p += buffer->gaps[i] + 1;
        buffer->corrections[i] = correctionOf(static_cast<std::uint32_t>(p), buffer->tuning);
    }
    return 10 + 3u * buffer->count;
}

std::uint32_t writeHiresFTBlockChecked(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t base,
                                       CompressedHiresBuffer* buffer, std::uint32_t block, bool truncate) {
    if (!dataFile || !indexFile) return 0;
    if (ftFileState().hiresScratchPair && block < base) return 0;
    // The scratch pair is indexed from base, the track's pair by the block's own number: with base
    // 40, block 42 is entry 2 in the first and entry 42 in the second.
    const std::uint32_t position = ftFileState().hiresScratchPair ? block - base : block;
    std::uint32_t size = 0;
    if (!blockio::seekBlockForWrite(dataFile, indexFile, position, true, truncate, size)) return 0;
    const std::uint32_t written = writeHiresFTBlock(dataFile, base, block, buffer);
    // The compressed size varies with the row's content and is known only after writing. Blocks
    // lie back to back, so a changed size is acceptable only when truncating; otherwise the
    // following block's offset would no longer match.
    if (written != size) {
        if (truncate) {
            setFTIndexSize(indexFile, position, written);
        } else {
            showErrorText(
                "Data size written to Hires FT file is inconsistent with current value - writeHiresFTBlock (1)");
            blockio::closeFailedFile(dataFile);
            blockio::closeFailedFile(indexFile);
            return 0;
        }
    }
    return written;
}

bool writeHiresFTBlockRange(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t from, std::uint32_t to) {
    if (currentTrackRecord().flags & kTrackNoHiresData) return false;
    CompressedHiresBuffer* buffer = allocCompressedHiresBuffer(0);
    if (!buffer) return false;
    // Passing from as base maps the first block to row 0 of the combined spectrum. Blocks must go
    // in ascending order, since each one is written with truncation. The first block that yields 0
    // bytes ends the loop.
    for (std::uint32_t b = from; b < to; ++b) {
        if (writeHiresFTBlockChecked(dataFile, indexFile, from, buffer, b, true) == 0) break;
    }
    freeCompressedHiresBuffer(buffer);
    return true;
}

bool openHiresFTFile(int mode, bool scratch) {
    FTFileState& s = ftFileState();
    // One open handle is enough to refuse, as storing new ones over it would lose it.
    if (s.hiresData.load() || s.hiresIndex.load()) {
        showErrorText("Hires FT File(s) already open - openHiresFTFile (1)");
        return false;
    }
    const auto number = static_cast<std::int32_t>(trackDocument().currentTrack);
    const auto dataPath = scratch ? makeSharedPath("TEMP.ft+") : trackTempFilePath(number, "ft+");
    const auto indexPath = scratch ? makeSharedPath("TEMP.fi+") : trackTempFilePath(number, "fi+");
    // A missing or empty data file is a normal case when reading, so both return false without a
    // message.
    if (mode == kFTOpenRead && !fileExists(dataPath)) return false;
    std::FILE* data = blockio::openBlockFile(dataPath, mode);
    if (!data) {
        showErrorText("Could not open Hires FT file - openHiresFTFile (2)");
        return false;
    }
    if (mode == kFTOpenRead && fileSize(data) <= 0) {
        std::fclose(data);
        return false;
    }
    std::FILE* index = blockio::openBlockFile(indexPath, mode);
    if (!index) {
        std::fclose(data);
        showErrorText("Could not open Hires FT index file - openHiresFTFile (3)");
        return false;
    }
    clipFTIndexCount(index);
    // The handles are published only once both files are open, so a failed open leaves the shared
    // state as it was.
    s.hiresData = data;
    s.hiresIndex = index;
    s.hiresScratchPair = scratch;
    return true;
}

bool closeHiresFTFile(bool clip) {
    FTFileState& s = ftFileState();
    // Clipping needs the index still open, so it precedes the closing.
    if (clip && s.hiresIndex.load()) clipFTIndexCount(s.hiresIndex);
    // exchange takes the handle out of the shared state before closing it, so a repeated call
    // finds null and does not close it twice.
    if (std::FILE* f = s.hiresData.exchange(nullptr)) std::fclose(f);
    if (std::FILE* f = s.hiresIndex.exchange(nullptr)) std::fclose(f);
    return true;
}

}  // namespace cx
