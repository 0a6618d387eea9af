// Exact musical time: every duration, position and bar length of the score
// readers is a fraction of a whole note (a quarter is 1/4). Results of the
// arithmetic are in lowest terms; a time signature keeps its written terms
// (6/8 stays 6/8, 2/2 is not 1/1). No floating point anywhere.
//
// The values are 32-bit. A result that does not fit, a zero or negative
// denominator where one is divided by, and a division by zero raise
// CNiffWriterError (code 0): such values only come from damaged score data,
// and the reader that meets them gives up on the pass.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace cx {

struct ShortPair {
    std::int16_t first = 0;
    std::int16_t second = 0;
};

class CBeatCounter {
public:
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;

    // 0/1.
    CBeatCounter() = default;
    // numerator / denominator, normalised.
    CBeatCounter(std::int32_t numerator, std::int32_t denominator);
    // The value of a note-value code (0 a 128th .. 7 a whole note, 8 a breve)
    // with a number of dots; a code above 8 raises the error.
    static CBeatCounter NoteValue(int index, int count);

    CBeatCounter(const CBeatCounter&) = default;
    CBeatCounter& operator=(const CBeatCounter&) = default;
    virtual ~CBeatCounter() = default;

    // Lowest terms; a zero numerator keeps its denominator (0/4 stays 0/4).
    virtual void Normalise();
    // The low 16 bits of numerator and denominator.
    virtual ShortPair AsShortPair() const;
    // Compare with 0/1 is not equal.
    virtual bool IsNonZero() const;

    ShortPair ToShortPair() const;
    // By value: 0 equal, 1 this is less, 2 this is greater.
    int Compare(const CBeatCounter& other) const;
    // 0 when numerator and denominator are both identical, else 3.
    int CompareExact(const CBeatCounter& other) const;
    // this := this + other, then this value's own Normalise.
    void Add(const CBeatCounter& other);
    CBeatCounter Plus(const CBeatCounter& other) const;
    CBeatCounter Minus(const CBeatCounter& other) const;
    CBeatCounter Times(const CBeatCounter& other) const;
    // this := this / other, then this value's own Normalise.
    void DivideBy(const CBeatCounter& other);
    CBeatCounter DividedBy(const CBeatCounter& other) const;
    CBeatCounter DividedByInt(std::int32_t k) const;
    // Rewrites the value over d when d is a multiple of the denominator;
    // returns d / denominator (truncated) in every case.
    std::int32_t ScaleToDenominator(std::int32_t d);
    // Keeps the larger of this and other.
    void RaiseTo(const CBeatCounter& other);

    // By value; convenience for callers and tests.
    bool IsZero() const { return !CBeatCounter::IsNonZero(); }
    bool LessThan(const CBeatCounter& other) const { return Compare(other) == 1; }
    bool GreaterThan(const CBeatCounter& other) const { return Compare(other) == 2; }

protected:
    struct Raw {};
    CBeatCounter(Raw, std::int32_t n, std::int32_t d) : numerator(n), denominator(d) {}
};

std::ostream& operator<<(std::ostream& out, const CBeatCounter& value);

// Least common multiple of two positive numbers.
std::int32_t leastCommonMultiple(std::int32_t a, std::int32_t b);
// Rewrites both values over the least common multiple of their denominators,
// without normalising.
void toCommonDenominator(CBeatCounter& a, CBeatCounter& b);

namespace FileExporting {

// A time signature: the same fraction in its written terms, and a flag for
// the common-time (4/4) and cut-time (2/2) symbols.
class CTimeSig : public CBeatCounter {
public:
    std::uint8_t showAsSymbol = 0;

    // 4/4 without symbol.
    CTimeSig() : CBeatCounter(Raw{}, 4, 4) {}
    // The terms as written; nothing is reduced.
    CTimeSig(std::int32_t n, std::int32_t d, std::uint8_t symbol = 0) : CBeatCounter(Raw{}, n, d), showAsSymbol(symbol) {}
    CTimeSig(const CTimeSig&) = default;
    CTimeSig& operator=(const CTimeSig&) = default;

    // A time signature keeps its written terms.
    void Normalise() override {}
    // The numbers, or -1/-1 for the common-time and -2/-1 for the cut-time
    // symbol when the flag is set on exactly 4/4 or 2/2.
    ShortPair AsShortPair() const override;

    // Numerator, denominator and flag all equal.
    bool SameAs(const CTimeSig& other) const {
        return numerator == other.numerator && denominator == other.denominator && showAsSymbol == other.showAsSymbol;
    }
    // Exactly 0/1: "no time signature" in the per-bar queues.
    bool IsNoChange() const { return numerator == 0 && denominator == 1; }
    static CTimeSig NoChange() { return CTimeSig(0, 1, 0); }
};

}  // namespace FileExporting
}  // namespace cx
