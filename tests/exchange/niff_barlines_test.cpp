// The barline group of each barline style, ended by the measure-start
// time-slice: thin barlines are type 1, thick ones type 2, and a repeat sign
// stands on the side of the repeated music.
#include <gtest/gtest.h>

#include "exchange/niff_output.h"
#include "tests/exchange/staff_reader_fixtures.h"

namespace cx {
namespace {

using Lines = std::vector<std::string>;

TEST(NiffBarlines, EachStyleWritesItsGroup) {
    const std::vector<std::pair<int, Lines>> cases = {
        {0, {"barl 1 1 1"}},
        {1, {"barl 1 1 1"}},
        {2, {"barl 2 1 1", "barl 1 1 1", "rept 10 0"}},
        {3, {"rept 10 0", "barl 1 1 1", "barl 2 1 1"}},
        {4, {"rept 10 0", "barl 2 1 1", "barl 2 1 1", "rept 10 0"}},
        {5, {"barl 1 1 1"}},
        {6, {"barl 1 1 1", "barl 1 1 1"}},
        {7, {"barl 1 1 1", "barl 2 1 1"}},
        {8, {"barl 1 1 1", "barl 1 1 1"}},
        {9, {"barl 1 1 1"}},
    };
    for (const auto& [style, group] : cases) {
        test::RecordingNiffOutput out;
        niffWriteBarlines(out, style, CBeatCounter(7, 4));
        Lines expected = group;
        expected.push_back("tmsl 1 7 4");
        EXPECT_EQ(out.lines, expected) << "style " << style;
    }
}

}  // namespace
}  // namespace cx
