/*
 * Rewrites note heads in place so that they sound as before under another clef, key or
 * transposition. respellStaffFrom walks a staff once with two SpellingState values: the old side
 * tells what a head sounds, the new side how it is now to be written. Both carry accidentals from
 * chord to chord, so records have to be taken in order, and barlines, clefs and key signatures on
 * the way reset or update them. transposeStaffByStep turns a scale step into a changed
 * transposition and runs the same walk from the start of the staff.
 */
#include "score/note_respelling.h"

#include <algorithm>
#include <cstdlib>

#include "score/instrument_catalogue.h"
#include "score/note_groups.h"
#include "score/pitch_spelling.h"
#include "score/staff_record.h"

namespace cx {

namespace {

constexpr int kHighestPitchedClef = 7;

bool validStaff(const ScoreModel& model, int staff) { return staff >= 0 && staff < kStaffSlots && staff < model.staffCount; }

// The head byte's accidental code for a new alteration n where the bar's
// state at the position was s.
int accidentalCodeFor(int n, int s) {
    // Code 0 writes no accidental. A single sharp or flat after a double one at the same position
    // has its own code: n = 1 gives 6 after s = 2, but 2 after s = 0.
    switch (n) {
        case 0: return 1;
        case 1: return s == 2 ? 6 : 2;
        case 2: return 4;
        case -2: return 5;
        case -1: return s == -2 ? 7 : 3;
        default: return 0;
    }
}

std::uint8_t keyByte(int key) {
    if (key == 0) return 0x82;  // no accidentals, kept as a hidden key signature
    return makeKeySignatureByte(key);
}

}  // namespace

StaffKeyState keyAtPosition(const ScoreModel& model, int staff, int position) {
    StaffKeyState state;
    if (!validStaff(model, staff)) return state;
    bool keyFound = false, clefFound = false;
    bool keyAfter = false, clefAfter = false;
    for (RecordWalker w(model.stream(staff), model.scoreFileVersion); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        const bool before = static_cast<int>(w.offset()) < position;
        // From the position on, records serve only to fill in a missing key or clef, so the walk
        // can stop once both are known.
        if (!before && (keyFound || keyAfter) && (clefFound || clefAfter)) break;
        switch (recordKind(r)) {
            case SymbolKind::KeySignature:
                // Before the position each key signature replaces the last one; from the position
                // on only the first counts, and only when none came before.
                if (before) {
                    state.key = keySignedCount(r[0]);
                    keyFound = true;
                } else if (!keyFound && !keyAfter) {
                    state.key = keySignedCount(r[0]);
                    keyAfter = true;
                }
                break;
            case SymbolKind::Clef:
                if (w.length() < 2) break;
                if (before || (!clefFound && !clefAfter)) {
                    state.clefType = clefType(r);
                    state.octaveKind = clefOctave(r);
                    (before ? clefFound : clefAfter) = true;
                }
                break;
            default: break;
        }
    }
    return state;
}

int staffInstrumentTransposition(const ScoreModel& model, int staff) {
    // Staff 0 and staff numbers out of range count as untransposed.
    if (!validStaff(model, staff) || staff == 0) return 0;
    CatalogueInstrument instrument;
    findInstrumentDefinition(model.staves.staffNames[static_cast<std::size_t>(staff)], staff, &instrument);
    return readingTransposition(instrument);
}

void SpellingState::refill() {
    accidentals.fill(0);
    // Without a clef of type 0 to 7 the state stays all zero, so no position is altered by the
    // key.
    if (clefType < 0 || clefType > kHighestPitchedClef) return;
    fillKeySignatureAccidentals(accidentals, key > 0, std::abs(key), clefType);
    // Position 0 starts each bar unaltered, whatever the key fill put there.
    accidentals[0] = 0;
}

void respellChord(ScoreModel& model, int staff, int offset, bool rebeam, SpellingState& before, SpellingState& after) {
    if (before.clefType > kHighestPitchedClef || after.clefType > kHighestPitchedClef) return;
    if (before.clefType < 0 || after.clefType < 0) return;
    if (!validStaff(model, staff) || model.staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0) return;
    const std::span<std::uint8_t> stream = model.stream(staff);
    if (offset < 0 || static_cast<std::size_t>(offset) >= stream.size()) return;
    const int length = recordLengthAt(stream, static_cast<std::size_t>(offset), model.scoreFileVersion);
    if (length == 0 || recordKind(stream.data() + offset) != SymbolKind::Chord) return;
    std::uint8_t* r = stream.data() + offset;
    // Heads start at the sixth byte. The count is cut to the bytes the record really has: a length
    // of 7 leaves room for two heads, whatever the count says.
    const int heads = std::min(chordHeadCount(r), length - 5);
    for (int h = 0; h < heads; ++h) {
        std::uint8_t& head = r[5 + h];
        // The low five bits hold the staff position (0 to 31), the top three the accidental code.
        const int o = head & 0x1F;
        const int code = head >> 5;
        // The sounding pitch of the head as written now.
        int g = naturalPitchAtPosition(o, before.clefType + 1, before.octaveKind);
        // A written accidental replaces the state at its position and stays in force for later
        // heads there until the next refill; a head without one takes what is in force.
        if (code != 0) before.accidentals[static_cast<std::size_t>(o)] = accidentalCodeAlteration(code);
        const int alteration = before.accidentals[static_cast<std::size_t>(o)];
        g += alteration + before.transposition;

        const int clef = after.clefType + 1;
        int n = 0;
        int position = 0;
        // An alteration that agrees with the old key is spelled afresh from the new key. One that
        // departs from it goes through the shift functions, which are also given the old
        // alteration.
        if (spellingAgreesWithKey(g, alteration, before.key)) {
            // The written pitch is the sounding pitch less the transposition: a head sounding 60
            // is written as 62 when the new transposition is -2.
            n = accidentalForPitch(g - after.transposition, after.key);
            position = diatonicStepForPitch(g - after.transposition, after.key, clef, after.octaveKind);
        } else {
            n = accidentalAfterShift(g, alteration, -after.transposition);
            position = staffPositionAfterShift(g, alteration, -after.transposition, clef, after.octaveKind);
        }
        // The position has to fit five bits, or it would spill into the accidental code.
        position = std::clamp(position, 0, 31);
        int& state = after.accidentals[static_cast<std::size_t>(position)];
        // An accidental is written only on a change: n = 1 where the state is already 1 gives code
        // 0, while n = 0 there gives code 1.
        const int newCode = n != state ? accidentalCodeFor(n, state) : 0;
        head = static_cast<std::uint8_t>(position | (newCode << 5));
        state = n;
        // The head is stored first because the stem direction comes from the heights of the heads.
        if (rebeam) rebeamNoteGroup(model, staff, offset);
    }
}

void respellStaffFrom(ScoreModel& model, int staff, int position, bool rebeam, int transposition, int newClef,
                      int newOctave, int newKey) {
    if (newClef != kKeepCurrent && (newClef < 0 || newClef > kHighestPitchedClef)) return;
    if (!validStaff(model, staff)) return;
    // This has to be read before the walk, which may overwrite the key signatures it depends on.
    const StaffKeyState old = keyAtPosition(model, staff, position);
    const int own = staffInstrumentTransposition(model, staff);

    SpellingState before;
    before.transposition = own;
    before.clefType = old.clefType;
    before.octaveKind = old.octaveKind;
    before.key = old.key;
    SpellingState after;
    after.transposition = transposition == kKeepCurrent ? own : transposition;
    after.clefType = newClef == kKeepCurrent ? old.clefType : newClef;
    after.octaveKind = newOctave == kKeepCurrent ? old.octaveKind : newOctave;
    const bool keysFollow = newKey == kKeepKeyFollowTransposition;
    // When key signatures follow, the new side starts from the old key too; only the key signature
    // records met below change it.
    after.key = newKey == kKeepCurrent || keysFollow ? old.key : newKey;
    before.refill();
    after.refill();

    // Offsets stay valid while the walk rewrites records in place (no record
    // changes its length).
    const int version = model.scoreFileVersion;
    // A negative position means the start. Any other must be the start of a record, since lengths
    // are read from there on.
    std::size_t at = static_cast<std::size_t>(std::max(position, 0));
    for (;;) {
        const std::span<std::uint8_t> stream = model.stream(staff);
        if (at >= stream.size()) break;
        const int length = recordLengthAt(stream, at, version);
        // A zero length would keep the walk on the same record for good.
        if (length == 0) break;
        std::uint8_t* r = stream.data() + at;
        switch (recordKind(r)) {
            case SymbolKind::Barline:
                before.refill();
                after.refill();
                break;
            case SymbolKind::Clef:
                if (length < 2) break;
                // A clef on the staff takes over on both sides, so a requested clef or octave kind
                // holds only up to the next clef record.
                before.clefType = after.clefType = clefType(r);
                before.octaveKind = after.octaveKind = clefOctave(r);
                before.refill();
                after.refill();
                break;
            case SymbolKind::KeySignature: {
                const int u = keySignedCount(r[0]);
                // The key signature stays as it is when keys do not follow, when the transposition
                // is unchanged, or when it is hidden while the old key has accidentals. A visible
                // one then sets both sides, ending a requested key; a hidden one changes nothing.
                if (!keysFollow || after.transposition == own || (keyHidden(r[0]) && before.key != 0)) {
                    if (!keyHidden(r[0])) {
                        before.key = after.key = u;
                        before.refill();
                        after.refill();
                    }
                } else {
                    // The old side takes the key as it was written, to read the notes that follow;
                    // the new side takes the converted key, which also replaces the byte in the
                    // record.
                    before.key = u;
                    // The key is first freed of the staff's own transposition, then put under the
                    // new one.
                    const int a = transposeKeySignature(transposeKeySignature(u, -own, true), -after.transposition, false);
                    r[0] = keyByte(a);
                    after.key = a;
                    before.refill();
                    after.refill();
                }
                break;
            }
            case SymbolKind::Chord:
                respellChord(model, staff, static_cast<int>(at), rebeam, before, after);
                break;
            default: break;
        }
        at += static_cast<std::size_t>(length);
    }
}

void transposeStaffByStep(ScoreModel& model, bool negate, bool keysFollow, int staffIndex, int step, int mode) {
    const int staff = staffIndex + 1;
    if (!validStaff(model, staff)) return;
    const int shift = semitonesForScaleStep(negate, step, mode);
    const int own = staffInstrumentTransposition(model, staff);
    // Lowering the transposition by the shift raises the written notes by it: with own = 0 and
    // shift = 2, a note written as 60 is rewritten as 62.
    respellStaffFrom(model, staff, 0, true, own - shift, kKeepCurrent, kKeepCurrent,
                     keysFollow ? kKeepKeyFollowTransposition : kKeepCurrent);
}

}  // namespace cx
