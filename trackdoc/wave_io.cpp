#include "trackdoc/wave_io.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

#include "platform/ui_bridge.h"

namespace cx {

namespace {

constexpr std::uint32_t kWaveForm = riffFourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmtId = riffFourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kFactId = riffFourCC('f', 'a', 'c', 't');
constexpr std::uint32_t kDataId = riffFourCC('d', 'a', 't', 'a');

bool askLoadDamaged(const RiffChunk& chunk, const RiffChunk& riff) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "This wave file might be corrupt. The RIFF chunk.ckid '%.08lX' (data offset at %lu) specifies a "
                  "cksize of %lu that extends beyond what the RIFF header cksize of %lu allows. Attempt to load?",
                  static_cast<unsigned long>(chunk.id), static_cast<unsigned long>(chunk.dataOffset),
                  static_cast<unsigned long>(chunk.size), static_cast<unsigned long>(riff.size));
    return uiBridge().messageBox(MessageKind::Question, "wioFileOpen", text) == kAnswerYes;
}

// The largest format block: the 18 bytes of the record and the most extra
// bytes its 16-bit extra size can announce.
constexpr std::uint32_t kLargestFormatBlock = 18 + 0xFFFF;

// Samples stored as plain numbers, one block align per frame.
bool isLinear(std::uint16_t tag) {
    return tag == kWaveFormatPcm || tag == kWaveFormatIeeeFloat || tag == kWaveFormatExtensible;
}

// Whether the format block can describe audio that readers may size buffers
// and divide by.
bool formatUsable(const WaveFormat& f) {
    if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0) return false;
    return !isLinear(f.formatTag) || f.blockAlign == f.channels * ((f.bitsPerSample + 7u) / 8u);
}

// Whether a data chunk of size 0 was written as a stream: bytes follow it up
// to `end` that do not begin another chunk (an id of four printable
// characters whose size fits what remains).
bool isStreamedData(RiffFile& file, const RiffChunk& data, std::uint64_t end) {
    if (end <= data.dataOffset) return false;
    if (end - data.dataOffset < 8) return true;
    const std::uint64_t at = file.tell();
    unsigned char header[8] = {};
    const bool read = file.seek(data.dataOffset) && file.read(header, 8) == 8;
    file.seek(at);
    if (!read) return false;
    const bool printable = std::all_of(header, header + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
    const std::uint64_t size = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<std::uint32_t>(header[7]) << 24);
    return !(printable && data.dataOffset + 8 + size <= end);
}

int fail(WaveIoInfo* info, int code) {
    if (info->file) info->file->close();
    info->file.reset();
    info->formatBlock.clear();
    info->formatBlock.shrink_to_fit();
    return code;
}

}  // namespace

WaveFormat WaveIoInfo::format() const {
    if (formatBlock.size() < 16) return WaveFormat{};
    return decodeWaveFormat(formatBlock.data(), formatBlock.size());
}

int wioFileOpen(WaveIoInfo* info, const std::filesystem::path& path, std::uint32_t flags) {
    if (!info) return kWioNoControlBlock;
    wioFileClose(info);
    *info = WaveIoInfo{};
    info->flags = flags;
    info->file = std::make_unique<RiffFile>();
    RiffFile& file = *info->file;
    if (!file.open(path, RiffFile::Mode::Read)) return fail(info, kWioCannotRead);

    RiffChunk riff;
    riff.formType = kWaveForm;
    if (!file.descend(riff, nullptr, RiffFind::Riff)) return fail(info, kWioCannotRead);
    info->frames = kWioUnknown;
    info->dataSizeOffset = kWioUnknown;
    info->factOffset = kWioUnknown;
    const std::uint64_t fileLength = file.length();
    // A file written as a stream states no RIFF size (0, or all ones): its
    // chunks run to the end of the file.
    if ((riff.size == 0 || riff.size == 0xFFFFFFFFu) && fileLength > riff.dataOffset)
        riff.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileLength - riff.dataOffset, 0xFFFFFFFEu));
    const std::uint64_t riffEnd = static_cast<std::uint64_t>(riff.dataOffset) + riff.size;
    bool haveFormat = false;
    bool haveData = false;
    std::uint32_t fmtSize = 0;

    RiffChunk chunk;
    while (file.descend(chunk, &riff, RiffFind::Next)) {
        const std::uint64_t chunkEnd = static_cast<std::uint64_t>(chunk.dataOffset) + chunk.size;
        if (chunkEnd > riffEnd && !(flags & (kWioGrowingFile | kWioAgreed)) && !askLoadDamaged(chunk, riff))
            return fail(info, kWioDeclined);
        if (chunk.id == kFmtId && !haveFormat) {
            // The size is checked before anything is allocated for it: the
            // block must lie in the file and fit a format record.
            if (chunkEnd > fileLength) return fail(info, kWioCannotRead);
            if (chunk.size > kLargestFormatBlock) return fail(info, kWioBadFormat);
            fmtSize = chunk.size;
            try {
                info->formatBlock.assign(chunk.size < 18 ? 18 : chunk.size, 0);
            } catch (const std::bad_alloc&) {
                return fail(info, kWioNoMemory);
            }
            if (file.read(info->formatBlock.data(), chunk.size) != chunk.size) return fail(info, kWioCannotRead);
            haveFormat = true;
        } else if (chunk.id == kDataId && !haveData) {
            // A file cut short, or one written as a stream (a data size of 0
            // with the samples after it), gives the samples that are there.
            std::uint32_t size = chunk.size;
            const bool toTheEnd =
                chunkEnd > fileLength || (size == 0 && isStreamedData(file, chunk, std::min(riffEnd, fileLength)));
            if (toTheEnd) size = static_cast<std::uint32_t>(std::min(riffEnd, fileLength) - chunk.dataOffset);
            info->dataSize = size;
            info->dataSizeOffset = chunk.dataOffset - 4;
            info->dataOffset = chunk.dataOffset;
            haveData = true;
            if (toTheEnd) break;  // nothing follows the samples
        } else if (chunk.id == kFactId && info->frames == kWioUnknown) {
            unsigned char b[4];
            if (chunk.size < 4 || file.read(b, 4) != 4) return fail(info, kWioCannotRead);
            info->factOffset = chunk.dataOffset;
            info->frames = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        }
        if (!file.ascend(chunk)) break;
        chunk = RiffChunk{};
    }

    if (!haveFormat) return fail(info, kWioNoFormat);
    const WaveFormat format = info->format();
    if (fmtSize < 16 || !formatUsable(format)) return fail(info, kWioBadFormat);
    // Samples stored as plain numbers are counted by the data chunk itself:
    // a "fact" count may be stale or wrong, and reading by it would take
    // the bytes of later chunks for audio or leave audio out.
    if (isLinear(format.formatTag)) {
        info->frames = info->dataSize / format.blockAlign;
        info->dataSize = info->frames * format.blockAlign;  // a frame cut short is left out
        return kWioOk;
    }
    if (info->frames != kWioUnknown) return kWioOk;
    return fail(info, kWioNoFrameCount);
}

std::uint16_t WaveIoInfo::sampleFormatTag() const {
    const WaveFormat f = format();
    if (f.formatTag != kWaveFormatExtensible) return f.formatTag;
    // The sub-format GUID of an extensible format: a format tag followed by
    // the fixed tail 00000000-0010-8000-00AA00389B71.
    static constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (formatBlock.size() < 40 || f.extraSize < 22) return kWaveFormatExtensible;
    if (!std::equal(std::begin(kGuidTail), std::end(kGuidTail), formatBlock.begin() + 26))
        return kWaveFormatExtensible;
    return static_cast<std::uint16_t>(formatBlock[24] | (formatBlock[25] << 8));
}

int wioFileClose(WaveIoInfo* info) {
    if (!info) return kWioNoControlBlock;
    if (info->file) info->file->close();
    info->file.reset();
    info->formatBlock.clear();
    info->formatBlock.shrink_to_fit();
    return 0;
}

}  // namespace cx
