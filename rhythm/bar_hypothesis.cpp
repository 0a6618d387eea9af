/*
 * Scores how closely note onsets follow the metric positions of a candidate bar. The constructor
 * does all the work: it collects the onsets in the window, divides the bar into equal units, gives
 * each unit position to one of three grids and matches the grids in order, the onsets carrying
 * their match state from grid to grid. The counts then decide validity, which isBetterThan checks
 * before it compares two hypotheses.
 */
#include "rhythm/bar_hypothesis.h"

#include <cmath>

#include "rhythm/bar_window.h"

namespace cx {

namespace {

constexpr double kTolerance = 1e-4;

}  // namespace


BarHypothesis::BarHypothesis(const BarEstimate& w, const std::vector<ChainNote>& notes) : window(w) { build(notes); }

void BarHypothesis::build(const std::vector<ChainNote>& notes) {
    // Both bounds lie 1e-4 s early: an onset just before the start still belongs to the bar, one
    // just before the end does not.
    for (const ChainNote& n : notes)
        if (window.start - kTolerance <= n.start && n.start < window.end - kTolerance) onsets.push_back({n.start, 0});

    const CTempoModel& model = getTempoModel();
    const CTimeSignature& ts = model.timeSignature;
    const int pre = ts.preDivision();
    const int groups = ts.beatGroups();
    const int sub = ts.beatSubdivision();
    const int units = (pre > 0 ? pre : 1) * groups * sub;
    // A signature without beat divisions has no grid to match: the
    // hypothesis is not valid.
    if (units <= 0) {
        unmatched = static_cast<int>(onsets.size());
        return;
    }
    const double unit = window.length / units;
    // A 2 s bar of 8 units gives a unit of 0.25 s and a tolerance of 0.0625 s. Windows this narrow
    // cannot overlap, so an onset fits at most one slot of all three grids.
    onsetTolerance = unit / kFinestUnitDivisor;

    // Level of every unit position 1..units: the first level that marks it.
    std::vector<int> level(static_cast<std::size_t>(units) + 1, -1);
    // With pre, groups and sub all 2 there are 8 units: positions 1 and 5 get level 0, 3 and 7
    // level 1, the even ones level 2.
    if (pre > 0)
        for (int p = 1; p <= units; p += units / pre) level[static_cast<std::size_t>(p)] = 0;
    const int beatStep = units / ((pre > 0 ? pre : 1) * groups);
    for (int p = 1; p <= units; p += beatStep)
        if (level[static_cast<std::size_t>(p)] < 0) level[static_cast<std::size_t>(p)] = 1;
    for (int p = 1; p <= units; ++p)
        if (level[static_cast<std::size_t>(p)] < 0) level[static_cast<std::size_t>(p)] = 2;

    for (int g = 0; g < 3; ++g) {
        MetricGrid& grid = grids[g];
        grid.unitsPerBar = units;
        grid.tolerance = onsetTolerance;
        grid.bar = window;
        for (int p = 1; p <= units; ++p) {
            if (level[static_cast<std::size_t>(p)] != g) continue;
            MetricGrid::Slot slot;
            slot.expected = window.start + (p - 1) * unit;
            slot.lower = slot.expected - onsetTolerance;
            slot.upper = slot.expected + onsetTolerance;
            grid.slots.push_back(slot);
        }
        match(grid);
    }

    unmatched = 0;
    for (const Onset& o : onsets)
        if (o.state == 0) ++unmatched;
    const int n = static_cast<int>(onsets.size());
    // An empty bar fails the first test but passes the second. There, 4 onsets with one on a beat,
    // two on subdivisions and one unmatched are valid: 2 + 2 >= 4 and 4 >= 2.
    if (model.firstEstimate != 0)
        valid = 2 * unmatched < n;
    else
        valid = 2 * grids[0].heldCount + 2 * grids[1].heldCount + grids[2].heldCount >= n && n >= 2 * unmatched;
}

void BarHypothesis::match(MetricGrid& grid) {
    for (Onset& onset : onsets) {
        if (onset.state != 0) continue;
        for (MetricGrid::Slot& slot : grid.slots) {
            if (!(slot.lower <= onset.time && onset.time < slot.upper)) continue;
            double d = std::fabs(onset.time - slot.expected);
            if (d <= kTolerance) d = 0.0;
            if (slot.empty) {
                slot.empty = false;
                slot.held = onset.time;
                slot.distance = d;
                onset.state = 1;
            } else if (d < slot.distance) {
                // held is a copy of the onset's time, so exact equality finds it again. The
                // displaced onset fits no other slot and stays unmatched.
                for (Onset& displaced : onsets)
                    if (displaced.state != 0 && displaced.time == slot.held) {
                        displaced.state = 0;
                        break;
                    }
                slot.held = onset.time;
                slot.distance = d;
                onset.state = 2;
            }
            break;
        }
    }
    grid.heldCount = 0;
    grid.distanceSum = 0.0;
    for (const MetricGrid::Slot& slot : grid.slots) {
        if (slot.empty) continue;
        ++grid.heldCount;
        grid.distanceSum += slot.distance;
    }
}

bool BarHypothesis::isBetterThan(const BarHypothesis& other) const {
    if (!valid) return false;
    if (!other.valid) return true;
    const double tThis = onsetTolerance;
    const double tOther = other.onsetTolerance;
    for (int g = 0; g < 3; ++g) {
        const MetricGrid& a = grids[g];
        const MetricGrid& b = other.grids[g];
        if (a.heldCount == 0 && b.heldCount == 0) continue;
        const double c = (tThis / tOther) * b.distanceSum;
        const double d = (tOther / tThis) * a.distanceSum;
        // At equal tolerances and counts, sums of 0.10 here and 0.11 there are equivalent, as
        // 0.085 < 0.11 < 0.115. Two zero sums need the c == d test, because the strict bounds
        // reject them.
        const bool equivalent = a.heldCount == b.heldCount && (c == d || (0.85 * d < c && c < 1.15 * d));
        if (equivalent) continue;
        return a.heldCount > b.heldCount || (a.heldCount == b.heldCount && c > d);
    }
    return false;
}

}  // namespace cx
