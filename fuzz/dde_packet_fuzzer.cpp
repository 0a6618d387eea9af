// libFuzzer target of the local socket's packet decoders.
#include <cstddef>
#include <cstdint>

#include "fuzz/dde_packet_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return cx::fuzzDdePacketDecoder(data, size);
}
