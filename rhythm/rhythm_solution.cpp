/*
 * Adds up a reading's cost and hash as hypotheses join it, and ranks finished readings in a slot
 * by mean cost.
 */
#include "rhythm/rhythm_solution.h"

namespace cx {

void CRhythmSolution::reset() {
    total = 0.0;
    mean = 0.0;
    hash = 0;
    hypotheses.clear();
}

void CRhythmSolution::addHypothesis(const CHypothesis& h) {
    hypotheses.insert(h);
    for (const CEvent* e : h.events.events) {
        const double boundary = e->isNoteStart() ? h.span().start : h.span().end;
        // XOR makes the hash independent of the order in which hypotheses are added.
        hash ^= hashAdd(timeHash(boundary), timeHash(e->time));
    }
    total += h.cost();
    mean = total / static_cast<double>(hypotheses.size());
}

HypothesisSet::iterator CRhythmSolution::replaceHypothesis(HypothesisSet::iterator at, CHypothesis changed) {
    hypotheses.erase(at);
    return hypotheses.insert(std::move(changed));
}

void CSolutionSlot::addSolution(const CRhythmSolution& s, bool withinTolerance) {
    if (withinTolerance && (!bestWithinTolerance || Order()(s, *bestWithinTolerance))) bestWithinTolerance = s;
    const bool full = solutions.size() >= kCapacity;
    solutions.insert(s);
    // The new solution is already in when the last is dropped, so one costlier than the ten held
    // drops out itself.
    if (full) solutions.erase(std::prev(solutions.end()));
    if (s.mean < lowestMean || solutions.size() == 1) lowestMean = s.mean;
}

}  // namespace cx
