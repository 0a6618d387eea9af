/*
 * Turns a wanted bar end into a bar that ends on or inside a note near it. The builder copies the
 * chain notes once and keeps a fixed bar start, with a cursor over the onsets that the build calls
 * neither read nor move. Each build first sets the expected bar length in the shared tempo model,
 * then gathers candidate ends around the time, drops duplicates and overfull bars, and ranks the
 * rest by deviation. The result stays in chosen_ until the next build.
 */
#include "rhythm/bar_window.h"

#include <algorithm>
#include <cmath>

#include "rhythm/bar_hypothesis.h"
#include "rhythm/staff_voice_assignment.h"
#include "rhythm/tempo_finder.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr double kTolerance = 1e-4;

bool isLater(double a, double b) { return a > b + kTolerance; }

}  // namespace

std::vector<ChainNote> chainNotes(const TrackRecord& track) {
    std::vector<ChainNote> out;
    const std::vector<std::uint32_t>& chain = noteSuccessorChain();
    out.reserve(chain.size());
    // Chain entries at or beyond the track's note count are skipped, so positions in the result
    // can differ from positions in the chain.
    for (const std::uint32_t i : chain)
        if (i < track.noteCount) out.push_back({track.notes[i].start, track.notes[i].end});
    return out;
}

// The first note in chain order that starts after x or still sounds at x decides. With notes at
// 1.0 to 1.5 and 2.0 to 2.5, x = 1.7 gives the gap 1.5 to 2.0 and both notes as neighbours. Before
// the first note the span begins at firstBarTime and gap stays false.
NoteNeighbourhood noteNeighbourhood(const std::vector<ChainNote>& notes, double x, double firstBarTime) {
    NoteNeighbourhood nb;
    if (notes.empty() || !(x < notes.back().end - kTolerance)) {
        nb.noNotes = true;
        return nb;
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const ChainNote& n = notes[i];
        if (isLater(n.start, x)) {
            nb.hasNoteAfter = true;
            nb.noteAfter = i;
            if (i == 0) {
                nb.a = firstBarTime;
                nb.b = n.start;
            } else {
                nb.gap = true;
                nb.a = notes[i - 1].end;
                nb.b = n.start;
                nb.hasNoteBefore = true;
                nb.noteBefore = i - 1;
            }
            return nb;
        }
        if (x < n.end - kTolerance) {
            nb.a = n.start;
            nb.b = n.end;
            if (i > 0) {
                nb.hasNoteBefore = true;
                nb.noteBefore = i - 1;
            }
            if (i + 1 < notes.size()) {
                nb.hasNoteAfter = true;
                nb.noteAfter = i + 1;
            }
            return nb;
        }
    }
    nb.noNotes = true;
    return nb;
}

BarWindowBuilder::BarWindowBuilder(const TrackRecord& track, double s)
    : track_(&track), notes_(chainNotes(track)), start_(s), previousTime_(s) {
    next_ = 0;
    while (next_ < notes_.size() && !isLater(notes_[next_].start, s)) ++next_;
    if (next_ < notes_.size()) {
        nextTime_ = notes_[next_].start;
    } else {
        exhausted_ = true;
        nextTime_ = notes_.empty() ? s : notes_.back().start;
    }
}

bool BarWindowBuilder::nextOnset() {
    if (exhausted_) return false;
    if (next_ + 1 >= notes_.size()) {
        // The last onset stays the next one.
        exhausted_ = true;
        return false;
    }
    previousTime_ = nextTime_;
    ++next_;
    nextTime_ = notes_[next_].start;
    return true;
}

void BarWindowBuilder::seek(double x) {
    next_ = 0;
    while (next_ < notes_.size() && !isLater(notes_[next_].start, x)) ++next_;
    exhausted_ = next_ >= notes_.size();
    if (!exhausted_) {
        nextTime_ = notes_[next_].start;
        // Unlike after construction, the previous onset is a real note start here whenever one
        // exists at or before x.
        previousTime_ = next_ > 0 ? notes_[next_ - 1].start : start_;
    } else {
        nextTime_ = previousTime_ = notes_.empty() ? start_ : notes_.back().start;
    }
}

bool BarWindowBuilder::hasNotesAt(double x) const {
    if (notes_.empty()) return false;
    std::size_t note;
    // nextOnset leaves next_ on the last note when it runs out, while seek leaves it past the end;
    // taking the last note directly suits both.
    if (exhausted_) {
        note = notes_.size() - 1;
    } else if (next_ == 0) {
        return false;
    } else {
        note = next_ - 1;
    }
    return isLater(notes_[note].end, x);
}

BarEstimate BarWindowBuilder::buildAroundEnd(double x, double beatLength) {
    CTempoModel& model = getTempoModel();
    // Must come before build, since choose rates the windows against the expectation set here.
    model.setExpectedBarLength(x - start_, beatLength);
    return build(x, beatLength, model.tempoRange.beatsPerBar);
}

BarEstimate BarWindowBuilder::buildAroundTime(double x, const TempoFinder& finder) {
    CTempoModel& model = getTempoModel();
    const double beat = finder.currentBeatLength();
    model.setExpectedBarLength(x - start_, beat);
    return build(x, beat, model.timeSignature.beatsPerBar());
}

BarEstimate BarWindowBuilder::build(double x, double beatLength, double beatsPerBar) {
    const CTempoModel& model = getTempoModel();
    windows_.clear();
    const NoteNeighbourhood nb = noteNeighbourhood(notes_, x, track_->firstBarTime);
    if (!nb.noNotes) {
        const double tolerance = beatLength * beatsPerBar / model.barToleranceDivisor;
        // The span at x goes in first, so it wins ties in the stable sort. It can be empty or
        // negative when the first note starts no later than firstBarTime.
        if (nb.b - nb.a > 0.0) addCandidateEnds(nb.a, nb.b, beatLength, tolerance);
        if (nb.hasNoteBefore)
            addCandidateEnds(notes_[nb.noteBefore].start, notes_[nb.noteBefore].end, beatLength, tolerance);
        if (nb.hasNoteAfter)
            addCandidateEnds(notes_[nb.noteAfter].start, notes_[nb.noteAfter].end, beatLength, tolerance);
        if (!windows_.empty()) {
            choose();
            return chosen_;
        }
    }
    // Reached when there are no notes around x or no candidate survived; the bar then ends exactly
    // at x with deviation 0.
    chosen_ = {start_, x, x - start_, 0.0};
    return chosen_;
}

void BarWindowBuilder::addCandidateEnds(double t0, double t1, double beatLength, double tolerance) {
    if (isLater(t0, start_)) addWindow(t0);
    if (isLater(t1, start_)) addWindow(t1);
    const double q = BeatCandidate{t1 - t0}.ratioTo(BeatCandidate{beatLength});
    if (!(t1 - t0 > tolerance) || !(q >= 1.0)) return;
    // A ratio of 1.2 gives 2 parts, 1.5 gives 3 and 2.6 rounds to 3. A span from 2.0 to 4.0 in 4
    // parts adds ends at 2.5, 3.0 and 3.5.
    const double parts = q <= 1.35 ? 2.0 : q < 1.65 ? 3.0 : std::trunc(q + 0.5);
    for (double k = 1.0; k < parts; k += 1.0) {
        const double y = t0 + (t1 - t0) * k / parts;
        if (!(y < t1 - kTolerance)) break;
        if (isLater(y, start_)) addWindow(y);
    }
}

void BarWindowBuilder::addWindow(double end) {
    // Neighbouring spans share boundaries, so the same end often arrives twice; the first one is
    // kept.
    for (const BarEstimate& w : windows_)
        if (std::fabs(w.end - end) <= kTolerance) return;
    const double length = end - start_;
    const CTimeSignature& ts = getTempoModel().timeSignature;
    // Callers pass only ends more than 1e-4 s after start_, which keeps the length positive. Four
    // beats in 2 s make a tempo of 120.
    const double tempo = 60.0 * ts.beatsPerBar() / length;
    if (barHasTooManyNotes(*track_, ts, start_, end, tempo)) return;
    windows_.push_back({start_, end, length, 0.0});
}

void BarWindowBuilder::choose() {
    const CTempoModel& model = getTempoModel();
    for (BarEstimate& w : windows_) model.setBarDeviation(w);
    std::stable_sort(windows_.begin(), windows_.end(),
                     [](const BarEstimate& a, const BarEstimate& b) { return a.deviation < b.deviation; });
    chosen_ = windows_.front();
    // Without tracking, or with a single window, the smallest deviation decides alone.
    if (model.trackingMode == 0 || windows_.size() < 2) return;
    if (!model.tempoRange.barLengthNearMiddle(windows_[1])) return;
    const BarHypothesis first(windows_[0], notes_);
    const BarHypothesis second(windows_[1], notes_);
    // The closest window stays on a tie or when it holds no onsets; the runner-up must have a
    // strictly better metric fit.
    if (!first.onsets.empty() && second.isBetterThan(first)) chosen_ = windows_[1];
}

}  // namespace cx
