// The ordered note events of one time span: by time, a note end before a
// note start at equal times, then by note index. The events belong to the
// per-bar fit's event pairs; the list only refers to them.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "rhythm/node_pool.h"
#include "rhythm/note_events.h"
#include "rhythm/time_span.h"

namespace cx {

using EventRefList = std::list<const CEvent*, PoolAllocator<const CEvent*>>;

// The order of the lists: time, then ends before starts, then note index.
bool eventPrecedes(const CEvent* a, const CEvent* b);
// The hash term of one event: timeHash(w x time), w = 1.003 for a note start.
int eventHashTerm(const CEvent& event);

class CEventList {
public:
    CEventList() = default;
    explicit CEventList(const CTimeSpan& span) : span(span) {}

    // Empties the list, takes the events of the pairs that lie in the span
    // and sorts them.
    void build(const std::vector<CNoteEventPair>& pairs, const CTimeSpan& listSpan);
    // Adds a note start when span.start - 1e-4 <= t < span.end - 1e-4, a note
    // end when span.start + 1e-4 < t <= span.end + 1e-4; false otherwise.
    bool addIfInSpan(const CEvent& event);
    // Appends without ordering; the hash takes the event's term.
    void append(const CEvent* event);
    void clear();
    // Stable merge sort into the list order.
    void sort();

    std::size_t size() const { return events.size(); }
    bool empty() const { return events.empty(); }

    EventRefList events;
    int hash = 0;
    CTimeSpan span;
};

}  // namespace cx
