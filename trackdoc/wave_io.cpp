#include "trackdoc/wave_io.h"

#include <cstdio>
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

// Whether the format block can describe audio that readers may size buffers
// and divide by.
bool formatUsable(const WaveFormat& f) {
    if (f.channels == 0 || f.samplesPerSec == 0 || f.blockAlign == 0) return false;
    const bool linear = f.formatTag == kWaveFormatPcm || f.formatTag == kWaveFormatIeeeFloat ||
                        f.formatTag == kWaveFormatExtensible;
    return !linear || f.blockAlign == f.channels * ((f.bitsPerSample + 7u) / 8u);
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
    const std::uint64_t riffEnd = static_cast<std::uint64_t>(riff.dataOffset) + riff.size;
    const std::uint64_t fileLength = file.length();
    bool haveFormat = false;
    bool haveData = false;
    std::uint32_t fmtSize = 0;

    RiffChunk chunk;
    while (file.descend(chunk, &riff, RiffFind::Next)) {
        const std::uint64_t chunkEnd = static_cast<std::uint64_t>(chunk.dataOffset) + chunk.size;
        if (chunkEnd > riffEnd && !(flags & kWioGrowingFile) && !askLoadDamaged(chunk, riff))
            return fail(info, kWioDeclined);
        if (chunk.id == kFmtId && !haveFormat) {
            fmtSize = chunk.size;
            try {
                info->formatBlock.assign(chunk.size < 18 ? 18 : chunk.size, 0);
            } catch (const std::bad_alloc&) {
                return fail(info, kWioNoMemory);
            }
            if (file.read(info->formatBlock.data(), chunk.size) != chunk.size) return fail(info, kWioCannotRead);
            haveFormat = true;
        } else if (chunk.id == kDataId && !haveData) {
            // The samples must be in the file.
            if (chunkEnd > fileLength) return fail(info, kWioCannotRead);
            info->dataSize = chunk.size;
            info->dataSizeOffset = chunk.dataOffset - 4;
            info->dataOffset = chunk.dataOffset;
            haveData = true;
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
    if (info->frames != kWioUnknown) return kWioOk;
    if (format.formatTag == kWaveFormatPcm) {
        info->frames = info->dataSize / format.blockAlign;
        return kWioOk;
    }
    return fail(info, kWioNoFrameCount);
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
