// Placements of a hypothesis's events into the children of one division of
// its node, their costs, and the ranking of the candidate placements.
#pragma once

#include <list>
#include <set>
#include <vector>

#include "rhythm/hypothesis.h"
#include "rhythm/node_pool.h"

namespace cx {

struct CPlacedEvent {
    const CEvent* event = nullptr;
    int child = 0;
    int flag = kPlacedInside;
};

using PlacedEventList = std::list<CPlacedEvent, PoolAllocator<CPlacedEvent>>;

struct CAssignment {
    // Whether a child receives more onsets than one standard child of the
    // parent's node has grid cells.
    bool hasOvercrowdedChild() const;

    PlacedEventList placed;
    double cost = 0.0;
    int divisionSize = 0;
    int tuplet = 0;  // 1 for the alternative (tuplet) division
    const CHypothesis* parent = nullptr;
};

class CAssignmentRanking {
public:
    struct Order {
        bool operator()(const CAssignment& a, const CAssignment& b) const { return a.cost < b.cost; }
    };
    using Entries = std::multiset<CAssignment, Order, PoolAllocator<CAssignment>>;

    // Inserts after the entries of equal cost.
    void add(const CAssignment& a) { entries.insert(a); }
    // Keeps the entries below 1.4 x the cheapest regular one, at most 15, at
    // most two of them tuplet assignments.
    void prune();
    const CAssignment& at(std::size_t i) const;
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    Entries entries;
};

// The cost of placing an event in a child span with a placement flag, under a
// regular (tuplet 0) or tuplet division.
double placementCost(const CEvent& event, const CTimeSpan& child, int flag, int tuplet);

// Whether two events are at one time: closer than half the block duration
// of the track they come from.
bool eventsCoincide(const CEvent& a, const CEvent& b, double blockDuration);

// Adds every placement of h's events into the children of one division to the
// ranking. partial carries the division size, the tuplet flag and h;
// blockDuration is that of the events' track. With exactOnsets (events read
// from keys, standing where they were played) an event on the edge of a
// child where it would be aligned is placed there aligned.
void enumerateAssignments(const CHypothesis& h, const std::vector<CTimeSpan>& childSpans, CAssignment& partial,
                          CAssignmentRanking& ranking, double blockDuration, bool exactOnsets = false);

}  // namespace cx
