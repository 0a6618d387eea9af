// The project file reader driven by arbitrary bytes: shared by the libFuzzer
// target and by the unit test that runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cx {

// Points the program's folders into folder (which must exist) and reports
// plenty of free space. The caller installs the user-interface bridge.
void prepareProjectFileFuzzing(const std::filesystem::path& folder);

// Writes the bytes as a file and reads it as a project, a crash backup and
// an undo snapshot. A file that is refused leaves the empty document as it
// was; one that is read must hold a document within every limit of the
// track table and the analysis, which writes back to a file that reads again
// as the same document; the frequency-table analysis is then set up for each
// of its tracks (in the engine the input's length selects). Returns 0; a fault shows as a crash, a
// sanitizer report or an abort.
int fuzzProjectFileReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
