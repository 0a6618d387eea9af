/*
 * Sets up a quiet console bridge and a new temporary folder once, then hands each libFuzzer input
 * to the MIDI file reader's fuzz entry.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/midi_file_fuzz_entry.h"
#include "platform/ui_bridge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static cx::ConsoleUiBridge bridge;
    bridge.setQuiet(true);
    cx::setUiBridge(&bridge);
    std::string folder = (std::filesystem::temp_directory_path() / "cx-midi-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the string must be writable.
    if (!::mkdtemp(folder.data())) std::abort();
    cx::prepareMidiFileFuzzing(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzMidiFileReader(data, size);
}
