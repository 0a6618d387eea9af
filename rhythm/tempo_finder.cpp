/*
 * Estimates a bar length by reducing the gaps between note onsets to a few plausible beat lengths,
 * then walking the notes with each of them until a bar's worth of beats is counted. Construction
 * gathers the onsets and fills the candidate and selection lists, which bestBarLength then
 * consumes. The beat under trial travels through current_, which bestBarLength sets before each
 * estimateBar call. The time signature, range and firstEstimate of the shared tempo model steer
 * the search, so they must be set before a finder is built. When no beat yields a bar, the mean
 * tempo supplies one.
 */
#include "rhythm/tempo_finder.h"

#include <algorithm>
#include <cmath>

#include "rhythm/bar_hypothesis.h"
#include "rhythm/bar_window.h"

namespace cx {

namespace {

constexpr double kTolerance = 1e-4;
// Intervals of this length or more are no beat candidates.
constexpr double kLongestInterval = 2.0;
// Lengths within this ratio of each other are one candidate.
constexpr double kSameLengthRatio = 1.15;
// Beat counts closer than this are equal.
constexpr double kBeatEpsilon = 1e-9;

double ratioOf(double a, double b) { return std::max(a / b, b / a); }

// The distance of r from the nearest entry of the multiples table: 1, 1.5,
// 2, then 3 (compound metres) or 4, and beyond it that entry times 2, 3, 4...
double distanceToMultiples(double r, bool compound) {
    const double last = compound ? 3.0 : 4.0;
    const auto entry = [&](int k) {
        static constexpr double kFirst[3] = {1.0, 1.5, 2.0};
        if (k < 3) return kFirst[k];
        if (k == 3) return last;
        return last * (k - 2);
    };
    // The entries rise, so the distance shrinks and then grows, and the walk can stop at the first
    // entry that is no nearer. For r = 5 in a simple metre the distances run 4, 3.5, 3, 1, 3 and
    // the result is 1.
    int k = 0;
    double d = std::fabs(r - entry(0));
    for (;;) {
        const double next = std::fabs(r - entry(k + 1));
        if (!(next < d)) return d;
        d = next;
        ++k;
    }
}

}  // namespace

double quantiseBeatRatio(double r) {
    // 1.2 rounds to 1.25 and stays, being 0.05 away; 1.13 also rounds to 1.25 but is 0.12 away and
    // drops to 1.0, while 1.37 moves up to 1.5.
    const double k = std::trunc(4.0 * r + 0.5);
    const double q = k / 4.0;
    const bool odd = std::fmod(k, 2.0) != 0.0;
    if (odd && std::fabs(r - q) > 0.1) return r > q ? (k + 1.0) / 4.0 : (k - 1.0) / 4.0;
    return q;
}

double BeatCandidate::ratioTo(const BeatCandidate& other) const {
    if (!(x > 0.0) || !(other.x > 0.0)) return 0.0;
    const double r = x / other.x;
    // Inverting first lets thirds of a beat survive: 0.34 becomes 1 / 3, where rounding it
    // directly to quarters would give 0.25.
    if (r < 1.0) return 1.0 / quantiseBeatRatio(1.0 / r);
    return quantiseBeatRatio(r);
}

std::size_t CTempoFinderDoc::collectOnsets(const std::vector<ChainNote>& chain, double from, double to) {
    rangeStart = from;
    rangeEnd = to;
    onsets.clear();
    for (const ChainNote& n : chain) {
        // Stopping here relies on the chain being in start order.
        if (!(n.start + kTolerance < to)) break;
        if (from < n.start - kTolerance) onsets.push_back(n.start);
    }
    return onsets.size();
}

void CTempoFinderDoc::findCandidates(TempoFinder& finder) {
    const CTempoModel& model = getTempoModel();
    const TempoRange& range = model.tempoRange;
    const bool compound = model.timeSignature.isCompound();
    const double beatsPerBar = model.timeSignature.beatsPerBar();

    // Intervals between every pair of onsets, shorter than two seconds.
    std::vector<double> intervals;
    for (std::size_t i = 0; i < onsets.size(); ++i)
        for (std::size_t j = i + 1; j < onsets.size(); ++j) {
            const double d = onsets[j] - onsets[i];
            if (d < kLongestInterval) intervals.push_back(d);
        }
    std::sort(intervals.begin(), intervals.end());

    // Merged into candidates of similar length.
    std::vector<BeatCandidate>& candidates = finder.candidates_;
    candidates.clear();
    for (const double d : intervals) {
        // Coinciding onsets give an interval of 0, which has no usable ratio to a beat length.
        if (!(d > 0.0)) continue;
        bool joined = false;
        for (BeatCandidate& c : candidates) {
            if (c.x <= 0.0 || ratioOf(d, c.x) < kSameLengthRatio) {
                // x is the running mean of the merged intervals, so the length compared against
                // drifts: 0.50 and 0.54 merge to 0.52, after which 0.60 is 1.154 times that and
                // opens its own candidate.
                c.x = (d + c.x * c.n) / (c.n + 1);
                ++c.n;
                joined = true;
                break;
            }
        }
        if (!joined) candidates.push_back({d, 1});
    }

    // Support of each candidate by the others: how near their ratios lie to
    // simple multiples.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (i == j) continue;
            // The ratio is symmetric, so a length that is half or double another adds no error for
            // it. Low sums rank first.
            candidates[i].errorSum += distanceToMultiples(ratioOf(candidates[j].x, candidates[i].x), compound);
            ++candidates[i].supportCount;
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BeatCandidate& a, const BeatCandidate& b) { return a.errorSum < b.errorSum; });
    const double count = static_cast<double>(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) candidates[k].rankFraction = static_cast<double>(k + 1) / count;

    // Candidates (or their halves and doubles) within the tempo range.
    std::vector<double> factors = {1.0};
    if (!compound) factors = {1.0, 0.5, 2.0};
    std::vector<BeatCandidate> qualifying;
    for (const double f : factors)
        for (const BeatCandidate& c : candidates) {
            // Dividing by f gives the beat length under test: with f = 0.5 an interval of 0.3
            // counts as a beat of 0.6. Fitting either the beat range or the bar range is enough.
            const double asBar = c.x * beatsPerBar / f;
            if ((f * range.beatMinimum <= c.x && c.x <= f * range.beatMaximum) ||
                (range.barMinimum <= asBar && asBar <= range.barMaximum))
                qualifying.push_back({c.x / f, 1});
        }

    std::vector<BeatCandidate>& selected = finder.selected_;
    selected.clear();
    if (!qualifying.empty()) {
        // Support of each qualifying length by the ranked candidates.
        for (BeatCandidate& q : qualifying) {
            q.errorSum = 0.0;
            q.supportCount = 0;
            for (const BeatCandidate& c : candidates) {
                q.errorSum += (distanceToMultiples(ratioOf(c.x, q.x), compound) + c.rankFraction) / 2.0;
                ++q.supportCount;
            }
        }
        if (model.firstEstimate != 0) {
            if (qualifying.size() == 1) {
                selected.push_back(qualifying.front());
            } else {
                std::stable_sort(qualifying.begin(), qualifying.end(),
                                 [](const BeatCandidate& a, const BeatCandidate& b) { return a.errorSum < b.errorSum; });
                for (const BeatCandidate& q : qualifying) {
                    if (selected.size() >= TempoFinder::kMaxSelected) break;
                    // Near-copies can arise when one candidate is about half of another; the one
                    // with the lower error is already in the list and stays.
                    const bool near = std::any_of(selected.begin(), selected.end(), [&](const BeatCandidate& s) {
                        return ratioOf(q.x, s.x) < kSameLengthRatio;
                    });
                    if (!near) selected.push_back(q);
                }
            }
        } else {
            const double beat = range.meanBeatLength();
            const double bar = range.meanBarLength();
            const BeatCandidate* best = nullptr;
            for (BeatCandidate& q : qualifying) {
                const double m1 = beat > 0.0 ? ratioOf(q.x, beat) : 0.0;
                const double m2 = bar > 0.0 ? ratioOf(beatsPerBar * q.x, bar) : 0.0;
                // Lower is better. A beat of 0.6 against a mean of 0.5, its four-beat bar of 2.4
                // against a mean of 2.0 and an average error of 0.4 score (1.2 + 0.4) / 2 = 0.8.
                q.score = ((m1 + m2) / 2.0 + q.errorSum / q.supportCount) / 2.0;
                if (best == nullptr || q.score < best->score) best = &q;
            }
            selected.push_back(*best);
        }
    }
    if (selected.empty()) finder.noCandidates_ = true;
}

TempoFinder::TempoFinder(const TrackRecord& track, double s, double maximumLength)
    : track_(&track), start_(s), beatsPerBar_(getTempoModel().timeSignature.beatsPerBar()) {
    // With seven onsets or fewer selected_ stays empty, and bestBarLength then falls back to the
    // mean tempo.
    if (doc_.collectOnsets(chainNotes(track), s, s + maximumLength) <= kMinimumOnsets) {
        noCandidates_ = true;
        return;
    }
    doc_.findCandidates(*this);
    if (!selected_.empty()) current_ = selected_.front().x;
}

bool TempoFinder::estimateBar(int n, BarEstimate& out) {
    BarWindowBuilder builder(*track_, start_);
    const BeatCandidate beat{current_};
    double acc = 0.0;
    double before = 0.0;
    for (;;) {
        before = acc;
        const double d = builder.nextOnsetTime() - builder.previousOnset();
        if (d > 0.0) acc += BeatCandidate{d}.ratioTo(beat);
        if (acc >= n - kBeatEpsilon) break;
        if (!builder.nextOnset()) break;
    }
    const double next = builder.nextOnsetTime();
    const double previous = builder.previousOnset();
    if (std::fabs(acc - n) <= kBeatEpsilon) {
        out = {start_, next, next - start_, 0.0};
        return true;
    }
    if (acc > n) {
        // The last gap overshot the bar, so its end is interpolated inside that gap. With n = 4
        // and a count going from 3 to 5 between 1.5 s and 2.5 s, the end is 2.0 s. The divisor is
        // positive because before was still short of n.
        const double end = next - (next - previous) * (acc - n) / (acc - before);
        out = builder.buildAroundTime(end, *this);
        return true;
    }
    if (acc > 0.0) {
        // The notes ran out early, so the counted stretch is scaled up: 3 of 4 beats in 1.5 s put
        // the end 2.0 s after the start.
        const double end = start_ + (next - start_) * n / acc;
        out = builder.buildAroundTime(end, *this);
        return true;
    }
    return false;
}

double TempoFinder::bestBarLength(int n) {
    noResult_ = true;
    for (const BeatCandidate& candidate : selected_) {
        current_ = candidate.x;
        BarEstimate e;
        if (!estimateBar(n, e)) continue;
        if (noResult_) {
            best_ = e;
            bestBeat_ = candidate.x;
            noResult_ = false;
        } else if (std::fabs(e.length - best_.length) <= kTolerance) {
            // Beats that lead to the same bar length do not compete; the reported beat becomes
            // their mean.
            bestBeat_ = (bestBeat_ + candidate.x) / 2.0;
            best_ = e;
        } else if (BarHypothesis(e, chainNotes(*track_)).isBetterThan(BarHypothesis(best_, chainNotes(*track_)))) {
            best_ = e;
            bestBeat_ = candidate.x;
        }
    }
    const TempoRange& range = getTempoModel().tempoRange;
    if (noResult_ || !range.barLengthInRange(best_)) {
        const double beat = range.meanBeatLength();
        const double length = barLengthFromTempo(range.meanBarLength(), beat);
        best_ = {start_, start_ + length, length, 0.0};
        bestBeat_ = beat;
        noResult_ = false;
    }
    return best_.length;
}

double TempoFinder::barLengthFromTempo(double barLength, double beatLength) {
    const double e = start_ + barLength;
    BarWindowBuilder builder(*track_, start_);
    // The builder must be moved to the expected end before it is asked about notes there.
    // beatLength matters only when some are found.
    builder.seek(e);
    if (builder.hasNotesAt(e)) return builder.buildAroundEnd(e, beatLength).length;
    return barLength;
}

}  // namespace cx
