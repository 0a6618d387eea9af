// Basic types of the component-object layer: 16-byte identifiers of classes
// and interfaces, and the 32-bit result codes every operation returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cx {

using HRESULT = std::int32_t;

constexpr HRESULT makeResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = makeResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = makeResult(0x80004002);
constexpr HRESULT E_POINTER = makeResult(0x80004003);
constexpr HRESULT E_FAIL = makeResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = makeResult(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = makeResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = makeResult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = makeResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = makeResult(0x80040154);
constexpr HRESULT SELFREG_E_CLASS = makeResult(0x80040201);
// A registry failure: the store's error code in the low word.
constexpr HRESULT resultFromRegistryError(long code) {
    return code == 0 ? S_OK : makeResult(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    friend constexpr bool operator==(const Guid& a, const Guid& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i) {
            if (a.data4[i] != b.data4[i]) return false;
        }
        return true;
    }
};

namespace detail {
constexpr int guidHexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
}  // namespace detail

// Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, either
// letter case); false for any other text.
constexpr bool parseGuid(std::string_view text, Guid& out) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    std::uint8_t bytes[16] = {};
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        const int hi = detail::guidHexDigit(text[i]);
        const int lo = detail::guidHexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        ++i;
    }
    Guid g;
    g.data1 = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
              (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
    g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    out = g;
    return true;
}

// A constant identifier from its text; a malformed text fails to compile
// where the result is a constant.
consteval Guid makeGuid(std::string_view text) {
    Guid g;
    if (!parseGuid(text, g)) throw "malformed identifier";
    return g;
}

// "{XXXXXXXX-...}" in capitals, or in small letters with lowerCase.
std::string guidToString(const Guid& g, bool lowerCase = false);

// The 16 bytes as the platform stores them: the first three fields
// little-endian, then the eight bytes.
void guidToBytes(const Guid& g, std::uint8_t out[16]);
Guid guidFromBytes(const std::uint8_t in[16]);

constexpr Guid GUID_NULL{};

}  // namespace cx
