/*
 * Searches the ways to spread a hypothesis's note starts and ends over the child spans of a
 * division, and prices each one by how far the events lie from where they are expected.
 * enumerateAssignments runs a recursive Enumeration that places one event at a time in a single
 * shared partial assignment, adds each acceptable complete one to the ranking, and takes the event
 * back before trying the next place. Pruning is a separate step on the ranking.
 */
#include "rhythm/assignment.h"

#include <algorithm>
#include <cmath>


namespace cx {

// Counts the events that need a unit in each child: every note start, and a note end only when it
// is the first event there. With a limit of 2, an end followed by two starts makes 3 and is too
// many. It counts runs of equal child numbers, so events must be placed in child order, as the
// search does.
bool CAssignment::hasOvercrowdedChild() const {
    const std::uint32_t limit = parent->node->getUnitsInChild();
    int child = -1;
    std::uint32_t count = 0;
    for (const CPlacedEvent& p : placed) {
        const bool start = p.event->isNoteStart() != 0;
        if (p.child != child) {
            child = p.child;
            count = start ? 0 : 1;
        }
        if (start) ++count;
        if (count > limit) return true;
    }
    return false;
}

// i must be below the number of entries; there is no check, and stepping past the end is
// undefined.
const CAssignment& CAssignmentRanking::at(std::size_t i) const {
    auto it = entries.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(i));
    return *it;
}

// Walks the entries in stored order and cuts off the rest at the first one too dear, which is
// sound only while cheaper entries come first.
void CAssignmentRanking::prune() {
    constexpr int kMaxVisited = 16;
    constexpr int kMaxTuplets = 2;
    int visited = 0;
    int tuplets = 0;
    bool haveReference = false;
    double reference = 0.0;
    for (auto it = entries.begin(); it != entries.end();) {
        ++visited;
        // The 16th entry visited goes with all that follow, so at most 15 remain. Entries removed
        // as surplus tuplets count as visited too.
        if (visited == kMaxVisited) {
            entries.erase(it, entries.end());
            return;
        }
        // The first entry that is not a tuplet sets the reference, and tuplets ahead of it face no
        // cost limit. With costs 0.4 (tuplet), 0.5, 0.6 and 0.75 the reference is 0.5 and the
        // limit 0.7, so the last one goes. A reference of 0 leaves nothing after it.
        if (!haveReference) {
            if (it->tuplet == 0) {
                haveReference = true;
                reference = it->cost;
            }
        } else if (!(it->cost < 1.4 * reference)) {
            entries.erase(it, entries.end());
            return;
        }
        // The third and later tuplets are dropped one by one, while the plain entries behind them
        // stay in the running.
        if (it->tuplet != 0 && ++tuplets > kMaxTuplets) {
            it = entries.erase(it);
            continue;
        }
        ++it;
    }
}

// The distance from the expected point as a fraction of the child's length, which must not be
// zero. In a child from 0 to 100, a start at 40 costs 0.4 when aligned and 0.15 otherwise, where
// 25 is expected. In a tuplet the 0.15 becomes 0.2625. Flags other than kPlacedAligned are priced
// alike.
double placementCost(const CEvent& e, const CTimeSpan& s, int flag, int tuplet) {
    const double len = s.length();
    double target;
    if (flag == kPlacedAligned)
        target = e.isNoteStart() ? s.start : s.end;
    else
        target = e.isNoteStart() ? s.start + 0.25 * len : s.end - 0.25 * len;
    return std::fabs(target - e.time) * (tuplet != 0 ? 1.75 : 1.0) / len;
}

bool eventsCoincide(const CEvent& a, const CEvent& b, double blockDuration) {
    // Strictly less: with a block duration of 20, events 9 apart coincide and events 10 apart do
    // not.
    return std::fabs(a.time - b.time) < blockDuration / 2.0;
}

namespace {

// A backtracking search over one hypothesis. It holds references to its inputs, so it must not
// outlive the call that makes it, and each place has to be matched by an unplace on the same path.
class Enumeration {
public:
    Enumeration(const CHypothesis& h, const std::vector<CTimeSpan>& spans, CAssignment& partial,
                CAssignmentRanking& ranking, double blockDuration, bool exactOnsets)
        : h_(h),
          spans_(spans),
          k_(static_cast<int>(spans.size())),
          a_(partial),
          ranking_(ranking),
          blockDuration_(blockDuration),
          exactOnsets_(exactOnsets) {
        events_.assign(h.events.events.begin(), h.events.events.end());
        singleNote_ = h.isSingleNote();
    }

    void run() {
        // Without events or children nothing is added to the ranking.
        if (!events_.empty() && k_ > 0) next(0, -1, false);
    }

private:
    void place(std::size_t i, int child, int flag) {
        a_.placed.push_back({events_[i], child, flag});
        a_.cost += placementCost(*events_[i], spans_[static_cast<std::size_t>(child)], flag, a_.tuplet);
    }
    void unplace() {
        const CPlacedEvent& p = a_.placed.back();
        // Recomputes the cost that place added, so neither the flag of a placed event nor the
        // tuplet value may change in between.
        a_.cost -= placementCost(*p.event, spans_[static_cast<std::size_t>(p.child)], p.flag, a_.tuplet);
        a_.placed.pop_back();
    }
    void finishPlain() {
        if (!a_.hasOvercrowdedChild()) ranking_.add(a_);
    }
    // Continues with the next event, or finishes when i was the last.
    void proceed(std::size_t i, int child, bool interior) {
        if (i + 1 == events_.size())
            finishPlain();
        else
            next(i + 1, child, interior);
    }

    // A single note whose events all sit at the natural boundaries: the
    // variants with the events near or exactly on the boundary.
    void rankBoundaryVariants() {
        // Prices an event in the first or last child under a different flag. The result replaces
        // the accumulated cost rather than adjusting it.
        const auto cost = [&](const CPlacedEvent& p, int flag) {
            const int child = p.child == 0 ? 0 : k_ - 1;
            return placementCost(*p.event, spans_[static_cast<std::size_t>(child)], flag, a_.tuplet);
        };
        // A hypothesis with only one event has one boundary to vary.
        if (a_.placed.size() == 1) {
            CAssignment v = a_;
            v.placed.front().flag = kPlacedNearBoundary;
            v.cost = cost(v.placed.front(), kPlacedNearBoundary);
            ranking_.add(v);
            return;
        }
        // Aligned at both ends is not among these. For children 0..50 and 50..100 with a start at
        // 2 and an end at 97, the three cost 0.27, 0.23 and 0.40.
        static constexpr int kVariants[3][2] = {{kPlacedNearBoundary, kPlacedAligned},
                                                {kPlacedAligned, kPlacedNearBoundary},
                                                {kPlacedNearBoundary, kPlacedNearBoundary}};
        for (const auto& flags : kVariants) {
            CAssignment v = a_;
            v.placed.front().flag = flags[0];
            v.placed.back().flag = flags[1];
            v.cost = cost(v.placed.front(), flags[0]) + cost(v.placed.back(), flags[1]);
            ranking_.add(v);
        }
    }

    // Whether e stands on the edge of child c where it would be aligned: a
    // note start at the child's start, a note end at its end, within the
    // distance at which two events coincide (and a tenth of the child).
    // With exact onsets such an event is placed aligned at no cost: an
    // onset on the second note of a triplet is not weighed as a point a
    // quarter into its child, which a plain division that misses it would
    // undercut.
    bool onChildEdge(const CEvent& e, int c) const {
        const CTimeSpan& s = spans_[static_cast<std::size_t>(c)];
        // With a block duration of 30 and a child 100 long, the reach is min(15, 10) = 10. The cap
        // keeps a long block duration from swallowing a short child.
        const double reach = std::min(blockDuration_ / 2.0, 0.1 * s.length());
        const double edge = e.isNoteStart() ? s.start : s.end;
        return std::fabs(e.time - edge) < reach;
    }

    // Places event i in each child it may go to and recurses for the rest. interior turns true
    // once an event lies anywhere but a start in the first child or an end in the last.
    void next(std::size_t i, int previousChild, bool interior) {
        const CEvent& e = *events_[i];
        const bool start = e.isNoteStart() != 0;
        const bool last = i + 1 == events_.size();
        // The hypothesis fixes this event on the outer edge, so there is one placement to follow
        // and no loop over children.
        if (i == 0 && h_.firstFlag == kPlacedAligned && start) {
            place(i, 0, kPlacedAligned);
            proceed(i, 0, interior);
            unplace();
            return;
        }
        // The counterpart for the closing edge. It is the last event, so the assignment is
        // complete here.
        if (last && h_.lastFlag == kPlacedAligned && !start) {
            place(i, k_ - 1, kPlacedAligned);
            finishPlain();
            unplace();
            return;
        }
        // A start at the same moment as the event before it has to share its place. After an event
        // aligned in child 1 it goes to the start of child 2; after one inside child 1 it goes
        // inside child 1 too.
        if (start && i > 0 && eventsCoincide(*events_[i - 1], e, blockDuration_)) {
            const CPlacedEvent p = a_.placed.back();
            const int child = p.flag != kPlacedAligned ? p.child : p.child + 1;
            // The predecessor is aligned in the last child and no child follows, so this path
            // yields no assignment.
            if (child >= k_) return;
            place(i, child, p.flag != kPlacedAligned ? kPlacedInside : kPlacedAligned);
            proceed(i, child, interior || child != 0);
            unplace();
            return;
        }
        // Starts at the previous event's child, not after it, since a child can hold several
        // events. Never going back keeps time order: two events over three children give 3 + 2 + 1
        // = 6 placements.
        for (int c = previousChild < 0 ? 0 : previousChild; c < k_; ++c) {
            const bool onEdge = exactOnsets_ && onChildEdge(e, c);
            place(i, c, onEdge ? kPlacedAligned : kPlacedInside);
            const bool boundary = (start && c == 0) || (!start && c == k_ - 1);
            const bool inner = interior || !boundary;
            if (!last) {
                next(i + 1, c, inner);
            } else if (singleNote_ && !inner) {
                // The plain placement itself is not ranked here; the variants take its place,
                // without the crowding test.
                rankBoundaryVariants();
            } else {
                finishPlain();
            }
            unplace();
            // An end that coincides with the next event may also close child c exactly, and a
            // start that follows then opens child c + 1. The last child is left out, as nothing
            // could follow it, and an end already on the edge was placed aligned above.
            if (!onEdge && !start && !last && c != k_ - 1 && eventsCoincide(e, *events_[i + 1], blockDuration_)) {
                place(i, c, kPlacedAligned);
                next(i + 1, c, true);
                unplace();
            }
        }
    }

    const CHypothesis& h_;
    const std::vector<CTimeSpan>& spans_;
    const int k_;
    CAssignment& a_;
    CAssignmentRanking& ranking_;
    double blockDuration_;
    bool exactOnsets_;
    std::vector<const CEvent*> events_;
    bool singleNote_ = false;
};

}  // namespace

// partial must come with its parent and tuplet set, as the crowding test and the cost read them.
// It is changed during the search and has its original placements back on return. The spans are
// expected in time order, with child 0 first.
void enumerateAssignments(const CHypothesis& h, const std::vector<CTimeSpan>& childSpans, CAssignment& partial,
                          CAssignmentRanking& ranking, double blockDuration, bool exactOnsets) {
    Enumeration(h, childSpans, partial, ranking, blockDuration, exactOnsets).run();
}

}  // namespace cx
