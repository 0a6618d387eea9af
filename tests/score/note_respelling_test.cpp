// Rewriting notes so that they keep their pitch: under a new clef, a new
// key, a removed key and a transposition; with the bar's accidentals and the
// next clef or key signature taking over.
#include "score/note_respelling.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/performance_terms.h"
#include "score/pitch_spelling.h"
#include "score/staff_record.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes clef(int type, int octave = 0) { return {makeClefByte0(type), static_cast<std::uint8_t>(octave)}; }
Bytes key(int count) { return {makeKeySignatureByte(count)}; }
// A quarter note of one head at the position with the accidental code.
Bytes note(int position, int code = 0) {
    return {0x0C, 0x14, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(position | (code << 5))};
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class NoteRespelling : public ::testing::Test {
protected:
    void SetUp() override {
        model.clear();
        model.staffCount = 2;
        model.pageCount = 1;
        model.staves.staffTabTypes[1] = 5;
        model.staves.staffNames[1] = u"Piano";
        ASSERT_TRUE(model.staffStreams.assign(0, Bytes{0x88, 0x90}));
    }
    void setStaff(const Bytes& b) { ASSERT_TRUE(model.staffStreams.assign(1, b)); }

    // The sounding pitches of the staff's notes, read as the score's players
    // read them (the clef, key and the bar's accidentals in force).
    std::vector<int> soundingPitches() const {
        std::vector<int> out;
        int clefType = 1, octave = 0, k = 0;
        std::array<int, 32> state{};
        auto refill = [&] {
            state.fill(0);
            fillKeySignatureAccidentals(state, k > 0, std::abs(k), clefType);
        };
        for (RecordWalker w(model.stream(1), model.scoreFileVersion); !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            switch (recordKind(r)) {
                case SymbolKind::Barline: refill(); break;
                case SymbolKind::Clef:
                    clefType = cx::clefType(r);
                    octave = clefOctave(r);
                    refill();
                    break;
                case SymbolKind::KeySignature:
                    k = keySignedCount(r[0]);
                    refill();
                    break;
                case SymbolKind::Chord:
                    for (int h = 0; h < chordHeadCount(r); ++h) {
                        const int p = chordHeadPosition(r, h);
                        if (chordHeadAccidental(r, h)) state[std::size_t(p)] = accidentalCodeAlteration(chordHeadAccidental(r, h));
                        out.push_back(staffPositionPitch(p, clefType, octave) + state[std::size_t(p)]);
                    }
                    break;
                default: break;
            }
        }
        return out;
    }

    test::RecordingUiBridge bridge;
    ScoreModel model;
};

TEST_F(NoteRespelling, KeyInForceIsTheLastBeforeOrTheFirstAfter) {
    setStaff(concat({clef(kClefTreble), note(16), key(3), note(16), clef(kClefBass, 1), note(16), {0x80, 0x88, 0x90}}));
    EXPECT_EQ(keyAtPosition(model, 1, 0), (StaffKeyState{3, kClefTreble, 0}));  // none before: the first after
    EXPECT_EQ(keyAtPosition(model, 1, 9), (StaffKeyState{3, kClefTreble, 0}));
    EXPECT_EQ(keyAtPosition(model, 1, 15), (StaffKeyState{3, kClefTreble, 0}));  // the clef itself is not before
    EXPECT_EQ(keyAtPosition(model, 1, 17), (StaffKeyState{3, kClefBass, 1}));
    setStaff(Bytes{0x80, 0x88, 0x90});
    EXPECT_EQ(keyAtPosition(model, 1, 0), (StaffKeyState{}));
}

TEST_F(NoteRespelling, ABassClefMovesTheNotesUpTwelvePositionsUntilTheNextClef) {
    // Treble clef: C4 E4 G4, then a treble clef again and B4.
    setStaff(concat({clef(kClefTreble), key(0), note(10), note(12), note(14), {0x00}, clef(kClefTreble), note(16),
                     {0x80, 0x88, 0x90}}));
    const std::vector<int> before = soundingPitches();
    // Inserting a bass clef right after the first clef (offset 3): the notes
    // from there on are rewritten for it, then the new clef is put in.
    respellStaffFrom(model, 1, 3, false, kKeepCurrent, kClefBass, kKeepCurrent, kKeepCurrent);
    const auto s = model.stream(1);
    EXPECT_EQ(s[8], 22);  // C4 on the bass staff's first ledger line above
    EXPECT_EQ(s[14], 24);
    EXPECT_EQ(s[20], 26);
    EXPECT_EQ(s[29], 16);  // after the next clef: untouched
    Bytes withClef(s.begin(), s.end());
    const Bytes bass = clef(kClefBass);
    withClef.insert(withClef.begin() + 3, bass.begin(), bass.end());
    setStaff(withClef);
    EXPECT_EQ(soundingPitches(), before);
}

TEST_F(NoteRespelling, ANewKeyWritesOnlyTheAccidentalsTheBarNeeds) {
    // C major: F sharp (sharp sign), F (natural sign), F (the bar's natural),
    // | C sharp.
    setStaff(concat({clef(kClefTreble), key(0), note(13, 2), note(13, 1), note(13), {0x00}, note(10, 2),
                     {0x80, 0x88, 0x90}}));
    const std::vector<int> before = soundingPitches();
    // The key signature becomes D major: from the record after it, F sharp
    // needs no sign any more, the
    // F natural keeps its sign, and the next F keeps the bar's natural; the
    // new bar's C sharp is the key's own.
    respellStaffFrom(model, 1, 3, false, kKeepCurrent, kKeepCurrent, kKeepCurrent, 2);
    const auto s = model.stream(1);
    EXPECT_EQ(s[8], 13);
    EXPECT_EQ(s[14], 13 | (1 << 5));
    EXPECT_EQ(s[20], 13);
    EXPECT_EQ(s[27], 10);
    Bytes rewritten(s.begin(), s.end());
    rewritten[2] = makeKeySignatureByte(2);
    setStaff(rewritten);
    EXPECT_EQ(soundingPitches(), before);
}

TEST_F(NoteRespelling, KeysOfFiveToSevenSharpsWriteTheirLeadingNotesAsDoubleSharps) {
    // A note of C major under a new key of five, six and seven sharps: the
    // pitch of the minor key's leading note is written as the key spells it,
    // F, C and G double sharp.
    struct Case {
        int key;
        int position;   // in C major: G4, D5, A4
        int rewritten;  // F4, C5, G4
    } cases[] = {{5, 14, 13}, {6, 18, 17}, {7, 15, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        setStaff(concat({clef(kClefTreble), key(0), note(c.position), {0x80, 0x88, 0x90}}));
        const std::vector<int> before = soundingPitches();
        respellStaffFrom(model, 1, 3, false, kKeepCurrent, kKeepCurrent, kKeepCurrent, c.key);
        const auto s = model.stream(1);
        EXPECT_EQ(s[8], c.rewritten | (4 << 5));  // with a double sharp
        Bytes rewritten(s.begin(), s.end());
        rewritten[2] = makeKeySignatureByte(c.key);
        setStaff(rewritten);
        EXPECT_EQ(soundingPitches(), before);
    }
}

TEST_F(NoteRespelling, ALaterKeySignatureTakesOverTheWalk) {
    setStaff(concat({clef(kClefTreble), key(0), note(13, 2), {0x00}, key(2), note(13), {0x80, 0x88, 0x90}}));
    respellStaffFrom(model, 1, 3, false, kKeepCurrent, kKeepCurrent, kKeepCurrent, 2);
    const auto s = model.stream(1);
    EXPECT_EQ(s[8], 13);   // rewritten for D major
    EXPECT_EQ(s[16], 13);  // after the D major key signature: as it was
}

TEST_F(NoteRespelling, TransposingAStaffMovesNotesAndKeysByTheStep) {
    // C major: C4 E4 | B flat 4. Up a whole tone (mode 1, step 1) with the
    // key signatures following: D major, D4 F sharp 4 | C natural 5.
    setStaff(concat({clef(kClefTreble), key(0), note(10), note(12), {0x00}, note(16, 3), {0x80, 0x88, 0x90}}));
    std::vector<int> expected = soundingPitches();
    for (int& p : expected) p += 2;
    transposeStaffByStep(model, false, true, 0, 1, 1);
    const auto s = model.stream(1);
    EXPECT_EQ(s[2], makeKeySignatureByte(2));
    EXPECT_EQ(s[8], 11);
    EXPECT_EQ(s[14], 13);  // F sharp: the key's own
    EXPECT_EQ(s[21], 17 | (1 << 5));  // C5 with a natural sign in D major
    EXPECT_EQ(soundingPitches(), expected);
}

TEST_F(NoteRespelling, TablatureAndPercussionClefsAreLeftAlone) {
    setStaff(concat({clef(kClefPercussion), note(16, 2), {0x80, 0x88, 0x90}}));
    const Bytes before(model.stream(1).begin(), model.stream(1).end());
    respellStaffFrom(model, 1, 2, false, kKeepCurrent, kKeepCurrent, kKeepCurrent, 3);
    EXPECT_EQ(Bytes(model.stream(1).begin(), model.stream(1).end()), before);
    model.staves.staffTabFlags[1] = 1;
    setStaff(concat({clef(kClefTreble), note(16, 2), {0x80, 0x88, 0x90}}));
    respellStaffFrom(model, 1, 2, false, kKeepCurrent, kClefBass, kKeepCurrent, kKeepCurrent);
    EXPECT_EQ(model.stream(1)[7], 16 | (2 << 5));
}

}  // namespace
}  // namespace cx
