// The rhythm-solution search of one voice of one bar: an anytime best-first
// descent over the bar's metric tree with memoisation. Each descent makes one
// choice at every node it visits and yields one complete solution; the memo
// tables carry what it learned to the next descent, which revisits the places
// whose choices were not exhausted. The search ends when a solution is good
// enough, the alternatives run out, or the step or time limit is reached;
// the slot keeps the ten best solutions reported.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "rhythm/hypothesis.h"
#include "rhythm/rhythm_solution.h"

namespace cx {

class CRhythmSearch {
public:
    // Limits of one top-level search: more than kStepLimit steps, or more than
    // kTimedStepMinimum steps and more than kTimeLimitCs hundredths of a
    // second on the rhythm clock, end the deepening.
    static constexpr std::uint32_t kStepLimit = 2500;
    static constexpr std::uint32_t kTimedStepMinimum = 100;
    static constexpr std::int64_t kTimeLimitCs = 2;
    // The cost recorded for an alternative whose subtree gave up.
    static constexpr double kGaveUpCost = 9999999.0;

    // blockDuration: that of the track whose notes the events stand for
    // (events closer than half of it are at one time).
    CRhythmSearch(CSolutionSlot& slot, double blockDuration) : slot_(slot), blockDuration_(blockDuration) {}

    // Searches the bar's root hypothesis. Returns 1 when the root was resolved
    // at once or its tree was finished, 0 when the deepening stopped earlier.
    // gaveUp is set when no interpretation could be built.
    int run(CHypothesis& root, int& gaveUp);
    int search(CHypothesis& h, int& gaveUp, int deepen);
    int expand(CHypothesis& h, bool singleNote, int& gaveUp);

    // Onsets and releases read from keys (a MIDI track) stand where they
    // were played: an event on the edge of a child node is placed there
    // aligned, and a tuplet may hold a note that comes from before it or
    // goes on after it when every event of the node stands on the tuplet's
    // points. Off for sounds heard, whose edges only lie near the points
    // they were played at.
    void setExactOnsets(bool exact) { exactOnsets_ = exact; }

    // Steps taken by the last top-level search.
    std::uint32_t stepsTaken() const { return steps_; }

private:
    using PendingList = std::list<std::pair<double, int>>;
    static std::uint64_t keyValue(const PathKey& key);

    void report();
    // Whether every hypothesis of the solution (that holds events of h, when
    // h is given) holds its events within their tolerance.
    static bool placesWithinTolerance(const CRhythmSolution& solution, const CHypothesis* h);
    // Whether every event of h stands on an edge or the middle of one of
    // the children (within the distance at which two events coincide, and
    // a tenth of a half child).
    bool onTupletPoints(const CHypothesis& h, const std::vector<CTimeSpan>& children) const;

    CSolutionSlot& slot_;
    double blockDuration_;
    CRhythmSolution current_;
    std::map<std::uint64_t, PendingList> pendingAlternatives_;
    std::map<std::uint64_t, int> nextUntriedAlternative_;
    std::map<std::uint64_t, double> bestPathCost_;
    std::map<std::uint64_t, int> bestPathAlternative_;
    int depth_ = 0;
    std::uint32_t steps_ = 0;
    bool exactOnsets_ = false;
};

}  // namespace cx
