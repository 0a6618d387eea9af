// Note events, event lists, hypotheses, solutions and the slot of the best
// solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

#include "rhythm/hypothesis.h"
#include "rhythm/node_pool.h"
#include "rhythm/rhythm_solution.h"
#include "tests/rhythm/rhythm_track_fixture.h"

namespace cx::test {
namespace {

// Checks the data that rhythm analysis passes along, from single note events up to ranked
// solutions. A pair supplies a start and an end event, an event list picks out and sorts those
// inside a time span, and a hypothesis ties such events to a metric node and prices how far they
// lie from the node's boundaries. A solution sums the costs of its hypotheses, and a slot ranks
// solutions by mean cost. Events are handed over by address, so the pairs are declared ahead of
// the hypotheses that use them. The last test covers the node pool and its replaceable chunk
// allocator.
TEST(NoteEvents, PairCarriesItsNoteAndDurationInBothEvents) {
    const CNoteEventPair pair(1.5, 2.0, 7);
    EXPECT_EQ(pair.duration, 0.5);
    EXPECT_EQ(pair.start.duration, 0.5);
    EXPECT_EQ(pair.end.duration, 0.5);
    EXPECT_EQ(pair.start.time, 1.5);
    EXPECT_EQ(pair.end.time, 2.0);
    EXPECT_EQ(pair.end.noteIndex, 7u);
    // Read through the base type, as the event lists do with their CEvent pointers.
    const CEvent& start = pair.start;
    const CEvent& end = pair.end;
    EXPECT_EQ(start.isNote(), 1);
    EXPECT_EQ(start.isNoteStart(), 1);
    EXPECT_EQ(end.isNote(), 1);
    EXPECT_EQ(end.isNoteStart(), 0);
    EXPECT_EQ(isNoteEndEvent(start), 0);
    EXPECT_EQ(isNoteEndEvent(end), 1);
    const CEvent plain(1.0, 3);
    EXPECT_EQ(plain.isNote(), 0);
    EXPECT_EQ(plain.isNoteStart(), 0);
    // A plain event is neither a start nor an end, so a zero from isNoteStart() alone does not
    // identify a note end.
    EXPECT_EQ(isNoteEndEvent(plain), 0);
    const CNoteEventPair copy = pair;
    EXPECT_EQ(static_cast<const CEvent&>(copy.start).isNoteStart(), 1);
}

std::vector<std::uint32_t> notesOf(const CEventList& list) {
    std::vector<std::uint32_t> out;
    // Packs note and kind into one number: the start of note 2 gives 5, its end gives 4.
    for (const CEvent* e : list.events) out.push_back(e->noteIndex * 2 + static_cast<std::uint32_t>(e->isNoteStart()));
    return out;
}

TEST(EventList, TakesEventsInsideTheSpanWithTheTolerance) {
    // Bar 2..4 s. Start events belong from 1e-4 s before the start to before
    // the end; end events from after the start to 1e-4 s after the end.
    const std::vector<CNoteEventPair> pairs = {
        {4.0, 5.0, 0},        // start exactly at the bar's end: out
        {1.0, 2.0, 1},        // end exactly at the bar's start: out
        {1.99995, 3.0, 2},    // start just before the start: in, end in
        {3.0, 4.00005, 3},    // end just after the end: in
        {1.9997, 4.0003, 4},  // both outside the tolerance
    };
    CEventList list;
    // Each event is tested by itself, not the note as a whole: note 4 sounds through the entire
    // bar, yet adds nothing because both its events lie 3e-4 s outside.
    list.build(pairs, CTimeSpan(2.0f, 4.0f));
    // note x 2 + 1 for a start: ordered by time, the end of 2 before the start of 3.
    EXPECT_EQ(notesOf(list), (std::vector<std::uint32_t>{5, 4, 7, 6}));
}

TEST(EventList, OrdersEndsBeforeStartsAndStartsByNoteAndHashesWithoutOrder) {
    const std::vector<CNoteEventPair> pairs = {{1.0, 2.0, 5}, {0.5, 1.0, 9}, {1.0, 1.5, 2}};
    CEventList forward;
    forward.build(pairs, CTimeSpan(0.0f, 3.0f));
    // At 1.0 s three events meet: the end of note 9 (18) comes first, then the starts of note 2
    // (5) and note 5 (11), although note 5 was given first.
    EXPECT_EQ(notesOf(forward), (std::vector<std::uint32_t>{19, 18, 5, 11, 4, 10}));
    std::vector<CNoteEventPair> reversed(pairs.rbegin(), pairs.rend());
    CEventList backward;
    backward.build(reversed, CTimeSpan(0.0f, 3.0f));
    EXPECT_EQ(forward.hash, backward.hash);
    EXPECT_NE(forward.hash, 0);
}

TEST(Hypothesis, SplitsItsSpanIntoEqualPartsOnTheChildNodes) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CTimeSpan bar(1.0f, 4.0f);
    CHypothesis h(1.0f, 4.0f, &root, bar);
    const auto thirds = h.split(root.children.at(3));
    ASSERT_EQ(thirds.size(), 3u);
    EXPECT_FLOAT_EQ(thirds[0].span().end, 2.0f);
    EXPECT_FLOAT_EQ(thirds[1].span().start, 2.0f);
    EXPECT_FLOAT_EQ(thirds[2].span().start, 3.0f);
    // Compared exactly, unlike the inner boundaries: the last part has to end on the parent's own
    // end, with no rounding gap from adding up thirds.
    EXPECT_EQ(thirds[2].span().end, 4.0f);
    EXPECT_EQ(thirds[1].node, &root.children.at(3)[1]);
    EXPECT_TRUE(thirds[1].events.empty());
    EXPECT_DOUBLE_EQ(thirds[1].startTime(), 2.0);
    EXPECT_DOUBLE_EQ(thirds[1].endTime(), 3.0);
}

TEST(Hypothesis, PlacementFlagsOfTheFirstAndLastEvents) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CNoteEventPair a(0.0, 1.0, 0);
    const CNoteEventPair b(1.0, 2.0, 1);
    CHypothesis h(0.0f, 2.0f, &root, CTimeSpan(0.0f, 2.0f));
    // The event lies at 1.0 s, the middle of the span, so the flag stored is the one the caller
    // passes and not one worked out from the time.
    h.addPlacedEvent(&a.end, kPlacedNearBoundary);
    EXPECT_EQ(h.firstFlag, kPlacedNearBoundary);
    EXPECT_EQ(h.firstNearBoundary, 1);
    EXPECT_FALSE(h.isLeafCandidate());
    h.addPlacedEvent(&b.start, kPlacedAligned);
    EXPECT_EQ(h.lastFlag, kPlacedAligned);
    // The near-boundary mark of the first event goes back to 0 once a second event follows, and
    // the aligned second event does not set firstAligned.
    EXPECT_EQ(h.firstNearBoundary, 0);
    EXPECT_EQ(h.firstAligned, 0);
    EXPECT_EQ(h.notes.size(), 2u);
    h.clearEvents();
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.events.hash, 0);
    EXPECT_TRUE(h.notes.empty());
}

TEST(Hypothesis, DeviationIsNeverZeroAndGrowsWithTheDistance) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    CMetricNode& half = root.children.at(2)[0];
    const CTimeSpan bar(0.0f, 2.0f);
    const CNoteEventPair exact(0.0, 1.0, 0);
    const CNoteEventPair late(0.1, 1.0, 1);
    const CNoteEventPair farOff(0.3, 1.0, 2);
    const auto deviationOf = [&](const CNoteEventPair& p, bool* within) {
        // A new hypothesis per call keeps the events of one note from adding to the deviation of
        // the next.
        CHypothesis h(0.0f, 1.0f, &half, bar);
        h.addEvent(&p.start);
        h.addEvent(&p.end);
        return h.deviation(within);
    };
    bool within = false;
    // The bar lasts 2 s and the node 1 s, half of it. With both events exact, what remains is 0.1
    // times that half, 0.05, so a perfect fit still costs something. The late note adds the square
    // of its offset as a share of the bar: 0.1 / 2 = 0.05, squared 0.0025.
    EXPECT_NEAR(deviationOf(exact, &within), 0.1 * 0.5, 1e-7);
    EXPECT_TRUE(within);
    // 0.1 s is within an eighth of the 0.9 s note; 0.3 s is not.
    EXPECT_NEAR(deviationOf(late, &within), 0.05 * 0.05 + 0.1 * 0.5, 1e-7);
    EXPECT_TRUE(within);
    // The second call passes null because the two arguments may be evaluated in either order;
    // sharing the flag could leave the late note's result in it.
    EXPECT_GT(deviationOf(farOff, &within), deviationOf(late, nullptr));
    EXPECT_FALSE(within);
    CHypothesis h(0.0f, 1.0f, &half, bar);
    h.addEvent(&exact.start);
    h.addEvent(&exact.end);
    EXPECT_GT(h.cost(), 0.0);
}

TEST(Hypothesis, EventFarFromATupletBoundaryCountsAsAWholeBar) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    CMetricNode& third = root.children.at(3)[0];  // inside the alternative division
    const CTimeSpan bar(0.0f, 3.0f);
    const CNoteEventPair p(0.2, 1.0, 0);  // 0.2 of a 1.0 s node: past a tenth
    CHypothesis h(0.0f, 1.0f, &third, bar);
    h.addEvent(&p.start);
    h.addEvent(&p.end);
    // The start counts as 1.0 in place of the squared share (0.2 / 3)^2, about 0.004; the end is
    // exact and adds nothing. The other term is 0.1 times the node's third of the bar.
    EXPECT_NEAR(h.deviation(), 1.0 + 0.1 / 3.0, 1e-6);
}

// Sets the ranking fields directly, with no hypotheses behind them, so a test can choose any mean
// and hash.
CRhythmSolution solutionWithMean(double mean, int hash) {
    CRhythmSolution s;
    s.mean = mean;
    s.total = mean;
    s.hash = hash;
    return s;
}

TEST(SolutionSlot, KeepsTheTenCheapestOrderedByMeanThenHash) {
    CSolutionSlot slot;
    // Means run from 1.0 (hash 0) down to 0.1 (hash 9), so the costliest is added first and the
    // slot has to sort.
    for (int i = 0; i < 10; ++i) slot.addSolution(solutionWithMean(0.1 * (10 - i), i));
    slot.addSolution(solutionWithMean(5.0, 99));  // the 11th, most costly: dropped
    EXPECT_EQ(slot.size(), 10u);
    EXPECT_EQ(std::prev(slot.solutions.end())->hash, 0);
    // Hash 3 is already present with mean 0.7. The new entry is still accepted, as its mean
    // differs, and pushes out the 1.0 one, which leaves 0.9 as the last.
    slot.addSolution(solutionWithMean(0.1, 3));   // ties with mean 0.1 (hash 9): by hash
    EXPECT_EQ(slot.size(), 10u);
    EXPECT_EQ(slot.best().hash, 3);
    EXPECT_DOUBLE_EQ(slot.lowestMean, 0.1);
    EXPECT_EQ(std::prev(slot.solutions.end())->mean, 0.9);
}

TEST(SolutionSlot, SolutionTotalsAndOrdersItsHypotheses) {
    CMetricNode root(CTimeSignature{4, 4}, 16);
    const CTimeSpan bar(0.0f, 2.0f);
    const CNoteEventPair a(0.0, 1.0, 0);
    const CNoteEventPair b(1.0, 2.0, 1);
    CHypothesis second(1.0f, 2.0f, &root.children.at(2)[1], bar);
    second.addEvent(&b.start);
    second.addEvent(&b.end);
    CHypothesis first(0.0f, 1.0f, &root.children.at(2)[0], bar);
    first.addEvent(&a.start);
    first.addEvent(&a.end);
    CRhythmSolution s;
    // Added in reverse time order, so finding the first half at begin() shows that the solution
    // sorts its hypotheses itself.
    s.addHypothesis(second);
    s.addHypothesis(first);
    EXPECT_EQ(s.hypotheses.begin()->node, first.node);
    EXPECT_DOUBLE_EQ(s.total, first.cost() + second.cost());
    EXPECT_DOUBLE_EQ(s.mean, s.total / 2);
    s.reset();
    EXPECT_TRUE(s.hypotheses.empty());
    EXPECT_EQ(s.total, 0.0);
}

void* failingChunk(std::size_t) { return nullptr; }

TEST(NodePool, ReusesReleasedNodesAndReportsAChunkItCannotGet) {
    NodePool pool(24, 8);
    void* a = pool.take();
    pool.release(a);
    EXPECT_EQ(pool.take(), a);
    EXPECT_EQ(pool.chunkCount(), 1u);
    // Starts at 1 because one node is already out; after the loop the first chunk is used up and
    // the next take() needs a new one.
    for (std::size_t i = 1; i < NodePool::kNodesPerChunk; ++i) pool.take();
    setNodeChunkAllocator(failingChunk);
    EXPECT_THROW(pool.take(), std::bad_alloc);
    // The allocator is set by a free function and not per pool, so the failing one must be removed
    // before anything else needs a chunk. Null brings back working allocation.
    setNodeChunkAllocator(nullptr);
    EXPECT_NE(pool.take(), nullptr);
    // The failed attempt is not counted, and the pool stays usable after the exception.
    EXPECT_EQ(pool.chunkCount(), 2u);
}

}  // namespace
}  // namespace cx::test
