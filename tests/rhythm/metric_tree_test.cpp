// Metre rules and metric trees of every supported time signature.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rhythm/metric_node.h"
#include "rhythm/time_signature.h"

namespace cx {
namespace {

// Divisions per level, as the metre table gives them: level 0, 1, 2, deeper.
struct MetreRow {
    int numerator;
    int divisions[4];
    int beatsPerBar;  // at any denominator
    bool compound;
};

const std::vector<MetreRow> kMetres = {
    {2, {2, 2, 2, 2}, 2, false}, {3, {3, 2, 2, 2}, 3, false}, {4, {2, 2, 2, 2}, 4, false},
    {6, {2, 3, 2, 2}, 2, true},  {9, {3, 3, 2, 2}, 3, true},  {12, {2, 2, 3, 2}, 4, true},
};

TEST(MetreRules, DivisionsBeatsAndSupportFollowTheMetreTable) {
    for (const MetreRow& row : kMetres) {
        for (int den : {2, 4, 8}) {
            const CTimeSignature ts{row.numerator, den};
            SCOPED_TRACE(std::to_string(row.numerator) + "/" + std::to_string(den));
            EXPECT_TRUE(ts.isSupported());
            EXPECT_EQ(ts.beatsPerBar(), row.beatsPerBar);
            EXPECT_EQ(ts.isCompound(), row.compound);
            for (int level = 0; level < 6; ++level)
                EXPECT_EQ(ts.divisionAtLevel(level), row.divisions[level < 3 ? level : 3]) << "level " << level;
        }
    }
    for (const CTimeSignature ts : {CTimeSignature{5, 4}, CTimeSignature{7, 8}, CTimeSignature{4, 16},
                                    CTimeSignature{3, 3}}) {
        EXPECT_FALSE(ts.isSupported()) << ts.numerator << "/" << ts.denominator;
    }
    const CTimeSignature five{5, 4};
    EXPECT_EQ(five.preDivision(), 0);
    EXPECT_EQ(five.beatGroups(), 0);
    EXPECT_EQ(five.divisionAtLevel(0), 0);
}

TEST(MetreRules, FinestSubdivisionAndBarCapacityAtATempo) {
    EXPECT_EQ(finestSubdivisionForTempo(89.9), 32);
    EXPECT_EQ(finestSubdivisionForTempo(90.0), 16);
    EXPECT_EQ(finestSubdivisionForTempo(179.9), 16);
    EXPECT_EQ(finestSubdivisionForTempo(180.0), 8);
}

// The number of levels down to a resolution is the deepest level whose grid
// is not finer than the resolution: the product of the divisions down to it
// does not exceed the resolution's notes in one bar.
int expectedLevels(const MetreRow& row, double unitsPerBar) {
    int levels = 0;
    double product = 1.0;
    for (int level = 0; level < 12; ++level) {
        product *= row.divisions[level < 3 ? level : 3];
        if (product > unitsPerBar + 1e-9) break;
        levels = level + 1;
    }
    return levels;
}

TEST(MetricTree, LevelCountsAndUnitsOfEverySupportedSignature) {
    for (const MetreRow& row : kMetres) {
        for (int den : {2, 4, 8}) {
            for (int resolution : {2, 4, 8, 16, 32}) {
                const double unitsPerBar = static_cast<double>(resolution) * row.numerator / den;
                // A resolution coarser than the bar's first division has no level.
                if (unitsPerBar < row.divisions[0]) continue;
                SCOPED_TRACE(std::to_string(row.numerator) + "/" + std::to_string(den) + " at " +
                             std::to_string(resolution));
                CMetricNode root(CTimeSignature{row.numerator, den}, resolution);
                const int levels = expectedLevels(row, unitsPerBar);
                EXPECT_EQ(root.getLevelCount(), levels);
                int units = 1;
                for (int level = 0; level < levels; ++level) units *= row.divisions[level < 3 ? level : 3];
                EXPECT_EQ(root.getUnitsInNode(), units);
                EXPECT_EQ(root.getUnitsInChild(), static_cast<std::uint32_t>(units / row.divisions[0]));
            }
        }
    }
    // The counts the metric hierarchy names.
    EXPECT_EQ(CMetricNode(CTimeSignature{4, 4}, 16).getLevelCount(), 4);
    EXPECT_EQ(CMetricNode(CTimeSignature{3, 4}, 32).getLevelCount(), 4);
    // A half division with a resolution below 2 x denominator / numerator.
    EXPECT_EQ(CMetricNode(CTimeSignature{4, 4}, 1).getLevelCount(), 0);
    EXPECT_EQ(CMetricNode(CTimeSignature{12, 8}, 1).getLevelCount(), 0);
}

// The parts of a node's divisions: standard first by count, with the flag.
std::vector<std::pair<int, int>> divisionsOf(const CMetricNode& n) {
    std::vector<std::pair<int, int>> out;
    for (const auto& [parts, list] : n.children) out.emplace_back(parts, list.alternative);
    return out;
}

using Divisions = std::vector<std::pair<int, int>>;

TEST(MetricTree, FourFourHasHalvesQuartersAndTheirTriplets) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    EXPECT_EQ(root.position(), 0.0);
    EXPECT_EQ(root.duration(), 1.0);
    EXPECT_EQ(divisionsOf(root), (Divisions{{2, 0}, {3, 1}}));
    CMetricNode& secondHalf = root.children.at(2)[1];
    EXPECT_EQ(divisionsOf(secondHalf), (Divisions{{2, 0}, {3, 1}}));
    CMetricNode& quarter = secondHalf.children.at(2)[1];
    EXPECT_DOUBLE_EQ(quarter.position(), 0.75);
    EXPECT_DOUBLE_EQ(quarter.duration(), 0.25);
    EXPECT_EQ(quarter.level, 2);
    EXPECT_EQ(divisionsOf(quarter), (Divisions{{2, 0}, {3, 1}}));
    // Alternative quarters (triplets of the half) have eighths and no triplets.
    CMetricNode& tripletQuarter = secondHalf.children.at(3)[2];
    EXPECT_EQ(tripletQuarter.alternative, 1);
    EXPECT_DOUBLE_EQ(tripletQuarter.position(), 0.5 + 2.0 / 6.0);
    EXPECT_EQ(divisionsOf(tripletQuarter), (Divisions{{2, 0}}));
    EXPECT_EQ(tripletQuarter.tupletRoot(), &tripletQuarter);
    CMetricNode& inside = tripletQuarter.children.at(2)[1];
    EXPECT_EQ(inside.alternative, 1);
    EXPECT_EQ(inside.tupletRoot(), &tripletQuarter);
    EXPECT_EQ(inside.tupletLevel(), 2);
    EXPECT_EQ(quarter.tupletLevel(), -1);
    // Below the fixed levels the tree grows on demand.
    CMetricNode& eighth = quarter.children.at(2)[0];
    EXPECT_TRUE(eighth.children.empty());
    eighth.expandIfLeaf();
    EXPECT_EQ(divisionsOf(eighth), (Divisions{{2, 0}, {3, 1}}));
    EXPECT_EQ(eighth.children.at(2)[1].parent, &eighth);
}

TEST(MetricTree, SixEightHasDottedQuartersOfThreeEighthsWithDuplets) {
    CMetricNode root(CTimeSignature{6, 8}, 16);
    EXPECT_EQ(divisionsOf(root), (Divisions{{2, 0}, {3, 1}}));
    const CMetricNode& beat = root.children.at(2)[0];
    EXPECT_EQ(divisionsOf(beat), (Divisions{{2, 1}, {3, 0}}));
    EXPECT_EQ(beat.children.at(2)[0].tupletRoot(), &beat.children.at(2)[0]);
    EXPECT_DOUBLE_EQ(beat.children.at(3)[2].duration(), 1.0 / 6.0);
}

TEST(MetricTree, UnsupportedNumeratorStaysALeafUntilExpanded) {
    CMetricNode root(CTimeSignature{5, 4}, 16);
    EXPECT_TRUE(root.children.empty());
    root.expandIfLeaf();
    EXPECT_EQ(divisionsOf(root), (Divisions{{2, 0}, {3, 1}}));
    // A signature without beat divisions must not hang the level count.
    EXPECT_GE(root.getLevelCount(), 0);
}

}  // namespace
}  // namespace cx
