/*
 * Moves a guitar chord by a number of semitones and finds a playable fingering for it.
 * refingerChord loads the chord's record into a grid, Transpose shifts the frets, and the grid is
 * written back with the base fret that Transpose returns. Notes that lose their string wait as
 * pitches in pendingPitches and are tried on silent strings between sounding ones; a note still
 * pending at the end is not stored. Where several fingerings are possible, the one with the lowest
 * Cost wins.
 */
#include "exchange/guitar_grid.h"

#include <algorithm>
#include <cmath>

#include "exchange/niff_writer_error.h"
#include "exchange/pitch_definitions.h"
#include "exchange/staff_field_decoding.h"
#include "score/score_model.h"

namespace cx {

namespace {

// Pitches count in semitones from open string 0, and each fret adds one. Fret 4 on string 3 is 15
// + 4 = 19, the same pitch as open string 4. A four-string chord uses the first four entries.
constexpr int kOpenStringPitches[6] = {0, 5, 10, 15, 19, 24};

// Cost weights.
constexpr double kSpreadWeight = 2.0;
constexpr double kMeanFretWeight = 5.0;
constexpr double kFrettedWeight = 20.0;
constexpr double kPendingWeight = 20.0;
// Weighs waiting notes against sounding ones. One is added to both counts, so the division also
// works when no string sounds.
constexpr double kPendingShareWeight = 60.0;
constexpr double kGapWeight = 100.0;

// The record at offset in the staff's stream; the error when the offset lies
// outside its used length.
const std::uint8_t* recordAt(const ScoreModel& model, int staff, std::size_t offset) {
    throwWriterErrorUnless(staff >= 0 && staff < kStaffSlots);
    const std::uint8_t* block = model.staffStreams.stream(staff);
    throwWriterErrorUnless(block != nullptr && offset < static_cast<std::size_t>(model.staffStreams.length(staff)));
    return block + offset;
}

// Reuses the range checks of the const version. The model came in writable, so the cast only gives
// back access the caller already had.
std::uint8_t* recordAt(ScoreModel& model, int staff, std::size_t offset) {
    return const_cast<std::uint8_t*>(recordAt(static_cast<const ScoreModel&>(model), staff, offset));
}

}  // namespace

int openStringPitch(int string) {
    throwWriterErrorUnless(string >= 0 && string <= 5);
    return kOpenStringPitches[string];
}

// ---------------------------------------------------------------------------

CGuitarGrid::CGuitarGrid(int strings) : stringCount(strings) {
    throwWriterErrorUnless(strings >= 0);
    const auto n = static_cast<std::size_t>(strings);
    frets.assign(n, 0);
    sounding.assign(n, 0);
    pendingPitches.assign(n, 0);
}

// The arrays must have their size before Assign runs, because Assign refuses a grid with another
// string count.
CGuitarGrid::CGuitarGrid(const CGuitarGrid& other) : CGuitarGrid(other.stringCount) { Assign(other); }

CGuitarGrid& CGuitarGrid::operator=(const CGuitarGrid& other) {
    Assign(other);
    return *this;
}

std::unique_ptr<CGuitarGrid> CGuitarGrid::Clone() const { return std::make_unique<CGuitarGrid>(*this); }

void CGuitarGrid::Assign(const CGuitarGrid& other) {
    throwWriterErrorUnless(other.stringCount == stringCount && other.pendingCount >= 0 &&
                           other.pendingCount <= stringCount);
    valid = other.valid;
    pendingCount = other.pendingCount;
    frets = other.frets;
    sounding = other.sounding;
    // Only the first pendingCount entries carry meaning; the rest of the array is left as it was.
    std::copy_n(other.pendingPitches.begin(), pendingCount, pendingPitches.begin());
}

void CGuitarGrid::Load(const ScoreModel& model, int staff, std::size_t offset) {
    throwWriterErrorUnless(stringCount == 6);
    const GuitarGrid g = decodeGuitarGrid(recordAt(model, staff, offset), model.scoreFileVersion);
    for (std::size_t s = 0; s < 6; ++s) {
        sounding[s] = g.present[s] ? 1 : 0;
        frets[s] = g.frets[s];
        // Stored frets count from the base fret, while the grid works with absolute ones: a stored
        // 1 with base 4 becomes 5. Zero means an open string, so it is not moved.
        if (sounding[s] && frets[s] != 0) frets[s] += g.baseFret;
    }
}

void CGuitarGrid::Store(ScoreModel& model, int staff, std::size_t offset, int baseFret) const {
    throwWriterErrorUnless(stringCount == 6);
    GuitarGrid g;
    g.baseFret = baseFret;
    for (std::size_t s = 0; s < 6; ++s) {
        g.present[s] = sounding[s] != 0;
        // The reverse of Load: absolute fret 5 with base 4 is stored as 1, and an open string
        // stays 0.
        g.frets[s] = (sounding[s] && frets[s] != 0) ? frets[s] - baseFret : frets[s];
    }
    encodeGuitarGrid(recordAt(model, staff, offset), model.scoreFileVersion, g);
}

int CGuitarGrid::StringPitch(int string) const {
    throwWriterErrorUnless(string >= 0 && string < stringCount);
    return openStringPitch(string) + frets[static_cast<std::size_t>(string)];
}

void CGuitarGrid::SetStringPitch(int string, int pitch) {
    throwWriterErrorUnless(string >= 0 && string < stringCount);
    // The fret is negative when the pitch lies below the open string: pitch 8 on string 2 gives
    // -2. Callers have to test for that.
    frets[static_cast<std::size_t>(string)] = pitch - openStringPitch(string);
    sounding[static_cast<std::size_t>(string)] = 1;
}

void CGuitarGrid::ReleaseString(int string) {
    throwWriterErrorUnless(string >= 0 && string < stringCount);
    if (!sounding[static_cast<std::size_t>(string)]) return;
    throwWriterErrorUnless(pendingCount >= 0 && pendingCount < stringCount);
    // The note is kept as a pitch, not a fret, so that it can later be placed on any string. A
    // string that is already silent adds nothing to the list.
    pendingPitches[static_cast<std::size_t>(pendingCount++)] = StringPitch(string);
    sounding[static_cast<std::size_t>(string)] = 0;
}

void CGuitarGrid::ShiftFrets(int delta) {
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (sounding[s] && frets[s] != 0) frets[s] += delta;
    }
}

// Moves every note d strings along at unchanged pitch, so the frets change: fret 2 on string 1 is
// pitch 7, and with d = -1 it becomes fret 7 on string 0. The new frets may be negative.
void CGuitarGrid::ShiftStrings(int d) {
    const int n = stringCount;
    if (d < 0) {
        // Notes that would fall off the edge are released first; after that, s + d is a valid
        // string for each one still sounding.
        for (int s = 0; s < std::min(-d, n); ++s) ReleaseString(s);
    } else if (d > 0) {
        for (int s = std::max(n - d, 0); s < n; ++s) ReleaseString(s);
    }
    // Built apart from the old arrays, because StringPitch still reads the old frets during the
    // loop.
    std::vector<int> newFrets(frets.size(), 0);
    std::vector<std::uint8_t> newSounding(sounding.size(), 0);
    for (int s = 0; s < n; ++s) {
        if (!sounding[static_cast<std::size_t>(s)]) continue;
        const int to = s + d;
        newFrets[static_cast<std::size_t>(to)] = StringPitch(s) - openStringPitch(to);
        newSounding[static_cast<std::size_t>(to)] = 1;
    }
    frets = std::move(newFrets);
    sounding = std::move(newSounding);
}

int CGuitarGrid::SoundingCount() const {
    return static_cast<int>(std::count_if(sounding.begin(), sounding.end(), [](std::uint8_t v) { return v != 0; }));
}

// With no string sounding this returns stringCount and LastSounding returns -1, so loops over the
// strings between the two do not run.
int CGuitarGrid::FirstSounding() const {
    for (int s = 0; s < stringCount; ++s) {
        if (sounding[static_cast<std::size_t>(s)]) return s;
    }
    return stringCount;
}

int CGuitarGrid::LastSounding() const {
    for (int s = stringCount - 1; s >= 0; --s) {
        if (sounding[static_cast<std::size_t>(s)]) return s;
    }
    return -1;
}

int CGuitarGrid::GapCount() const {
    int gaps = 0;
    for (int s = FirstSounding() + 1; s < LastSounding(); ++s) {
        if (!sounding[static_cast<std::size_t>(s)]) ++gaps;
    }
    return gaps;
}

int CGuitarGrid::BaseFret() const {
    bool any = false;
    int lo = 0;
    int hi = 0;
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (!sounding[s] || frets[s] == 0) continue;
        lo = any ? std::min(lo, frets[s]) : frets[s];
        hi = any ? std::max(hi, frets[s]) : frets[s];
        any = true;
    }
    if (!any) return 0;
    // The hand covers frets base + 1 to base + kHandSpanFrets. When the fretted notes fit that
    // width, the highest sits on its last fret; otherwise the window starts at the lowest note and
    // the high ones stick out for ReleaseAboveWindow. The clamp can shift either result.
    return std::clamp(std::min(lo - 1, hi - kHandSpanFrets), 0, kHighestBaseFret);
}

void CGuitarGrid::ReleaseAboveWindow(int base) {
    for (int s = 0; s < stringCount; ++s) {
        if (!sounding[static_cast<std::size_t>(s)]) continue;
        const int fret = frets[static_cast<std::size_t>(s)];
        throwWriterErrorUnless(fret >= 0);
        if (fret > base + kHandSpanFrets) ReleaseString(s);
    }
}

// Rates the fretted notes alone, as open strings cost nothing. Frets 1 and 3 have mean 2 and
// squared spread 2, which gives 2 * 2 + 5 * 2 + 20 * 2 = 54.
double CGuitarGrid::ShapeCost() const {
    int fretted = 0;
    double sum = 0.0;
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (sounding[s] && frets[s] != 0) {
            ++fretted;
            sum += frets[s];
        }
    }
    const double mean = fretted ? sum / fretted : 0.0;
    double spread = 0.0;
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (sounding[s] && frets[s] != 0) spread += (frets[s] - mean) * (frets[s] - mean);
    }
    throwWriterErrorUnless(spread >= 0.0 && std::isfinite(spread));
    return kSpreadWeight * spread + kMeanFretWeight * mean + kFrettedWeight * fretted;
}

double CGuitarGrid::Cost() const {
    // Adds what the shape leaves out: waiting notes and silent strings inside the chord. The 54 of
    // frets 1 and 3 on neighbouring strings becomes 54 + 60 / 3 = 74 with nothing pending; a
    // silent string between them adds 100.
    return ShapeCost() + kPendingWeight * pendingCount +
           kPendingShareWeight * (pendingCount + 1) / (SoundingCount() + 1) + kGapWeight * GapCount();
}

int CGuitarGrid::Transpose(int semitones) {
    // Measured before the frets move, so that the shifted shape can be compared with the one the
    // chord had.
    const double before = ShapeCost();
    for (std::size_t s = 0; s < frets.size(); ++s) {
        // Open strings move too: up two semitones, an open string becomes fret 2. A negative fret
        // can appear here and is dealt with by the string shift below.
        if (sounding[s]) frets[s] += semitones;
    }
    // Notes that leave the instrument's range are lost.
    for (int s = 0; s < stringCount; ++s) {
        if (!sounding[static_cast<std::size_t>(s)]) continue;
        const int pitch = StringPitch(s);
        if (pitch > kHighestFrettedPitch || pitch < 0) sounding[static_cast<std::size_t>(s)] = 0;
    }

    bool anyFretted = false;
    bool allHigh = true;
    bool anyNegative = false;
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (!sounding[s]) continue;
        if (frets[s] < 0) anyNegative = true;
        if (frets[s] != 0) {
            anyFretted = true;
            if (frets[s] < kHandSpanFrets) allHigh = false;
        }
    }
    // The chord moves to other strings when all its fretted notes lie high on the neck, when a
    // fret is negative, or when the shape has become more costly.
    if ((anyFretted && allHigh) || anyNegative || ShapeCost() > before) Assign(FindBestStringShift());

    int base = 0;
    // Releasing high notes changes the highest fret, so the second pass takes the base again from
    // the notes that stayed.
    for (int pass = 0; pass < 2; ++pass) {
        base = BaseFret();
        ReleaseAboveWindow(base);
    }
    // Runs after the base is settled, because a waiting note is accepted only if its fret suits
    // that base.
    Assign(PlacePendingNotes(*this, base));
    return base;
}

CGuitarGrid CGuitarGrid::FindBestStringShift() const {
    auto hasNegative = [](const CGuitarGrid& g) {
        for (std::size_t s = 0; s < g.frets.size(); ++s) {
            if (g.sounding[s] && g.frets[s] < 0) return true;
        }
        return false;
    };
    const int first = FirstSounding();
    const int last = LastSounding();
    CGuitarGrid best(*this);
    double bestCost = best.Cost();
    // A grid with negative frets cannot be the answer, so the first shift without any replaces it
    // whatever the cost. From then on only a strictly cheaper one does.
    bool acceptable = !hasNegative(best);
    // The range goes one string past each edge, so the outermost note may be given up for a better
    // shape. With six strings and notes from string 1 to 4, d runs from -2 to 2.
    for (int d = -(first + 1); d <= stringCount - last; ++d) {
        if (d == 0) continue;
        CGuitarGrid candidate(*this);
        candidate.ShiftStrings(d);
        if (hasNegative(candidate)) continue;
        const double cost = candidate.Cost();
        if (!acceptable || cost < bestCost) {
            best = candidate;
            bestCost = cost;
            acceptable = true;
        }
    }
    // Raises the error when neither the grid nor any shift is free of negative frets.
    throwWriterErrorUnless(!hasNegative(best));
    return best;
}

// Tries each waiting note on each silent inner string and recurses with what is left. Every level
// uses up one note and one gap, so the search ends.
CGuitarGrid CGuitarGrid::PlacePendingNotes(const CGuitarGrid& best, int base) const {
    std::vector<int> gaps;
    for (int s = FirstSounding() + 1; s < LastSounding(); ++s) {
        if (!sounding[static_cast<std::size_t>(s)]) gaps.push_back(s);
    }
    throwWriterErrorUnless(static_cast<int>(gaps.size()) == GapCount());

    // Starting from the grid passed in means that leaving notes unplaced is also a valid outcome,
    // kept unless a placement is strictly cheaper.
    CGuitarGrid result(best);
    for (int g : gaps) {
        for (int k = 0; k < pendingCount; ++k) {
            CGuitarGrid candidate(*this);
            candidate.SetStringPitch(g, pendingPitches[static_cast<std::size_t>(k)]);
            // Closes the hole left by note k, so that the waiting notes stay packed at the front
            // when the count drops.
            std::copy(candidate.pendingPitches.begin() + k + 1, candidate.pendingPitches.begin() + pendingCount,
                      candidate.pendingPitches.begin() + k);
            --candidate.pendingCount;
            const int f = candidate.frets[static_cast<std::size_t>(g)];
            // Accepted frets are those under the hand, base + 1 to base + kHandSpanFrets, or an
            // open string.
            if ((f - base >= 1 && f - base <= kHandSpanFrets) || f == 0) {
                const CGuitarGrid placed = candidate.PlacePendingNotes(candidate, base);
                if (result.Cost() > placed.Cost()) result = placed;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------

std::unique_ptr<CGuitarGrid> CGuitarTabStaffChord::Clone() const {
    return std::make_unique<CGuitarTabStaffChord>(*this);
}

void CGuitarTabStaffChord::Load(const ScoreModel& model, int staff, std::size_t offset) {
    throwWriterErrorUnless(stringCount == 6 || stringCount == 4);
    const TabChord c = decodeTabChord(recordAt(model, staff, offset), stringCount);
    for (std::size_t s = 0; s < static_cast<std::size_t>(stringCount); ++s) {
        sounding[s] = c.present[s] ? 1 : 0;
        frets[s] = c.frets[s];
    }
    // This makes refingerChord return early, so the record of an unplayed chord stays as it is.
    if (!c.played) valid = false;
}

// Tab frets are written as absolute numbers, so the base fret is ignored.
void CGuitarTabStaffChord::Store(ScoreModel& model, int staff, std::size_t offset, int) const {
    throwWriterErrorUnless(stringCount == 6 || stringCount == 4);
    // Called only for its range checks, before encodeTabChord gets the model and the offset.
    recordAt(model, staff, offset);
    TabChord c;
    for (std::size_t s = 0; s < static_cast<std::size_t>(stringCount); ++s) {
        c.present[s] = sounding[s] != 0;
        c.frets[s] = frets[s];
    }
    encodeTabChord(model, staff, offset, c, stringCount, SoundingCount());
}

// ---------------------------------------------------------------------------

void refingerChord(ScoreModel& model, int staff, std::size_t offset, int semitones, const CGuitarGrid& prototype) {
    // Working on a copy leaves the prototype unchanged; it supplies the string count and the kind
    // of record to read and write.
    const std::unique_ptr<CGuitarGrid> g = prototype.Clone();
    g->Load(model, staff, offset);
    if (!g->valid) return;
    const int base = g->Transpose(semitones);
    g->Store(model, staff, offset, base);
}

void transposeChordGrid(ScoreModel& model, int staff, std::size_t offset, const CNoteDef& interval) {
    // Chord grids have six strings, the only count that their Load and Store accept.
    refingerChord(model, staff, offset, interval.Semitones(), CGuitarGrid(6));
}

void transposeTabChord(ScoreModel& model, int staff, std::size_t offset, const CNoteDef& interval, int stringCount) {
    // A string count other than 6 or 4 raises an error while loading, before anything is written.
    refingerChord(model, staff, offset, interval.Semitones(), CGuitarTabStaffChord(stringCount));
}

}  // namespace cx
