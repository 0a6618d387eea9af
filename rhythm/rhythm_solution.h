// A complete rhythmic interpretation of one voice of a bar (its hypotheses
// with their total and mean cost) and the slot that keeps the ten best.
#pragma once

#include <optional>
#include <set>

#include "rhythm/hypothesis.h"
#include "rhythm/node_pool.h"

namespace cx {

// Hypotheses by span start, then by event-list hash; equal keys after.
struct HypothesisOrder {
    bool operator()(const CHypothesis& a, const CHypothesis& b) const {
        if (a.span().start != b.span().start) return a.span().start < b.span().start;
        return a.events.hash < b.events.hash;
    }
};

using HypothesisSet = std::multiset<CHypothesis, HypothesisOrder, PoolAllocator<CHypothesis>>;

class CRhythmSolution {
public:
    void reset();
    // Inserts a copy of h, adds its events to the hash and its cost to the
    // total; mean = total / number of hypotheses.
    void addHypothesis(const CHypothesis& h);
    // Replaces a hypothesis by a changed copy, keeping the order valid; the
    // costs and the hash stay as they were.
    HypothesisSet::iterator replaceHypothesis(HypothesisSet::iterator at, CHypothesis changed);

    double total = 0.0;
    double mean = 0.0;
    HypothesisSet hypotheses;
    int hash = 0;
};

class CSolutionSlot {
public:
    static constexpr std::size_t kCapacity = 10;

    struct Order {
        bool operator()(const CRhythmSolution& a, const CRhythmSolution& b) const {
            if (a.mean != b.mean) return a.mean < b.mean;
            return a.hash < b.hash;
        }
    };

    // Inserts a copy; a slot that already held ten drops its last (most
    // costly) solution. A solution whose every event lies within its
    // tolerance is also kept apart when it is the cheapest such one.
    void addSolution(const CRhythmSolution& s, bool withinTolerance = false);
    const CRhythmSolution& best() const { return *solutions.begin(); }
    // The reading a bar is written with: the cheapest solution whose every
    // event lies within its tolerance, else the cheapest. The cost's
    // simplicity term can make a reading that moves a note's end or start
    // by a sixteenth (written on the beat) cheaper than the reading that
    // places it where it was played.
    const CRhythmSolution& chosen() const { return bestWithinTolerance ? *bestWithinTolerance : best(); }
    bool hasSolution() const { return !solutions.empty(); }
    std::size_t size() const { return solutions.size(); }

    std::multiset<CRhythmSolution, Order> solutions;
    std::optional<CRhythmSolution> bestWithinTolerance;
    double lowestMean = 0.0;
};

}  // namespace cx
