// Renaming a staff in the Instruments dialog changes its name; only with
// "Rewrite notes" are its notes spelled again for the new instrument's
// transposition. Its clefs stay as they are either way.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "scoreedit/staff_list.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "render/render_state.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes clef(int type) { return {makeClefByte0(type), 0}; }
// A quarter note of one head at the staff position.
Bytes note(int position) { return {0x0C, 0x14, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(position)}; }
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class StaffRename : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppState();
        resetInstrumentCatalogue();
        // A cello is written in the bass and tenor clefs and sounds as
        // written; a clarinet sounds a tone lower.
        std::ofstream(dir / "General MIDI.txt", std::ios::binary)
            << "43 \"Cello\" :BASS:TENOR:POLY_SOME\n72 \"Clarinet\" :TREBLE:-2:POLY_NONE\n";
        appState().dataFolder = dir.path();
        ScoreModel& m = scoreModel();
        m.clear();
        m.staffCount = 2;
        m.pageCount = 1;
        m.currentPage = 1;
        m.staves.staffTabTypes[1] = 5;
        m.staves.staffNames[1] = u"Staff";
        ASSERT_TRUE(m.staffStreams.assign(0, Bytes{0x80, 0x88, 0x90}));
        // C4 E4 G4 in the treble clef.
        ASSERT_TRUE(m.staffStreams.assign(1, concat({clef(kClefTreble), note(10), note(12), note(14),
                                                     {0x80, 0x88, 0x90}})));
        staffListState().staffListRow = 0;
    }
    void TearDown() override {
        scoreModel().clear();
        resetInstrumentCatalogue();
        resetAppState();
    }

    Bytes staff1() const { return Bytes(scoreModel().stream(1).begin(), scoreModel().stream(1).end()); }
    std::vector<int> clefs() const {
        std::vector<int> out;
        for (RecordWalker w(scoreModel().stream(1), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
            if (recordKind(w.record()) == SymbolKind::Clef) out.push_back(clefType(w.record()));
        return out;
    }

    test::TempDir dir;
    test::RecordingUiBridge bridge;
};

TEST_F(StaffRename, TheNewNameKeepsTheClefsAndOnlyRewriteNotesRespellsTheNotes) {
    struct Case {
        const char* name;
        const char16_t* instrument;
        bool rewriteNotes;
        bool notesChange;
    };
    const Case cases[] = {
        // A cello on a treble staff keeps its treble clef and its notes.
        {"cello, rewrite off", u"Cello", false, false},
        {"cello, rewrite on", u"Cello", true, false},
        // A clarinet's notes are written a tone higher, but only when asked.
        {"clarinet, rewrite off", u"Clarinet", false, false},
        {"clarinet, rewrite on", u"Clarinet", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Bytes before = staff1();
        renameOrAddStaff(renderUnderTest(), c.instrument, c.rewriteNotes);
        EXPECT_EQ(scoreModel().staves.staffNames[1], c.instrument);
        EXPECT_EQ(clefs(), std::vector<int>{kClefTreble});
        if (c.notesChange) EXPECT_NE(staff1(), before);
        else EXPECT_EQ(staff1(), before);
    }
}

}  // namespace
}  // namespace cx
