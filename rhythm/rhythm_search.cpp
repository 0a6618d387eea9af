/*
 * Finds rhythmic readings of a bar through two methods that call each other: search settles a node
 * of the metric tree or passes it to expand, which spreads its events over child nodes and
 * searches those. Both add to one shared solution, current_, so a node's cost is the growth of its
 * total. Only the outermost search repeats descents and reports them; the memo tables, keyed by
 * the path of choices, last across those repeats.
 */
#include "rhythm/rhythm_search.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "rhythm/assignment.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/rhythm_input.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tolerant_time.h"

namespace cx {

// Packs the path into one integer, byte i at bit 8i, which has room for eight bytes at most: 0x12,
// 0x34 and then zeros give 0x3412.
std::uint64_t CRhythmSearch::keyValue(const PathKey& key) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < key.size(); ++i) v |= static_cast<std::uint64_t>(key[i]) << (8 * i);
    return v;
}

void CRhythmSearch::report() { slot_.addSolution(current_, placesWithinTolerance(current_, nullptr)); }

// With h given, a hypothesis counts only if it shares an event object with h (compared by
// address), so siblings placed earlier in the same solution do not affect the verdict on h.
bool CRhythmSearch::placesWithinTolerance(const CRhythmSolution& solution, const CHypothesis* h) {
    for (const CHypothesis& placed : solution.hypotheses) {
        if (h) {
            const auto& mine = h->events.events;
            bool holdsMine = false;
            for (const CEvent* e : placed.events.events)
                if (std::find(mine.begin(), mine.end(), e) != mine.end()) holdsMine = true;
            if (!holdsMine) continue;
        }
        bool within = false;
        placed.deviation(&within);
        if (!within) return false;
    }
    return true;
}

int CRhythmSearch::run(CHypothesis& root, int& gaveUp) { return search(root, gaveUp, 1); }

int CRhythmSearch::search(CHypothesis& h, int& gaveUp, int deepen) {
    RhythmState& state = rhythmState();
    gaveUp = 0;
    // Only the outermost call starts the step count, clock and memo tables afresh; nested calls
    // must leave them, since the descent under way still reads them.
    if (depth_ == 0) {
        state.searchSteps = 0;
        state.searchStartCs = rhythmClockCs();
        pendingAlternatives_.clear();
        nextUntriedAlternative_.clear();
        bestPathCost_.clear();
        bestPathAlternative_.clear();
    }
    ++state.searchSteps;
    steps_ = state.searchSteps;

    const CCachedSolutions& cache = getCachedSolutions();
    if (cache.count() != 0 && CCachedSolutions::mayHold(h)) {
        const CRhythmInput input(h, noteOrdinalMap(h));
        if (const std::unique_ptr<CCachedSolution> cached = cache.findBestSolution(input, h)) {
            cached->score(h, &current_);
            if (depth_ == 0) report();
            return 1;
        }
    }

    const double t0 = current_.total;
    const bool singleNote = h.isSingleNote();
    std::optional<CRhythmSolution> fallback;
    if (h.isLeafCandidate()) {
        // The copy holds what earlier siblings placed plus h as a leaf, so it can later replace
        // current_ whole without losing their part.
        CRhythmSolution r = current_;
        r.addHypothesis(h);
        bool within = false;
        h.deviation(&within);
        const bool exactSingle = h.events.size() == 1 && h.firstAligned == 1;
        if (within || h.isBeyondMaxDepth() || exactSingle) {
            current_ = std::move(r);
            if (depth_ == 0) report();
            return 1;
        }
        fallback = std::move(r);
    }

    // At the bottom level nothing can be divided further, so the leaf stands even out of
    // tolerance; without one the node gives up.
    if (h.node->level >= h.node->getLevelCount()) {
        if (fallback)
            current_ = std::move(*fallback);
        else
            gaveUp = 1;
        return 1;
    }

    // Two events that make no leaf get a plain reading, one event in each half. It only backs up
    // the subdivision below, unless a half is already beyond the maximum depth.
    if (h.events.size() == 2 && !fallback) {
        h.node->expandIfLeaf();
        const auto halves = h.node->children.find(2);
        if (halves != h.node->children.end()) {
            std::vector<CHypothesis> parts = h.split(halves->second);
            parts[0].addEvent(h.events.events.front());
            parts[1].addEvent(h.events.events.back());
            CRhythmSolution r = current_;
            r.addHypothesis(parts[0]);
            r.addHypothesis(parts[1]);
            if (parts[0].isBeyondMaxDepth() || parts[1].isBeyondMaxDepth()) {
                current_ = std::move(r);
                if (depth_ == 0) report();
                return 1;
            }
            fallback = std::move(r);
        }
    }

    if (h.events.size() == 1 && h.firstNearBoundary == 1) {
        const CEvent& e = *h.events.events.front();
        const CTolerantTime t(static_cast<float>(e.time));
        const bool outside = e.isNoteStart() ? t.isLess(static_cast<float>(h.startTime()))
                                             : t.isGreater(static_cast<float>(h.endTime()));
        if (outside) {
            if (fallback)
                current_ = std::move(*fallback);
            else
                gaveUp = 1;
            return 1;
        }
    }

    int j = 0;
    for (;;) {
        // The raised depth marks the searches called from expand as nested: they return after one
        // expansion and leave repeating to the outermost loop.
        ++depth_;
        j = expand(h, singleNote, gaveUp);
        --depth_;
        if (fallback) {
            if (gaveUp) {
                current_ = *fallback;
                gaveUp = 0;
            } else if (current_.mean > fallback->mean && !placesWithinTolerance(current_, &h)) {
                // The leaf moves an event out of its tolerance (an entry a
                // sixteenth after the beat written on the beat): it replaces
                // a deeper reading only when that one misplaces an event
                // too.
                current_ = *fallback;
            }
        }
        if (depth_ > 0) return j;
        bool good = false;
        if (!gaveUp) {
            report();
            good = isGoodEnough(h, current_.total - t0);
        }
        const std::uint32_t steps = state.searchSteps;
        // Time counts only from step 101 on, and both limits are tested between descents, so a
        // descent under way is not cut short.
        const bool outOfTime = steps > kTimedStepMinimum && rhythmClockCs() - state.searchStartCs > kTimeLimitCs;
        if (j == 1 || good || deepen == 0 || steps > kStepLimit || outOfTime) break;
        current_.reset();
    }
    return j;
}

bool CRhythmSearch::onTupletPoints(const CHypothesis& h, const std::vector<CTimeSpan>& children) const {
    for (const CEvent* e : h.events.events) {
        bool on = false;
        for (const CTimeSpan& s : children) {
            const double half = 0.5 * s.length();
            // For a child from 1.0 to 1.2 s the points are 1.0, 1.1 and 1.2, and the reach is at
            // most 0.01 s.
            const double reach = std::min(blockDuration_ / 2.0, 0.1 * half);
            for (const double point : {static_cast<double>(s.start), s.start + half, static_cast<double>(s.end)})
                on = on || std::fabs(e->time - point) < reach;
        }
        if (!on) return false;
    }
    return true;
}

// Returns 1 when the node needs no further visit: nothing could be placed, its best cost is good
// enough, or its alternatives have run out. 0 asks for another descent.
int CRhythmSearch::expand(CHypothesis& h, bool singleNote, int& gaveUp) {
    (void)singleNote;
    gaveUp = 0;
    if (h.events.empty()) {
        gaveUp = 1;
        return 1;
    }
    CMetricNode& node = *h.node;
    node.expandIfLeaf();

    const CEvent* firstEvent = h.events.events.front();
    const CEvent* lastEvent = h.events.events.back();
    CAssignmentRanking ranking;
    std::vector<CTimeSpan> spans;
    // A release first means a note sounding in from before; a start last means one sounding on
    // past the node.
    const bool crossed = !firstEvent->isNoteStart() || lastEvent->isNoteStart();
    for (const auto& [parts, division] : node.children) {
        if (division.alternative != 0 && node.level == 0) continue;
        spans.clear();
        for (const CHypothesis& child : h.split(division)) spans.push_back(child.span());
        // A tuplet is not tried for the whole bar, nor for a node that a
        // note enters from before or leaves sounding, unless the onsets are
        // exact and every event of the node stands on the tuplet's points
        // (a quarter triplet from beat 2 is written as eighth triplets tied
        // over the beat).
        if (division.alternative != 0 && crossed && (!exactOnsets_ || !onTupletPoints(h, spans))) continue;
        CAssignment partial;
        partial.divisionSize = parts;
        partial.tuplet = division.alternative;
        partial.parent = &h;
        // All divisions tried feed one ranking, so a single index names both division and
        // placement. The memo tables store that index, so the ranking must come out in the same
        // order at each visit.
        enumerateAssignments(h, spans, partial, ranking, blockDuration_, exactOnsets_);
    }
    ranking.prune();
    if (ranking.empty()) {
        gaveUp = 1;
        return 1;
    }

    const int size = static_cast<int>(ranking.size());
    const std::size_t level = static_cast<std::size_t>(node.level) < h.pathKey.size()
                                  ? static_cast<std::size_t>(node.level)
                                  : h.pathKey.size() - 1;
    const std::uint8_t index = static_cast<std::uint8_t>(node.index & 0x0F);
    PathKey memoKey = h.pathKey;
    // High nibble F stands for the node itself; in the children's paths the nibble holds the
    // alternative taken. Index 2 gives 0xF2 here and 0x32 under alternative 3, which keeps its
    // children's memo entries apart from those under alternative 4.
    memoKey[level] = static_cast<std::uint8_t>(0xF0 | index);
    const std::uint64_t m = keyValue(memoKey);

    const auto pendingAt = pendingAlternatives_.find(m);
    const bool firstVisit = pendingAt == pendingAlternatives_.end();
    PendingList pending = firstVisit ? PendingList{} : pendingAt->second;
    int u = 0;
    double v = 0.0;
    bool newAlternative = false;
    // The top-ranked alternative comes first; later visits take the best known if good enough,
    // else the next untried, else the cheapest pending, else the best known again.
    if (firstVisit) {
        newAlternative = true;
    } else if (isGoodEnough(h, bestPathCost_[m])) {
        u = bestPathAlternative_[m];
        v = bestPathCost_[m];
    } else if (nextUntriedAlternative_[m] < size) {
        u = nextUntriedAlternative_[m];
        newAlternative = true;
    } else if (!pending.empty()) {
        v = pending.front().first;
        u = pending.front().second;
        pending.pop_front();
    } else {
        u = bestPathAlternative_[m];
        v = bestPathCost_[m];
    }
    if (u < 0 || u >= size) u = 0;

    const CAssignment& chosen = ranking.at(static_cast<std::size_t>(u));
    const CMetricNode::ChildList& division = node.children.at(chosen.divisionSize);
    std::vector<CHypothesis> children = h.split(division);
    for (const CPlacedEvent& p : chosen.placed)
        children[static_cast<std::size_t>(p.child)].addPlacedEvent(p.event, p.flag);

    bool incomplete = false;
    double c = 0.0;
    for (CHypothesis& child : children) {
        if (child.events.empty()) continue;
        child.pathKey = memoKey;
        child.pathKey[level] = static_cast<std::uint8_t>((u << 4) | index);
        const double before = current_.total;
        int childGaveUp = 0;
        if (search(child, childGaveUp, 1) == 0) incomplete = true;
        // One failed child condemns the alternative: gaveUp stays set, so c remains the give-up
        // cost whatever later children add.
        if (childGaveUp) gaveUp = 1;
        if (gaveUp)
            c = kGaveUpCost;
        else
            c += current_.total - before;
        child.clearEvents();
    }

    if (firstVisit) {
        bestPathCost_[m] = c;
        bestPathAlternative_[m] = u;
    } else if (c < bestPathCost_[m]) {
        bestPathCost_[m] = c;
        bestPathAlternative_[m] = u;
    }
    if (incomplete) {
        // A revisited alternative keeps the lower of its old and new cost. Costs ascend in the
        // list, equal ones in order of arrival: a new 2.0 goes between 2.0 and 3.0.
        const double cost = newAlternative ? c : std::min(v, c);
        auto at = pending.begin();
        while (at != pending.end() && !(at->first > cost)) ++at;
        pending.insert(at, {cost, u});
    }
    pendingAlternatives_[m] = pending;
    if (firstVisit || nextUntriedAlternative_[m] < size) nextUntriedAlternative_[m] = u + 1;

    if (incomplete) return 0;
    if (isGoodEnough(h, bestPathCost_[m])) return 1;
    // With three alternatives, trying index 2 makes the next untried 3; once nothing is pending
    // either, the node is finished.
    if (nextUntriedAlternative_[m] == size && pendingAlternatives_[m].empty()) return 1;
    return 0;
}

}  // namespace cx
