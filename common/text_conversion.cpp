/*
 * Converts between UTF-8 and UTF-16 into buffers that outlive the call, so a result needs no
 * freeing but is overwritten by the next conversion into the same buffer.
 */
#include "common/text_conversion.h"

#include "Unicode/Utils/text_codec.h"

namespace cx {

const std::u16string& narrowToWide(const char* text) {
    thread_local std::u16string result;
    result = text ? utf8ToUtf16(text) : std::u16string();
    return result;
}

const std::string& wideToNarrow(const char16_t* text) {
    thread_local std::string result;
    result = text ? utf16ToUtf8(text) : std::string();
    return result;
}

namespace {
// Separate narrow buffers let one result of wideToNarrowOnce and one of wideToNarrowOnce2 be used
// together.
std::string onceNarrow, onceNarrow2;
std::u16string onceWide;
}  // namespace

const char* wideToNarrowOnce(const char16_t* text) {
    if (!text) {
        // Swapping with a temporary gives up the allocation, which clear() would keep; pointers
        // returned earlier become invalid.
        std::string().swap(onceNarrow);
        return nullptr;
    }
    onceNarrow = utf16ToUtf8(text);
    return onceNarrow.c_str();
}

const char16_t* narrowToWideOnce(const char* text) {
    if (!text) return nullptr;
    onceWide = utf8ToUtf16(text);
    return onceWide.c_str();
}

const char* wideToNarrowOnce2(const char16_t* text) {
    if (!text) return nullptr;
    onceNarrow2 = utf16ToUtf8(text);
    return onceNarrow2.c_str();
}

}  // namespace cx
