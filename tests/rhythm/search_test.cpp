// Placement costs, the enumeration and ranking of placements, and the
// solution search on single hypotheses.
#include <gtest/gtest.h>

#include <vector>

#include "rhythm/assignment.h"
#include "rhythm/rhythm_search.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

// The child runs from 1.0 to 2.0, so costs read directly as fractions of its length. The aligned
// target of a start is the child's start: an onset at 1.0 costs 0. In the last check the onset
// lies 1.0 from that target, and the cost rises to 1.75 with a last argument of 1 instead of 0.
TEST(PlacementCost, MeasuresTheDistanceToTheTargetOverTheChildLength) {
    const CTimeSpan child(1.0f, 2.0f);
    const CNoteEventPair onStart(1.0, 1.75, 0);
    EXPECT_EQ(placementCost(onStart.start, child, kPlacedAligned, 0), 0.0);
    EXPECT_EQ(placementCost(onStart.end, child, kPlacedInside, 0), 0.0);  // end target 2 - 0.25
    // A start exactly on the boundary pays a quarter of the child's length when it is read as near
    // the boundary, so this reading does not tie with the aligned one, which costs 0.
    EXPECT_DOUBLE_EQ(placementCost(onStart.start, child, kPlacedNearBoundary, 0), 0.25);
    const CNoteEventPair far(2.0, 3.0, 1);
    EXPECT_DOUBLE_EQ(placementCost(far.start, child, kPlacedAligned, 1), 1.75);
}

// Leaves the placed events empty, so the ranking tests depend on cost and tuplet count alone.
CAssignment assignmentCosting(double cost, int tuplet) {
    CAssignment a;
    a.cost = cost;
    a.tuplet = tuplet;
    return a;
}

// Keeps the order of the entries, so a comparison checks the ranking's order as well as which
// entries survive.
std::vector<double> costsOf(const CAssignmentRanking& r) {
    std::vector<double> out;
    for (const CAssignment& a : r.entries) out.push_back(a.cost);
    return out;
}

TEST(AssignmentRanking, PruningKeepsCheapRegularOnesAndTwoTuplets) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, int>> entries;  // cost, tuplet
        std::vector<double> kept;
    };
    // The limit comes from the cheapest entry without a tuplet. In the second case that is 1.0,
    // which gives 1.4 and drops 1.5; taken from the tuplet at 0.5 it would be 0.7 and would drop
    // 1.0 too. In the third case 1.25 is below the limit but is the third tuplet. Without a
    // regular entry no limit applies: 0.3 stays beside 0.2 although it is 1.5 times as much.
    const std::vector<Case> cases = {
        {"1.4 x the cheapest is out", {{1.0, 0}, {1.39, 0}, {1.4, 0}}, {1.0, 1.39}},
        {"a cheaper tuplet stays and is no reference", {{0.5, 1}, {1.0, 0}, {1.3, 0}, {1.5, 0}}, {0.5, 1.0, 1.3}},
        {"third tuplet goes", {{1.0, 0}, {1.1, 1}, {1.2, 1}, {1.25, 1}, {1.3, 0}}, {1.0, 1.1, 1.2, 1.3}},
        {"no regular one", {{0.2, 1}, {0.3, 1}, {0.4, 1}}, {0.2, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAssignmentRanking r;
        for (auto [cost, tuplet] : c.entries) r.add(assignmentCosting(cost, tuplet));
        r.prune();
        EXPECT_EQ(costsOf(r), c.kept);
    }
    CAssignmentRanking many;
    // The costs run from 1.0 to 1.019, far below the 1.4 limit, so only the cap of 15 entries can
    // remove any.
    for (int i = 0; i < 20; ++i) many.add(assignmentCosting(1.0 + i * 0.001, 0));
    many.prune();
    EXPECT_EQ(many.size(), 15u);
}

class EnumerationTest : public RhythmTrackTest {
protected:
    // Every placement of the events of h into the halves of its node.
    CAssignmentRanking rank(const CHypothesis& h) {
        std::vector<CTimeSpan> spans;
        for (const CHypothesis& child : h.split(h.node->children.at(2))) spans.push_back(child.span());
        CAssignment partial;
        // Must match the number of spans, here the two halves from the split.
        partial.divisionSize = 2;
        // Borrows h, so the hypothesis has to outlive the enumeration.
        partial.parent = &h;
        CAssignmentRanking ranking;
        enumerateAssignments(h, spans, partial, ranking, currentTrackRecord().blockDuration);
        return ranking;
    }
    // child and flag of each placed event, per assignment
    static std::vector<std::vector<std::pair<int, int>>> placements(const CAssignmentRanking& r) {
        std::vector<std::vector<std::pair<int, int>>> out;
        for (const CAssignment& a : r.entries) {
            // Opens the row before the events are read, so an assignment without placed events
            // still counts as a placement.
            out.emplace_back();
            for (const CPlacedEvent& p : a.placed) out.back().emplace_back(p.child, p.flag);
        }
        return out;
    }
    using Placement = std::vector<std::pair<int, int>>;
};

TEST_F(EnumerationTest, ChordNotesFollowTheFirstNoteOfTheChord) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CTimeSpan bar(0.0f, 2.4f);
    // Two notes starting together in one voice, 0.6 s into the bar.
    const CNoteEventPair a(0.6, 1.8, 0);
    const CNoteEventPair b(0.6, 1.8, 1);
    // The first half of the bar, which rank() divides at 0.6, exactly where both notes start. The
    // first note may therefore fall on either side, and the second has to follow it.
    CHypothesis inside(0.0f, 1.2f, &root.children.at(2)[0], bar);
    inside.addPlacedEvent(&a.start, kPlacedInside);
    inside.addPlacedEvent(&b.start, kPlacedInside);
    const auto together = placements(rank(inside));
    // Without this check the loop below would pass on an empty ranking.
    ASSERT_FALSE(together.empty());
    for (const Placement& p : together) EXPECT_EQ(p[1], std::make_pair(p[0].first, kPlacedInside));

    // The first start aligned on the hypothesis start: the second goes to the
    // next child, aligned.
    const CNoteEventPair c(0.0, 1.2, 2);
    const CNoteEventPair d(0.0, 1.2, 3);
    CHypothesis aligned(0.0f, 1.2f, &root.children.at(2)[0], bar);
    aligned.addPlacedEvent(&c.start, kPlacedAligned);
    aligned.addPlacedEvent(&d.start, kPlacedInside);
    EXPECT_EQ(placements(rank(aligned)), (std::vector<Placement>{{{0, kPlacedAligned}, {1, kPlacedAligned}}}));
}

TEST_F(EnumerationTest, ANoteOnTheNaturalBoundariesGetsItsBoundaryVariants) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CTimeSpan bar(0.0f, 2.4f);
    const CNoteEventPair whole(0.01, 2.38, 0);
    CEventList list;
    list.append(&whole.start);
    list.append(&whole.end);
    list.span = bar;
    const CHypothesis h(list, &root, bar);
    const auto p = placements(rank(h));
    // start near / end aligned, start aligned / end near, both near; the
    // interior placements follow.
    ASSERT_GE(p.size(), 3u);
    // The size check above keeps this range within p. The three are sorted because their order
    // among themselves is not part of the expectation, only that they come before the rest.
    std::vector<Placement> variants(p.begin(), p.begin() + 3);
    std::sort(variants.begin(), variants.end());
    EXPECT_EQ(variants, (std::vector<Placement>{{{0, kPlacedAligned}, {1, kPlacedNearBoundary}},
                                                {{0, kPlacedNearBoundary}, {1, kPlacedAligned}},
                                                {{0, kPlacedNearBoundary}, {1, kPlacedNearBoundary}}}));
}

TEST_F(EnumerationTest, ChildWithMoreOnsetsThanGridCellsIsRejected) {
    // 4/4 at a quarter grid: each half has 2 cells; three onsets cannot share one.
    CMetricNode root(CTimeSignature{4, 4}, 4);
    const CTimeSpan bar(0.0f, 2.4f);
    // All three onsets lie in the first half, 0 to 1.2, so placing each by time alone would put
    // three into its two cells.
    const CNoteEventPair n0(0.0, 0.3, 0), n1(0.3, 0.6, 1), n2(0.6, 2.4, 2);
    CEventList list;
    // In time order, with a note's end before the start that falls on the same instant. The casts
    // give the braced list one element type.
    for (const CEvent* e : {static_cast<const CEvent*>(&n0.start), static_cast<const CEvent*>(&n0.end),
                            static_cast<const CEvent*>(&n1.start), static_cast<const CEvent*>(&n1.end),
                            static_cast<const CEvent*>(&n2.start), static_cast<const CEvent*>(&n2.end)})
        list.append(e);
    list.span = bar;
    const CHypothesis h(list, &root, bar);
    const CAssignmentRanking ranking = rank(h);
    // Rejecting the overfull placements must still leave others.
    ASSERT_FALSE(ranking.empty());
    for (const CAssignment& a : ranking.entries) {
        int startsInFirst = 0;
        for (const CPlacedEvent& p : a.placed) startsInFirst += p.child == 0 && p.event->isNoteStart();
        EXPECT_LE(startsInFirst, 2);
    }
}

class SearchTest : public RhythmTrackTest {};

TEST_F(SearchTest, WholeBarNoteIsAcceptedAtTheRoot) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CTimeSpan bar(0.0f, 2.4f);
    // Each end misses its bar line by only 0.05 ms, so the note fills the root undivided and the
    // search ends after one step.
    const std::vector<CNoteEventPair> pairs = {{0.00005, 2.39995, 0}};
    CEventList list;
    list.build(pairs, bar);
    CHypothesis h(list, &root, bar);
    CSolutionSlot slot;
    CRhythmSearch search(slot, currentTrackRecord().blockDuration);
    int gaveUp = 0;
    EXPECT_EQ(search.run(h, gaveUp), 1);
    EXPECT_EQ(search.stepsTaken(), 1u);
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_EQ(slot.best().hypotheses.begin()->node, &root);
}

TEST_F(SearchTest, TupletsAreNeverTriedForTheWholeBar) {
    // Half-note triplets: the only tuplet reading would divide the bar.
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CTimeSpan bar(0.0f, 2.4f);
    // Each note lasts 0.8 s, so the onsets at 0.8 and 1.6 miss both the middle of the bar at 1.2
    // and the sixteenth grid of 0.15 s.
    const std::vector<CNoteEventPair> pairs = {{0.0, 0.8, 0}, {0.8, 1.6, 1}, {1.6, 2.4, 2}};
    CEventList list;
    list.build(pairs, bar);
    CHypothesis h(list, &root, bar);
    CSolutionSlot slot;
    CRhythmSearch search(slot, currentTrackRecord().blockDuration);
    int gaveUp = 0;
    search.run(h, gaveUp);
    // The loops below check nothing if the slot is empty, so a solution is required first.
    ASSERT_TRUE(slot.hasSolution());
    for (const CRhythmSolution& s : slot.solutions)
        for (const CHypothesis& hyp : s.hypotheses)
            if (hyp.node->alternative != 0) {
                // Only nodes of an alternative division are tested; solutions made of regular
                // nodes alone pass.
                EXPECT_GE(hyp.node->tupletRoot()->level, 2);
            }
}

TEST_F(SearchTest, VoiceThatFitsNoDivisionLeavesTheSlotEmpty) {
    // Five notes in a bar of four quarter cells.
    CMetricNode root(CTimeSignature{4, 4}, 4);
    const CTimeSpan bar(0.0f, 2.4f);
    std::vector<CNoteEventPair> pairs;
    // Notes of 0.48 s against cells of 0.6 s. Fill the vector completely before building the list
    // from it: growth moves the pairs, and event addresses taken earlier would no longer hold.
    for (int i = 0; i < 5; ++i) pairs.emplace_back(i * 0.48, (i + 1) * 0.48, i);
    CEventList list;
    list.build(pairs, bar);
    CHypothesis h(list, &root, bar);
    CSolutionSlot slot;
    CRhythmSearch search(slot, currentTrackRecord().blockDuration);
    int gaveUp = 0;
    // The outcome is read from gaveUp, which the search sets to 1, and from the slot, which stays
    // empty.
    search.run(h, gaveUp);
    EXPECT_EQ(gaveUp, 1);
    EXPECT_FALSE(slot.hasSolution());
}

}  // namespace
}  // namespace cx::test
