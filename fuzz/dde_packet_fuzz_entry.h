// The decoders of what arrives on the program's local socket, driven by
// arbitrary bytes: shared by the libFuzzer target and by the unit test that
// runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// Takes the bytes as a stream from a peer: cuts it into frames as a
// conversation does, decodes each frame's packet and each poke's plug-in
// packet. The bytes are also decoded whole, as one frame body and as one
// poke. A frame is never longer than its limit, a packet that decodes
// encodes back to the same bytes, and a plug-in packet's texts end inside
// their fields. Returns 0; a fault shows as a crash, a sanitizer report or
// an abort.
int fuzzDdePacketDecoder(const std::uint8_t* data, std::size_t size);

}  // namespace cx
