#include "scoregen/clef_choice.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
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

bool onStaff(const TrackRecord& track, std::uint32_t i, int staff) {
    return isNoteShown(track, i) && track.notes[i].staff == staff;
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

ClefAndShift clefForNote(const TrackRecord& track, const ClefChoice& c, int key, int transposition,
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

ClefAndShift findClefChangePoint(const ClefChoice& choice, int key, const TrackRecord& track, int staff,
                                 int transposition, std::uint32_t noteIndex) {
    if (noteIndex >= track.noteCount) return {choice.firstClef, choice.firstShift};
    DepthGuard depth;
    const ClefAndShift current{choice.clef, choice.shift};
    ClefAndShift r = clefForNote(track, choice, key, transposition, noteIndex);
    if (!noteFitsClef(track, current.clef, current.shift, current.clef, current.shift, key, transposition, noteIndex,
                      false))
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

int keyFromPitchClassCounts(const std::array<std::uint32_t, 12>& n) {
    enum { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
    auto prominent = [&](int black, int below, int above) {
        const double b = n[black];
        return b > 0.6 * (n[below] + b) || b > 0.6 * (b + n[above]);
    };
    int l = 0;
    if (prominent(As, A, B)) l |= 4;
    if (prominent(Ds, D, E)) l |= 8;
    if (prominent(Gs, G, A)) l |= 16;
    if (prominent(Cs, C, D)) l |= 32;
    if (prominent(Fs, F, G)) l |= 64;
    auto ruleR = [&] { return n[F] <= n[E] ? 5 : n[B] < n[C] ? -5 : -6; };
    switch (l) {
        case 0: return 0;
        case 4: return -1;
        case 8: return n[F] <= n[Fs] ? 1 : n[As] < n[B] ? -3 : -2;
        case 12: return -2;
        case 16: return n[E] <= n[Ds] ? -3 : 0;
        case 20: return n[Cs] < n[D] ? -3 : -4;
        case 24: return -3;
        case 28: return n[D] > n[Cs] ? (n[Fs] < n[G] ? -3 : -6) : (n[C] <= n[B] ? 5 : -4);
        case 32: return n[F] <= n[Fs] ? 2 : -1;
        case 36: return n[F] <= n[Fs] ? 2 : n[Gs] < n[A] ? -1 : -4;
        case 40: return 0;
        case 44: return n[A] > n[Gs] ? -5 : n[C] <= n[B] ? 5 : -4;
        case 48: return n[B] <= n[As] ? -4 : 3;
        case 52: return n[C] <= n[B] ? 5 : -4;
        case 56: return n[A] > n[As] ? 4 : n[C] <= n[B] ? 5 : -4;
        case 60: return n[G] > n[Fs] ? ((n[B] > n[C] || n[E] > n[F]) ? 5 : -4) : ruleR();
        case 64: return 1;
        case 68: return n[E] > n[Ds] ? 2 : -2;
        case 72: return n[B] > n[As] ? 1 : -2;
        case 76: return n[B] > n[C] ? -6 : n[Cs] < n[D] ? -2 : -5;
        case 80: return 3;
        case 84: return -6;
        case 88: return n[A] > n[As] ? 4 : -6;
        case 92: return n[D] > n[Cs] ? -6 : ruleR();
        case 96: return n[F] > n[E] ? 3 : 2;
        case 100: return n[D] <= n[Ds] ? -5 : 2;
        case 104: return (n[C] > n[B] && n[F] > n[E]) ? -5 : 4;
        case 108: return n[A] > n[Gs] ? -5 : ruleR();
        case 112: return n[C] > n[B] ? 4 : 3;
        case 116: return ruleR();
        case 120: return n[A] > n[As] ? 4 : ruleR();
        default: return n[C] > n[B] ? -5 : n[E] <= n[F] ? -6 : 5;  // 124: all five
    }
}

int plainlySpelledKey(int key, const std::array<std::uint32_t, 12>& counts) {
    if (key != 6 && key != -6) return key;
    // Notes of the pitch classes outside the key's major scale that the key
    // writes with a double accidental, or white keys it writes with one.
    auto awkward = [&](int k) {
        const int tonic = ((7 * k) % 12 + 12) % 12;
        static constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
        std::uint64_t sum = 0;
        for (int pc = 0; pc < 12; ++pc) {
            const int degree = (pc - tonic + 12) % 12;
            if (std::find(std::begin(kScale), std::end(kScale), degree) != std::end(kScale)) continue;
            const int accidental = accidentalForPitch(pc, k);
            const bool white = pc != 1 && pc != 3 && pc != 6 && pc != 8 && pc != 10;
            if (std::abs(accidental) == 2 || (white && accidental != 0)) sum += counts[static_cast<std::size_t>(pc)];
        }
        return sum;
    };
    return awkward(-key) < awkward(key) ? -key : key;
}

void detectKeySignature(const TrackDocumentState& document, const std::array<std::int8_t, 32>& transpositions,
                        std::array<std::int8_t, 32>& keys) {
    std::array<std::uint32_t, 12> counts{};
    const std::uint32_t trackCount = document.trackCount < kMaxTracks ? document.trackCount : kMaxTracks;
    for (std::uint32_t t = 0; t < trackCount; ++t) {
        const TrackRecord& track = document.trackTable[t];
        const std::uint32_t end = track.noteCount < 50 ? track.noteCount : 50;
        for (std::uint32_t i = 0; i < end; ++i) {
            if (!isNoteShown(track, i)) continue;
            const NoteRecord& note = track.notes[i];
            const int entries = note.chordEntryCount < kMaxChordEntries ? note.chordEntryCount : kMaxChordEntries;
            for (int e = 0; e < entries; ++e) ++counts[note.chordEntries[e].pitch % 12];
        }
    }
    const int key = plainlySpelledKey(keyFromPitchClassCounts(counts), counts);
    for (std::size_t t = 0; t < keys.size(); ++t)
        keys[t] = static_cast<std::int8_t>(transposeKeySignature(key, transpositions[t], false));
}

void detectKeySignature(const std::array<std::int8_t, 32>& transpositions, std::array<std::int8_t, 32>& keys) {
    detectKeySignature(trackDocument(), transpositions, keys);
}

}  // namespace cx
