/*
 * Checks how RefString shares, counts, compares and converts its text, and how the Ansi holders
 * hand text on in wide and narrow form. Sharing is seen from outside: equal c_str() pointers mean
 * one body, and useCount() tells how many strings hold it. Null and empty input must end in valid
 * empty text in both families.
 */
#include "Unicode/Utils/str.h"

#include <gtest/gtest.h>

#include <thread>

#include "Unicode/Utils/ansi_arg.h"
#include "Unicode/Utils/os_mode.h"

namespace cx {
namespace {

TEST(OsMode, IsTheUnicodeModeOfTheNewestVersionDecidedOnce) {
    EXPECT_TRUE(uniIsNT());
    EXPECT_FALSE(uniIsWin9x());
    EXPECT_EQ(uniOsVersionCode(), 510);
    EXPECT_EQ(osMode().initialised, 1);
}

TEST(RefString, CopiesShareABodyEqualTextsCompareEqual) {
    RefString a(u"Cantorixon");
    RefString b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.useCount(), 2);
    RefString c(u"Cantorixon");  // another body, same text
    // Equal text alone does not merge bodies, so the comparison after this has to look at the
    // characters, not just the pointers.
    EXPECT_NE(a.c_str(), c.c_str());
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(a == u"Cantorixon");
    EXPECT_FALSE(a == RefString(u"Cantorixom"));
    EXPECT_FALSE(a == u"cantorixon");  // case matters
    {
        // The block ends d's life, and its share must be given back: the count goes from 3 to 2.
        RefString d = b;
        EXPECT_EQ(a.useCount(), 3);
    }
    EXPECT_EQ(a.useCount(), 2);
    EXPECT_EQ(a.length(), 10);
    std::int32_t hash = 0;
    // XOR ignores order, so "ab" and "ba" both hash to 3; equal hashes do not prove equal texts.
    for (char16_t ch : std::u16string(u"Cantorixon")) hash ^= ch;
    EXPECT_EQ(a.hash(), hash);
}

TEST(RefString, SelfAssignmentAndAppendingToItselfStayValid) {
    RefString a(u"ab");
    const RefString& alias = a;
    // Source and target are one object here: giving up the old body before taking the new share
    // would lose the text.
    a = alias;
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_TRUE(a == u"ab");
    // The appended text is the string being changed, so it must be read before its body is
    // replaced.
    a += alias;
    EXPECT_TRUE(a == u"abab");
    EXPECT_TRUE((a + u"!") == u"abab!");
    EXPECT_TRUE((u">" + a) == u">abab");
    EXPECT_TRUE((a + RefString()) == a);
}

TEST(RefString, EmptyAndNullShareTheEmptyBodyOnEveryThread) {
    RefString e1, e2(static_cast<const char16_t*>(nullptr)), e3(u""), e4(static_cast<const char*>(nullptr));
    EXPECT_EQ(e1.c_str(), e2.c_str());
    EXPECT_EQ(e1.c_str(), e3.c_str());
    EXPECT_EQ(e1.c_str(), e4.c_str());
    EXPECT_TRUE(e1.empty());
    // The shared empty body is never counted, so threads may use it at once.
    auto churn = [] {
        for (int i = 0; i < 20000; ++i) {
            RefString x;
            RefString y = x;
            x = y;
        }
    };
    std::thread t1(churn), t2(churn);
    t1.join();
    t2.join();
    EXPECT_EQ(RefString().c_str()[0], u'\0');
}

TEST(RefString, NarrowConstructionAndNarrowCopies) {
    RefString fromUtf8("caf\xC3\xA9");
    EXPECT_TRUE(fromUtf8 == u"caf\u00E9");
    // Index 0 gives é as the single byte E9, index -1 as the UTF-8 pair C3 A9.
    EXPECT_EQ(std::string(fromUtf8.toNarrow(0).c_str()), "caf\xE9");
    EXPECT_EQ(std::string(fromUtf8.toNarrow(-1).c_str()), "caf\xC3\xA9");
    // U+F041 keeps only its low byte, 41, which is "A".
    EXPECT_EQ(std::string(RefString(u"\uF041").toNarrow(0).c_str()), "A");
}

TEST(AnsiHolders, PassTheWideTextAndGiveUtf8ToSystemCalls) {
    AnsiArg arg(u"/tmp/caf\u00E9", false);
    EXPECT_FALSE(arg.narrow());
    EXPECT_EQ(std::u16string(arg.c_str()), u"/tmp/caf\u00E9");
    EXPECT_STREQ(arg.systemText(), "/tmp/caf\xC3\xA9");
    // A null argument still gives readable, terminated empty text in both forms.
    AnsiArg none(nullptr);
    EXPECT_EQ(none.c_str()[0], u'\0');
    EXPECT_STREQ(none.systemText(), "");

    EXPECT_TRUE(AnsiResult(u"wide").toRefString() == u"wide");
    EXPECT_TRUE(AnsiResult("caf\xC3\xA9").toRefString() == u"caf\u00E9");
    EXPECT_TRUE(AnsiResult(static_cast<const char*>(nullptr)).toRefString().empty());
    EXPECT_TRUE(AnsiResult(static_cast<const char16_t*>(nullptr)).toRefString().empty());
}

}  // namespace
}  // namespace cx
