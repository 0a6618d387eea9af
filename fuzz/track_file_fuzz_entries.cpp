/*
 * Feeds arbitrary bytes to the block file readers and to the CD track name parser. For block files
 * one input is split into an index stream and a record stream, and blocks are sought and read in
 * order until one is not stored. For names, the parsed parts are joined and parsed again. The
 * streams close themselves, while the spectrum buffer is freed by hand.
 */
#include "fuzz/track_file_fuzz_entries.h"

#include <memory>
#include <string>

#include "fuzz/fuzz_streams.h"
#include "trackdoc/cd_ripping.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"

namespace cx {

namespace {

using fuzzing::check;

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not given null here.
struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// The track numbers the name parser gives at most.
constexpr int kLargestTrackNumber = 1000000;

}  // namespace

int fuzzBlockFiles(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool hires = (data[0] & 1) != 0;
    // The length is little-endian and cut to what is left: bytes 0x10 0x01 ask for 272, but an
    // input of 103 bytes gives an index of 100 and no records.
    const std::size_t indexBytes = std::min<std::size_t>(size - 3, std::size_t(data[1]) | std::size_t(data[2]) << 8);
    const Stream index(fuzzing::streamOf(data + 3, indexBytes));
    const std::size_t recordBytes = size - 3 - indexBytes;
    const Stream records(fuzzing::streamOf(data + 3 + indexBytes, recordBytes));

    auto peaks = std::make_unique<PeakFrame>();
    auto before = std::make_unique<PeakFrame>();
    auto detected = std::make_unique<DetectedFrame>();
    CompressedHiresBuffer* spectrum = hires ? allocCompressedHiresBuffer(4096) : nullptr;
    // The limit of 64 blocks bounds the work for one input, however long its index is.
    for (std::uint32_t block = 0; block < 64; ++block) {
        const std::uint32_t stored = seekToFTBlock(records.get(), index.get(), block, false, false);
        if (stored == 0) break;
        std::uint32_t read = 0;
        if (hires) {
            read = readHiresFTBlockToBuffer(records.get(), spectrum);
            check(spectrum->count <= spectrum->capacity());
        } else {
            read = readFTBlock(records.get(), block, peaks.get(), before.get(), detected.get());
            if (read > 0) {
                // The peak counts must stay below kPeakFrameEntries, while the detected count may
                // equal its limit.
                check(peaks->nEntries >= 0 && std::uint32_t(peaks->nEntries) < kPeakFrameEntries);
                check(before->nEntries >= 0 && std::uint32_t(before->nEntries) < kPeakFrameEntries);
                check(detected->nEntries >= 0 && std::uint32_t(detected->nEntries) <= kMaxDetectedEntries);
            }
        }
        check(read <= recordBytes);
    }
    if (spectrum) check(freeCompressedHiresBuffer(spectrum));
    return 0;
}

int fuzzCdTrackName(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (name.find('\0') != std::string::npos) return 0;
    const CdTrackPath parts = parseCdTrackPath(name);
    check(parts.trackNumber >= 0 && parts.trackNumber <= kLargestTrackNumber);
    // Without a '#' there is no device part, and the round trip below is skipped.
    if (name.find('#') == std::string::npos) {
        check(parts.device.empty());
        return 0;
    }
    check(name.compare(0, parts.device.size(), parts.device) == 0);
    // The parts are compared rather than the text, so the rebuilt name may be spelt differently
    // from the input.
    const CdTrackPath again = parseCdTrackPath(makeCdTrackPath(parts.device, parts.trackNumber));
    check(again.device == parts.device);
    check(again.trackNumber == parts.trackNumber);
    return 0;
}

}  // namespace cx
