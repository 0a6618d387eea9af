// libFuzzer target of the training database reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/training_database_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzTrainingDatabaseReader(data, size);
}
