/*
 * Formats text into a sized result, compares and searches UTF-16 text without regard to case,
 * detects CJK characters and extracts integers. The comparisons end in compareFolded, which shares
 * foldCase with findText, so both treat letter case alike, one UTF-16 unit at a time. UTF-8 input
 * is converted to UTF-16 before it is compared. The only state kept between calls is the locale
 * object used for characters beyond ASCII.
 */
#include "common/text_helpers.h"

#include <locale.h>
#include <wctype.h>

#include <cstdio>

#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {
// Case mapping and character classes from the built-in UTF-8 locale, so that
// the results do not depend on the user's locale.
locale_t characterLocale() {
    // Created on first use and kept until the program ends. Where the system has no C.UTF-8
    // locale, the plain C locale stands in, and letters beyond ASCII may then not be folded or
    // recognised.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

char16_t foldCase(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    // Half of a surrogate pair has no case mapping of its own, so characters above U+FFFF match
    // only when their units are identical.
    if (c >= 0xD800 && c <= 0xDFFF) return c;
    const wint_t lower = towlower_l(static_cast<wint_t>(c), characterLocale());
    // A mapping that does not fit in one unit is dropped and the character kept, so folding never
    // changes a text's length.
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

bool isLetter(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return iswalpha_l(static_cast<wint_t>(c), characterLocale()) != 0;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        // Continuation bytes add nothing: C3 A9 counts 1, and F0 9F 98 80 counts 2.
        if ((b & 0xC0) != 0x80) n += (b >= 0xF0) ? 2 : 1;  // a 4-byte sequence is a surrogate pair
    }
    return n;
}

int compareFolded(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = foldCase(a[i]), cb = foldCase(b[i]);
        // Orders by the folded unit values, not by a language's collation: 'a' against 'B' gives
        // 97 - 98 = -1.
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
}  // namespace

void formatStringV(std::string& destination, std::size_t capacity, const char* format, std::va_list args) {
    // Emptied before the arguments are read, so no argument may point into destination.
    destination.clear();
    if (capacity == 0 || !format) return;
    std::va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays usable for
    // the second pass.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) return;
    // The extra byte takes the terminator that vsnprintf writes; the resize below removes it
    // again.
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    // With capacity 4, "abc" needs 3 + 1 and is kept, while "abcd" needs 5 and leaves destination
    // empty.
    if (utf16Length(text) + 1 > capacity) return;  // does not fit: the formatter's error
    destination = std::move(text);
}

void formatString(std::string& destination, std::size_t capacity, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    formatStringV(destination, capacity, format, args);
    va_end(args);
}

int compareNoCase(std::u16string_view a, std::u16string_view b) { return compareFolded(a, b); }

int compareNoCase(std::string_view a, std::string_view b) { return compareFolded(utf8ToUtf16(a), utf8ToUtf16(b)); }

int compareNoCaseAlt(std::u16string_view a, std::u16string_view b) { return compareFolded(a, b); }

int compareNoCaseN(std::u16string_view a, std::u16string_view b, std::size_t count) {
    // substr stops at the end of a shorter text, so count may exceed either length.
    return compareFolded(a.substr(0, count), b.substr(0, count));
}

bool isCJKChar(char16_t c) {
    struct Range {
        char16_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x1100, 0x11FF}, {0x2E80, 0x2FD5}, {0x3040, 0x309F}, {0x30A0, 0x30FF}, {0x3100, 0x312F},
        {0x3130, 0x318F}, {0x31A0, 0x31B7}, {0x3200, 0x32FF}, {0x3400, 0x9FFF}, {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF00, 0xFFEF},
    };
    // Tests one UTF-16 unit, and no range covers surrogates, so ideographs above U+FFFF are not
    // reported.
    for (const Range& r : kRanges) {
        if (c >= r.first && c <= r.last) return true;
    }
    return false;
}

bool containsCJK(std::u16string_view text) {
    for (char16_t c : text) {
        if (isCJKChar(c) || (c >= 0x3021 && c <= 0x3029) || (c >= 0x3038 && c <= 0x303A)) return true;
    }
    return false;
}

bool findText(std::u16string_view text, std::u16string_view pattern, bool caseSensitive, bool wholeWord,
              std::size_t* position) {
    // Also keeps the unsigned subtraction below from wrapping round.
    if (text.size() < pattern.size()) return false;
    const std::size_t last = text.size() - pattern.size();
    // In "abcabc" with pattern "bc" and *position 2, last is 4 and the match at 4 is stored. To
    // find the next match the caller must first move *position on; without a match it stays
    // unchanged.
    for (std::size_t i = position ? *position : 0; i <= last; ++i) {
        if (wholeWord) {
            // Only letters break a whole word, so "cat" is found in "cat9" but not in "cats".
            if (i > 0 && isLetter(text[i - 1])) continue;
            const std::size_t after = i + pattern.size();
            if (after < text.size() && isLetter(text[after])) continue;
        }
        bool equal = true;
        for (std::size_t k = 0; equal && k < pattern.size(); ++k) {
            equal = caseSensitive ? text[i + k] == pattern[k] : foldCase(text[i + k]) == foldCase(pattern[k]);
        }
        if (equal) {
            if (position) *position = i;
            return true;
        }
    }
    return false;
}

int parseIntegers(std::u16string_view text, std::int64_t* out, int maximum) {
    int count = 0;
    std::size_t i = 0;
    while (i < text.size() && count < maximum) {
        if (text[i] < u'0' || text[i] > u'9') {
            ++i;
            continue;
        }
        std::int64_t value = 0;
        int digits = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            // Further digits are skipped but still consumed, so a long run does not spill into a
            // second number, and 16 digits cannot overflow 64 bits. Signs are ignored: "-12a007"
            // gives 12 and 7.
            if (digits < 16) {
                value = value * 10 + (text[i] - u'0');
                ++digits;
            }
        }
        out[count++] = value;
    }
    return count;
}

}  // namespace cx
