/*
 * Converts identifiers to text and to or from their 16-byte stored form. Bytes are picked out by
 * shifts rather than by copying the struct, so the layout does not depend on the host's byte
 * order, and the two byte functions undo each other.
 */
#include "platform/com_types.h"

#include <cstdio>

namespace cx {

std::string guidToString(const Guid& g, bool lowerCase) {
    // The text takes 38 characters, braces and hyphens included, plus the closing NUL.
    char buf[40];
    const char* format = lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                                   : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, sizeof buf, format, g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                  g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
#pragma GCC diagnostic pop
    return buf;
}

void guidToBytes(const Guid& g, std::uint8_t out[16]) {
    // Lowest byte first: a data1 of 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(g.data1 >> (8 * i));
    out[4] = static_cast<std::uint8_t>(g.data2);
    out[5] = static_cast<std::uint8_t>(g.data2 >> 8);
    out[6] = static_cast<std::uint8_t>(g.data3);
    out[7] = static_cast<std::uint8_t>(g.data3 >> 8);
    for (int i = 0; i < 8; ++i) out[8 + i] = g.data4[i];
}

Guid guidFromBytes(const std::uint8_t in[16]) {
    Guid g;
    g.data1 = static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
              (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
    g.data2 = static_cast<std::uint16_t>(in[4] | (in[5] << 8));
    g.data3 = static_cast<std::uint16_t>(in[6] | (in[7] << 8));
    for (int i = 0; i < 8; ++i) g.data4[i] = in[8 + i];
    return g;
}

}  // namespace cx
