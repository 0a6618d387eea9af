/*
 * Does exact fraction arithmetic by bringing two values over a common denominator in 64 bits, then
 * checking that the result fits 32 bits. Comparison, addition and the rewriting of pairs share
 * that one step, and a denominator that is not positive is refused there. Plus, Minus and
 * DividedBy work on a plain copy, so their results are reduced even when they start from a time
 * signature.
 */
#include "exchange/beat_counter.h"

#include <limits>
#include <numeric>
#include <ostream>

#include "exchange/reader_error_codes.h"

namespace cx {

namespace {

std::int32_t fit(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throwWriterError();
    return static_cast<std::int32_t>(v);
}

void requirePositive(std::int64_t d) {
    if (d <= 0) throwWriterError();
}

// Numerators of both values over their common denominator.
struct Common {
    std::int64_t a;
    std::int64_t b;
    std::int32_t denominator;
};

Common common(const CBeatCounter& x, const CBeatCounter& y) {
    // For 1/4 and 1/6 the common denominator is 12, which gives numerators 3 and 2.
    const std::int32_t c = leastCommonMultiple(x.denominator, y.denominator);
    return {static_cast<std::int64_t>(x.numerator) * (c / x.denominator),
            static_cast<std::int64_t>(y.numerator) * (c / y.denominator), c};
}

}  // namespace

CBeatCounter::CBeatCounter(std::int32_t n, std::int32_t d) : numerator(n), denominator(d) { CBeatCounter::Normalise(); }

CBeatCounter CBeatCounter::NoteValue(int index, int count) {
    static constexpr std::int32_t kDenominators[] = {128, 64, 32, 16, 8, 4, 2, 1, 1};
    if (index < 0 || index > 8) throwWriterError();
    // Code 8 is the only one with numerator 2. Each dot adds half of the previous addition, so
    // code 5 with two dots is 1/4 + 1/8 + 1/16 = 7/16.
    CBeatCounter value(index == 8 ? 2 : 1, kDenominators[index]);
    CBeatCounter addition = value;
    for (int dot = 0; dot < count; ++dot) {
        addition = addition.DividedByInt(2);
        value = value.Plus(addition);
    }
    return value;
}

void CBeatCounter::Normalise() {
    if (numerator == 0 || denominator <= 0) return;
    // Widened first because std::gcd needs the absolute value to be representable, and that of the
    // lowest 32-bit number is not. The sign stays in the numerator.
    const std::int64_t g = std::gcd(static_cast<std::int64_t>(numerator), static_cast<std::int64_t>(denominator));
    numerator = static_cast<std::int32_t>(numerator / g);
    denominator = static_cast<std::int32_t>(denominator / g);
}

ShortPair CBeatCounter::AsShortPair() const { return ToShortPair(); }

bool CBeatCounter::IsNonZero() const { return Compare(CBeatCounter()) != 0; }

ShortPair CBeatCounter::ToShortPair() const {
    // Larger values wrap: 70000 becomes 4464.
    return {static_cast<std::int16_t>(static_cast<std::uint16_t>(numerator & 0xFFFF)),
            static_cast<std::int16_t>(static_cast<std::uint16_t>(denominator & 0xFFFF))};
}

int CBeatCounter::Compare(const CBeatCounter& other) const {
    const Common c = common(*this, other);
    // These are codes, not signs: a test for "less" must look for 1, not for a negative number.
    if (c.a > c.b) return 2;
    if (c.a < c.b) return 1;
    return 0;
}

int CBeatCounter::CompareExact(const CBeatCounter& other) const {
    return numerator == other.numerator && denominator == other.denominator ? 0 : 3;
}

void CBeatCounter::Add(const CBeatCounter& other) {
    const Common c = common(*this, other);
    // Each term is below 2^62 in size, so the sum cannot overflow before fit checks it.
    numerator = fit(c.a + c.b);
    denominator = c.denominator;
    Normalise();
}

CBeatCounter CBeatCounter::Plus(const CBeatCounter& other) const {
    CBeatCounter result(Raw{}, other.numerator, other.denominator);
    result.Add(*this);
    return result;
}

CBeatCounter CBeatCounter::Minus(const CBeatCounter& other) const {
    CBeatCounter result(Raw{}, numerator, denominator);
    // A difference of zero keeps the common denominator: 1/4 minus 1/4 is 0/4, which Compare finds
    // equal to 0/1 but CompareExact does not.
    result.Add(CBeatCounter(fit(-static_cast<std::int64_t>(other.numerator)), other.denominator));
    return result;
}

CBeatCounter CBeatCounter::Times(const CBeatCounter& other) const {
    return CBeatCounter(fit(static_cast<std::int64_t>(numerator) * other.numerator),
                        fit(static_cast<std::int64_t>(denominator) * other.denominator));
}

void CBeatCounter::DivideBy(const CBeatCounter& other) {
    // Nothing is divided by zero or by a negative value.
    requirePositive(other.numerator);
    // Taken before this value is written, so a value can be divided by itself: 3/4 by 3/4 gives
    // 12/12, then 1/1.
    const CBeatCounter reciprocal(other.denominator, other.numerator);
    numerator = fit(static_cast<std::int64_t>(numerator) * reciprocal.numerator);
    denominator = fit(static_cast<std::int64_t>(denominator) * reciprocal.denominator);
    Normalise();
}

CBeatCounter CBeatCounter::DividedBy(const CBeatCounter& other) const {
    CBeatCounter result(Raw{}, numerator, denominator);
    result.DivideBy(other);
    return result;
}

CBeatCounter CBeatCounter::DividedByInt(std::int32_t k) const {
    requirePositive(k);
    return CBeatCounter(numerator, fit(static_cast<std::int64_t>(denominator) * k));
}

std::int32_t CBeatCounter::ScaleToDenominator(std::int32_t d) {
    requirePositive(denominator);
    const std::int32_t q = d / denominator;
    // 3/8 over 16 becomes 6/16 and returns 2; over 12 it stays 3/8 and returns 1. The new terms
    // are deliberately left unreduced.
    if (d % denominator == 0) {
        numerator = fit(static_cast<std::int64_t>(numerator) * q);
        denominator = d;
    }
    return q;
}

void CBeatCounter::RaiseTo(const CBeatCounter& other) {
    // On a tie this value keeps its own terms.
    if (other.Compare(*this) == 2) {
        numerator = other.numerator;
        denominator = other.denominator;
    }
}

std::ostream& operator<<(std::ostream& out, const CBeatCounter& value) {
    return out << value.numerator << '/' << value.denominator;
}

std::int32_t leastCommonMultiple(std::int32_t a, std::int32_t b) {
    requirePositive(a);
    requirePositive(b);
    // Dividing before multiplying keeps the intermediate value small, and fit then checks the
    // result.
    return fit(static_cast<std::int64_t>(a) / std::gcd(a, b) * b);
}

void toCommonDenominator(CBeatCounter& a, CBeatCounter& b) {
    // Both numerators are worked out before either value changes, since each depends on both
    // denominators.
    const Common c = common(a, b);
    a.numerator = fit(c.a);
    b.numerator = fit(c.b);
    a.denominator = c.denominator;
    b.denominator = c.denominator;
}

namespace FileExporting {

ShortPair CTimeSig::AsShortPair() const {
    ShortPair pair = ToShortPair();
    if (showAsSymbol == 0) return pair;
    if (numerator == 4 && denominator == 4) return {-1, -1};
    if (numerator == 2 && denominator == 2) return {-2, -1};
    return pair;
}

}  // namespace FileExporting
}  // namespace cx
