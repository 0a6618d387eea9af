#include "Unicode/Utils/text_codec.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

namespace cx {
namespace {

// glibc's own CP1252 table as an independent check; nothing for a byte it
// leaves undefined.
std::optional<char16_t> iconvCp1252(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    char out[4] = {};
    char* src = in;
    char* dst = out;
    std::size_t srcLeft = 1, dstLeft = sizeof out;
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || dstLeft != 2) return std::nullopt;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
}

TEST(Windows1252, EveryByteAgreesWithTheSystemTableAndSurvivesARoundTrip) {
    int checked = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const std::u16string wide = windows1252ToUtf16(byte);
        ASSERT_EQ(wide.size(), 1u);
        if (auto expected = iconvCp1252(static_cast<unsigned char>(b))) {
            EXPECT_EQ(wide[0], *expected);
            ++checked;
        } else {
            // The five undefined bytes map to the control characters of the same number.
            EXPECT_EQ(wide[0], static_cast<char16_t>(b));
        }
        EXPECT_EQ(utf16ToWindows1252(wide), byte);
    }
    EXPECT_GE(checked, 251);
}

TEST(Windows1252, CharactersWithoutAByteBecomeAQuestionMark) {
    EXPECT_EQ(utf16ToWindows1252(u"\u20AC\u2122\u0178"), "\x80\x99\x9F");
    EXPECT_EQ(utf16ToWindows1252(u"a\u0101b\u4E2D"), "a?b?");
    EXPECT_EQ(utf16ToWindows1252(u"\U0001D11E"), "?");  // one character, one mark
}

TEST(Utf8, RoundTripsAndReplacesMalformedInput) {
    const std::u16string wide = u"A\u00E9\u20AC\U0001D11E\uFFFF";
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(wide)), wide);
    EXPECT_EQ(utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
    struct Case {
        const char* bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},        // not a lead byte
        {"a\xC3", u"a\uFFFD"},             // cut short at the end
        {"\xC3(b", u"\uFFFD(b"},           // broken sequence: the next byte is kept
        {"\xC0\xAF", u"\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD"},       // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"},   // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(utf8ToUtf16(c.bytes), c.expected);
    }
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(PathText, EveryByteOfAPathSurvivesTheRoundTrip) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"/home/Zo\xC3\xAB/\xE6\xA5\xBD/Transfer.opt", u"/home/Zo\u00EB/\u697D/Transfer.opt"},  // UTF-8
        {"/home/Zo\xEB/Transfer.opt", u"/home/Zo\xDCEB/Transfer.opt"},                          // Latin-1
        {"/a\xC3(b", u"/a\xDCC3(b"},                        // broken sequence: one escape, the next byte kept
        {"/x\xED\xA0\x80", u"/x\xDCED\xDCA0\xDC80"},        // an encoded surrogate, byte by byte
        {"/\xF0\x9D\x84\x9E\xFF", u"/\U0001D11E\xDCFF"},   // a character outside the BMP, then a stray byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(pathBytesToUtf16(c.bytes), c.text);
        EXPECT_EQ(utf16ToPathBytes(c.text), c.bytes);
        EXPECT_EQ(c.text.find(u'\uFFFD'), std::u16string::npos);
    }
}

TEST(CodePageIndex, NarrowCopiesByIndex) {
    struct Case {
        int index;
        std::u16string text;
        std::string expected;
    };
    const Case cases[] = {
        {0, u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
        {-1, u"caf\u00E9", "caf\xC3\xA9"},
        {1, u"caf\u00E9", "caf\x8E"},         // Mac Roman
        {2, u"\u3042", "\x82\xA0"},            // Japanese: hiragana a
        // Symbol-font code points keep their low byte in every code page.
        {0, u"x\uF041\uF0FF", "x\x41\xFF"},
        {-1, u"\uF041", "\x41"},
        {2, u"\uF0A3", "\xA3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(narrowWithCodePage(c.text, c.index), c.expected);
    }
}

TEST(CodePageIndex, ACodePageThatIsNotPresentThrowsTheLayersError) {
    try {
        narrowWithCodePage(u"text", 3);
        FAIL() << "no exception";
    } catch (const UnicodeLayerError& e) {
        EXPECT_STREQ(e.what(), "WideCharToMultiByte failed - code page not present on machine?");
        EXPECT_GT(e.line(), 0);
    }
    EXPECT_THROW(narrowWithCodePage(u"text", 7), UnicodeLayerError);
    EXPECT_EQ(narrowWithCodePage(u"", 3), "");  // nothing to convert
}

}  // namespace
}  // namespace cx
