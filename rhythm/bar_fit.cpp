#include "rhythm/bar_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "rhythm/bar_container.h"
#include "rhythm/event_list.h"
#include "rhythm/hypothesis.h"
#include "rhythm/rhythm_search.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/time_signature.h"
#include "rhythm/tolerant_time.h"

namespace cx {

namespace {

// Whether two merged hypotheses stand on the same metric place.
bool samePlace(const CHypothesis& a, const CHypothesis& b) {
    if (a.node->level != b.node->level) return false;
    if (a.node->tupletLevel() != b.node->tupletLevel()) return false;
    return CTolerantTime(static_cast<float>(a.node->position())).isEqual(static_cast<float>(b.node->position()));
}

void mergeInto(CRhythmSolution& r, const CRhythmSolution& voice) {
    for (const CHypothesis& h : voice.hypotheses) {
        auto match = r.hypotheses.end();
        for (auto it = r.hypotheses.begin(); it != r.hypotheses.end(); ++it)
            if (samePlace(*it, h)) match = it;
        if (match == r.hypotheses.end()) {
            r.addHypothesis(h);
            continue;
        }
        CHypothesis joined = *match;
        for (const CEvent* e : h.events.events) joined.addEvent(e);
        r.replaceHypothesis(match, std::move(joined));
    }
}

// The finest grid a bar of onsets closer than the song's finest value is
// fitted on: the thirty-second.
constexpr int kFinestBarGrid = 32;
// The coarsest song-wide finest value whose bars are refined for close onsets.
constexpr int kFinestRefinedFrom = 4;

// The shortest time between two onsets of a voice that do not coincide
// (chord notes start together); a large value for fewer than two onsets.
double closestOnsets(const std::vector<CNoteEventPair>& pairs) {
    std::vector<double> starts;
    starts.reserve(pairs.size());
    for (const CNoteEventPair& p : pairs) starts.push_back(p.start.time);
    std::sort(starts.begin(), starts.end());
    double closest = 1e9;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        const double d = starts[i] - starts[i - 1];
        if (d > 1e-3) closest = std::min(closest, d);
    }
    return closest;
}

// An event lies on a grid when it is within this share of a step of one of
// its points (the tolerance of a placed event against its node).
constexpr double kOnGridShare = 1.0 / 8.0;

// The largest distance of a voice's note starts (and, with ends, note
// ends) inside the bar from the grid of the step, in steps.
double farthestFromGrid(const std::vector<CNoteEventPair>& pairs, const CTimeSpan& bar, double step, bool ends) {
    double farthest = 0.0;
    const auto distance = [&](double t) {
        if (t <= bar.start || t >= bar.end) return 0.0;
        const double x = (t - bar.start) / step;
        return std::fabs(x - std::round(x));
    };
    for (const CNoteEventPair& p : pairs)
        farthest = std::max({farthest, distance(p.start.time), ends ? distance(p.end.time) : 0.0});
    return farthest;
}

// The step of the finest level of a bar's metric tree on grid, in seconds:
// the bar divided by the divisions of the tree's levels. In a simple metre
// it is the length of a 1/grid note; in a compound one a grid coarser than
// the beat's division stops at the beat (a dotted quarter in 6/8 on a grid
// of quarters), so that a long note entering on the beat's second eighth
// asks for the finer grid. A metre without beat levels in the tree takes
// the length of a 1/grid note.
double treeStep(const CTimeSignature& ts, int grid, double barLength) {
    if (ts.beatGroups() == 0 || ts.beatSubdivision() == 0 || ts.numerator <= 0)
        return barLength / std::max(ts.numerator, 1) * ts.denominator / grid;
    const int levels = metricLevelCount(ts, grid);
    int parts = 1;
    for (int i = 0; i < levels; ++i) parts *= std::max(1, ts.divisionAtLevel(i));
    return barLength / parts;
}

// The coarsest grid from grid to finest whose tree's points hold the starts
// (and, with ends, the ends); 0 when none does.
int coarsestGridHolding(int grid, int finest, const std::vector<CNoteEventPair>& pairs, const CTimeSpan& bar,
                        const CTimeSignature& ts, bool ends) {
    const double barLength = static_cast<double>(bar.end) - bar.start;
    for (int g = grid;; g *= 2) {
        if (farthestFromGrid(pairs, bar, treeStep(ts, g, barLength), ends) <= kOnGridShare) return g;
        if (g >= finest) return 0;
    }
}

}  // namespace

int fitGridToEvents(int grid, int finest, const std::vector<CNoteEventPair>& pairs, const CTimeSpan& bar,
                    const CTimeSignature& ts) {
    if (const int g = coarsestGridHolding(grid, finest, pairs, bar, ts, true)) return g;
    // A note played detached ends before its written end, between the
    // points of any grid (a quarter held nine tenths of its length before
    // a rest): the onsets decide the grid, so that an entry off the beat is
    // not written on the beat of a grid too coarse to hold it.
    if (const int g = coarsestGridHolding(grid, finest, pairs, bar, ts, false)) return g;
    return grid;
}

int refineBarGrid(int grid, double& unit, double closest) {
    while (grid >= kFinestRefinedFrom && grid < kFinestBarGrid && closest < 0.75 * unit) {
        grid *= 2;
        unit /= 2.0;
    }
    return grid;
}

int fitBarVoices(BarFit& fit, std::uint32_t bar, CTimeSpan& window, float offset, const RhythmAnalysisInput& input) {
    (void)bar;
    const TimeSignatureRecord& set = input.metre;
    const CTimeSignature ts{set.numerator, set.denominator};
    const CTimeSpan own = window;
    const double barLen = static_cast<double>(own.end) - static_cast<double>(own.start);
    const TrackRecord& track = input.track;

    if (window.live != 0) {
        double s = static_cast<double>(offset) + window.start;
        if (CTolerantTime(window.start).isEqual(track.firstBarTime) && set.tempo > 0) {
            const double oneBar = static_cast<double>(ts.numerator) * 4.0 / ts.denominator * 60.0 / set.tempo;
            s = std::max(0.0, static_cast<double>(offset) + window.end - oneBar);
        }
        const double e = static_cast<double>(offset) + window.end;
        window = CTimeSpan(static_cast<float>(s), static_cast<float>(e), 1);
    }

    const int staves = std::min<int>(track.staffCount, 2);
    // The notes of the bar, each voice's in note order, in one walk over the
    // track (the time tests first: they are the cheap ones).
    // While the container holds the notes' times and slots side by side,
    // the walk reads those instead of the note records.
    const CBarContainer& container = getBarContainer();
    const bool spansKnown = container.slotsInUseDepth > 0 && container.noteSpans.size() == track.noteCount;
    const auto inBar = [&](float start, float end, int staff, int voice, bool continuesChord) {
        if (continuesChord || staff >= staves || voice >= 4) return false;
        return CTolerantTime(start).isLess(own.end - 0.001f) && CTolerantTime(end).isGreater(own.start + 0.001f);
    };
    // With the spans in start order only the notes starting from a second
    // before the longest note could reach the bar, up to a second after it,
    // can pass the tests.
    std::uint32_t first = 0, last = track.noteCount;
    if (spansKnown && container.spansInStartOrder) {
        const auto& spans = container.noteSpans;
        const float from = own.start - container.longestSpan - 1.0f;
        const float to = own.end + 1.0f;
        first = static_cast<std::uint32_t>(
            std::partition_point(spans.begin(), spans.end(), [&](const auto& p) { return p.start < from; }) -
            spans.begin());
        last = static_cast<std::uint32_t>(
            std::partition_point(spans.begin(), spans.end(), [&](const auto& p) { return p.start < to; }) -
            spans.begin());
        last = std::max(first, last);
    }
    std::array<float, 8> minDurs{};
    for (std::uint32_t i = first; i < last; ++i) {
        if (spansKnown) {
            const CBarContainer::NoteSpan& p = container.noteSpans[i];
            if (!inBar(p.start, p.end, p.staff, p.voice, p.continuesChord)) continue;
        } else {
            const NoteRecord& n = track.notes[i];
            if (!inBar(n.start, n.end, n.staff, n.voice, n.extraNoteValueCount == -1)) continue;
        }
        if (!isNoteValidForRhythm(track, i)) continue;
        const NoteRecord& n = track.notes[i];
        const std::size_t k = 4 * std::size_t(n.staff) + n.voice;
        fit.pairs[k].emplace_back(static_cast<double>(n.start) + offset, static_cast<double>(n.end) + offset, i);
        const float dur = n.end - n.start;
        if (minDurs[k] == 0.0f || CTolerantTime(dur).isLess(minDurs[k])) minDurs[k] = dur;
    }
    for (int s = 0; s < staves; ++s) {
        for (int v = 0; v < 4; ++v) {
            const int k = 4 * s + v;
            const std::vector<CNoteEventPair>& pairs = fit.pairs[static_cast<std::size_t>(k)];
            const float minDur = minDurs[static_cast<std::size_t>(k)];
            if (pairs.empty()) continue;

            int grid = rhythmState().finestNoteValue;
            double unit = barLen / ts.numerator * ts.denominator / grid;
            while (grid > 4 && !CTolerantTime(minDur).isLessOrEqual(static_cast<float>(3.0 * unit))) {
                grid /= 2;
                unit *= 2.0;
            }
            // Onsets closer together than three quarters of a grid step
            // cannot be written on that grid: a sixteenth after a dotted
            // eighth in a song whose finest value in use is the eighth took
            // the eighth's place, and in a song of quarters with a few
            // eighths the first of a pair of eighths took a quarter's place.
            // The bar's own grid is refined until its closest onsets fit. A
            // song held to halves keeps its coarse grid.
            grid = refineBarGrid(grid, unit, closestOnsets(pairs));
            // A long note may start or end between the points of the grid
            // its length allows (a dotted half held from the second
            // sixteenth of a beat): the bar is searched on the coarsest grid
            // that holds every start and end, when one does.
            grid = fitGridToEvents(grid, kFinestBarGrid, pairs, window, ts);
            fit.grid[static_cast<std::size_t>(k)] = grid;
            auto& tree = fit.trees[static_cast<std::size_t>(k)];
            tree = std::make_unique<CMetricNode>(ts, grid);
            CSolutionSlot& slot = fit.slots[static_cast<std::size_t>(k)];
            CRhythmSearch search(slot, track.blockDuration);
            // A track without audio holds notes read from keys (a MIDI
            // file): their onsets are exact.
            search.setExactOnsets(track.tempFileNumber == kNoTempFiles);
            CEventList events;
            events.build(pairs, window);
            CHypothesis root(events, tree.get(), window);
            if (root.events.empty()) continue;
            int gaveUp = 0;
            search.run(root, gaveUp);
            fit.steps += search.stepsTaken();
            if (!slot.hasSolution()) return -1;
        }
    }

    for (const CSolutionSlot& slot : fit.slots)
        if (slot.hasSolution()) mergeInto(fit.merged, slot.chosen());
    return 1;
}

int fitBarOnsets(CSolutionSlot& callerSlot, std::uint32_t bar, CTimeSpan& window, float offset,
                 const RhythmAnalysisInput& input) {
    (void)callerSlot;
    TrackRecord& track = input.track;
    const TimeSignatureRecord& metre = input.metre;
    try {
        BarFit fit;
        if (fitBarVoices(fit, bar, window, offset, input) < 0) return -1;
        if (window.live != 0) {
            writeBackRealTimeBar(track, fit.merged, offset);
        } else {
            getBarContainer().setBarFromSolution(track, bar, metre.numerator, metre.denominator, fit.merged);
            // The table has room for kMaxBarlines bars; there is no such bar
            // beyond it.
            if (bar < kMaxBarlines) track.barFitValues[bar] = fit.merged.mean;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        // The node pools could not grow: the bar cannot be notated now.
        return -1;
    }
}

int writeBackRealTimeBar(TrackRecord& track, const CRhythmSolution& solution, float offset) {
    const auto& push = rhythmServices().liveNoteQueuePush;
    int handled = 0;
    for (const CHypothesis& h : solution.hypotheses) {
        for (const CEvent* e : h.events.events) {
            ++handled;
            const std::uint32_t n = e->noteIndex;
            const bool start = e->isNoteStart() != 0;
            if (n < track.noteCount) {
                NoteRecord& note = track.notes[n];
                note.noteFlags |= start ? kNoteStartSent : kNoteEndSent;
                const double t = (start ? h.startTime() : h.endTime()) - offset;
                if (t >= 0.0) (start ? note.soundStart : note.soundEnd) = static_cast<float>(t);
            }
            if (push) push(n, start ? 1 : 0);
        }
    }
    return handled;
}

}  // namespace cx
