// The beat grid of a bar at the zoom steps, in simple and compound metres.
#include <gtest/gtest.h>

#include "trackview/bar_grid.h"

namespace cx {
namespace {

// Picks the places of one kind of line and keeps the grid's order, so comparing the result with a
// list checks the order as well.
std::vector<double> positions(const std::vector<BarGridLine>& g, std::int8_t kind) {
    std::vector<double> out;
    for (const auto& l : g)
        if (l.kind == kind) out.push_back(l.position);
    return out;
}

// Counts the lines of each kind by metre and zoom, where zoom 4.0 is 100 %. The barlines aren't
// part of the grid, so n equal steps give n - 1 lines: 4/4 in eighths of beats has 4 * 8 - 1 = 31,
// of which 3 are beats and 28 subdivisions.
TEST(BarGrid, BeatsAndSubdivisionsByZoom) {
    const struct {
        const char* name;
        int top, bottom;
        float zoom;
        int entries, beats, compound, subdivisions, triplets;
    } cases[] = {
        {"4/4 at 100 %", 4, 4, 4.0f, 3, 3, 0, 0, 0},
        {"4/4 at 200 %: halves of beats", 4, 4, 8.0f, 7, 3, 0, 4, 0},
        {"4/4 at 300 %: quarters of beats", 4, 4, 12.0f, 15, 3, 0, 12, 0},
        {"4/4 at 400 %: eighths of beats", 4, 4, 16.0f, 31, 3, 0, 28, 0},
        {"3/4 at 175 %: triplets", 3, 4, 7.0f, 8, 2, 0, 0, 6},
        {"3/4 at 149 %: nothing between the beats", 3, 4, 5.96f, 2, 2, 0, 0, 0},
        {"6/8 at 100 %", 6, 8, 4.0f, 5, 4, 1, 0, 0},
        {"6/8 at 175 %: one sub-beat in beats 1 and 4", 6, 8, 7.0f, 7, 4, 1, 0, 2},
        {"6/8 at 400 %: quarters (eighth unit)", 6, 8, 16.0f, 23, 4, 1, 18, 0},
        {"2/2 at 700 %: sixteen per beat", 2, 2, 28.0f, 31, 1, 0, 30, 0},
        {"2/2 at 500 %: eight per beat", 2, 2, 20.0f, 15, 1, 0, 14, 0},
        {"0/4: nothing", 0, 4, 4.0f, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto g = buildBarGrid(c.top, c.bottom, c.zoom);
        EXPECT_EQ(static_cast<int>(g.size()), c.entries) << c.name;
        EXPECT_EQ(positions(g, kGridBeat).size(), static_cast<std::size_t>(c.beats)) << c.name;
        EXPECT_EQ(positions(g, kGridCompoundBeat).size(), static_cast<std::size_t>(c.compound)) << c.name;
        EXPECT_EQ(positions(g, kGridSubdivision).size(), static_cast<std::size_t>(c.subdivisions)) << c.name;
        EXPECT_EQ(positions(g, kGridTriplet).size(), static_cast<std::size_t>(c.triplets)) << c.name;
        // Sixteen steps a beat is the upper bound, which 2/2 at 700 % reaches with 31. The max
        // keeps 0/4 from turning -1 into a huge unsigned number.
        EXPECT_LE(g.size(), static_cast<std::size_t>(std::max(0, c.top * 16 - 1))) << c.name;
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_GT(g[i].position, 0.0) << c.name;
            EXPECT_LT(g[i].position, 1.0) << c.name;
            // Strictly rising places also rule out two lines on one spot, such as a subdivision
            // drawn over a beat.
            if (i > 0) EXPECT_LT(g[i - 1].position, g[i].position) << c.name;
        }
    }
}

TEST(BarGrid, ThePlacesOfTheLines) {
    EXPECT_EQ(positions(buildBarGrid(4, 4, 4.0f), kGridBeat), (std::vector<double>{0.25, 0.5, 0.75}));
    const auto sixEight = buildBarGrid(6, 8, 4.0f);
    EXPECT_EQ(positions(sixEight, kGridCompoundBeat), std::vector<double>{0.5});
    EXPECT_EQ(positions(sixEight, kGridBeat), (std::vector<double>{1.0 / 6, 2.0 / 6, 4.0 / 6, 5.0 / 6}));
    // Sub-beats in the middle of beats 1 and 4.
    EXPECT_EQ(positions(buildBarGrid(6, 8, 7.0f), kGridTriplet), (std::vector<double>{1.5 / 6, 4.5 / 6}));
    // Triplets at thirds of each beat of 3/4.
    const auto triplets = positions(buildBarGrid(3, 4, 7.0f), kGridTriplet);
    // Stops here on a wrong count, since the lines below index the first and last element.
    ASSERT_EQ(triplets.size(), 6u);
    EXPECT_DOUBLE_EQ(triplets[0], 1.0 / 9);
    // The last triplet stands two thirds into the third beat, at 8/9 of the bar. Thirds are
    // rounded differently depending on the order of the divisions, hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(triplets[5], (2 + 2.0 / 3) / 3);
    // The 6/8 compound beat is darker than the others.
    EXPECT_LT(barGridColour(kGridCompoundBeat), barGridColour(kGridBeat));
    // Smaller colour values are the darker ones, so the emphasis falls from compound beat to beat
    // to subdivision.
    EXPECT_LT(barGridColour(kGridBeat), barGridColour(kGridSubdivision));
}

}  // namespace
}  // namespace cx
