// libFuzzer target of the instrument definitions file reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/instrument_definitions_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzInstrumentDefinitionsReader(data, size);
}
