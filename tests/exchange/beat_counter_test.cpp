// Exact fractions of a whole note and time signatures.
#include <gtest/gtest.h>

#include "exchange/beat_counter.h"
#include "exchange/niff_writer_error.h"

namespace cx {
namespace {

using FileExporting::CTimeSig;

::testing::AssertionResult Is(const CBeatCounter& v, int n, int d) {
    // Looks at the stored terms rather than the value, so 6/8 does not pass for 3/4 and a result
    // left unreduced is noticed.
    if (v.numerator == n && v.denominator == d) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << v << " is not " << n << "/" << d;
}

TEST(BeatCounter, NormalisesToLowestTermsButKeepsZeroDenominators) {
    // The sign stays in the numerator, so -2/4 becomes -1/2. A zero is left alone: 0/8 does not
    // turn into 0/1. 127/384 has no common factor and comes back unchanged.
    struct Case {
        int n, d, wantN, wantD;
    } cases[] = {{6, 8, 3, 4}, {-2, 4, -1, 2}, {0, 8, 0, 8}, {5, 1, 5, 1}, {12, 16, 3, 4}, {127, 384, 127, 384}};
    for (const Case& c : cases) EXPECT_TRUE(Is(CBeatCounter(c.n, c.d), c.wantN, c.wantD)) << c.n << "/" << c.d;
    EXPECT_TRUE(Is(CBeatCounter(), 0, 1));
}

TEST(BeatCounter, ComparesByValueAndExactlyByTerms) {
    // Compare gives 0 for equal values, 1 when the left one is smaller (1/4 against 1/3) and 2
    // when it is greater (1/2 against 1/3). CompareExact gives 0 for the same terms and 3 for
    // different ones, without telling which is greater.
    struct Case {
        CBeatCounter a, b;
        int compare, exact;
    } cases[] = {
        {{3, 4}, {6, 8}, 0, 0},  // 6/8 normalises to 3/4
        {{1, 4}, {1, 3}, 1, 3},
        {{1, 2}, {1, 3}, 2, 3},
        {{-1, 1}, {0, 1}, 1, 3},
        {{3, 4}, {3, 4}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Compare(c.b), c.compare) << c.a << " vs " << c.b;
        EXPECT_EQ(c.a.CompareExact(c.b), c.exact) << c.a << " vs " << c.b;
    }
    // Written terms: a time signature 6/8 is not exactly 3/4, and 0/4 is not 0/1.
    EXPECT_EQ(CTimeSig(3, 4).CompareExact(CTimeSig(6, 8)), 3);
    EXPECT_EQ(CTimeSig(3, 4).Compare(CTimeSig(6, 8)), 0);
    EXPECT_EQ(CBeatCounter(0, 4).CompareExact(CBeatCounter(0, 1)), 3);
    EXPECT_FALSE(CBeatCounter(0, 4).IsNonZero());
    EXPECT_FALSE(CBeatCounter().IsNonZero());
    EXPECT_TRUE(CBeatCounter(-1, 1).IsNonZero());
}

TEST(BeatCounter, ArithmeticGivesNormalisedResults) {
    // Over the common denominator 12 this is 3/12 + 2/12 = 5/12.
    EXPECT_TRUE(Is(CBeatCounter(1, 4).Plus(CBeatCounter(1, 6)), 5, 12));
    EXPECT_TRUE(Is(CBeatCounter(1, 2).Minus(CBeatCounter(3, 4)), -1, 4));
    EXPECT_TRUE(Is(CBeatCounter(3, 8).DividedByInt(2), 3, 16));
    EXPECT_TRUE(Is(CBeatCounter(1, 2).DividedBy(CBeatCounter(3, 4)), 2, 3));
    EXPECT_TRUE(Is(CBeatCounter(2, 3).Times(CBeatCounter(3, 4)), 1, 2));
    CBeatCounter sum(1, 8);
    sum.Add(CBeatCounter(3, 8));
    EXPECT_TRUE(Is(sum, 1, 2));
    CBeatCounter max(1, 4);
    max.RaiseTo(CBeatCounter(1, 8));
    EXPECT_TRUE(Is(max, 1, 4));
    max.RaiseTo(CBeatCounter(3, 8));
    EXPECT_TRUE(Is(max, 3, 8));
}

TEST(BeatCounter, ScalesToAMultipleOfItsDenominatorOnly) {
    CBeatCounter v(3, 4);
    // The result is the factor applied: 16 / 4 = 4, so 3/4 becomes 12/16 and is deliberately not
    // reduced again.
    EXPECT_EQ(v.ScaleToDenominator(16), 4);
    EXPECT_TRUE(Is(v, 12, 16));
    CBeatCounter w(3, 4);
    // 6 is not a multiple of 4, so the fraction keeps its terms and the factor is 1.
    EXPECT_EQ(w.ScaleToDenominator(6), 1);
    EXPECT_TRUE(Is(w, 3, 4));
}

TEST(BeatCounter, LeastCommonMultipleAndCommonDenominator) {
    EXPECT_EQ(leastCommonMultiple(4, 6), 12);
    EXPECT_EQ(leastCommonMultiple(8, 8), 8);
    EXPECT_EQ(leastCommonMultiple(3, 128), 384);
    CBeatCounter a(1, 4), b(1, 6);
    // Both arguments are rewritten in place and stay unreduced, since 3/12 and 2/12 are only
    // useful while they share a denominator.
    toCommonDenominator(a, b);
    EXPECT_TRUE(Is(a, 3, 12));
    EXPECT_TRUE(Is(b, 2, 12));
}

TEST(BeatCounter, NoteValuesWithDots) {
    // Code c stands for 2^c / 128, and each dot adds half of what was added before. Code 5 is
    // 32/128 = 1/4, with one dot 3/8; code 4 with three dots is 1/8 + 1/16 + 1/32 + 1/64 = 15/64.
    // Code 8 is two whole notes, and 9 is out of range.
    struct Case {
        int code, dots, n, d;
    } cases[] = {{8, 1, 3, 1}, {7, 2, 7, 4}, {0, 0, 1, 128}, {5, 1, 3, 8}, {6, 2, 7, 8}, {4, 3, 15, 64}};
    for (const Case& c : cases)
        EXPECT_TRUE(Is(CBeatCounter::NoteValue(c.code, c.dots), c.n, c.d)) << c.code << " with " << c.dots;
    EXPECT_THROW(CBeatCounter::NoteValue(9, 0), CNiffWriterError);
}

TEST(TimeSignature, KeepsItsWrittenTermsAndSymbolPairs) {
    // The time signature's own normalising does nothing: 6/8 + 0/1 stays over 8.
    CTimeSig ts(6, 8);
    ts.Add(CBeatCounter(0, 1));
    EXPECT_TRUE(Is(ts, 6, 8));
    EXPECT_TRUE(Is(CTimeSig(6, 8).Plus(CBeatCounter(0, 1)), 3, 4));
    EXPECT_TRUE(Is(CTimeSig(), 4, 4));

    // With the third argument 1, only 4/4 and 2/2 turn into negative pairs; 3/4 and 8/8 keep their
    // numbers in spite of it, and so does 4/4 when it is 0.
    struct Case {
        CTimeSig ts;
        int first, second;
    } cases[] = {{{4, 4, 1}, -1, -1}, {{2, 2, 1}, -2, -1}, {{3, 4, 1}, 3, 4}, {{4, 4, 0}, 4, 4}, {{8, 8, 1}, 8, 8}};
    for (const Case& c : cases) {
        const ShortPair p = c.ts.AsShortPair();
        EXPECT_EQ(p.first, c.first) << c.ts;
        EXPECT_EQ(p.second, c.second) << c.ts;
    }
    // Only the low 16 bits survive: 70000 - 65536 = 4464.
    const ShortPair truncated = CBeatCounter(70000, 3).ToShortPair();
    EXPECT_EQ(truncated.first, 4464);
    EXPECT_EQ(truncated.second, 3);
}

TEST(BeatCounter, ValuesThatDoNotFitOrDivideByZeroRaiseTheError) {
    // Coprime denominators whose product leaves 32 bits: damaged data, not a
    // wrapped value.
    const CBeatCounter a(1, 128 * 127 * 113), b(1, 109 * 107 * 103);
    EXPECT_THROW(a.Plus(b), CNiffWriterError);
    EXPECT_THROW(a.Compare(b), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(1, 4).DividedBy(CBeatCounter()), CNiffWriterError);
    EXPECT_THROW(CBeatCounter(1, 4).DividedByInt(0), CNiffWriterError);
    // A zero denominator never reaches a comparison.
    EXPECT_THROW(CTimeSig(3, 0).IsNonZero(), CNiffWriterError);
    EXPECT_THROW(leastCommonMultiple(0, 4), CNiffWriterError);
}

}  // namespace
}  // namespace cx
