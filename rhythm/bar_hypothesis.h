// A bar hypothesis rates a candidate bar by how well the note onsets inside
// it fall onto the bar's metric grid: grid 0 holds the starts of the bar's
// halves (signatures with a pre-division), grid 1 the beats, grid 2 every
// subdivision of a beat. Each onset is matched to the slot of the first grid
// whose window holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "rhythm/tempo_model.h"

namespace cx {

struct ChainNote;

struct MetricGrid {
    struct Slot {
        double expected = 0.0;
        double lower = 0.0;  // window [lower, upper)
        double upper = 0.0;
        double held = 0.0;   // the onset time held
        double distance = 0.0;
        bool empty = true;
    };

    int unitsPerBar = 0;
    double tolerance = 0.0;
    BarEstimate bar;
    std::vector<Slot> slots;
    int heldCount = 0;
    double distanceSum = 0.0;
};

class BarHypothesis {
public:
    // The onsets of the chain notes that start in the window, matched to the
    // grids of the model's time signature.
    BarHypothesis(const BarEstimate& window, const std::vector<ChainNote>& notes);

    // An invalid hypothesis is never better; a valid one beats an invalid
    // one; between valid ones the first grid (0, 1, 2) on which they differ
    // decides: more held slots, or at equal counts the smaller distance sum
    // (scaled by the tolerances), unless the sums lie within 15 %.
    bool isBetterThan(const BarHypothesis& other) const;

    struct Onset {
        double time = 0.0;
        std::int32_t state = 0;  // 0 unmatched, 1 matched, 2 matched by displacing another
    };

    static constexpr double kFinestUnitDivisor = 4.0;

    BarEstimate window;
    double onsetTolerance = 0.0;
    std::vector<Onset> onsets;
    MetricGrid grids[3];
    int unmatched = 0;
    bool valid = false;

private:
    void build(const std::vector<ChainNote>& notes);
    void match(MetricGrid& grid);
};

}  // namespace cx
