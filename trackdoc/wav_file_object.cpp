/*
 * Reads and writes RIFF wave files and manages the current track's temporary wave. Opening for
 * reading parses the format and stops at the samples, falling back to a resource held in memory;
 * opening for writing lays down the header and leaves the data chunk open until close() settles
 * the sizes. A second group of functions toggles the first bytes of a track's wave by XOR with a
 * fixed text, so the same operation hides and restores the header. The presence of "RIFF" at the
 * start tells which state a file is in.
 */
#include "trackdoc/wav_file_object.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "platform/regular_file.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"

namespace cx {

namespace {

constexpr std::uint32_t kWaveForm = riffFourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmtId = riffFourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kFactId = riffFourCC('f', 'a', 'c', 't');
constexpr std::uint32_t kDataId = riffFourCC('d', 'a', 't', 'a');

// The fixed text the header bytes are combined with. Every build that shares
// temporary and project files must use the same text.
constexpr char kToggleText[] = "Quillmark Cantorixon track audio: this header is toggled";
// The toggling loops index the text up to this length, so a text of another length would leave
// header bytes out or run past its end. The subtraction drops the terminator.
static_assert(sizeof(kToggleText) - 1 == kScrambledHeaderBytes);

bool putUint32(RiffFile& f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return f.write(b, 4);
}

// The program's wave resources are files in the data folder, under "WAVE" or
// "WAV"; only the name's last component is used.
std::vector<std::uint8_t> loadWaveResource(const std::filesystem::path& name) {
    for (const char* type : {"WAVE", "WAV"}) {
        const auto path = makeDataPath(type) / name.filename();
        std::FILE* f = std::fopen(path.c_str(), "rbe");
        if (!f) continue;
        std::vector<std::uint8_t> bytes;
        const std::int64_t size = fileSize(f);
        // An empty, oversized or incompletely read file leaves the vector empty, and the search
        // goes on in the next folder.
        if (size > 0 && size < (std::int64_t{1} << 31)) {
            bytes.resize(static_cast<std::size_t>(size));
            if (fileRead(f, bytes.data(), bytes.size()) != 0) bytes.clear();
        }
        std::fclose(f);
        if (!bytes.empty()) return bytes;
    }
    return {};
}

}  // namespace

// Closing here also completes the sizes of a wave still being written, though a failure goes
// unreported.
WavFileObject::~WavFileObject() { close(); }

int WavFileObject::open(const std::filesystem::path& name, const WaveFormat* format, int mode,
                        const std::vector<std::uint8_t>& extra) {
    close();
    int result = kFailed;
    if (mode == kModeRead) {
        if (name.empty()) return kInvalidArgument;
        // The resource is tried when the file does not open; a file that opens but has a bad
        // header fails without that fallback.
        if (file_.open(name, RiffFile::Mode::Read)) {
            mode_ = kModeRead;
            result = readHeader();
            if (result >= 0) result = findData();
            if (result >= 0) dataSize_ = dataChunk_.size;
        } else {
            std::vector<std::uint8_t> image = loadWaveResource(name);
            if (image.empty()) return kFailed;
            return openMemory(std::move(image));
        }
    } else if (mode == kModeWrite) {
        if (name.empty() || !format) return kInvalidArgument;
        // The wave is made as the program's own file: a link in its place
        // gives way, and what it leads to is never written.
        if (std::FILE* made = createOwnFile(name)) {
            file_.adopt(made);
            mode_ = kModeWrite;
            result = writeHeader(*format, extra);
            // Leaves the file positioned inside a new data chunk, so write() can append samples
            // directly.
            if (result >= 0) result = findData();
        }
    } else {
        return kInvalidArgument;
    }
    if (result < 0) {
        // Closes the stream itself instead of calling close(), which in write mode would try to
        // finish chunks that may never have been created.
        file_.close();
        mode_ = 0;
    }
    return result;
}

int WavFileObject::openMemory(std::vector<std::uint8_t> image) {
    close();
    // fmemopen reads from this buffer without copying it, so the member must stay unchanged until
    // the stream is closed; close() therefore clears it after closing the file.
    resourceCopy_ = std::move(image);
    std::FILE* stream = fmemopen(resourceCopy_.data(), resourceCopy_.size(), "rb");
    if (!stream) {
        resourceCopy_.clear();
        return kFailed;
    }
    file_.adopt(stream);
    fromMemory_ = true;
    mode_ = kModeRead;
    int result = readHeader();
    if (result >= 0) result = findData();
    if (result >= 0) {
        dataSize_ = dataChunk_.size;
    } else {
        close();
    }
    return result;
}

int WavFileObject::readHeader() {
    if (!file_.isOpen()) return kNotInitialised;
    if (!file_.seek(0)) return kFailed;
    riffChunk_ = RiffChunk{};
    riffChunk_.formType = kWaveForm;
    if (!file_.descend(riffChunk_, nullptr, RiffFind::Riff)) return kFailed;
    RiffChunk fmt;
    fmt.id = kFmtId;
    // A format chunk shorter than the 16 common bytes is refused.
    if (!file_.descend(fmt, &riffChunk_, RiffFind::Chunk) || fmt.size < 16) return kFailed;
    unsigned char bytes[kWaveFormatBytes] = {};
    if (file_.read(bytes, 16) != 16) return kFailed;
    format_ = decodeWaveFormat(bytes, 16);
    extra_.clear();
    if (format_.formatTag != kWaveFormatPcm) {
        unsigned char size[2];
        // Formats other than PCM carry a two-byte length after the common 16 bytes, then that many
        // extra bytes. A chunk of 40 bytes has room for 22 of them (18 + 22); a length of 23 is
        // refused below.
        if (fmt.size < 18 || file_.read(size, 2) != 2) return kFailed;
        format_.extraSize = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
        if (18u + format_.extraSize > fmt.size) return kFailed;  // the extra bytes must lie in the chunk
        extra_.resize(format_.extraSize);
        if (file_.read(extra_.data(), extra_.size()) != extra_.size()) return kFailed;
    }
    return file_.ascend(fmt) ? kOk : kFailed;
}

int WavFileObject::findData() {
    if (!file_.isOpen()) return kNotInitialised;
    if (mode_ == kModeRead) {
        // Goes back to just after the form type, so the search begins at the first chunk wherever
        // the file was last read.
        if (!file_.seek(static_cast<std::uint64_t>(riffChunk_.dataOffset) + 4)) return kFailed;
        dataChunk_ = RiffChunk{};
        dataChunk_.id = kDataId;
        return file_.descend(dataChunk_, &riffChunk_, RiffFind::Chunk) ? kOk : kFailed;
    }
    dataChunk_ = RiffChunk{};
    dataChunk_.id = kDataId;
    // The size is not known yet; close() fills it in by ascending from this chunk.
    return file_.createChunk(dataChunk_, RiffFind::Chunk) ? kOk : kFailed;
}

int WavFileObject::writeHeader(const WaveFormat& format, const std::vector<std::uint8_t>& extra) {
    if (!file_.isOpen()) return kNotInitialised;
    format_ = format;
    riffChunk_ = RiffChunk{};
    riffChunk_.formType = kWaveForm;
    if (!file_.createChunk(riffChunk_, RiffFind::Riff)) return kFailed;
    RiffChunk fmt;
    fmt.id = kFmtId;
    if (!file_.createChunk(fmt, RiffFind::Chunk)) return kFailed;
    unsigned char bytes[kWaveFormatBytes];
    if (format.formatTag == kWaveFormatPcm) {
        // A PCM header is written as the 16 common bytes with no length field, so any extra bytes
        // passed in are dropped.
        format_.extraSize = 0;
        extra_.clear();
        encodeWaveFormat(format_, bytes);
        if (!file_.write(bytes, 16)) return kFailed;
    } else {
        extra_ = extra;
        // Makes the extra bytes agree with the length announced in the format: missing ones become
        // zero, surplus ones are cut.
        extra_.resize(format.extraSize, 0);
        encodeWaveFormat(format_, bytes);
        if (!file_.write(bytes, kWaveFormatBytes) || !file_.write(extra_.data(), extra_.size())) return kFailed;
    }
    if (!file_.ascend(fmt)) return kFailed;
    RiffChunk fact;
    fact.id = kFactId;
    // A provisional value, replaced with 0 by close() once the sizes are settled.
    if (!file_.createChunk(fact, RiffFind::Chunk) || !putUint32(file_, 0xFFFFFFFFu) || !file_.ascend(fact))
        return kFailed;
    return kOk;
}

int WavFileObject::close() {
    if (!file_.isOpen()) {
        resourceCopy_.clear();
        fromMemory_ = false;
        mode_ = 0;
        return kOk;
    }
    bool ok = true;
    if (mode_ == kModeWrite) {
        // The data chunk is nested in the RIFF chunk, so it must be ended first for the outer size
        // to include it. The seek then lets the fact chunk be found from the start.
        ok = file_.ascend(dataChunk_) && file_.ascend(riffChunk_) && file_.flush() && file_.seek(0);
        RiffChunk riff;
        riff.formType = kWaveForm;
        if (ok && file_.descend(riff, nullptr, RiffFind::Riff)) {
            RiffChunk fact;
            fact.id = kFactId;
            // A file without a fact chunk is still closed successfully.
            if (file_.descend(fact, &riff, RiffFind::Chunk)) ok = putUint32(file_, 0);
        }
    }
    // The close comes first in the expression, so it runs even when an earlier step has failed.
    ok = file_.close() && ok;
    resourceCopy_.clear();
    fromMemory_ = false;
    mode_ = 0;
    return ok ? kOk : kFailed;
}

bool WavFileObject::write(const void* data, std::size_t count) {
    return mode_ == kModeWrite && file_.write(data, count);
}

std::size_t WavFileObject::read(void* destination, std::size_t count) {
    return mode_ == kModeRead ? file_.read(destination, count) : 0;
}

std::unique_ptr<WavFileObject>& trackWaveFileObject() {
    static std::unique_ptr<WavFileObject> object;
    return object;
}

std::filesystem::path trackWaveFilePath(bool useScratch) {
    if (useScratch) return makeSharedPath("TEMP.fw");
    return trackTempFilePath(currentTrackRecord().tempFileNumber, "fw");
}

// Leaves a wave with a header and no samples, ready to be filled. Returns 0 on success and 1 on
// failure, including a track that has no temporary files.
int createTrackWaveFile(bool useScratch) {
    auto& object = trackWaveFileObject();
    object.reset();
    object = std::make_unique<WavFileObject>();

    const InputFeedState& feed = inputFeedState();
    WaveFormat format;
    if (feed.captureActive) {
        format = feed.captureFormatRecord;
    } else {
        // The track's wave holds one channel of the input: the block align and
        // byte rate follow the channel count.
        format = feed.currentWaveFormat;
        // For 16-bit stereo input at 44100 this gives one channel, a block align of 2 and 88200
        // bytes per second.
        format.channels = 1;
        format.blockAlign = static_cast<std::uint16_t>(format.bitsPerSample / 8);
        format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    }
    format.extraSize = 0;

    std::lock_guard<std::mutex> lock(waveFileMutex());
    if (!useScratch && currentTrackRecord().tempFileNumber == kNoTempFiles) return 1;
    if (object->open(trackWaveFilePath(useScratch), &format, WavFileObject::kModeWrite) < 0) return 1;
    if (object->close() < 0) return 1;
    // The new track file is empty, so capture starts again at its beginning; a scratch file leaves
    // the position alone.
    if (!useScratch) inputFeedState().captureWritePosition = 0;
    return 0;
}

// Answers 0 for a plain header, 1 for anything else, including a file under four bytes, and -1
// when the file cannot be opened.
int waveFileHasPlainHeader(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return -1;
    char head[4] = {};
    const bool read = std::fread(head, 1, 4, f) == 4;
    std::fclose(f);
    return read && std::memcmp(head, "RIFF", 4) == 0 ? 0 : 1;
}

bool setWaveHeaderScrambled(const std::filesystem::path& path, bool scrambled) {
    // A track's wave is the program's own file: a link is not written through.
    std::FILE* f = openOwnRegularFile(path, true);
    if (!f) return false;
    unsigned char head[kScrambledHeaderBytes];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    const bool plain = n >= 4 && std::memcmp(head, "RIFF", 4) == 0;
    // Already in the requested state. Without this test a repeated request would toggle the header
    // back.
    if (plain != scrambled) {
        std::fclose(f);
        return true;
    }
    for (std::size_t i = 0; i < n; ++i) head[i] ^= static_cast<unsigned char>(kToggleText[i]);
    // The seek returns to the start and is also required by C between reading and writing the same
    // stream. The n bytes that were read are written back, so a short file does not grow.
    bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head, 1, n, f) == n;
    // fclose may still fail while flushing, so its result counts too.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void toggleWaveHeaderBytes(std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
    // The offset is the position of bytes[0] in the file, which lets a block from anywhere be
    // passed. With a 56-byte header, a block at offset 50 has its first 6 bytes toggled, and one
    // at 56 or later is left as it is.
    for (std::uint64_t i = 0; i < count && offset + i < kScrambledHeaderBytes; ++i)
        bytes[i] ^= static_cast<std::uint8_t>(kToggleText[offset + i]);
}

bool scrambleTrackWaveHeader(bool useScratch) {
    const auto path = trackWaveFilePath(useScratch);
    // A missing file counts as success, as there is no header to change.
    return !fileExists(path) || setWaveHeaderScrambled(path, true);
}

bool unscrambleTrackWaveHeader(bool useScratch) {
    const auto path = trackWaveFilePath(useScratch);
    return !fileExists(path) || setWaveHeaderScrambled(path, false);
}

}  // namespace cx
