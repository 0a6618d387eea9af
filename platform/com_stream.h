// Byte streams of the component-object layer: what an object saves its
// state into and loads it from.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com_unknown.h"

namespace cx {

class IStream : public IUnknown {
public:
    static constexpr Guid kIid = makeGuid("{0000000C-0000-0000-C000-000000000046}");
    // Reads up to count bytes; read (when given) receives how many came.
    // S_OK when all came, S_FALSE at the end of the stream.
    virtual HRESULT Read(void* destination, std::uint32_t count, std::uint32_t* read) = 0;
    // Writes count bytes; written (when given) receives how many went.
    virtual HRESULT Write(const void* data, std::uint32_t count, std::uint32_t* written) = 0;

protected:
    ~IStream() = default;
};

// A stream over bytes in memory, read from the start and written at its end
// (up to an optional capacity, beyond which writes are cut short).
ComPtr<IStream> createMemoryStream(std::vector<std::uint8_t> initial = {}, std::size_t capacity = SIZE_MAX);
// The bytes of a stream made by createMemoryStream.
std::vector<std::uint8_t> memoryStreamBytes(IStream* stream);

}  // namespace cx
