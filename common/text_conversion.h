// Conversions between the program's narrow text (UTF-8, also what the system
// calls take) and wide text (UTF-16) whose results live in buffers owned here.
//
// narrowToWide and wideToNarrow keep one result per thread and direction: it
// stays valid until the same thread converts again in the same direction.
// The "Once" forms keep one shared result each and belong to the
// user-interface thread. Narrow file formats that need Windows-1252 bytes
// convert with Unicode/Utils/text_codec.h instead.
#pragma once

#include <string>

namespace cx {

// null gives an empty text.
const std::u16string& narrowToWide(const char* text);
const std::string& wideToNarrow(const char16_t* text);

// null frees the shared buffer and gives null.
const char* wideToNarrowOnce(const char16_t* text);
// null gives null.
const char16_t* narrowToWideOnce(const char* text);
const char* wideToNarrowOnce2(const char16_t* text);

}  // namespace cx
