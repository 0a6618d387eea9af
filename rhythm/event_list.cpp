/*
 * Gathers the note events of a time span into an ordered list and keeps a hash of them that each
 * append updates.
 */
#include "rhythm/event_list.h"

#include "rhythm/tolerant_time.h"

namespace cx {

bool eventPrecedes(const CEvent* a, const CEvent* b) {
    if (a->time != b->time) return a->time < b->time;
    const int aStart = a->isNoteStart();
    const int bStart = b->isNoteStart();
    if (aStart != bStart) return aStart == 0;
    return a->noteIndex < b->noteIndex;
}

int eventHashTerm(const CEvent& event) {
    // The weight gives a start and an end at the same nonzero time different values to hash.
    const double w = event.isNoteStart() ? 1.003 : 1.0;
    return timeHash(w * event.time);
}

void CEventList::clear() {
    events.clear();
    hash = 0;
}

void CEventList::append(const CEvent* event) {
    events.push_back(event);
    // XOR does not depend on order, so sort can leave the hash alone.
    hash ^= eventHashTerm(*event);
}

bool CEventList::addIfInSpan(const CEvent& event) {
    const CTolerantTime t(static_cast<float>(event.time));
    bool inside;
    // Neighbouring spans share a boundary: at 1.0 a start belongs to the span 1 to 2 and an end to
    // the span 0 to 1.
    if (event.isNoteStart())
        inside = t.isGreaterOrEqual(span.start) && t.isLess(span.end);
    else
        inside = t.isGreater(span.start) && t.isLessOrEqual(span.end);
    if (inside) append(&event);
    return inside;
}

void CEventList::build(const std::vector<CNoteEventPair>& pairs, const CTimeSpan& listSpan) {
    clear();
    span = listSpan;
    for (const CNoteEventPair& p : pairs) {
        addIfInSpan(p.start);
        addIfInSpan(p.end);
    }
    sort();
}

void CEventList::sort() { events.sort(eventPrecedes); }

}  // namespace cx
