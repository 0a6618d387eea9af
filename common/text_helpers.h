// Small text services used throughout the program: formatting into a sized
// result, comparison without regard to case, CJK detection for the choice of
// fonts, a text search with whole-word matching and the extraction of the
// integers in a text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cx {

// printf-style formatting of the program's (UTF-8) text. capacity counts the
// characters of a wide buffer, terminator included: a result that would not
// fit in capacity - 1 UTF-16 units is not written, and destination is left
// empty. Never writes a longer result.
void formatString(std::string& destination, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void formatStringV(std::string& destination, std::size_t capacity, const char* format, std::va_list args)
    __attribute__((format(printf, 3, 0)));

// Case-insensitive comparison by the simple lower-case mapping of each
// character: negative, 0 or positive. A text that is a prefix of the other
// sorts first. The narrow forms take UTF-8.
int compareNoCase(std::u16string_view a, std::u16string_view b);
int compareNoCase(std::string_view a, std::string_view b);
int compareNoCaseAlt(std::u16string_view a, std::u16string_view b);
// The same over at most the first count characters of each.
int compareNoCaseN(std::u16string_view a, std::u16string_view b, std::size_t count);

bool isCJKChar(char16_t c);
// True when a character is CJK by isCJKChar or lies in U+3021..U+3029 or
// U+3038..U+303A; false for an empty text.
bool containsCJK(std::u16string_view text);

// Searches text for pattern from *position (0 without one). With wholeWord a
// match counts only when the characters before and after it (where there are
// any) are not letters. On a match stores its start in *position.
bool findText(std::u16string_view text, std::u16string_view pattern, bool caseSensitive, bool wholeWord,
              std::size_t* position = nullptr);

// The decimal numbers of a text, in order: each run of digits is one number
// of its first 16 digits. Stores at most maximum numbers; returns how many.
int parseIntegers(std::u16string_view text, std::int64_t* out, int maximum);

}  // namespace cx
