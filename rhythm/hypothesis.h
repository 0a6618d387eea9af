// A rhythm hypothesis: one metric node of a bar with the note events that
// fall in it, and its cost as a finished leaf (deviation of the events from
// the node's boundaries times the complexity of the node).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "rhythm/event_list.h"
#include "rhythm/metric_node.h"
#include "rhythm/node_pool.h"
#include "rhythm/time_span.h"

namespace cx {

using NoteIndexSet = std::set<std::uint32_t, std::less<std::uint32_t>, PoolAllocator<std::uint32_t>>;
using PathKey = std::array<std::uint8_t, 8>;

// Placement flags of an event in a child span.
constexpr int kPlacedAligned = 0;       // exactly on the child's boundary
constexpr int kPlacedNearBoundary = 1;  // near that boundary, inside the child
constexpr int kPlacedInside = 2;        // inside, resolved deeper

class CHypothesis {
public:
    CHypothesis() { pathKey.fill(0xFF); }
    // An empty hypothesis over [start, end] at a node of the bar.
    CHypothesis(float start, float end, CMetricNode* node, const CTimeSpan& barSpan);
    // The root hypothesis of a bar: a copy of the event list on the root node.
    CHypothesis(const CEventList& list, CMetricNode* root, const CTimeSpan& barSpan);

    const CTimeSpan& span() const { return events.span; }
    // End minus start in single precision.
    float length() const { return events.span.end - events.span.start; }
    float barLength() const { return barSpan.end - barSpan.start; }

    void addEvent(const CEvent* event);
    // As addEvent, also recording the placement flags of the first and last
    // events.
    void addPlacedEvent(const CEvent* event, int flag);
    void clearEvents();

    // The children of a division: the span cut into equal parts, each on its
    // child node and with no events.
    std::vector<CHypothesis> split(const CMetricNode::ChildList& division) const;

    // The node's start and end in the bar span's time.
    double startTime() const;
    double endTime() const;

    bool isBeyondMaxDepth() const;
    bool isSingleNote() const { return notes.size() == 1; }
    bool isLeafCandidate() const { return isSingleNote() && firstNearBoundary == 0; }

    // Sum of the squared relative distances of the events from the node's
    // boundaries plus 0.1 x the node's share of the bar; allWithin tells
    // whether every event lies within its tolerance.
    double deviation(bool* allWithin = nullptr) const;
    double complexity() const;
    double cost() const { return complexity() * deviation(); }

    int firstNearBoundary = 0;
    int firstAligned = 0;
    int firstFlag = kPlacedInside;
    int lastFlag = kPlacedInside;
    NoteIndexSet notes;
    PathKey pathKey;
    CEventList events;
    CMetricNode* node = nullptr;
    CTimeSpan barSpan;
};

// Whether a subtree cost x is good enough for h:
// x < (length(h) / bar length) x (0.005 / bar length) x events of h.
bool isGoodEnough(const CHypothesis& h, double x);

}  // namespace cx
