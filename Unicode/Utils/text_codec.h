// Conversions between the program's text encodings.
//
// Wide text is UTF-16. The narrow text of the program and of the operating
// system's calls is UTF-8 (the system code page on Linux). Narrow file
// formats that were defined over the Windows "ANSI" code page store
// Windows-1252 bytes; the numbered code pages below serve the formats that
// name one explicitly.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cx {

// Thrown when a text cannot be converted to the code page asked for because
// the conversion is not available on this machine.
class UnicodeLayerError : public std::runtime_error {
public:
    UnicodeLayerError(const std::string& what, const char* file, int line);
    const char* file() const { return file_; }
    int line() const { return line_; }

private:
    const char* file_;
    int line_;
};

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD; nothing is dropped silently.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// A file path's bytes as UTF-16 text for another program, and back. Valid
// UTF-8 becomes its characters; each byte that is not part of valid UTF-8
// (a name written in another encoding) becomes the lone surrogate U+DC00 +
// the byte, which utf16ToPathBytes turns back into the byte, so that a path
// survives the round trip unchanged.
std::u16string pathBytesToUtf16(std::string_view bytes);
std::string utf16ToPathBytes(std::u16string_view text);

// Windows-1252 <-> UTF-16. Every byte has a character (the five bytes that
// code page leaves undefined map to the control characters of the same
// number), so bytes survive a round trip. Characters without a byte become '?'.
std::u16string windows1252ToUtf16(std::string_view bytes);
std::string utf16ToWindows1252(std::u16string_view text);

// The code pages of the narrow conversion with a code page index:
// 0 = 1252, 1 = 10000 (Mac Roman), 2 = 932 (Japanese), 3 = 10001 (Mac
// Japanese); a negative index means the system code page (UTF-8).
int codePageOfIndex(int index);

// Narrow copy in the code page of an index. Characters U+F000 to U+F0FF (the
// code points of symbol fonts) become their low byte unchanged. Throws
// UnicodeLayerError when the code page is not available.
std::string narrowWithCodePage(std::u16string_view text, int codePageIndex);

}  // namespace cx
