// The RIFF wave reader driven by arbitrary bytes: shared by the libFuzzer
// target and by the unit test that runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cx {

// The file the bytes are written to, in folder (which must exist). The
// caller installs a user-interface bridge; its answer to the question about
// a damaged file decides which road the reader takes.
void prepareWaveFileFuzzing(const std::filesystem::path& folder);

// Writes the bytes as a file and opens it with the wave reader. A file that
// opens must describe audio, its data chunk must lie in the file with the
// frames counted from it (PCM and float), and every sample byte must read
// back through the open file. Returns 0; a fault shows as a crash, a
// sanitizer report or an abort.
int fuzzWaveFileReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
