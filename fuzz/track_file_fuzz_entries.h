// The track document's own small readers driven by arbitrary bytes: the
// frequency-table block files (".ft"/".fi" and the compressed
// high-resolution ".ft+"/".fi+") and the CD track names (".cda"). Shared by
// the libFuzzer targets and the unit test that runs the seeds. Each returns
// 0; a fault shows as a crash, a sanitizer report or an abort.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// The first byte chooses the pair (even: peak records, odd: compressed
// spectra), the next two give the length of the index; the index follows,
// the block records after it. Every indexed block is sought and read; what
// is read stays within the records' bytes and their counts within their
// arrays.
int fuzzBlockFiles(const std::uint8_t* data, std::size_t size);

// The bytes as the name of a CD track ("<device>#<number>.cda"): its parts
// make the same name again, the track number within the disc's limit.
int fuzzCdTrackName(const std::uint8_t* data, std::size_t size);

}  // namespace cx
