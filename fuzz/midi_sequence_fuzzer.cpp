// libFuzzer target of the synthesizer's MIDI file parser.
#include <cstddef>
#include <cstdint>

#include "fuzz/platform_reader_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return cx::fuzzMidiSequenceParser(data, size); }
