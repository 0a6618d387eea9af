// Editing a page that score generation laid out, through the editor's own
// operations: replacing, deleting and inserting records (notes, rests, a
// second voice, a barline, a key signature and a clef with "Rewrite notes").
// After each edit the staff streams still read back with the staff reader,
// the MusicXML export is valid against the DTD and holds the edited notes,
// and Undo gives back the streams byte for byte (Redo the edit). A second
// voice put on a chord's beat is drawn beside the chord, not over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "exchange/musicxml_export.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_indexer.h"
#include "exchange/staff_reader.h"
#include "scoreedit/column_passes.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "render/staff_row_table.h"
#include "scoreedit/template_placement.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_record.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/render/page_score_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_environment.h"

namespace cx {
namespace {

using Streams = std::vector<std::vector<std::uint8_t>>;
using Names = std::vector<std::string>;

// Copies the bytes of the kStaffSlots streams, slots beyond staffCount included. A snapshot taken
// before an edit stays as it was while the model changes, and a stray write to an unused slot
// shows up in the comparison too.
Streams allStreams() {
    Streams out;
    for (int s = 0; s < kStaffSlots; ++s) {
        const auto b = scoreModel().stream(s);
        out.emplace_back(b.begin(), b.end());
    }
    return out;
}

// Every system of every music staff read with the staff reader, as the
// exporters read them; the error's first value, or "" when all read.
std::string readWithStaffReader() {
    // Building the index and reading stand in one try block, so an error in either is reported the
    // same way. It comes back as text so that a comparison with "" prints the error's value;
    // exceptions of other types pass through.
    try {
        CNVReaderIndexer index(scoreModel());
        index.Build();
        for (const SystemStaffEntry& e : index.entries) {
            // A new reader for each entry, reset with the time signatures the index holds for it,
            // keeps what was read on one system or staff from reaching the next.
            CNVReader reader(scoreModel());
            reader.Reset(e.barTimeSignatures);
            reader.AttachAt(e.firstRecord, e.staff);
            reader.Read(0);
        }
    } catch (const CNiffWriterError& error) {
        return "reader error " + std::to_string(error.values[0]);
    }
    return "";
}

// Spells a MIDI pitch with sharps for the black keys: 76 % 12 = 4 gives E and 76 / 12 - 1 = 5 the
// octave, so E5. A pitch exported as a flat would not compare equal.
std::string nameOf(int pitch) {
    static const char* kSteps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(kSteps[pitch % 12]) + std::to_string(pitch / 12 - 1);
}

// Folds runs of equal neighbours into one name: D5 E5 E5 C5 becomes D5 E5 C5. Comparisons then do
// not depend on how many notes in a row a pitch is written with. An empty list stays empty.
Names collapsed(const Names& names) {
    Names out;
    for (const std::string& n : names)
        if (out.empty() || out.back() != n) out.push_back(n);
    return out;
}

// The expected side goes through the same folding as the exported one, so a deletion that brings
// two equal pitches together shortens both lists alike.
Names namesOf(const std::vector<int>& pitches) {
    Names names;
    for (int p : pitches) names.push_back(nameOf(p));
    return collapsed(names);
}

std::vector<int> melodyPitches() {
    std::vector<int> p;
    for (const test::PlayedNote& n : test::kGeneratedMelody) p.push_back(n.pitch);
    return p;
}

// The index belongs to the symbol table of the last layout and is not checked, so -1 for "no
// symbol" must not come here. The result refers into that table; a test that needs the values
// across a new layout copies the DrawnSymbol.
const DrawnSymbol& entry(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }

// The drawn notes (or records of a kind) of staff 1 in table order.
std::vector<int> drawnOf(SymbolKind kind) {
    std::vector<int> out;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        // The null test must stand first, because the later conditions read the record.
        if (r && entry(i).staff == 1 && recordKind(r) == kind && !(kind == SymbolKind::Text && r[0] == 0x87))
            out.push_back(i);
    }
    return out;
}

// The score model, caret, window state, options and undo history are globals that outlive a test,
// so SetUp and TearDown reset them around it. makeScore has to run before the caret helpers, which
// work on the measured page it leaves.
class ScoreEdits : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        resetScoreCaretState();
        resetScoreWindowState();
        rewriteNotesOption() = false;
        appState().dataFolder = test::dataDir();
        resetMusicXmlExportState();
    }
    void TearDown() override {
        rewriteNotesOption() = false;
        clearUndoHistory();
        test::resetGeneratedScoreState();
        test::PageDrawingTest::TearDown();
        appState().makerAppDataFolder.clear();
    }

    void makeScore(const std::vector<test::PlayedNote>& notes) {
        test::makeGeneratedScore(notes, home_.path() / "Quillmark");
        appSettings().showVoiceNumbers = false;
        scoreModel().currentPage = 1;
        loadPageStaffLayout();
        // Cleared after generation, so that canUndoScore later answers for the edit under test and
        // not for the making of the score.
        clearUndoHistory();
        measure();
    }

    // The page measured again, as after every repaint.
    static void measure() {
        // Has to run after an edit before indexes, offsets or bounds are taken again: an inserted
        // or deleted record moves the ones stored behind it.
        renderUnderTest().editor.realignRequest = true;
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        syncScoreViewOrigin(renderUnderTest());
    }

    // Makes drawn symbol i the caret, its record the active template.
    static void loadCaret(int i) {
        clearSelection(renderUnderTest());
        renderUnderTest().editor.currentSymbolIndex = i;
        // A failed ASSERT returns from this helper but not from the test that called it, which
        // goes on with whatever caret there is.
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
        renderUnderTest().editor.currentStaffRow = entry(i).row;
        selectAllHeads(renderUnderTest());
    }

    // An insertion caret at page point (x, y) of row 0.
    static void insertionCaretAt(double x, double y) {
        clearSelection(renderUnderTest());
        scoreWindowState().pointerStaffRow = 0;
        renderUnderTest().editor.currentSymbolIndex = -1;
        // With the index at -1 the point decides where the caret goes. loadSymbolForEdit takes
        // window coordinates, while the bounds of drawn symbols are in page coordinates, hence the
        // conversion.
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest(), pageToWindowX(renderUnderTest(), x), pageToWindowY(renderUnderTest(), y)));
        renderUnderTest().editor.currentStaffRow = 0;
    }

    // Makes kind the active template and writes bytes over the start of its buffer. A short buffer
    // grows, but a long one is not cut, so bytes of an earlier, longer record stay behind the new
    // ones. Call it after loadCaret, which makes the caret's own record the active template.
    static void setTemplate(SymbolKind kind, const std::vector<std::uint8_t>& bytes) {
        ScoreCaretState& c = scoreCaretState();
        c.activeKind = int(kind);
        auto& t = c.templates[std::size_t(kind)];
        if (t.size() < bytes.size()) t.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), t.begin());
    }

    // The pitches of the exported part, or nothing after an invalid file.
    Names exportedNotes(const std::string& name) {
        const auto path = dir_ / (name + ".xml");
        EXPECT_TRUE(exportMusicXml(scoreModel(), path)) << name;
        // Without a DTD folder the validation is left out with a line on the console; the test
        // itself goes on and still compares the notes.
        if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
            const test::mxl::CommandResult valid = test::mxl::validateAgainstDtd(path, *dtd);
            EXPECT_EQ(valid.status, 0) << name << ": " << valid.output;
        } else {
            std::cout << "[ SKIPPED  ] DTD validation: " << test::mxl::musicXmlDtdMissingReason() << "\n";
        }
        Names notes;
        for (const std::string& line : test::mxl::describePart(path, "P1")) {
            std::istringstream words(line);
            std::string kind, first, pitch;
            // A line starts with its kind, and for a note any of the marks chord, grace and cue
            // may stand before the pitch. "note chord E5" gives kind "note" and first "chord", and
            // the loop below reads on to E5.
            words >> kind >> first;
            if (kind != "note") continue;
            pitch = first;
            while (pitch == "chord" || pitch == "grace" || pitch == "cue") words >> pitch;
            if (pitch == "rest") continue;
            // A natural carries "=0" in its pitch text; cutting it out makes the name comparable
            // with the plain names of nameOf.
            const auto natural = pitch.find("=0");
            if (natural != std::string::npos) pitch.erase(natural, 2);
            notes.push_back(pitch);
        }
        return notes;
    }

    test::TempHome home_;
    test::TempDir dir_;
    test::RecordingUiBridge ui_;
};

TEST_F(ScoreEdits, EachEditReadsBackExportsValidlyAndUndoes) {
    makeScore(test::kGeneratedMelody);
    // The unedited page passes the same checks first, so that a failure further down points to an
    // edit and not to the generated score.
    ASSERT_TRUE(pageHasRecordBoxes());
    ASSERT_EQ(readWithStaffReader(), "");
    ASSERT_EQ(collapsed(exportedNotes("start")), namesOf(melodyPitches()));

    struct Edit {
        const char* name;
        std::function<void()> apply;
        // The exported pitches after the edit (collapsed); empty: the melody's.
        std::function<Names(const Names&)> expected;
    };
    const std::vector<int> melody = melodyPitches();
    // The lambdas look up their symbols when they run, not when this list is built, because the
    // page is measured again before each edit. Those that take melody by reference rely on it
    // being declared before the list.
    const std::vector<Edit> edits = {
        {"a note's pitch moves up a step",
         [] {
             const int note = drawnOf(SymbolKind::Chord)[2];  // E5
             loadCaret(note);
             auto& t = scoreCaretState().templates[std::size_t(SymbolKind::Chord)];
             // The low five bits hold the staff position, the upper three are kept as they are. E5
             // at position 19 becomes 20, one step higher, which is F5 and so pitch 77 in the
             // expected list.
             t[5] = std::uint8_t((t[5] & 0xE0) | ((t[5] & 0x1F) + 1));
             placeActiveTemplate(renderUnderTest(), true, false, true, false, false);
         },
         [&](const Names&) {
             std::vector<int> p = melody;
             p[2] = 77;
             return namesOf(p);
         }},
        {"a note is deleted",
         [] {
             const int note = drawnOf(SymbolKind::Chord)[1];  // D5
             // deleteRecordAt is called directly here, so the edit takes its own undo point and
             // ends the command itself; without that the Undo checks below would have no step to
             // go back to.
             takeScoreUndoPoint(renderUnderTest());
             deleteRecordAt(renderUnderTest(), entry(note).staff, entry(note).offset);
             endScoreCommand();
         },
         [&](const Names&) {
             std::vector<int> p = melody;
             p.erase(p.begin() + 1);
             return namesOf(p);
         }},
        {"a rest replaces the first note",
         [] {
             loadCaret(drawnOf(SymbolKind::Chord)[0]);
             setTemplate(SymbolKind::Rest, {0x55, 0x00});
             placeActiveTemplate(renderUnderTest(), true, false, true, false, false);
         },
         [&](const Names&) {
             std::vector<int> p = melody;
             p.erase(p.begin());
             return namesOf(p);
         }},
        {"a barline splits the first bar after its second note",
         [] {
             const DrawnSymbol second = entry(drawnOf(SymbolKind::Chord)[1]);
             const DrawnSymbol third = entry(drawnOf(SymbolKind::Chord)[2]);
             // The point lies midway in the gap between the two notes and at the second one's
             // middle height, so the caret falls between the symbols and not on either of them.
             insertionCaretAt((second.right + third.left) / 2.0, (second.top + second.bottom) / 2.0);
             setTemplate(SymbolKind::Barline, {0x00});
             placeActiveTemplate(renderUnderTest(), false, false, true, false, false);
         },
         nullptr},
        {"a D major key signature with the notes rewritten",
         [] {
             // D major would turn the melody's written C into C sharp. With the option on the
             // notes are rewritten, so the exported pitches must stay the melody's. The option is
             // global and is switched off again so that it does not reach the next edit.
             rewriteNotesOption() = true;
             loadCaret(drawnOf(SymbolKind::Clef)[0]);
             setTemplate(SymbolKind::KeySignature, {makeKeySignatureByte(2)});
             scoreCaretState().activeTemplateLength = 0;
             placeActiveTemplate(renderUnderTest(), false, false, true, false, false);
             rewriteNotesOption() = false;
         },
         nullptr},
        {"an alto clef with the notes rewritten",
         [] {
             // Under another clef the same staff position reads as another pitch, so the unchanged
             // melody in the export shows that the notes were moved on the staff.
             rewriteNotesOption() = true;
             loadCaret(drawnOf(SymbolKind::Clef)[0]);
             setTemplate(SymbolKind::Clef, {makeClefByte0(kClefAlto), 0x00});
             placeActiveTemplate(renderUnderTest(), true, false, true, false, false);
             rewriteNotesOption() = false;
         },
         nullptr},
    };

    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        measure();
        const Streams before = allStreams();
        edit.apply();
        const Streams after = allStreams();
        // An edit that silently did nothing would pass the Undo checks below, so a change is
        // required first.
        EXPECT_NE(after, before);
        for (int s = 0; s < scoreModel().staffCount; ++s)
            EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(s), scoreModel().scoreFileVersion)) << "staff " << s;
        EXPECT_EQ(readWithStaffReader(), "");
        // The distance from the start of the list numbers the files, edit0.xml and up; this needs
        // edit to be a reference into edits and not a copy.
        const Names exported = collapsed(exportedNotes("edit" + std::to_string(&edit - edits.data())));
        EXPECT_EQ(exported, edit.expected ? edit.expected(exported) : namesOf(melody));

        ASSERT_TRUE(canUndoScore());
        undoScoreCommand(renderUnderTest());
        EXPECT_EQ(allStreams(), before);
        EXPECT_EQ(readWithStaffReader(), "");
        ASSERT_TRUE(canRedoScore());
        redoScoreCommand(renderUnderTest());
        EXPECT_EQ(allStreams(), after);
        // Undone a second time after Redo, so that the next edit starts from the unedited melody,
        // on which its expected notes are based.
        undoScoreCommand(renderUnderTest());
        EXPECT_EQ(allStreams(), before);
        endScoreCommand();
    }
    EXPECT_TRUE(ui_.texts().empty());
}

TEST_F(ScoreEdits, ASecondVoiceOnAChordsBeatIsDrawnBesideTheChord) {
    // The melody's first note becomes a C5-E5 chord.
    makeScore(test::kGeneratedMelody);
    loadCaret(drawnOf(SymbolKind::Chord)[0]);
    auto& note = scoreCaretState().templates[std::size_t(SymbolKind::Chord)];
    // Built before setTemplate overwrites the buffer that note refers to. Bytes 1 to 4 are the
    // note's own; the first byte goes from 0x0C for one head to 0x14 for two, and the two
    // positions 17 and 19 follow.
    const std::vector<std::uint8_t> chordRecord = {0x14, note[1], note[2], note[3], note[4], 17, 19};
    setTemplate(SymbolKind::Chord, chordRecord);
    placeActiveTemplate(renderUnderTest(), true, false, true, false, false);
    measure();
    const std::vector<int> chords = drawnOf(SymbolKind::Chord);
    ASSERT_FALSE(chords.empty());
    const int chord = chords.front();
    ASSERT_EQ(chordHeadCount(drawnSymbolRecord(renderUnderTest(), chord)), 2);
    // A copy, because the page is measured again before its bounds are used.
    const DrawnSymbol before = entry(chord);

    // A D5 of the second voice put just right of the chord: it stands in the
    // chord's column, so it is marked as set aside on the chord's beat.
    scoreCaretState().currentVoice = 1;
    insertionCaretAt(before.right + 7, (before.top + before.bottom) / 2.0);
    // Position 18 lies between the chord's heads at 17 and 19, so drawn at the same place the note
    // would collide with both.
    setTemplate(SymbolKind::Chord, {0x0C, 0x14, 0x00, 0x00, 0x20, 18});
    placeActiveTemplate(renderUnderTest(), false, true, true, false, false);
    measure();

    int added = -1;
    for (int i : drawnOf(SymbolKind::Chord))
        if (chordVoice(drawnSymbolRecord(renderUnderTest(), i)) == 1) added = i;
    ASSERT_GE(added, 0);
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), added);
    EXPECT_TRUE(chordColumnFlag(r));
    EXPECT_EQ(chordHeadPosition(r, 0), 18);
    // chords was filled before the insertion; its first index still means the chord because the
    // new note comes later in the table.
    const DrawnSymbol& a = entry(chords.front());
    const DrawnSymbol& b = entry(added);
    // The boxes overlap when they meet on both axes, and touching edges count: 10..20 and 20..28
    // overlap in x.
    const bool overlap = a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
    EXPECT_FALSE(overlap) << "chord " << a.left << ".." << a.right << " x " << a.top << ".." << a.bottom << ", voice 2 "
                          << b.left << ".." << b.right << " x " << b.top << ".." << b.bottom;
    // Close to it: within the column.
    EXPECT_LT(b.left - a.right, a.right - a.left);

    // The staff reader takes the second voice's note at the chord's beat.
    EXPECT_EQ(readWithStaffReader(), "");
    const auto path = dir_ / "voices.xml";
    ASSERT_TRUE(exportMusicXml(scoreModel(), path));
    if (const auto dtd = test::mxl::musicXmlDtdFolder()) {
        const test::mxl::CommandResult valid = test::mxl::validateAgainstDtd(path, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    }
    const std::vector<std::string> lines = test::mxl::describePart(path, "P1");
    // In the first measure the second voice starts after a backup to the
    // measure's start: its D5 stands at the chord's beat.
    bool backedUp = false, found = false;
    // Stops at the first barline, so a D5 in a later measure cannot pass. The notes before the
    // backup belong to the first voice and are ignored; after it the first note must be the D5,
    // and any other note or a rest ends the search.
    for (const std::string& line : lines) {
        if (line.rfind("barline", 0) == 0) break;
        if (line.rfind("backup", 0) == 0) backedUp = true;
        if (backedUp && line.rfind("note D5", 0) == 0) {
            found = true;
            break;
        }
        if (backedUp && line.rfind("note", 0) == 0) break;  // something else first
    }
    // The lambda runs only when the check fails, and then prints the whole part.
    EXPECT_TRUE(found) << [&] {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }();
}

}  // namespace
}  // namespace cx
