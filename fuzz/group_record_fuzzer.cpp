// libFuzzer target of the group and percussion-event record readers.
#include <cstddef>
#include <cstdint>

#include "fuzz/group_record_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzGroupRecordReader(data, size);
}
