// The compact form of a hypothesis that precomputed rhythm solutions are
// keyed by, the order of those keys, and a decoded stored solution with its
// instantiation on a hypothesis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rhythm/hypothesis.h"
#include "rhythm/tolerant_time.h"

namespace cx {

class CRhythmSolution;

// The distinct note indices of a hypothesis in ascending order; a note's
// ordinal is its place in this list.
std::vector<std::uint32_t> noteOrdinalMap(const CHypothesis& h);

struct CRhythmInput {
    struct Event {
        std::int8_t position = 0;  // finest units of the node from its start
        int isEnd = 0;
        std::uint8_t ordinal = 0;
    };

    // The input of h: its node's duration, tuplet level (255 for none), level
    // count, level and units, and its events in order.
    CRhythmInput(const CHypothesis& h, const std::vector<std::uint32_t>& ordinals);

    // Writes the key (7 + 2 x events bytes). Returns the bytes written, 0
    // when the buffer is too short, -1 when the input does not fit the key.
    int encodeKey(std::uint8_t* out, std::size_t length) const;

    CTolerantTime duration;
    std::uint8_t tupletLevel = 255;
    std::uint8_t levelCount = 0;
    std::uint8_t level = 0;
    std::uint8_t unitsInNode = 0;
    std::vector<Event> events;
    // The largest distance of an event from the finest unit its position was
    // rounded to, in units (0 for events on the grid).
    double offGrid = 0.0;
    // The raw values before they were narrowed to bytes (for the range checks).
    int rawLevelCount = 0;
    int rawLevel = 0;
    int rawTupletLevel = -1;
    int rawUnits = 0;
};

// The order of encoded keys: negative, 0 or positive. The level and the unit
// count in a key take no part.
int compareRhythmKeys(const std::uint8_t* a, const std::uint8_t* b);

class CCachedSolution {
public:
    struct EventRef {
        std::uint8_t ordinal = 0;
        int isEnd = 0;
    };
    struct Item {
        std::uint8_t level = 0;
        std::uint8_t tupletLevel = 255;
        CTolerantTime position;  // fraction of the bar from the hypothesis's node
        EventRef events[2];
        int eventCount = 1;
    };

    // Decodes a stored solution (count byte, then 7 bytes per item) from at
    // most size bytes; false when it runs past them. used receives the bytes
    // taken.
    bool decode(const std::uint8_t* bytes, std::size_t size, std::size_t* used = nullptr);

    // Places the items on h: finds each item's node below h's node, takes
    // h's events named by the item, and costs the hypotheses. Returns the
    // mean item cost and, when solution is given, adds the hypotheses to it.
    // Returns a negative value, adding nothing, when an item names an event
    // that h does not hold.
    double score(const CHypothesis& h, CRhythmSolution* solution) const;

    std::vector<Item> items;
};

}  // namespace cx
