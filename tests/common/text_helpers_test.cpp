/*
 * Exercises the text helpers, the conversions between UTF-8 and UTF-16, and the centisecond clock.
 * Most tests are tables or short runs of calls placed on both sides of a limit: a capacity, a
 * maximum count, the edge of a character range. The conversion tests cover both the results kept
 * for each thread and the shared buffers, which treat null differently. The clock test replaces a
 * time source and has to put the default back.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/text_conversion.h"
#include "common/ui_clock.h"

namespace cx {
namespace {

TEST(FormatString, AResultThatDoesNotFitIsNotWritten) {
    std::string out = "old";
    formatString(out, 16, "%s - Err %d", "Can't", 5);
    EXPECT_EQ(out, "Can't - Err 5");
    formatString(out, 6, "%d", 12345);  // five characters and the terminator fit
    EXPECT_EQ(out, "12345");
    // The same five characters with one unit less leave no room for the terminator. The result is
    // not cut to "1234": the earlier "12345" is replaced by an empty text.
    formatString(out, 5, "%d", 12345);
    EXPECT_EQ(out, "");
    // A capacity of 0 has no room even for the terminator, and the output is still emptied.
    formatString(out, 0, "x");
    EXPECT_EQ(out, "");
    // The capacity counts wide characters, not UTF-8 bytes.
    formatString(out, 4, "%s", "\xC3\xA9\xC3\xA9\xC3\xA9");  // three characters, six bytes
    EXPECT_EQ(out, "\xC3\xA9\xC3\xA9\xC3\xA9");
    // Two UTF-16 units and the terminator need a capacity of 3, so 2 is refused below and half a
    // surrogate pair is not left behind.
    formatString(out, 3, "%s", "\xF0\x9D\x84\x9E");  // one character beyond the BMP: two units
    EXPECT_EQ(out, "\xF0\x9D\x84\x9E");
    formatString(out, 2, "%s", "\xF0\x9D\x84\x9E");
    EXPECT_EQ(out, "");
}

TEST(CompareNoCase, IgnoresLetterCaseAndOrdersPrefixesFirst) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    const Case cases[] = {
        {u"True", u"TRUE", 0},   {u"true", u"True", 0},  {u"Yes", u"True", 1},  {u".WAV", u".wav", 0},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0},          {u"abc", u"abcd", -1}, {u"abd", u"ABC", 1},
        {u"", u"", 0},           {u"", u"a", -1},
    };
    for (const Case& c : cases) {
        const int r = compareNoCase(c.a, c.b);
        // Only the sign of the result is fixed, not its size: 32 becomes 1 - 0 = 1, and -7 becomes
        // 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::string(c.a.begin(), c.a.end());
        // The alternative comparison is held only to agreement on equality, not on order.
        EXPECT_EQ(compareNoCaseAlt(c.a, c.b) == 0, c.sign == 0);
    }
    EXPECT_EQ(compareNoCase(std::string_view("caf\xC3\x89"), std::string_view("CAF\xC3\xA9")), 0);
    // The first 9 units are "VSTPlugin" and differ only in case; the 11th is x against y, so the
    // longer count must see a difference.
    EXPECT_EQ(compareNoCaseN(u"VSTPlugin x", u"vstplugin y", 9), 0);
    EXPECT_NE(compareNoCaseN(u"VSTPlugin x", u"vstplugin y", 11), 0);
}

TEST(FindText, WholeWordsAndCase) {
    struct Case {
        std::u16string text, pattern;
        bool caseSensitive, wholeWord;
        std::size_t start;
        bool found;
        std::size_t at;
    };
    const Case cases[] = {
        {u"a cat", u"cat", true, true, 0, true, 2},
        {u"concat", u"cat", true, true, 0, false, 0},
        {u"concat", u"cat", true, false, 0, true, 3},
        {u"A CAT", u"cat", false, true, 0, true, 2},
        {u"A CAT", u"cat", true, false, 0, false, 0},
        {u"cat cat", u"cat", true, true, 1, true, 4},
        {u"cat, 2cat", u"cat", true, true, 1, true, 6},   // a digit is not a letter
        {u"\u00E9cat", u"cat", true, true, 0, false, 0},  // a letter beyond ASCII is
        {u"ca", u"cat", true, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // The position goes in as the place to start and comes out as the place of the match. For
        // "cat cat" from 1, the word at 0 is passed over and 4 comes back.
        std::size_t pos = c.start;
        EXPECT_EQ(findText(c.text, c.pattern, c.caseSensitive, c.wholeWord, &pos), c.found);
        // After a failed search the position is left unchecked.
        if (c.found) {
            EXPECT_EQ(pos, c.at);
        }
    }
    EXPECT_TRUE(findText(u"x cat", u"cat", true, true));
}

TEST(ParseIntegers, ReadsEachDigitRunUpToTheMaximum) {
    std::int64_t out[8] = {};
    EXPECT_EQ(parseIntegers(u"4/4 at 120", out, 8), 3);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 120);
    std::int64_t two[2] = {};
    // With room for two, the 120 is neither stored nor counted.
    EXPECT_EQ(parseIntegers(u"4/4 at 120", two, 2), 2);
    EXPECT_EQ(two[1], 4);
    // The digits past the 16th are dropped and do not start a number of their own, so the 20-digit
    // run counts once and the next number is 7.
    EXPECT_EQ(parseIntegers(u"12345678901234567890 7", out, 8), 2);
    EXPECT_EQ(out[0], 1234567890123456);  // the first 16 digits
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(parseIntegers(u"", out, 8), 0);
    EXPECT_EQ(parseIntegers(u"no digits", out, 8), 0);
}

TEST(ContainsCJK, RangesAndTheExtraIdeographicMarks) {
    EXPECT_TRUE(containsCJK(u"a\u3029"));
    EXPECT_TRUE(containsCJK(u"\uFF10"));
    EXPECT_TRUE(containsCJK(u"x\u4E2D"));
    EXPECT_TRUE(containsCJK(u"\u303A"));
    // U+302A lies just past the accepted U+3029, while U+303A further on is accepted again.
    EXPECT_FALSE(containsCJK(u"\u302A"));
    EXPECT_FALSE(containsCJK(u"\uD7A4"));
    EXPECT_FALSE(containsCJK(u""));
    EXPECT_TRUE(isCJKChar(0x2FD5));
    EXPECT_FALSE(isCJKChar(0x2FD6));
}

TEST(TextConversion, EachThreadKeepsItsOwnResult) {
    std::atomic<bool> ok{true};
    // The threads only set a shared flag, which is checked after both have been joined.
    auto worker = [&ok](const char* text) {
        const std::u16string expected = narrowToWide(text);
        for (int i = 0; i < 2000; ++i) {
            // This is a reference, not a copy. Yielding before the comparison gives the other
            // thread a chance to convert its different text, which would show here if both used
            // one buffer.
            const std::u16string& mine = narrowToWide(text);
            std::this_thread::yield();
            if (mine != expected) ok = false;
            const std::string& back = wideToNarrow(mine.c_str());
            std::this_thread::yield();
            if (back != text) ok = false;
        }
    };
    std::thread a(worker, "caf\xC3\xA9 one"), b(worker, "\xE4\xB8\xAD two");
    a.join();
    b.join();
    EXPECT_TRUE(ok);
    // These conversions turn null into an empty text; the shared-buffer ones below hand null back.
    EXPECT_EQ(narrowToWide(nullptr), u"");
    EXPECT_EQ(wideToNarrow(nullptr), "");
}

TEST(TextConversion, SharedBuffersGiveNullForNull) {
    EXPECT_STREQ(wideToNarrowOnce(u"abc"), "abc");
    EXPECT_EQ(wideToNarrowOnce(nullptr), nullptr);
    EXPECT_EQ(std::u16string(narrowToWideOnce("\xC3\xA9")), u"\u00E9");
    EXPECT_EQ(narrowToWideOnce(nullptr), nullptr);
    EXPECT_STREQ(wideToNarrowOnce2(u"x"), "x");
    EXPECT_EQ(wideToNarrowOnce2(nullptr), nullptr);
}

TEST(UiClock, CountsCentisecondsAndCanBeReplaced) {
    const std::int64_t a = getTimeCs();
    EXPECT_GE(a, 0);
    EXPECT_GE(getTimeCs(), a);
    setTimeCsSource([] { return std::int64_t{600}; });
    EXPECT_EQ(getTimeCs(), 600);
    // Null removes the fixed source, so later callers do not keep reading 600.
    setTimeCsSource(nullptr);
    EXPECT_GE(getTimeCs(), a);
}

}  // namespace
}  // namespace cx
