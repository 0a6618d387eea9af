/*
 * Turns one input into a wave file on disk, opens it with the wave reader and checks what the
 * reader reports against the input's size. prepareWaveFileFuzzing must run first, since it sets
 * the path that each run overwrites. A refused file must leave the info empty; an accepted one is
 * read through and closed.
 */
#include "fuzz/wave_file_fuzz_entry.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_streams.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

using fuzzing::check;

// Empty until prepareWaveFileFuzzing sets it; with an empty path fopen fails and the input passes
// unchecked.
std::filesystem::path& fuzzFile() {
    static std::filesystem::path path;
    return path;
}

bool linear(std::uint16_t tag) {
    return tag == kWaveFormatPcm || tag == kWaveFormatIeeeFloat || tag == kWaveFormatExtensible;
}

}  // namespace

void prepareWaveFileFuzzing(const std::filesystem::path& folder) { fuzzFile() = folder / "fuzz.wav"; }

int fuzzWaveFileReader(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(fuzzFile().c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    WaveIoInfo info;
    const int result = wioFileOpen(&info, fuzzFile(), 7);
    if (result != kWioOk) {
        check(!info.file && info.formatBlock.empty());
        return 0;
    }
    check(info.flags == 7 && info.file && info.file->isOpen());
    // The format block lies in the file and fits a format record.
    check(info.formatBlock.size() >= 18 && info.formatBlock.size() <= 18 + 0xFFFF);
    check(info.formatBlock.size() <= std::max<std::size_t>(18, size));
    const WaveFormat format = info.format();
    check(format.channels > 0 && format.samplesPerSec > 0 && format.blockAlign > 0);
    const std::uint16_t sampleTag = info.sampleFormatTag();
    check(format.formatTag == kWaveFormatExtensible || sampleTag == format.formatTag);
    if (info.dataSizeOffset == kWioUnknown) {
        check(info.dataSize == 0);
    } else {
        check(info.dataOffset == info.dataSizeOffset + 4);
        // Widened before adding, so a sum past 32 bits cannot wrap and slip under size.
        check(std::uint64_t{info.dataOffset} + info.dataSize <= size);
    }
    if (linear(format.formatTag)) {
        // Bits round up to whole bytes: 12-bit stereo gives 2 * (19 / 8) = 4.
        check(format.blockAlign == format.channels * ((format.bitsPerSample + 7u) / 8u));
        // A partial last frame is not counted: 10 bytes at 4 per frame make 2. The blockAlign
        // check above rules out division by zero.
        check(info.frames == info.dataSize / format.blockAlign);
    } else {
        check(info.frames != kWioUnknown && info.factOffset != kWioUnknown);
    }
    // Every byte of the data chunk reads back through the open file.
    if (info.dataSize > 0) {
        check(info.file->seek(info.dataOffset));
        std::vector<std::uint8_t> piece(4096);
        std::uint64_t left = info.dataSize;
        while (left > 0) {
            // The last piece may be shorter: 10000 bytes are read as 4096, 4096 and 1808.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
            check(info.file->read(piece.data(), want) == want);
            left -= want;
        }
    }
    check(wioFileClose(&info) == 0);
    check(!info.file && info.formatBlock.empty());
    return 0;
}

}  // namespace cx
