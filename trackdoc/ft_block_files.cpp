/*
 * Moves the analysed blocks of the current track between the window in memory and a pair of files.
 * The "ft" file holds records of varying length back to back; the "fi" file holds a block count
 * and then an offset and a size for each block. A transfer opens the pair into fileState, finds
 * the record through the index, reads or writes it at that position and closes the pair again. One
 * pair is open at a time, and the data file must be positioned before a record is transferred.
 * Block b lies in slot b - windowFirstBlock of the three window arrays.
 */
#include "trackdoc/ft_block_files.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "platform/regular_file.h"
#include "trackdoc/block_file_io.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"

namespace cx {

namespace {

constexpr int kNoMemoryMessage = 10401;

FTFileState fileState;

// The capacity test guards the arrays even when the window's bounds span more blocks than were
// allocated: with first block 100, end 400 and capacity 200, block 299 (slot 199) passes and block
// 300 does not.
bool inWindow(const TrackRecord& t, std::uint32_t block) {
    return block >= t.windowFirstBlock && block < t.windowEndBlock &&
           block - t.windowFirstBlock < t.windowCapacity && t.windowData && t.windowOrig && t.windowDetected;
}

// Reads n peak entries (12 bytes each) into frame; false on a short read.
bool readPeakEntries(std::FILE* f, std::uint32_t n, PeakFrame& frame) {
    // All bytes are read before the frame is touched, so a short read leaves the frame as it was.
    // The caller must have checked n against the frame's room. Fields are unpacked one by one,
    // which keeps the file format independent of the padding in PeakEntry.
    std::vector<unsigned char> continuous(12u * n);
    if (n && fileRead(f, continuous.data(), continuous.size()) != 0) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned char* p = continuous.data() + 12u * i;
        PeakEntry& e = frame.entries[i];
        e.frequency = blockio::floatAt(p);
        e.logFrequency = blockio::floatAt(p + 4);
        e.amplitude = p[8];
        e.savedAmplitude = p[9];
        e.thresholdClass = p[10];
        e.peakFlags = p[11];
    }
    frame.nEntries = static_cast<std::int32_t>(n);
    return true;
}

bool writePeakEntries(std::FILE* f, std::uint32_t n, const PeakFrame& frame) {
    std::vector<unsigned char> continuous(12u * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char* p = continuous.data() + 12u * i;
        const PeakEntry& e = frame.entries[i];
        blockio::putFloat(p, e.frequency);
        blockio::putFloat(p + 4, e.logFrequency);
        p[8] = e.amplitude;
        p[9] = e.savedAmplitude;
        p[10] = e.thresholdClass;
        p[11] = e.peakFlags;
    }
    return fileWrite(f, continuous.data(), continuous.size()) == nullptr;
}

// The exchange empties the slot before the file is closed, so two callers can't both close the
// same handle.
void closeHandle(std::atomic<std::FILE*>& handle) {
    if (std::FILE* f = handle.exchange(nullptr)) std::fclose(f);
}

}  // namespace

// Closes f and also empties the slot of fileState that holds it. A later closeFTFile or
// resetFTFileState then finds null there and does not close the file a second time.
void blockio::closeFailedFile(std::FILE* f) {
    for (auto* h : {&fileState.ftData, &fileState.ftIndex, &fileState.hiresData, &fileState.hiresIndex}) {
        // Set anew on each pass because a failed compare_exchange_strong overwrites it with the
        // value it found.
        std::FILE* expected = f;
        if (h->compare_exchange_strong(expected, nullptr)) break;
    }
    if (f) std::fclose(f);
}

namespace blockio {

std::FILE* openBlockFile(const std::filesystem::path& path, int mode) {
    // A track's block files are the program's own: a link in the place of
    // one is never followed (a file to be written is made new in its place).
    if (mode == kFTOpenRead) return openOwnRegularFile(path);
    if (mode == kFTOpenWrite) {
        if (std::FILE* existing = openOwnRegularFile(path, true)) return existing;
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(path, ec);
        // Something other than a link is there but could not be opened for writing, so the open
        // fails instead of replacing it.
        if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) return nullptr;
        std::FILE* created = createOwnFile(path);
        if (!created) return nullptr;
        // The new file is closed and reopened by the same call as an existing one, so both cases
        // return the same kind of handle.
        std::fclose(created);
        return openOwnRegularFile(path, true);
    }
    return fileOpen(path, mode, false);
}

// An unknown position, or one beyond the end, counts as nothing left, so the callers then refuse
// any count above 0.
std::uint64_t remainingBytes(std::FILE* f) {
    const std::int64_t here = fileTell(f);
    const std::int64_t size = fileSize(f);
    return (here < 0 || size < here) ? 0 : static_cast<std::uint64_t>(size - here);
}

// Floats are stored as their 32-bit pattern, lowest byte first, whatever the machine's own byte
// order: the bytes 00 00 80 3F give 0x3F800000, which is 1.0. The top byte is widened to unsigned
// before the shift because a value of 128 or more would not fit a signed int.
float floatAt(const unsigned char* p) {
    std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void putFloat(unsigned char* p, float value) {
    std::uint32_t v;
    std::memcpy(&v, &value, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// On a short read value keeps what it had, so callers must test the result.
bool readU32(std::FILE* f, std::uint32_t& value) {
    unsigned char b[4];
    if (fileRead(f, b, 4) != 0) return false;
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool readIndexEntry(std::FILE* indexFile, std::uint32_t block, std::uint32_t& offset, std::uint32_t& size) {
    // Four bytes of count come first, then eight bytes per block: the entry of block 3 starts at
    // 28 and needs a file of at least 36 bytes. The count itself is not consulted here.
    const std::int64_t at = 4 + 8 * static_cast<std::int64_t>(block);
    if (fileSize(indexFile) < at + 8 || fileSeek(indexFile, at)) return false;
    return readU32(indexFile, offset) && readU32(indexFile, size);
}

// Reads one record from the current position: three lists, each a count followed by 12-byte
// entries. With 2, 3 and 1 entries the record takes 28 + 40 + 16 = 84 bytes, the same as 12 * 6 +
// 12. On failure bytesRead covers only the lists that were read completely, and the frames of
// those lists have already been overwritten.
bool readFTRecord(std::FILE* dataFile, PeakFrame& data, PeakFrame& orig, DetectedFrame& detected,
                  std::uint32_t* bytesRead) {
    std::uint32_t scratch = 0;
    std::uint32_t& bytes = bytesRead ? *bytesRead : scratch;
    bytes = 0;
    // A count is refused when it exceeds its list's room or what is left in
    // the file.
    std::uint32_t n = 0;
    // The order of the tests matters: the count must be read and found in range before it sizes a
    // buffer or fills the frame. The 12ull makes the product 64 bits wide, so a huge count can't
    // wrap round to a small one.
    if (!readU32(dataFile, n) || n >= kPeakFrameEntries || 12ull * n > blockio::remainingBytes(dataFile) ||
        !readPeakEntries(dataFile, n, data)) {
        showErrorText("dataBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (3)");
        return false;
    }
    bytes = 12 * n + 4;
    std::uint32_t m = 0;
    if (!readU32(dataFile, m) || m > kMaxPeakEntries || 12ull * m > blockio::remainingBytes(dataFile) ||
        !readPeakEntries(dataFile, m, orig)) {
        showErrorText("origDataBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (5)");
        return false;
    }
    bytes = 12 * n + 12 * m + 8;
    std::uint32_t k = 0;
    std::vector<unsigned char> continuous;
    if (readU32(dataFile, k) && k <= kMaxDetectedEntries && 12ull * k <= blockio::remainingBytes(dataFile)) {
        continuous.resize(12u * k);
        // Failures of the third list are marked by setting k to the array size, so that one check
        // below reports them all. This relies on kDetectedFrameEntries being larger than
        // kMaxDetectedEntries.
        if (k && fileRead(dataFile, continuous.data(), continuous.size()) != 0) k = kDetectedFrameEntries;
    } else {
        k = kDetectedFrameEntries;
    }
    if (k > kMaxDetectedEntries) {
        showErrorText("detectedFrequenciesBuffer->nEntries is corrupt so cannot read FT block - readFTBlock (7)");
        return false;
    }
    for (std::uint32_t i = 0; i < k; ++i) {
        const unsigned char* p = continuous.data() + 12u * i;
        detected.entries[i].frequency = floatAt(p);
        detected.entries[i].value = floatAt(p + 4);
        detected.entries[i].mark = p[8];
    }
    detected.nEntries = static_cast<std::int32_t>(k);
    bytes = 12 * (n + m + k) + 12;
    return true;
}

// Places the data file at the record of a block and returns its size from the index, for reading
// as well as writing. A write may go to an existing block or to the one just after the last, never
// further, since the index can't have gaps. With truncate, writing an existing block makes it the
// last one in the index; the data file is not shortened.
bool seekBlockForWrite(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t block, bool forWrite, bool truncate,
                       std::uint32_t& size) {
    size = 0;
    if (!dataFile || !indexFile) {
        showErrorText("File handle(s) not valid so cannot seek - seekToFTBlock (1)");
        return false;
    }
    if (forWrite) {
        std::uint32_t count = 0;
        fileSeek(indexFile, 0);
        if (!readU32(indexFile, count)) count = 0;  // an empty index holds no blocks
        // Index entries beyond the track's own block count are treated as absent, so a write there
        // appends over them.
        count = std::min(count, currentTrackRecord().blockCount);
        if (block > count) {
            showErrorText(
                "Frequency data cannot be written to FT file in seekToFTBlock (1). Data will probably be corrupted.");
            return false;
        }
        if (block == count) {
            std::uint32_t offset = 0;
            if (count > 0) {
                std::uint32_t lastOffset = 0, lastSize = 0;
                if (!readIndexEntry(indexFile, count - 1, lastOffset, lastSize)) {
                    showErrorText(
                        "Frequency data cannot be written to FT file in seekToFTBlock (1). Data will probably be "
                        "corrupted.");
                    return false;
                }
                // A new record starts where the last one ends, which is why the size of each block
                // must be recorded before the next is appended. If the last entry has offset 500
                // and size 84, the new one gets offset 584.
                offset = lastOffset + lastSize;
            }
            fileSeek(indexFile, 4 + 8 * static_cast<std::int64_t>(count));
            fileWriteInt32(indexFile, offset);
            // The size is not known until the record has been written, so the entry starts with 0
            // and setFTIndexSize fills it in later.
            fileWriteInt32(indexFile, 0);
            fileSeek(indexFile, 0);
            fileWriteInt32(indexFile, count + 1);
        } else if (truncate) {
            fileSeek(indexFile, 0);
            fileWriteInt32(indexFile, block + 1);
        }
        // The entry is read back below through the same stream, and C requires a flush or a seek
        // between writing and reading.
        std::fflush(indexFile);
    }
    std::uint32_t offset = 0;
    // An offset equal to the file size is accepted, because that is where an appended record goes.
    if (!readIndexEntry(indexFile, block, offset, size) || static_cast<std::int64_t>(offset) > fileSize(dataFile)) {
        size = 0;
        showErrorText("Attempting to seeking past end of file in seekToFTBlock (2). Data will probably be corrupted.");
        return false;
    }
    fileSeek(dataFile, offset);
    return true;
}

}  // namespace blockio

FTFileState& ftFileState() { return fileState; }

void resetFTFileState() {
    closeHandle(fileState.ftData);
    closeHandle(fileState.ftIndex);
    closeHandle(fileState.hiresData);
    closeHandle(fileState.hiresIndex);
    fileState.ftMode = 0;
    fileState.hiresScratchPair = false;
    fileState.ftWindowBlocks = 0;
    fileState.hiresDisplayBuffer.clear();
    // clear() alone would keep the buffer's memory allocated.
    fileState.hiresDisplayBuffer.shrink_to_fit();
}

// A result of 0 can mean a failure or a newly appended block. Callers that must tell them apart
// use blockio::seekBlockForWrite, which returns success separately.
std::uint32_t seekToFTBlock(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t block, bool forWrite,
                            bool truncate) {
    std::uint32_t size = 0;
    blockio::seekBlockForWrite(dataFile, indexFile, block, forWrite, truncate, size);
    return size;
}

// Only ever lowers the count: with 100 blocks in the track, 120 becomes 100 while 80 stays. The
// entries beyond it remain in the file. The stream's position is put back, so this can be called
// between other index accesses.
bool clipFTIndexCount(std::FILE* indexFile) {
    if (!indexFile) return false;
    const std::int64_t here = fileTell(indexFile);
    std::uint32_t count = 0;
    fileSeek(indexFile, 0);
    const std::uint32_t blocks = currentTrackRecord().blockCount;
    if (blockio::readU32(indexFile, count) && count > blocks) {
        fileSeek(indexFile, 0);
        fileWriteInt32(indexFile, blocks);
        std::fflush(indexFile);
    }
    fileSeek(indexFile, here);
    return true;
}

void setFTIndexSize(std::FILE* indexFile, std::uint32_t block, std::uint32_t size) {
    if (!indexFile) return;
    // The size is the second half of an entry, four bytes after its offset: for block 3 it lies at
    // 32.
    fileSeek(indexFile, 8 + 8 * static_cast<std::int64_t>(block));
    fileWriteInt32(indexFile, size);
    std::fflush(indexFile);
}

// Reads from where the data file stands; block only picks the window slot, so the caller must seek
// first. If any of the three frames is null, all three come from the window. A corrupt second or
// third list still gives the bytes read before it, so a result above 0 does not prove that the
// record is complete.
std::uint32_t readFTBlock(std::FILE* dataFile, std::uint32_t block, PeakFrame* data, PeakFrame* orig,
                          DetectedFrame* detected) {
    if (!dataFile) {
        showErrorText("File handle not valid so cannot read data - readFTBlock (1)");
        return 0;
    }
    if (!data || !orig || !detected) {
        TrackRecord& t = currentTrackRecord();
        if (!inWindow(t, block)) {
            showErrorText("Block to read not in memory so cannot read data - readFTBlock (2)");
            return 0;
        }
        const std::uint32_t slot = block - t.windowFirstBlock;
        data = &t.windowData[slot];
        orig = &t.windowOrig[slot];
        detected = &t.windowDetected[slot];
    }
    std::uint32_t bytes = 0;
    blockio::readFTRecord(dataFile, *data, *orig, *detected, &bytes);
    return bytes;
}

std::uint32_t writeFTBlock(std::FILE* dataFile, std::uint32_t block, const PeakFrame* data, const PeakFrame* orig,
                           const DetectedFrame* detected) {
    if (!dataFile) {
        showErrorText("File handle not valid so cannot write data - writeFTBlock (1)");
        return 0;
    }
    if (!data || !orig || !detected) {
        TrackRecord& t = currentTrackRecord();
        if (!inWindow(t, block)) {
            showErrorText("Block to write not in memory so cannot write data - writeFTBlock (2)");
            return 0;
        }
        const std::uint32_t slot = block - t.windowFirstBlock;
        data = &t.windowData[slot];
        orig = &t.windowOrig[slot];
        detected = &t.windowDetected[slot];
    }
    // The cast turns a negative count into a very large one, so this single test refuses both: -1
    // becomes 4294967295.
    const auto n = static_cast<std::uint32_t>(data->nEntries);
    if (n >= kPeakFrameEntries) {
        showErrorText("dataBuffer->nEntries is corrupt so cannot write FT block - writeFTBlock (3)");
        return 0;
    }
    fileWriteInt32(dataFile, n);
    writePeakEntries(dataFile, n, *data);
    const auto m = static_cast<std::uint32_t>(orig->nEntries);
    if (m > kMaxPeakEntries) {
        showErrorText("origDataBuffer->nEntries is corrupt so cannot write FT block - writeFTBlock (5)");
        return 12 * n + 4;
    }
    fileWriteInt32(dataFile, m);
    writePeakEntries(dataFile, m, *orig);
    const auto k = static_cast<std::uint32_t>(detected->nEntries);
    if (k > kMaxDetectedEntries) {
        showErrorText("detectedFrequenciesBuffer->nEntries is corrupt so cannot write FT block - writeFTBlock (7)");
        return 12 * n + 12 * m + 8;
    }
    fileWriteInt32(dataFile, k);
    // An entry uses 9 of its 12 bytes; the zero fill gives the other three a fixed value.
    std::vector<unsigned char> continuous(12u * k, 0);
    for (std::uint32_t i = 0; i < k; ++i) {
        unsigned char* p = continuous.data() + 12u * i;
        blockio::putFloat(p, detected->entries[i].frequency);
        blockio::putFloat(p + 4, detected->entries[i].value);
        p[8] = detected->entries[i].mark;
    }
    fileWrite(dataFile, continuous.data(), continuous.size());
    std::fflush(dataFile);
    return 12 * (n + m + k) + 12;
}

// Writes a block of the window at its place in the file pair. With truncate the block becomes the
// last one and its new size is recorded, so its length may change. Without truncate later records
// stay in use, so the length must equal the one in the index; otherwise both files are closed and
// their slots in fileState emptied. The result is 0 on failure.
std::uint32_t writeFTBlockChecked(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t block, bool truncate) {
    if (!dataFile || !indexFile || !inWindow(currentTrackRecord(), block)) return 0;
    std::uint32_t size = 0;
    // Nothing is written when the block cannot be placed: the data file would
    // stand at an arbitrary position.
    if (!blockio::seekBlockForWrite(dataFile, indexFile, block, true, truncate, size)) return 0;
    const std::uint32_t written = writeFTBlock(dataFile, block, nullptr, nullptr, nullptr);
    if (written != size) {
        if (truncate) {
            setFTIndexSize(indexFile, block, written);
        } else {
            showErrorText("Data size written to FT file is inconsistent with current value - writeFTBlock (1)");
            blockio::closeFailedFile(dataFile);
            blockio::closeFailedFile(indexFile);
            return 0;
        }
    }
    return written;
}

// The blocks must go in ascending order, because each write cuts the index after itself and the
// next one is then appended. With 10 blocks in the index, writing 4 to 7 (end excluded) takes the
// count to 5, 6 and 7, and the old entries 7 to 9 are dropped. The range is limited to the window,
// and the first failure ends it.
void writeFTBlockRange(std::FILE* dataFile, std::FILE* indexFile, std::uint32_t from, std::uint32_t to) {
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t b = std::max(from, t.windowFirstBlock); b < to && b < t.windowEndBlock; ++b) {
        if (writeFTBlockChecked(dataFile, indexFile, b, true) == 0) return;
    }
}

bool openFTFile(int mode) {
    if (fileState.ftData.load() || fileState.ftIndex.load()) {
        showErrorText("FT File(s) already open - openFTFile (1)");
        return false;
    }
    const std::uint32_t number = trackDocument().currentTrack;
    const auto dataPath = trackTempFilePath(static_cast<std::int32_t>(number), "ft");
    // A missing or empty data file is a normal outcome when reading, so it gives false without a
    // message.
    if (mode == kFTOpenRead && !fileExists(dataPath)) return false;
    std::FILE* data = blockio::openBlockFile(dataPath, mode);
    if (!data) {
        showErrorText("Could not open FT file - openFTFile (2)");
        return false;
    }
    if (mode == kFTOpenRead && fileSize(data) <= 0) {
        std::fclose(data);
        return false;
    }
    std::FILE* index = blockio::openBlockFile(trackTempFilePath(static_cast<std::int32_t>(number), "fi"), mode);
    if (!index) {
        std::fclose(data);
        showErrorText("Could not open FT index file - openFTFile (3)");
        return false;
    }
    clipFTIndexCount(index);
    // The handles are stored only after both files have opened, so a failure leaves fileState
    // unchanged.
    fileState.ftData = data;
    fileState.ftIndex = index;
    fileState.ftMode = mode;
    return true;
}

bool closeFTFile(bool clip) {
    if (clip && fileState.ftIndex.load()) clipFTIndexCount(fileState.ftIndex);
    closeHandle(fileState.ftData);
    closeHandle(fileState.ftIndex);
    return true;
}

// Rewrites blocks of the window in place without cutting the index, so each must already be in the
// files at its present size. A range that does not meet the window writes nothing and still
// returns true. After a failure the blocks written earlier stay written.
bool flushFTBlocksToFile(std::uint32_t from, std::uint32_t to) {
    if (!openFTFile(kFTOpenWrite)) return false;
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t b = std::max(from, t.windowFirstBlock); b < to && b < t.windowEndBlock; ++b) {
        if (writeFTBlockChecked(fileState.ftData, fileState.ftIndex, b, false) == 0) {
            closeFTFile(false);
            return false;
        }
    }
    closeFTFile(true);
    return true;
}

// Moves the window of the current track to the given blocks and fills it from the files; 0 and 0
// reload the present range. False also covers the case where nothing had to be read because the
// window already holds the range, so it is not always an error.
bool loadFTBlockWindow(std::uint32_t from, std::uint32_t to) {
    // The analysis may still be writing: give it up to a tenth of a second.
    for (int i = 0; i < 4 && (fileState.ftData.load() || fileState.ftIndex.load()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));

    TrackRecord& t = currentTrackRecord();
    const InputFeedState& feed = inputFeedState();
    if (feed.openingFile || feed.captureActive) return false;
    // Still open after the wait: giving up here avoids the message openFTFile would show.
    if (fileState.ftData.load() || fileState.ftIndex.load()) return false;
    if (t.blockCount == 0 || !t.windowData || !t.windowOrig || !t.windowDetected) return false;

    const std::uint32_t capacityWanted = fileState.ftWindowBlocks;
    if (from == 0 && to == 0) {
        from = t.windowFirstBlock;
        to = t.windowEndBlock;
    } else {
        // The differences are unsigned, so a range that ends before it starts would look huge; the
        // second test leaves it to be corrected further down.
        if (to - from > capacityWanted && to > from) to = from + capacityWanted;
        if (from >= t.windowFirstBlock && to <= t.windowEndBlock) return false;
    }
    if (t.windowCapacity < capacityWanted) {
        // realloc may release the old array, so each new pointer is stored as soon as it is known
        // to be good. The capacity is raised only after all three have grown; if a later one
        // fails, the earlier arrays are merely larger than the capacity says. The arrays must
        // therefore come from malloc or realloc.
        auto* data = static_cast<PeakFrame*>(std::realloc(t.windowData, sizeof(PeakFrame) * capacityWanted));
        if (data) t.windowData = data;
        auto* orig = data ? static_cast<PeakFrame*>(std::realloc(t.windowOrig, sizeof(PeakFrame) * capacityWanted))
                          : nullptr;
        if (orig) t.windowOrig = orig;
        auto* detected = orig ? static_cast<DetectedFrame*>(
                                    std::realloc(t.windowDetected, sizeof(DetectedFrame) * capacityWanted))
                              : nullptr;
        if (detected) t.windowDetected = detected;
        if (!detected) {
            showInfoMessage(kNoMemoryMessage);
            return false;
        }
        t.windowCapacity = capacityWanted;
    }
    if (from >= t.blockCount) return false;
    // A short range is widened to a full window, cut at the track's end. With a window of 200 and
    // 1000 blocks, 300 to 350 becomes 300 to 500, and 950 to 960 becomes 950 to 1000.
    if (to <= from || to - from < capacityWanted) to = std::min(t.blockCount, from + capacityWanted);
    // Never past the blocks the files hold.
    to = std::min({to, from + t.windowCapacity, t.blockCount});
    if (to <= from) return false;

    // Opened before the bounds change, so a failed open leaves them as they were.
    if (!openFTFile(kFTOpenRead)) return false;
    t.windowFirstBlock = from;
    t.windowEndBlock = to;
    std::uint32_t size = 0;
    // One seek is enough: the records lie back to back in block order, so each read ends where the
    // next block begins.
    if (!blockio::seekBlockForWrite(fileState.ftData, fileState.ftIndex, from, false, false, size)) {
        // An empty window makes inWindow refuse every block, so old contents can't be taken for
        // the new range.
        t.windowEndBlock = from;
        closeFTFile(true);
        return false;
    }
    for (std::uint32_t b = from; b < to; ++b) {
        const std::uint32_t slot = b - from;
        if (!blockio::readFTRecord(fileState.ftData, t.windowData[slot], t.windowOrig[slot], t.windowDetected[slot])) {
            // The window keeps only the blocks that were read.
            t.windowEndBlock = b;
            closeFTFile(true);
            return false;
        }
    }
    closeFTFile(true);
    return true;
}

}  // namespace cx
