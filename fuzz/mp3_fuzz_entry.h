// The MP3 import's own handling of what the decoder reports, driven by
// arbitrary bytes: shared by the libFuzzer target and by the unit test that
// runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cx {

// Loads the decoder library and points the files into folder (which must
// exist). False when the library cannot be loaded.
bool prepareMp3Fuzzing(const std::filesystem::path& folder);

// Writes the bytes as an ".mp3" file, probes it and decodes it into a wave as
// the import does. What the probe tells must be a stream's facts (an MPEG
// rate, one or two channels, a length); a wave that is made must open with
// the wave reader as 16-bit PCM of an MPEG rate whose header counts exactly
// the samples written. Returns 0; a fault shows as a crash, a sanitizer
// report or an abort.
int fuzzMp3Import(const std::uint8_t* data, std::size_t size);

}  // namespace cx
