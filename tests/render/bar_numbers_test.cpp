// Bar numbers at the start of a system, counted from the start of the score.
#include <gtest/gtest.h>

#include "render/bar_numbers.h"
#include "tests/render/page_score_fixture.h"

namespace cx {
namespace {

using test::add;
using test::quarter;
using test::Stream;

constexpr std::uint8_t kBar = 0x00;
constexpr std::uint8_t kStartRepeat = 0x10;
constexpr std::uint8_t kRowEnd = 0x80;
constexpr std::uint8_t kMarker = 0x77;  // a text record no bar rule looks at

// The bar number at the marker text that ends the staff's records (the
// start of the row after the ones built).
int numberAtMarker(const std::vector<Stream>& staves, int staff = 1) {
    std::vector<Stream> s = staves;
    const int offset = int(s[std::size_t(staff)].size());
    add(s[std::size_t(staff)], {kMarker, 0, 0, kRowEnd});
    for (std::size_t i = 1; i < s.size(); ++i) add(s[i], {0x88, 0x90});
    test::setScore(s);
    return barNumberAt(scoreModel(), staff, offset);
}

class BarNumbers : public ::testing::Test {
protected:
    void TearDown() override { scoreModel().clear(); }
};

TEST_F(BarNumbers, CountBarlinesRestsAndTheirExceptions) {
    struct Case {
        const char* what;
        Stream staff;
        int number;
    };
    Stream plain;
    quarter(plain);
    add(plain, {kBar});
    quarter(plain);
    add(plain, {kBar, kRowEnd});

    // A hidden time signature before any bar is a pickup mark: the barline
    // after it closes no counted bar.
    Stream pickup{0x23, 0x0D};
    quarter(pickup);
    add(pickup, {kBar});
    quarter(pickup);
    add(pickup, {kBar, kRowEnd});

    // A start repeat that opens its row counts nothing, in every row; one
    // after a note counts.
    Stream repeats{kStartRepeat};
    quarter(repeats);
    add(repeats, {kBar, kRowEnd, kStartRepeat});
    quarter(repeats);
    add(repeats, {kStartRepeat});
    quarter(repeats);
    add(repeats, {kBar, kRowEnd});

    // A bar rest of 4 bars counts 4 with its barline; one of 0 bars counts 1.
    Stream rests{0x4D, 0x00, kBar, 0x0D, 0x00, kBar, kRowEnd};

    const Case cases[] = {
        {"two bars", plain, 3},
        {"pickup", pickup, 2},
        {"start repeats", repeats, 4},
        {"bar rests", rests, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(numberAtMarker({test::kPageBreaks, c.staff}), c.number) << c.what;
}

TEST_F(BarNumbers, ARowWithoutBarlinesCountsTheSameRowOfAnotherStaff) {
    // Staff 1 holds one note in its first row and no barline; staff 2 is
    // empty in that system; staff 3 has three bars there.
    Stream one;
    quarter(one);
    add(one, {kRowEnd});
    const Stream two{kRowEnd};
    Stream three;
    for (int i = 0; i < 3; ++i) {
        quarter(three);
        add(three, {kBar});
    }
    add(three, {kRowEnd});
    EXPECT_EQ(numberAtMarker({test::kPageBreaks, one, two, three}), 4);
    // With no staff holding that system, it counts nothing.
    EXPECT_EQ(numberAtMarker({test::kPageBreaks, one, two}), 1);
}

}  // namespace
}  // namespace cx
