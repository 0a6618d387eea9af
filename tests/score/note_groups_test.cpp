// Stems of beam groups from the height of their heads, durations and voices
// of notes and rests, tuplet brackets, hiding rests and cross-staff marks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "score/note_groups.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An eighth of one head at the position, in the voice; the first of a beam
// group carries the beam break.
Bytes eighth(int position, int voice = 0, bool first = false) {
    return {0x0C, 0x10, 0x00, 0x00, std::uint8_t((voice << 3) | 0x40 | (first ? 0x80 : 0)), std::uint8_t(position)};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class NoteGroupsTest : public ::testing::Test {
protected:
    void TearDown() override { scoreModel().clear(); }

    // Staff 1 holds the records followed by a bar end, a page break and the end.
    static void setStaff(const Bytes& records) {
        ScoreModel& m = scoreModel();
        m.clear();
        m.staffCount = 2;
        Bytes stream = records;
        stream.insert(stream.end(), {0x80, 0x88, 0x90});
        ASSERT_TRUE(m.staffStreams.assign(0, Bytes{0x88, 0x90}));
        ASSERT_TRUE(m.staffStreams.assign(1, stream));
        m.staves.staffTabTypes[1] = 5;
        buildPageStartTable(m);
        m.currentPage = 1;
    }
    static std::vector<bool> stemsDown() {
        std::vector<bool> out;
        const auto s = scoreModel().stream(1);
        for (RecordWalker w(s, kLatestScoreFileVersion); !w.atEnd(); w.next())
            if (recordKind(w.record()) == SymbolKind::Chord) out.push_back(chordStemDown(w.record()));
        return out;
    }
};

TEST_F(NoteGroupsTest, ABeamGroupsStemsFollowTheAverageHeightOfItsHeads) {
    // Averaging position 20 (above the middle line): stems down, ties too.
    const Bytes tie{0x96, 0x01, 0x00, 0x40, 0x0A};
    setStaff(join({eighth(18, 0, true), eighth(20), tie, eighth(21), eighth(21)}));
    rebeamNoteGroup(scoreModel(), 1, 6);
    EXPECT_EQ(stemsDown(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(scoreModel().stream(1)[16] & 0x80, 0x80);
    // Averaging 15: stems up.
    setStaff(join({eighth(14, 0, true), eighth(15), eighth(16), eighth(15)}));
    scoreModel().stream(1)[4] |= 0x20;
    rebeamNoteGroup(scoreModel(), 1, 0);
    EXPECT_EQ(stemsDown(), (std::vector<bool>{false, false, false, false}));
    // Another voice in the bar: the stems stay as they are.
    setStaff(join({eighth(20, 0, true), eighth(20), eighth(20), eighth(20), eighth(10, 1, true)}));
    rebeamNoteGroup(scoreModel(), 1, 0);
    EXPECT_EQ(stemsDown(), (std::vector<bool>{false, false, false, false, false}));
    // Two groups and a quarter: each follows its own heads; a whole note
    // has no stem to set.
    const Bytes quarter{0x0C, 0x14, 0x00, 0x00, 0x00, 0x1A};
    const Bytes whole{0x0C, 0x1C, 0x00, 0x00, 0x00, 0x1A};
    setStaff(join({eighth(22, 0, true), eighth(22), eighth(8, 0, true), eighth(8), quarter, whole}));
    rebeamStaffFrom(scoreModel(), 1, 0);
    EXPECT_EQ(stemsDown(), (std::vector<bool>{true, true, false, false, true, false}));
    // Nothing on a tablature staff.
    setStaff(join({eighth(22, 0, true), eighth(22)}));
    scoreModel().staves.staffTabFlags[1] = 1;
    rebeamStaffFrom(scoreModel(), 1, 0);
    EXPECT_EQ(stemsDown(), (std::vector<bool>{false, false}));
}

TEST_F(NoteGroupsTest, DurationsVoicesAndTupletBrackets) {
    const struct {
        Bytes record;
        int units;
        int voice;
    } cases[] = {
        {{0x0C, 0x14, 0, 0, 0x00, 0x10}, 32, 0},         // quarter
        {{0x0C, 0x54, 0, 0, 0x08, 0x10}, 48, 1},         // dotted quarter, voice 1
        {{0x0C, 0x94, 0, 0, 0x18, 0x10}, 56, 3},         // double-dotted quarter, voice 3
        {{0x0C, 0x1C, 0, 0, 0x00, 0x10}, 128, 0},        // whole
        {{0x45, 0x80}, 16, 2},                           // eighth rest, voice 2
        {{0x55, 0x01}, 48, 0},                           // dotted quarter rest
        {{0x2D, 0x00}, 0, 0},                            // a multi-bar rest has no duration here
        {{0x86, 0x60, 0x00, 0x03, 0x0F}, 0, -1},         // tuplet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(symbolDurationUnits(c.record.data()), c.units) << int(c.record[0]);
        EXPECT_EQ(symbolVoice(c.record.data()), c.voice) << int(c.record[0]);
    }
    setStaff(join({eighth(10, 0, true), eighth(10, 2, true), Bytes{0x86, 0x60, 0x00, 0x83, 0x0F},
                   Bytes{0x86, 0x60, 0x00, 0x03, 0x0F}}));
    EXPECT_EQ(staffVoiceMask(scoreModel(), 1), 0b101);
    EXPECT_EQ(setAllTupletBrackets(scoreModel(), false), 1);
    EXPECT_EQ(setAllTupletBrackets(scoreModel(), true), 2);
    EXPECT_EQ(setAllTupletBrackets(scoreModel(), true), 0);
}

TEST_F(NoteGroupsTest, HidingRestsAndCrossStaffMarksChangeOnlyWhatTheyMay) {
    Bytes rest{0x55, 0x40};
    EXPECT_TRUE(toggleRestHidden(rest.data()));
    EXPECT_EQ(rest[1], 0x60);
    EXPECT_TRUE(toggleRestHidden(rest.data()));
    EXPECT_EQ(rest[1], 0x40);
    Bytes barRest{0x1D, 0x00};
    EXPECT_FALSE(toggleRestHidden(barRest.data()));
    Bytes note = eighth(16);
    const Bytes untouched = note;
    EXPECT_FALSE(toggleRestHidden(note.data()));
    EXPECT_EQ(note, untouched);

    const struct {
        int from;
        int direction;
        int to;  // -1: refused
    } moves[] = {{0, -1, 1}, {2, -1, 0}, {1, -1, -1}, {0, 1, 2}, {1, 1, 0}, {2, 1, -1}, {3, -1, -1}, {3, 1, -1}};
    for (const auto& m : moves) {
        Bytes n = eighth(16);
        n[2] = std::uint8_t((m.from << 3) | 0x05);
        const bool moved = moveNoteCrossStaff(n.data(), m.direction);
        EXPECT_EQ(moved, m.to >= 0) << m.from << " " << m.direction;
        EXPECT_EQ(chordCrossStaff(n.data()), m.to >= 0 ? m.to : m.from);
        EXPECT_EQ(n[2] & 0x07, 0x05);
    }
    EXPECT_FALSE(moveNoteCrossStaff(rest.data(), 1));
}

}  // namespace
}  // namespace cx
