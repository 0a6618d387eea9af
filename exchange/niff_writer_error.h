// The error object of the score readers and exporters: six 32-bit values,
// thrown by value and caught at the entry of the command that started the
// work. The glyph-font selection of the renderer throws it too.
#pragma once

#include <array>
#include <cstdint>

namespace cx {

struct CNiffWriterError {
    std::array<std::int32_t, 6> values{};
};

// Throws CNiffWriterError carrying the six values when the condition is false.
inline void throwWriterErrorUnless(bool condition, std::int32_t value1 = 0, std::int32_t value2 = 0,
                                   std::int32_t value3 = 0, std::int32_t value4 = 0, std::int32_t value5 = 0,
                                   std::int32_t value6 = 0) {
    if (!condition) throw CNiffWriterError{{value1, value2, value3, value4, value5, value6}};
}

}  // namespace cx
