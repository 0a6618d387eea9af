#include "scoregen/clef_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "scoregen/chord_column.h"
#include "scoregen/score_generation_state.h"
#include "scoregen/track_notes.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

int notePitch(const TrackRecord& track, std::uint32_t noteIndex) {
    return averageChordPitch(track.notes[noteIndex]);
}

int positionUnder(const TrackRecord& track, std::uint32_t noteIndex, int clef, int shift, int key, int transposition) {
    return staffPositionForPitch(notePitch(track, noteIndex) + transposition, key, clef, shift);
}

int middle(const StaffRange& r) { return (r.low + r.high) / 2; }

// A shown note of the staff. The filler notes that Create Score adds for the
// layout carry the pitch of the track's last note, whatever their staff:
// they are no notes of the staff.
bool onStaff(const TrackRecord& track, std::uint32_t i, int staff) {
    return isNoteShown(track, i) && track.notes[i].staff == staff && !isFillerNote(track.notes[i]);
}

// The next shown note of the staff after i; the note count when none.
std::uint32_t nextOnStaff(const TrackRecord& track, int staff, std::uint32_t i) {
    for (std::uint32_t j = i + 1; j < track.noteCount; ++j)
        if (onStaff(track, j, staff)) return j;
    return track.noteCount;
}

// The depth counter rises on entry and falls on every return.
class DepthGuard {
public:
    DepthGuard() { ++scoreGenerationState().clefSearchDepth; }
    ~DepthGuard() { --scoreGenerationState().clefSearchDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// A five-line staff's lines lie at positions 12 to 20: a head below 5 or
// above 27 hangs on more than three ledger lines.
constexpr int kLowestNearPosition = 5;
constexpr int kHighestNearPosition = 27;

bool nearTheStaff(int position) { return position >= kLowestNearPosition && position <= kHighestNearPosition; }

// The candidates are treble and bass without octave shifts: a grand staff
// (or an instrument whose clefs the catalogue does not know).
bool grandStaffCandidates(const ClefChoice& c) {
    const auto is = [](int clef, int shift, int want) { return clef == want && shift == 0; };
    return (is(c.firstClef, c.firstShift, kClefTrebleCode) && is(c.secondClef, c.secondShift, kClefBassCode)) ||
           (is(c.firstClef, c.firstShift, kClefBassCode) && is(c.secondClef, c.secondShift, kClefTrebleCode));
}

// A note that the clef writes more than three ledger lines off the staff
// takes the nearest clef of its register that writes it nearer: above the
// staff treble, then treble an octave and two octaves up; below it bass,
// then bass an octave and two octaves down. The clef stays when it writes
// the note near the staff or no such clef does.
ClefAndShift clefNearTheStaff(const TrackRecord& track, std::uint32_t noteIndex, ClefAndShift c, int key,
                              int transposition) {
    const int p = positionUnder(track, noteIndex, c.clef, c.shift, key, transposition);
    if (nearTheStaff(p)) return c;
    static constexpr ClefAndShift kAbove[] = {{kClefTrebleCode, 0}, {kClefTrebleCode, 2}, {kClefTrebleCode, 4}};
    static constexpr ClefAndShift kBelow[] = {{kClefBassCode, 0}, {kClefBassCode, 1}, {kClefBassCode, 3}};
    for (const ClefAndShift& other : p > kHighestNearPosition ? kAbove : kBelow)
        if (nearTheStaff(positionUnder(track, noteIndex, other.clef, other.shift, key, transposition))) return other;
    return c;
}

// The notes of the staff that sound as one chord with note i: the chord's
// first note and the notes merged into it. One clef writes them all.
std::vector<std::uint32_t> chordOnStaff(const TrackRecord& track, std::uint32_t i, int staff) {
    std::uint32_t head = i;
    const NoteRecord& n = track.notes[i];
    if (n.extraNoteValueCount == -1 && n.chordId >= 0.0f && n.chordId < static_cast<float>(i)) {
        const auto h = static_cast<std::uint32_t>(n.chordId);
        if (onStaff(track, h, staff)) head = h;
    }
    std::vector<std::uint32_t> chord;
    for (std::uint32_t m : chordMembers(track, head, false))
        if (m == head || onStaff(track, m, staff)) chord.push_back(m);
    return chord;
}

bool chordNearTheStaff(const TrackRecord& track, const std::vector<std::uint32_t>& chord, ClefAndShift c, int key,
                       int transposition) {
    return std::all_of(chord.begin(), chord.end(), [&](std::uint32_t m) {
        return nearTheStaff(positionUnder(track, m, c.clef, c.shift, key, transposition));
    });
}

// The clef of a grand staff that writes every note of the chord within
// three ledger lines of the staff: treble or bass, else one of them an octave
// off, else two octaves off, and of two the one that keeps the notes nearer
// its middle line; `fallback` when none does.
ClefAndShift clefForChordNearTheStaff(const TrackRecord& track, const std::vector<std::uint32_t>& chord,
                                      ClefAndShift fallback, int key, int transposition) {
    static constexpr ClefAndShift kClefs[3][2] = {{{kClefTrebleCode, 0}, {kClefBassCode, 0}},
                                                  {{kClefTrebleCode, 2}, {kClefBassCode, 1}},
                                                  {{kClefTrebleCode, 4}, {kClefBassCode, 3}}};
    for (const auto& tier : kClefs) {
        std::optional<ClefAndShift> best;
        long bestDistance = 0;
        for (const ClefAndShift& c : tier) {
            if (!chordNearTheStaff(track, chord, c, key, transposition)) continue;
            long distance = 0;
            for (std::uint32_t m : chord)
                distance += std::abs(16 - positionUnder(track, m, c.clef, c.shift, key, transposition));
            if (!best || distance < bestDistance) {
                best = c;
                bestDistance = distance;
            }
        }
        if (best) return *best;
    }
    return fallback;
}

}  // namespace

StaffRange clefStaffRange(int clef, int shift, int otherClef, int otherShift) {
    const int p = staffPositionForPitch(1, 0, clef, shift);
    const int q = staffPositionForPitch(1, 0, otherClef, otherShift);
    StaffRange r;
    if (p == q) r = {31, 1};
    else if (q - p <= 0) r = {25, 1};
    else r = {31, 7};
    if (clef == kClefTrebleCode && shift == 4) r.high = 31;
    if (clef == kClefBassCode && shift == 3) r.low = 1;
    return r;
}

bool noteFitsClef(const TrackRecord& track, int clef, int shift, int otherClef, int otherShift, int key,
                  int transposition, std::uint32_t noteIndex, bool useRange) {
    if (clef == 0 || noteIndex >= track.noteCount) return false;
    const StaffRange range = useRange ? clefStaffRange(clef, shift, otherClef, otherShift) : StaffRange{};
    const int p = positionUnder(track, noteIndex, clef, shift, key, transposition);
    return p >= range.low && p <= range.high;
}

bool clefIsMoreCentral(int clefA, int shiftA, int clefB, int shiftB, int firstClef, int firstShift, int key,
                       int transposition, const TrackRecord& track, std::uint32_t noteIndex) {
    if (noteIndex >= track.noteCount) return false;
    const int mA = middle(clefStaffRange(clefA, shiftA, firstClef, firstShift));
    const int mB = middle(clefStaffRange(clefB, shiftB, firstClef, firstShift));
    const int pA = positionUnder(track, noteIndex, clefA, shiftA, key, transposition);
    const int pB = positionUnder(track, noteIndex, clefB, shiftB, key, transposition);
    return std::abs(mB - pB) >= std::abs(mA - pA);
}

bool firstCandidateFitsStaff(const ClefChoice& choice, int key, const TrackRecord& track, int staff,
                             int transposition) {
    if (track.noteCount == 0) return true;
    const int m = middle(clefStaffRange(choice.secondClef, choice.secondShift, choice.firstClef, choice.firstShift));
    long s1 = 0, s2 = 0, n = 0;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        const NoteRecord& note = track.notes[i];
        if (!onStaff(track, i, staff) || isFillerNote(note) || note.voice >= 4) continue;
        s1 += positionUnder(track, i, choice.firstClef, choice.firstShift, key, transposition);
        s2 += positionUnder(track, i, choice.secondClef, choice.secondShift, key, transposition);
        ++n;
    }
    if (n == 0) return true;
    return !(std::labs(m - s2 / n) < std::labs(16 - s1 / n));
}

namespace {
void swapCandidates(ClefChoice& c) {
    std::swap(c.firstClef, c.secondClef);
    std::swap(c.firstShift, c.secondShift);
}
}  // namespace

ClefChoice& chooseClefsForStaff(ClefChoice& choice, const TrackRecord& track, int staff, int key, int transposition,
                                const CatalogueInstrument* instrument) {
    if (instrument != nullptr && instrument->clefCount >= 1 && instrument->clefs[0].kind != kClefTrebleAndBassCode) {
        choice.firstClef = instrument->clefs[0].kind;
        choice.firstShift = instrument->clefs[0].octave;
        if (instrument->clefCount >= 2) {
            choice.secondClef = instrument->clefs[1].kind;
            choice.secondShift = instrument->clefs[1].octave;
        } else {
            choice.secondClef = 0;
            choice.secondShift = 0;
        }
    } else {
        choice.firstClef = kClefTrebleCode;
        choice.firstShift = 0;
        choice.secondClef = kClefBassCode;
        choice.secondShift = 0;
        if (!firstCandidateFitsStaff(choice, key, track, staff, transposition)) swapCandidates(choice);
    }
    if (track.noteCount == 0) {
        choice.clef = choice.firstClef;
        choice.shift = choice.firstShift;
        return choice;
    }
    bool allFirst = true, allSecond = true;
    for (std::uint32_t i = 0; i < track.noteCount && (allFirst || allSecond); ++i) {
        if (!onStaff(track, i, staff)) continue;
        if (allFirst && !noteFitsClef(track, choice.firstClef, choice.firstShift, choice.firstClef, choice.firstShift,
                                      key, transposition, i, true))
            allFirst = false;
        if (allSecond && !noteFitsClef(track, choice.secondClef, choice.secondShift, choice.secondClef,
                                       choice.secondShift, key, transposition, i, true))
            allSecond = false;
    }
    bool takeFirst;
    if (allFirst) takeFirst = true;
    else if (allSecond) takeFirst = false;
    else takeFirst = firstCandidateFitsStaff(choice, key, track, staff, transposition);
    if (!takeFirst) swapCandidates(choice);
    choice.clef = choice.firstClef;
    choice.shift = choice.firstShift;
    return choice;
}

namespace {

ClefAndShift clefForNoteByRange(const TrackRecord& track, const ClefChoice& c, int key, int transposition,
                                std::uint32_t noteIndex) {
    auto fitsBesideFirst = [&](int clef, int shift) {
        return noteFitsClef(track, clef, shift, c.firstClef, c.firstShift, key, transposition, noteIndex, true);
    };
    if (noteFitsClef(track, c.firstClef, c.firstShift, c.firstClef, c.firstShift, key, transposition, noteIndex, true))
        return {c.firstClef, c.firstShift};
    if (fitsBesideFirst(c.secondClef, c.secondShift)) return {c.secondClef, c.secondShift};
    if (noteIndex < track.noteCount && notePitch(track, noteIndex) >= 60) {
        if (fitsBesideFirst(kClefTrebleCode, 0)) return {kClefTrebleCode, 0};
        if (fitsBesideFirst(kClefTrebleCode, 2)) return {kClefTrebleCode, 2};
        return {kClefTrebleCode, 4};
    }
    if (fitsBesideFirst(kClefBassCode, 0)) return {kClefBassCode, 0};
    if (fitsBesideFirst(kClefBassCode, 1)) return {kClefBassCode, 1};
    return {kClefBassCode, 3};
}

}  // namespace

ClefAndShift clefForNote(const TrackRecord& track, const ClefChoice& c, int key, int transposition,
                         std::uint32_t noteIndex) {
    const ClefAndShift r = clefForNoteByRange(track, c, key, transposition, noteIndex);
    // On a grand staff no note hangs on more than three ledger lines where
    // an octave clef writes it nearer.
    if (!grandStaffCandidates(c) || noteIndex >= track.noteCount) return r;
    return clefNearTheStaff(track, noteIndex, r, key, transposition);
}

ClefAndShift findClefChangePoint(const ClefChoice& choice, int key, const TrackRecord& track, int staff,
                                 int transposition, std::uint32_t noteIndex) {
    if (noteIndex >= track.noteCount) return {choice.firstClef, choice.firstShift};
    // A filler note is no note of the staff: the clef stays.
    if (isFillerNote(track.notes[noteIndex])) return {choice.clef, choice.shift};
    DepthGuard depth;
    const ClefAndShift current{choice.clef, choice.shift};
    ClefAndShift r = clefForNote(track, choice, key, transposition, noteIndex);
    // On a grand staff the notes of a chord are written with one clef: when
    // the clef the note wants leaves another note of its chord more than
    // three ledger lines off the staff, the clef that writes the whole chord
    // near the staff is taken.
    std::vector<std::uint32_t> chord;
    if (grandStaffCandidates(choice)) {
        chord = chordOnStaff(track, noteIndex, staff);
        if (chord.size() > 1 && !chordNearTheStaff(track, chord, r, key, transposition))
            r = clefForChordNearTheStaff(track, chord, r, key, transposition);
    }
    if (!noteFitsClef(track, current.clef, current.shift, current.clef, current.shift, key, transposition, noteIndex,
                      false))
        return r;
    // On a grand staff a chord the current clef writes more than three
    // ledger lines off the staff changes the clef when the new one writes it
    // nearer.
    if (!chord.empty() && !chordNearTheStaff(track, chord, current, key, transposition) &&
        chordNearTheStaff(track, chord, r, key, transposition))
        return r;

    auto atLeastAsCentral = [&](const ClefAndShift& a, const ClefAndShift& b, std::uint32_t i) {
        return clefIsMoreCentral(a.clef, a.shift, b.clef, b.shift, choice.firstClef, choice.firstShift, key,
                                 transposition, track, i);
    };
    const int p = positionUnder(track, noteIndex, current.clef, current.shift, key, transposition);
    if ((p >= 9 && p <= 23) || !atLeastAsCentral(r, current, noteIndex)) {
        r = current;
    } else {
        const std::uint32_t depthNow = scoreGenerationState().clefSearchDepth;
        const std::uint32_t limit = depthNow < 8 ? 8 - depthNow : 0;
        std::uint32_t looked = 0;
        for (std::uint32_t j = nextOnStaff(track, staff, noteIndex); j < track.noteCount && looked < limit;
             j = nextOnStaff(track, staff, j), ++looked) {
            if (atLeastAsCentral(current, r, j)) {
                r = current;
                break;
            }
        }
    }
    if (scoreGenerationState().clefSearchDepth >= 10) return r;
    const std::uint32_t next = nextOnStaff(track, staff, noteIndex);
    if (next >= track.noteCount) return r;
    const ClefAndShift t = findClefChangePoint(choice, key, track, staff, transposition, next);
    return atLeastAsCentral(t, r, noteIndex) ? t : r;
}

namespace {

// Pitch-class profiles of the major and the minor mode, the tonic first:
// how well each degree of the scale belongs to the key, as listeners rate
// it.
constexpr double kMajorProfile[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double kMinorProfile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// The key signature of the major key on each tonic (C .. B); of F sharp and
// G flat major, which share their pitches, G flat.
constexpr int kMajorKeySignature[12] = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, 5};

// Two signatures whose keys fit the music within this much of each other
// fit it equally.
constexpr double kEqualFit = 1e-3;
// The weight of the profile's fit beside the share of the notes a
// signature's scale holds.
constexpr double kProfileShare = 0.2;

// Pearson correlation of the weights with the profile turned to the tonic.
double profileFit(const std::array<double, 12>& weights, const double (&profile)[12], int tonic) {
    double meanW = 0.0, meanP = 0.0;
    for (int i = 0; i < 12; ++i) {
        meanW += weights[static_cast<std::size_t>(i)];
        meanP += profile[i];
    }
    meanW /= 12.0;
    meanP /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int pc = 0; pc < 12; ++pc) {
        const double x = weights[static_cast<std::size_t>(pc)] - meanW;
        const double y = profile[(pc - tonic + 12) % 12] - meanP;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

}  // namespace

int keyFromPitchClassWeights(const std::array<double, 12>& weights) {
    double total = 0.0;
    for (double w : weights) total += w;
    if (!(total > 0.0)) return 0;
    const auto slot = [](int key) { return static_cast<std::size_t>((key + 12) % 12); };
    // How well the notes fit each signature's major key and the minor key
    // that shares it (the relative minor, three semitones below).
    std::array<double, 12> profile;
    profile.fill(-2.0);
    for (int tonic = 0; tonic < 12; ++tonic) {
        double& major = profile[slot(kMajorKeySignature[tonic])];
        major = std::max(major, profileFit(weights, kMajorProfile, tonic));
        double& minor = profile[slot(kMajorKeySignature[(tonic + 3) % 12])];
        minor = std::max(minor, profileFit(weights, kMinorProfile, tonic));
    }
    // A signature first has to hold the notes: the share of their weight
    // that its scale writes without accidentals counts most, the profile
    // decides between signatures that hold them alike.
    static constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
    std::array<double, 12> fit{};
    for (int key = -6; key <= 5; ++key) {
        const int tonic = ((7 * key) % 12 + 12) % 12;
        double inScale = 0.0;
        for (int degree : kScale) inScale += weights[static_cast<std::size_t>((tonic + degree) % 12)];
        fit[slot(key)] = inScale / total + kProfileShare * profile[slot(key)];
    }
    // The best fit; of signatures that fit equally, the one of fewer
    // accidentals.
    const double bestFit = *std::max_element(fit.begin(), fit.end());
    int best = 99;
    for (int key = -6; key <= 5; ++key)
        if (fit[slot(key)] >= bestFit - kEqualFit && std::abs(key) < std::abs(best)) best = key;
    return best;
}

int plainlySpelledKey(int key, const std::array<double, 12>& weights) {
    if (key != 6 && key != -6) return key;
    // Weights of the pitch classes outside the key's major scale that the
    // key writes with a double accidental, or white keys it writes with one.
    auto awkward = [&](int k) {
        const int tonic = ((7 * k) % 12 + 12) % 12;
        static constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
        double sum = 0.0;
        for (int pc = 0; pc < 12; ++pc) {
            const int degree = (pc - tonic + 12) % 12;
            if (std::find(std::begin(kScale), std::end(kScale), degree) != std::end(kScale)) continue;
            const int accidental = accidentalForPitch(pc, k);
            const bool white = pc != 1 && pc != 3 && pc != 6 && pc != 8 && pc != 10;
            if (std::abs(accidental) == 2 || (white && accidental != 0)) sum += weights[static_cast<std::size_t>(pc)];
        }
        return sum;
    };
    return awkward(-key) < awkward(key) ? -key : key;
}

void detectKeySignature(const TrackDocumentState& document, const std::array<std::int8_t, 32>& transpositions,
                        std::array<std::int8_t, 32>& keys) {
    // Every shown note of the piece counts with its length (a short note
    // at least a little, a long one at most a few beats' worth), in its
    // sounding pitch.
    constexpr double kShortest = 0.05, kLongest = 2.0;
    std::array<double, 12> weights{};
    const std::uint32_t trackCount = document.trackCount < kMaxTracks ? document.trackCount : kMaxTracks;
    for (std::uint32_t t = 0; t < trackCount; ++t) {
        const TrackRecord& track = document.trackTable[t];
        for (std::uint32_t i = 0; i < track.noteCount; ++i) {
            if (!isNoteShown(track, i)) continue;
            const NoteRecord& note = track.notes[i];
            const double length = std::clamp(static_cast<double>(note.end - note.start), kShortest, kLongest);
            const int entries = note.chordEntryCount < kMaxChordEntries ? note.chordEntryCount : kMaxChordEntries;
            for (int e = 0; e < entries; ++e) weights[note.chordEntries[e].pitch % 12] += length;
        }
    }
    const int key = plainlySpelledKey(keyFromPitchClassWeights(weights), weights);
    for (std::size_t t = 0; t < keys.size(); ++t)
        keys[t] = static_cast<std::int8_t>(transposeKeySignature(key, transpositions[t], false));
}

void detectKeySignature(const std::array<std::int8_t, 32>& transpositions, std::array<std::int8_t, 32>& keys) {
    detectKeySignature(trackDocument(), transpositions, keys);
}

}  // namespace cx
