// Text conversions the score needs: the ANSI code page (Windows-1252) of the
// narrow names and texts of older score files and of the instrument lists, and
// UTF-8 (the string table) to UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace cx {

std::u16string ansiToWide(std::string_view text);
// Characters without a Windows-1252 byte become '?'.
std::string wideToAnsi(std::u16string_view text);
std::u16string utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);

}  // namespace cx
