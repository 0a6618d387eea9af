/*
 * Converts text between Windows-1252, UTF-16 and UTF-8. The two ANSI directions share one table
 * for bytes 0x80 to 0x9F, while UTF-8 is decoded here by hand and encoded by utf16ToUtf8. Input
 * that cannot be converted yields a replacement character instead of an error.
 */
#include "score/text_encoding.h"

#include <array>

#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ansiChar(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) {
        const char16_t w = kHighControls[c - 0x80];
        return w ? w : static_cast<char16_t>(c);
    }
    return static_cast<char16_t>(c);
}

int ansiByte(char16_t w) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) return w;
    // The table's 0 entries cannot match, since w = 0 has already returned. U+20AC is found at
    // index 0 and gives 0x80.
    for (int i = 0; i < 32; ++i)
        if (kHighControls[static_cast<std::size_t>(i)] == w) return 0x80 + i;
    return -1;
}
}  // namespace

std::u16string ansiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(ansiChar(static_cast<unsigned char>(c)));
    return out;
}

std::string wideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t w : text) {
        const int b = ansiByte(w);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Stays in force for a byte that cannot start a sequence, which is then skipped alone.
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            if (i + n > text.size()) {
                n = 1;
            } else {
                // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F
                // for three and 0x07 for four.
                cp = c & (0xFF >> (n + 1));
                for (std::size_t k = 1; k < n; ++k) {
                    const unsigned char cc = static_cast<unsigned char>(text[i + k]);
                    if ((cc & 0xC0) != 0x80) {
                        cp = 0xFFFD;
                        // Skips only the bytes before the offending one, which is then read as a
                        // new start: C3 41 gives U+FFFD and 'A'.
                        n = k;
                        break;
                    }
                    cp = (cp << 6) | (cc & 0x3F);
                }
            }
        }
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // U+1D11E becomes 0xD11E here, which splits into D834 and DD1E.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(cp > 0xFFFF ? u'\xFFFD' : static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string wideToUtf8(std::u16string_view text) { return utf16ToUtf8(text); }

}  // namespace cx
