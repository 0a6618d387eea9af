/*
 * Converts text between UTF-16, UTF-8, Windows-1252 and a few code pages chosen by index. The
 * UTF-8 functions share one decoder and one encoder, and a flag selects between replacing bad
 * input and the reversible escaping used for paths. Conversion by index cuts the text into runs
 * around symbol font characters and sends each run to the encoder, the Windows-1252 table or
 * iconv. Bad or unmappable characters are replaced in the output, while a code page that cannot be
 * had raises UnicodeLayerError. No state is kept between calls.
 */
#include "Unicode/Utils/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace cx {

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// Characters of bytes 0x80 to 0x9F in Windows-1252.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Below 0x80 and from 0xA0 to 0xFF the character code is the byte itself. The rest is looked up by
// position in the table, so U+20AC, at position 0, gives 0x80. The result -1 means that no byte
// exists.
int cp1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c) return 0x80 + i;
    }
    return -1;
}

// Writes the shortest form for the code point. U+20AC takes three bytes: 0xE0 | 2, 0x80 | 2 and
// 0x80 | 0x2C, which is E2 82 AC. Nothing is checked here; the caller must not pass a surrogate or
// a value above 0x10FFFF.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Converts a run of wide text with iconv into the named character set; a
// character the set lacks becomes '?'.
std::string convertWithIconv(std::u16string_view text, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw UnicodeLayerError("WideCharToMultiByte failed - code page not present on machine?", __FILE__, __LINE__);
    }
    std::string out;
    std::vector<char> in;
    in.reserve(text.size() * 2);
    for (char16_t c : text) {
        // The low byte goes first on every machine, to match the byte order named in iconv_open.
        in.push_back(static_cast<char>(c & 0xFF));
        in.push_back(static_cast<char>(c >> 8));
    }
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // The output is taken before the result is looked at, because a call that fails may
        // already have converted the characters in front of the failure.
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (r != static_cast<std::size_t>(-1)) continue;
        // The buffer was full, not the text bad; src has moved on, so the next round continues
        // with an empty buffer.
        if (errno == E2BIG) continue;
        // Unconvertible or broken character: one '?' for it.
        out.push_back('?');
        // src[1] is the high byte of the unit that failed. The values 0xD8 to 0xDB mark the first
        // half of a surrogate pair, which is skipped whole so that it gives one '?' and not two.
        const std::size_t unit = (srcLeft >= 4 && (static_cast<unsigned char>(src[1]) & 0xFC) == 0xD8) ? 4 : 2;
        // The skip never passes the end of the input, and it always moves forward, so the loop
        // ends.
        const std::size_t skip = unit < srcLeft ? unit : srcLeft;
        src += skip;
        srcLeft -= skip;
    }
    // Flush any shift state.
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    iconv_close(cd);
    return out;
}
}  // namespace

// Only the pointer to the file name is stored. It must stay valid as long as the exception, as the
// __FILE__ literals passed here do.
UnicodeLayerError::UnicodeLayerError(const std::string& what, const char* file, int line)
    : std::runtime_error(what), file_(file), line_(line) {}

namespace {

// UTF-8 to UTF-16. A byte that starts no valid sequence becomes U+FFFD (the
// whole broken sequence one U+FFFD), or with escapeBytes the lone surrogate
// U+DC00 + the byte, one for each byte, so that the bytes can be had back.
std::u16string decodeUtf8(std::string_view text, bool escapeBytes) {
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        char32_t cp = 0;
        int extra = 0;
        // The smallest code point that needs this many bytes; a smaller result means an overlong
        // form, which is refused below.
        char32_t min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            // Reached by stray continuation bytes (0x80 to 0xBF) and by 0xF8 to 0xFF. The escape
            // therefore lies in U+DC80 to U+DCFF, the range encodeUtf8 turns back.
            out.push_back(escapeBytes ? static_cast<char16_t>(0xDC00 + b) : kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (s[j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        // Refuses cut sequences, overlong forms such as C0 80, values past the Unicode range and
        // encoded surrogates such as ED A0 80. Refusing the surrogates also keeps them from being
        // confused with the escapes.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (escapeBytes) {
                out.push_back(static_cast<char16_t>(0xDC00 + b));
                // Only the lead byte is consumed. The bytes after it are looked at again, and each
                // gets its own escape if it starts nothing valid.
                ++i;
            } else {
                out.push_back(kReplacement);
                // j stops at the first byte that does not fit. For E2 82 41 the first two bytes
                // become one U+FFFD and the 41 is read next as an ordinary A.
                i = ok ? j : (j > i + 1 ? j : i + 1);
            }
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper ten bits give D83D and its lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes the replacement character, except
// that with escapedBytes the surrogates U+DC80-U+DCFF give back the stray byte
// of a path that decodeUtf8 escaped.
std::string encodeUtf8(std::u16string_view text, bool escapedBytes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Pairs are tested first, since the second half of a pair can lie in the escape range too.
        // decodeUtf8 writes a first half only together with its second, so an escape it made does
        // not follow a lone first half.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Steps over the second half, which is already in the output.
            ++i;
        } else if (escapedBytes && c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) { return decodeUtf8(text, false); }

std::u16string pathBytesToUtf16(std::string_view bytes) { return decodeUtf8(bytes, true); }

std::string utf16ToPathBytes(std::u16string_view text) { return encodeUtf8(text, true); }

std::string utf16ToUtf8(std::u16string_view text) { return encodeUtf8(text, false); }

std::u16string windows1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Only the bytes 0x80 to 0x9F go through the table; all others equal their character code.
        out.push_back((b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

std::string utf16ToWindows1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const int b = cp1252Byte(c);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
        // A surrogate pair is one character: one '?'.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    }
    return out;
}

// The result 0 for an index above 3 is not passed to a converter; narrowWithCodePage answers it
// with an exception when there is a run to convert.
int codePageOfIndex(int index) {
    switch (index) {
        case 0: return 1252;
        case 1: return 10000;
        case 2: return 932;
        case 3: return 10001;
        default: return index < 0 ? 65001 : 0;  // 0: no such code page
    }
}

std::string narrowWithCodePage(std::u16string_view text, int codePageIndex) {
    const int codePage = codePageOfIndex(codePageIndex);
    auto convertRun = [codePage](std::u16string_view run) -> std::string {
        switch (codePage) {
            case 65001: return utf16ToUtf8(run);
            case 1252: return utf16ToWindows1252(run);
            case 10000: return convertWithIconv(run, "MACINTOSH");
            case 932: return convertWithIconv(run, "CP932");
            default:
                throw UnicodeLayerError("WideCharToMultiByte failed - code page not present on machine?", __FILE__,
                                        __LINE__);
        }
    };
    std::string out;
    std::size_t runStart = 0;
    // Goes one step past the last character so that the final run is converted by the same branch
    // as the runs before a symbol.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool symbol = i < text.size() && text[i] >= 0xF000 && text[i] <= 0xF0FF;
        if (i == text.size() || symbol) {
            // For A, U+F041, B this converts A, adds the byte 0x41 and then converts B. Empty runs
            // are skipped, so a text made only of symbols opens no converter and cannot throw for
            // its code page.
            if (i > runStart) out += convertRun(text.substr(runStart, i - runStart));
            if (symbol) out.push_back(static_cast<char>(text[i] & 0xFF));
            runStart = i + 1;
        }
    }
    return out;
}

}  // namespace cx
