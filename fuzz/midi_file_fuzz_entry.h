// The Standard MIDI File reader driven by arbitrary bytes: shared by the
// libFuzzer target and by the short fixed run of the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cx {

// Points the program's folders into folder (which must exist) and makes the
// reader's tracks without audio files, on a 1024-sample block grid at
// 44100 Hz. The caller installs the user-interface bridge.
void prepareMidiFileFuzzing(const std::filesystem::path& folder);

// Writes the bytes as a file in the prepared folder, opens it as a track
// document and checks what the reader built: at most 32 tracks and 2048
// bars, every note a MIDI key inside the song. Returns 0; a fault shows as a
// crash, a sanitizer report or an abort.
int fuzzMidiFileReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
