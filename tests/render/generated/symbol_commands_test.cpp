// The Create commands, the attach routines, Delete and the chord merge on a
// page that score generation laid out: each command at its caret inserts or
// replaces the records it stands for, byte for byte; Delete takes an inserted
// record out again; and every edit is one undo step that gives the streams
// back exactly (Redo the edit).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/render_under_test.h"
#include "common/app_state.h"
#include "common/ui_clock.h"
#include "exchange/musicxml_export.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_record_edits.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_attach.h"
#include "scoreedit/symbol_deletion.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "score/chord_symbol.h"
#include "exchange/score_undo_steps.h"
#include "score/staff_record.h"
#include "tests/render/page_score_fixture.h"
#include "tests/support/generated_score.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_environment.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Streams = std::vector<Bytes>;

// Owns its bytes, so a snapshot can be compared with the model after later edits. Streams are
// indexed by staff: 0 is the base staff, the music staves start at 1.
Streams allStreams() {
    Streams out;
    for (int s = 0; s < kStaffSlots; ++s) {
        const auto b = scoreModel().stream(s);
        out.emplace_back(b.begin(), b.end());
    }
    return out;
}

const DrawnSymbol& entry(int i) { return renderUnderTest().drawnSymbols.entries[std::size_t(i)]; }

// Gives table indexes that hold until the page is measured again. Records starting with 0x87 are
// left out whatever the kind asked for.
std::vector<int> drawnOf(SymbolKind kind, int staff = 1) {
    std::vector<int> out;
    for (int i = 0; i < renderUnderTest().drawnSymbols.count; ++i) {
        const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
        if (r && entry(i).staff == staff && recordKind(r) == kind && r[0] != 0x87) out.push_back(i);
    }
    return out;
}

// Copies the record, so it stays usable after an edit has moved the stream's bytes. An index
// without a record gives an empty result, which no real record equals.
Bytes recordOf(int i) {
    int available = 0;
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i, &available);
    if (!r) return {};
    return Bytes(r, r + symbolRecordLength(r));
}

// Low byte first: the letter E, 0x0045, becomes 45 00. Each char16_t gives two bytes, so a text of
// 8 characters takes 16.
Bytes wide(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text) out.insert(out.end(), {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8)});
    return out;
}

// A text record as the editor makes it: header bytes, then UTF-16 text.
Bytes textRecord(int subtype, Bytes header, const std::u16string& text) {
    // The stored length counts what follows the first three bytes. For "Subtitle" with a four-byte
    // header that is 4 + 16 = 20, so the whole record has 23 bytes; its first byte is 25 * 8 + 7 =
    // 0xCF. The subtype must stay below 32 for this byte to hold it.
    const Bytes t = wide(text);
    const int length = int(header.size() + t.size());
    Bytes r = {std::uint8_t(subtype * 8 + 7), std::uint8_t(length & 0xFF), std::uint8_t(length >> 8)};
    r.insert(r.end(), header.begin(), header.end());
    r.insert(r.end(), t.begin(), t.end());
    return r;
}

// Where two sets of streams first differ, for failure messages.
std::string firstDifference(const Streams& a, const Streams& b) {
    // Names the first staff that differs and the offset in it, then shows both sides around that
    // place. When one stream is the beginning of the other, the offset is the shorter one's end.
    // Equal sets give an empty string.
    for (std::size_t s = 0; s < std::min(a.size(), b.size()); ++s) {
        if (a[s] == b[s]) continue;
        std::size_t i = 0;
        while (i < a[s].size() && i < b[s].size() && a[s][i] == b[s][i]) ++i;
        std::string out = "staff " + std::to_string(s) + " at " + std::to_string(i) + ":";
        auto hex = [&](const Bytes& v) {
            std::string h;
            // Room for a blank, two hex digits and the closing zero, which is the longest a byte
            // can print.
            char buffer[4];
            // Starts up to four bytes before the difference and ends at most twelve after it: a
            // difference at 10 prints bytes 6 to 21. The test against 4 keeps the unsigned index
            // from wrapping below zero near the stream's start.
            for (std::size_t k = i >= 4 ? i - 4 : 0; k < std::min(v.size(), i + 12); ++k) {
                std::snprintf(buffer, sizeof buffer, " %02x", v[k]);
                h += buffer;
            }
            return h;
        };
        return out + hex(a[s]) + " /" + hex(b[s]);
    }
    return a.size() == b.size() ? "" : "staff count";
}

// The stream comes by value, so the caller's snapshot stays unchanged. The offset must lie within
// the stream; one equal to its size appends.
Bytes inserted(Bytes stream, int offset, const Bytes& record) {
    stream.insert(stream.begin() + offset, record.begin(), record.end());
    return stream;
}

// Takes length bytes out before putting the record in at the same offset, so the old and new
// record may differ in length. offset + length must not pass the stream's end.
Bytes replaced(Bytes stream, int offset, int length, const Bytes& record) {
    stream.erase(stream.begin() + offset, stream.begin() + offset + length);
    stream.insert(stream.begin() + offset, record.begin(), record.end());
    return stream;
}

// Runs the commands against the global score, caret and window state. The tests follow one
// pattern: put a caret on a symbol, snapshot the streams, run the command and compare with streams
// worked out by hand. Offsets and table indexes have to be taken again after measure().
class SymbolCommands : public test::PageDrawingTest {
protected:
    void SetUp() override {
        test::PageDrawingTest::SetUp();
        resetScoreCaretState();
        resetScoreWindowState();
        resetSymbolCommandState();
        resetScoreKeyState();
        rewriteNotesOption() = false;
        appState().dataFolder = test::dataDir();
    }
    void TearDown() override {
        rewriteNotesOption() = false;
        // Services are global hooks. The last test installs a Ctrl key that is always down, which
        // would change later deletions if it stayed.
        scoreEditorServices() = ScoreEditorServices{};
        templatePlacementServices().controlKeyDown = nullptr;
        setTimeCsSource(nullptr);
        clearUndoHistory();
        test::resetGeneratedScoreState();
        resetSymbolCommandState();
        test::PageDrawingTest::TearDown();
        appState().makerAppDataFolder.clear();
    }

    void makeScore(const std::vector<test::PlayedNote>& notes, int staves = 1) {
        // One staff takes the shared helper; for more, the steps are done here one by one because
        // staffCount has to be set on the track before the notes are played and the score is made
        // from it.
        if (staves == 1) {
            test::makeGeneratedScore(notes, home_.path() / "Quillmark");
        } else {
            test::resetGeneratedScoreState();
            test::prepareGeneratedTrack(home_.path() / "Quillmark");
            trackRecord(0).staffCount = static_cast<std::uint8_t>(staves);
            test::playGeneratedNotes(notes);
            // A result of -1 is the success case. As with other ASSERTs in a helper, a failure
            // returns from makeScore and the calling test goes on.
            ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset, {currentTrackRecord(), documentTiming().timeSignature}), -1);
            ASSERT_TRUE(createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
        }
        appSettings().showVoiceNumbers = false;
        // The page keeps its margins, so that the streams change only by
        // the edits.
        appSettings().automaticPageMargins = false;
        // The page number has to be set before its staff layout is loaded, and measuring comes
        // last because it works on both.
        scoreModel().currentPage = 1;
        loadPageStaffLayout();
        initSymbolTemplateBuffers();
        measure();
    }

    static void measure() {
        renderUnderTest().editor.realignRequest = true;
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        syncScoreViewOrigin(renderUnderTest());
    }

    static void loadCaret(int i) {
        clearSelection(renderUnderTest());
        renderUnderTest().editor.currentSymbolIndex = i;
        ASSERT_TRUE(loadSymbolForEdit(renderUnderTest()));
        // The index is needed for loading only. It goes back to -1 here, and the tests that ask
        // where the caret went read caretSymbol instead.
        renderUnderTest().editor.currentSymbolIndex = -1;
        renderUnderTest().editor.currentStaffRow = entry(i).row;
        selectAllHeads(renderUnderTest());
    }

    // Undo gives the streams of before, Redo those of after.
    static void expectOneUndoStep(const Streams& before, const Streams& after) {
        // A single Undo must bring back the complete snapshot, so a command that had split its
        // work over two steps fails here. The method ends after Redo with the edit in place; a
        // caller that wants the old page has to undo once more.
        ASSERT_TRUE(canUndoScore());
        undoScoreCommand(renderUnderTest());
        EXPECT_EQ(allStreams(), before);
        ASSERT_TRUE(canRedoScore());
        redoScoreCommand(renderUnderTest());
        EXPECT_EQ(allStreams(), after);
        endScoreCommand();
    }

    static void expectWellFormed() {
        for (int s = 0; s < scoreModel().staffCount; ++s)
            EXPECT_TRUE(isWellFormedStaffStream(scoreModel().stream(s), scoreModel().scoreFileVersion)) << "staff " << s;
    }

    test::TempHome home_;
    test::RecordingUiBridge ui_;
};

// One Create command at a caret: the records it leaves in the stream of
// staff 1, worked out from the stream before it and the caret's record.
struct CreateCase {
    const char* name;
    // The caret: the n-th drawn record of the kind on staff 1.
    SymbolKind caretKind;
    // Counts from 0, so 1 on Chord means the second note of the staff.
    int caretOrdinal;
    std::function<void()> command;
    // Where the new record goes and what it is; replace: it takes the caret's
    // place.
    enum Where { Before, After, Replace } where;
    // Gets the caret's record for results that depend on it; the two helpers used by the cases
    // below ignore it and give fixed bytes.
    std::function<Bytes(const Bytes& caretRecord)> record;
};

TEST_F(SymbolCommands, EachCreateCommandStoresItsRecordsDeleteTakesThemOutAndEachUndoesExactly) {
    makeScore(test::kGeneratedMelody);
    // The returned function captures by value, since subtype, header and text are gone once this
    // lambda has returned.
    auto text = [](int subtype, Bytes header, const std::u16string& t) {
        return [=](const Bytes&) { return textRecord(subtype, header, t); };
    };
    auto fixed = [](Bytes b) { return [b](const Bytes&) { return b; }; };
    // Offsets are not written down here, only the place relative to the caret. A 3/4 signature is
    // asked for as 3 beats and value code 5, the code of a quarter, and its first byte is 3 * 8 +
    // 3 = 0x1B; for cut time 2 * 8 + 3 = 0x13.
    const std::vector<CreateCase> cases = {
        // Templates that take the caret's place.
        {"a bar rest over a note", SymbolKind::Chord, 1, [] { createBarRest(renderUnderTest(), 1); }, CreateCase::Replace,
         fixed({0x1D, 0x00})},
        {"a 20-bar rest over a note", SymbolKind::Chord, 1, [] { createBarRest(renderUnderTest(), 20); }, CreateCase::Replace,
         fixed({0x4D, 0x01})},
        {"a bass clef over the clef", SymbolKind::Clef, 0, [] { createClef(renderUnderTest(), 3); }, CreateCase::Replace,
         fixed({0x39, 0x00})},
        {"a treble up 8 clef over the clef", SymbolKind::Clef, 0, [] { createClef(renderUnderTest(), 5); }, CreateCase::Replace,
         fixed({0x09, 0x02})},
        {"C flat major over the key signature", SymbolKind::KeySignature, 0, [] { createKeySignatureFromMenu(renderUnderTest(), 0); },
         CreateCase::Replace, fixed({0x72})},
        {"D major over the key signature", SymbolKind::KeySignature, 0, [] { createKeySignatureFromMenu(renderUnderTest(), 9); },
         CreateCase::Replace, fixed({0x2A})},
        {"3/4 over the time signature", SymbolKind::TimeSignature, 0,
         [] { setTimeSignatureTemplate(renderUnderTest(), 3, 5, false, false); }, CreateCase::Replace, fixed({0x1B, 0x05})},
        {"cut time over the time signature", SymbolKind::TimeSignature, 0,
         [] { setTimeSignatureTemplate(renderUnderTest(), 2, 6, true, false); }, CreateCase::Replace, fixed({0x13, 0x26})},
        {"a final barline over a barline", SymbolKind::Barline, 0, [] { createBarline(renderUnderTest(), 2); }, CreateCase::Replace,
         fixed({0x38})},
        // Templates attached to the caret note.
        {"a triplet (Ctrl+3)", SymbolKind::Chord, 0, [] { applyTupletToCaret(renderUnderTest(), 3, 0, true); }, CreateCase::Before,
         fixed({0x86, 64, 0, 0x83, 31})},
        {"a slur above", SymbolKind::Chord, 0, [] { createLine(renderUnderTest(), 2); }, CreateCase::Before,
         fixed({0x8E, 32, 0, 64, 0x88})},
        {"a slur below", SymbolKind::Chord, 0, [] { createLine(renderUnderTest(), 3); }, CreateCase::Before,
         fixed({0x8E, 32, 0, 64, 0x08})},
        {"a crescendo", SymbolKind::Chord, 0, [] { createLine(renderUnderTest(), 0); }, CreateCase::Before,
         fixed({0x97, 7, 0, 0, 0, 5, 30, 0, 5, 1})},
        {"a diminuendo", SymbolKind::Chord, 2, [] { createLine(renderUnderTest(), 1); }, CreateCase::Before,
         fixed({0x9F, 7, 0, 0, 0, 5, 30, 0, 5, 1})},
        {"a repeat ending", SymbolKind::Chord, 0, [] { createLine(renderUnderTest(), 4); }, CreateCase::Before,
         text(12, {0, 5, 1}, u"1.")},
        {"an expression text", SymbolKind::Chord, 0, [] { createTextSymbol(renderUnderTest(), 0); }, CreateCase::After,
         text(21, {0, 0x87}, u"Expression")},
        {"a technique text", SymbolKind::Chord, 0, [] { createTextSymbol(renderUnderTest(), 1); }, CreateCase::After,
         text(22, {0, 0x05}, u"Technique")},
        {"a tempo text", SymbolKind::Chord, 0, [] { createTextSymbol(renderUnderTest(), 2); }, CreateCase::After,
         text(23, {0, 0x05}, u"Tempo")},
        {"a lyric", SymbolKind::Chord, 0, [] { createTextSymbol(renderUnderTest(), 3); }, CreateCase::After,
         text(1, {0, 0x87}, u"Lyrics")},
        {"a miscellaneous text", SymbolKind::Chord, 0, [] { createTextSymbol(renderUnderTest(), 4); }, CreateCase::After,
         text(0, {0, 0x87}, u"Miscellaneous")},
        {"a rehearsal mark", SymbolKind::Chord, 0, [] { createTextSymbol(renderUnderTest(), 256); }, CreateCase::After,
         text(4, {0, 0x05}, u"Rehearsal Mark")},
        {"a chord diagram", SymbolKind::Chord, 0, [] { createChordDiagram(renderUnderTest()); }, CreateCase::After,
         text(14, {0, 7, 0xC1, 0x27, 0x04, 0, 0}, u"")},
        {"a chord symbol", SymbolKind::Chord, 0, [] { createChordSymbol(renderUnderTest()); }, CreateCase::After,
         text(14, {0, 7, 2, 0, 0, 0, 0}, u"")},
        {"a fingering", SymbolKind::Chord, 0, [] { createFingering(renderUnderTest()); }, CreateCase::Before,
         text(15, {1, 0, 0, 0, 0}, u"")},
        {"a trill", SymbolKind::Chord, 0, [] { createSymbolFromPalette(renderUnderTest(), 211); }, CreateCase::Before,
         fixed({0xE6, 32, 0, 0, 0})},
        {"an inverted turn", SymbolKind::Chord, 0, [] { createSymbolFromPalette(renderUnderTest(), 215); }, CreateCase::Before,
         fixed({0xE6, 32, 0, 4, 0})},
        {"a pedal release", SymbolKind::Chord, 0, [] { createSymbolFromPalette(renderUnderTest(), 209); }, CreateCase::Before,
         fixed({0xD6, 32, 0, 1, 0})},
        {"a coda text", SymbolKind::Chord, 0, [] { createSymbolFromPalette(renderUnderTest(), 224); }, CreateCase::After,
         text(9, {0, 7}, u"To Coda")},
        {"a segno text", SymbolKind::Chord, 0, [] { createSymbolFromPalette(renderUnderTest(), 225); }, CreateCase::After,
         text(10, {0, 7}, u"D.S. al coda")},
    };

    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        measure();
        const std::vector<int> carets = drawnOf(c.caretKind);
        ASSERT_GT(int(carets.size()), c.caretOrdinal);
        const int caret = carets[std::size_t(c.caretOrdinal)];
        // Offset and record are taken before the command runs, because afterwards the table may no
        // longer match the stream.
        const int offset = entry(caret).offset;
        const Bytes caretRecord = recordOf(caret);
        loadCaret(caret);
        const Streams before = allStreams();
        c.command();
        const Streams after = allStreams();

        const Bytes record = c.record(caretRecord);
        // Starts from the complete snapshot and changes staff 1 only, so a command that also
        // touched another staff fails the comparison.
        Streams expected = before;
        switch (c.where) {
            case CreateCase::Before: expected[1] = inserted(before[1], offset, record); break;
            case CreateCase::After: expected[1] = inserted(before[1], offset + int(caretRecord.size()), record); break;
            case CreateCase::Replace:
                expected[1] = replaced(before[1], offset, int(caretRecord.size()), record);
                break;
        }
        // An ASSERT, so the list stops at the first wrong case: the steps after it need the record
        // where it was expected.
        ASSERT_EQ(after, expected) << firstDifference(after, expected);
        expectWellFormed();
        // The command acted on its caret at once, so it must not also wait for a click that would
        // place the template a second time.
        EXPECT_FALSE(scoreWindowState().placingArmed);
        expectOneUndoStep(before, after);

        // Delete takes an attached record out again, as one more step.
        if (c.where != CreateCase::Replace) {
            measure();
            // A record put before the caret note now stands at the note's old offset, one put
            // after it at the note's end. For a six-byte note at 20, a slur is found at 20 and a
            // text at 26.
            const int at = c.where == CreateCase::Before ? offset : offset + int(caretRecord.size());
            const int added = findDrawnSymbol(renderUnderTest(), 1, at);
            ASSERT_GE(added, 0);
            loadCaret(added);
            // 127 is the character code of the Delete key. Taking the record out must give the
            // exact bytes from before the Create command, with nothing left behind.
            EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 127));
            EXPECT_EQ(allStreams(), before);
            // Undoes the deletion alone, so the created record is back. The undo after this block
            // then takes the creation itself away, and the next case starts from the same page.
            undoScoreCommand(renderUnderTest());
            EXPECT_EQ(allStreams(), after);
            endScoreCommand();
        }
        undoScoreCommand(renderUnderTest());
        EXPECT_EQ(allStreams(), before);
        endScoreCommand();
    }
    EXPECT_TRUE(ui_.texts().empty());
}

TEST_F(SymbolCommands, TemplatesThatMayNotReplaceTheCaretArmPlacingAndAPageTextGoesWhereItIsPut) {
    makeScore(test::kGeneratedMelody);
    const Streams before = allStreams();

    // A barline may not take a note's place, a clef may not take a time
    // signature's: placing is armed, nothing changes.
    loadCaret(drawnOf(SymbolKind::Chord)[0]);
    createBarline(renderUnderTest(), 1);
    EXPECT_TRUE(scoreWindowState().placingArmed);
    EXPECT_EQ(scoreCaretState().templates[0][0], 0x30);
    // Cleared by hand after each check; otherwise the flag left by one command would let the next
    // check pass without its own command having armed anything.
    scoreWindowState().placingArmed = false;
    loadCaret(drawnOf(SymbolKind::TimeSignature)[0]);
    createClef(renderUnderTest(), 3);
    EXPECT_TRUE(scoreWindowState().placingArmed);
    scoreWindowState().placingArmed = false;
    // Without a caret the attaching commands arm placing too.
    clearSelection(renderUnderTest());
    createTextSymbol(renderUnderTest(), 0);
    EXPECT_TRUE(scoreWindowState().placingArmed);
    scoreWindowState().placingArmed = false;
    // Commands that need a note do nothing on a rest or a clef.
    loadCaret(drawnOf(SymbolKind::Clef)[0]);
    createLine(renderUnderTest(), 2);
    createTextSymbol(renderUnderTest(), 0);
    // With a clef as the caret these commands neither insert nor arm placing, unlike the case
    // above with no caret at all.
    EXPECT_FALSE(scoreWindowState().placingArmed);
    EXPECT_EQ(allStreams(), before);

    // The tuplet dialog's result without a caret arms placing; a typed value
    // below 0 or above 126 is no tuplet.
    clearSelection(renderUnderTest());
    createTupletFromDialog(renderUnderTest(), 3, 2, false);
    EXPECT_TRUE(scoreWindowState().placingArmed);
    EXPECT_EQ(activeTemplateRecord(), (Bytes{0x86, 0, 0, 3, 2}));
    scoreWindowState().placingArmed = false;
    // Three refused entries, one message each: -2 and 127 as the second value, and 128 as the
    // first. None of them may arm placing.
    createTupletFromDialog(renderUnderTest(), 3, -2, false);
    createTupletFromDialog(renderUnderTest(), 3, 127, false);
    createTupletFromDialog(renderUnderTest(), 128, 0, false);
    EXPECT_EQ(ui_.texts().size(), 3u);
    EXPECT_FALSE(scoreWindowState().placingArmed);

    // Create > Text > Subtitle: the text with its default, placing armed; the
    // press puts it on the base staff before its page break, the position in
    // staff-space units.
    createTitleText(renderUnderTest(), 6);
    EXPECT_TRUE(scoreWindowState().placingArmed);
    // The position bytes stay as the text template held them.
    const Bytes held = activeTemplateRecord();
    ASSERT_EQ(held.size(), textRecord(25, {0, 0, 0, 0}, u"Subtitle").size());
    // Bytes 0 to 2 are the start byte and the length of 20, bytes 3 to 6 the position, and the
    // text starts at 7. The position is skipped here since it is not set until the text is placed.
    EXPECT_EQ(Bytes(held.begin(), held.begin() + 3), (Bytes{0xCF, 20, 0}));
    EXPECT_EQ(Bytes(held.begin() + 7, held.end()), wide(u"Subtitle"));
    ASSERT_TRUE(placeFreeText(renderUnderTest(), 300, 120));
    const Streams after = allStreams();
    Streams expected = before;
    // The position is stored as two numbers, low byte first: 300 = 1 * 256 + 44 gives 44, 1 and
    // 120 gives 120, 0. The offset two bytes before the stream's end is where the page break
    // begins.
    expected[0] = inserted(before[0], int(before[0].size()) - 2, textRecord(25, {44, 1, 120, 0}, u"Subtitle"));
    EXPECT_EQ(after, expected);
    expectOneUndoStep(before, after);
    undoScoreCommand(renderUnderTest());
    EXPECT_EQ(allStreams(), before);
}

TEST_F(SymbolCommands, ATupletThatDoesNotFitOrNestsIsRefusedWithItsMessage) {
    makeScore(test::kGeneratedMelody);
    // Bar 3 begins with a dotted quarter E5, an eighth D5 and a quarter C5.
    const std::vector<int> notes = drawnOf(SymbolKind::Chord);
    // Looks for the first note with one dot instead of relying on a fixed index; the ASSERT after
    // the loop makes sure that the two notes behind it exist as well.
    std::size_t d = 0;
    while (d < notes.size() && chordDots(drawnSymbolRecord(renderUnderTest(), notes[d])) != 1) ++d;
    ASSERT_LT(d + 2, notes.size());
    const int dotted = notes[d];
    // Its length less one goes into the tuplet; the span is the played
    // length of three dotted quarters.
    const int dottedOffset = entry(dotted).offset;
    const Streams start = allStreams();
    loadCaret(dotted);
    applyTupletToCaret(renderUnderTest(), 3, 0, true);
    // In units where a quarter is 32, a dotted quarter is 48. Three of them in the time of two
    // span 3 * 48 * 2 / 3 = 96, and the length less one is 47. The plain quarter in the Create
    // test gives 64 and 31 the same way.
    EXPECT_EQ(Bytes(scoreModel().stream(1).begin() + dottedOffset, scoreModel().stream(1).begin() + dottedOffset + 5),
              (Bytes{0x86, 96, 0, 0x83, 47}));
    // The caret is the note again.
    EXPECT_EQ(entry(renderUnderTest().editor.caretSymbol).offset, dottedOffset + 5);
    undoScoreCommand(renderUnderTest());
    EXPECT_EQ(allStreams(), start);
    endScoreCommand();

    // A triplet on the C5; one on the D5 before it would run into it, and a
    // second one on the C5 would nest.
    measure();
    const int c5 = drawnOf(SymbolKind::Chord)[d + 2];
    // Makes sure that the third note is the quarter the test counts on, before a tuplet is put on
    // it.
    ASSERT_EQ(chordValueCode(drawnSymbolRecord(renderUnderTest(), c5)), 5);
    const int c5Offset = entry(c5).offset;
    loadCaret(c5);
    applyTupletToCaret(renderUnderTest(), 3, 0, true);
    measure();
    const Streams withTuplet = allStreams();
    loadCaret(drawnOf(SymbolKind::Chord)[d + 1]);
    // A triplet of eighths spans 3 * 16 * 2 / 3 = 32 units, but the D5 itself fills just 16, so
    // the rest would reach into the C5, where a triplet already stands.
    applyTupletToCaret(renderUnderTest(), 3, 0, true);
    // Found by offset, five bytes on from the note's old place because of its own tuplet record.
    loadCaret(findDrawnSymbol(renderUnderTest(), 1, c5Offset + 5));
    applyTupletToCaret(renderUnderTest(), 3, 0, true);
    EXPECT_EQ(allStreams(), withTuplet);
    // The two refusals come in the order of the calls: first the tuplet that runs into the next
    // one, then the nested one.
    ASSERT_EQ(ui_.texts().size(), 2u);
    EXPECT_EQ(ui_.texts()[0], "This will not fit at this position.");
    EXPECT_EQ(ui_.texts()[1], "Sorry, you cannot nest tuplets.");
}

TEST_F(SymbolCommands, DeleteKeepsTheFirstClefEmptiesTheFirstKeyDropsSelectedHeadsAndNeutralisesTies) {
    makeScore(test::kGeneratedMelody);
    // The first clef stays.
    const Streams start = allStreams();
    loadCaret(drawnOf(SymbolKind::Clef)[0]);
    // The command reports the key as handled although the clef stays, so true does not mean that
    // something was deleted.
    EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 127));
    EXPECT_EQ(allStreams(), start);

    // The first key signature becomes the empty key, one undo step.
    loadCaret(drawnOf(SymbolKind::KeySignature)[0]);
    // A D major key goes in first, so that deleting it makes a visible change in the stream.
    createKeySignatureFromMenu(renderUnderTest(), 9);
    measure();
    const int key = drawnOf(SymbolKind::KeySignature)[0];
    const int keyOffset = entry(key).offset;
    loadCaret(key);
    const Streams withKey = allStreams();
    EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 127));
    // The record is emptied in place and not taken out, so the same offset now holds the byte of
    // the empty key.
    EXPECT_EQ(scoreModel().stream(1)[std::size_t(keyOffset)], 0x82);
    expectOneUndoStep(withKey, allStreams());

    // A three-head chord with two heads selected keeps the third.
    measure();
    const int first = drawnOf(SymbolKind::Chord)[0];
    const int offset = entry(first).offset;
    loadCaret(first);
    // Each digit 3 adds a head a third above the one before, so the two keys turn the C5 into a
    // three-head chord.
    for (int digit : {'3', '3'}) scoreKeyDispatch(renderUnderTest(), digit);  // C5 E5 G5
    measure();
    loadCaret(findDrawnSymbol(renderUnderTest(), 1, offset));
    ASSERT_EQ(chordHeadCount(drawnSymbolRecord(renderUnderTest(), findDrawnSymbol(renderUnderTest(), 1, offset))), 3);
    const Streams chord = allStreams();
    // loadCaret selects all heads, and deleting then would take the whole chord. The selection is
    // cleared and the lowest and highest head chosen, which leaves the middle one.
    clearHeadSelection(renderUnderTest());
    addHeadToSelection(renderUnderTest(), 0);
    addHeadToSelection(renderUnderTest(), 2);
    EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 8));
    // Points into the live stream, so it must be read before the Undo below changes the bytes
    // again.
    const std::uint8_t* left = scoreModel().stream(1).data() + offset;
    ASSERT_EQ(chordHeadCount(left), 1);
    // The head that is left must be the former middle one, read from the snapshot, which still
    // holds three heads.
    EXPECT_EQ(chordHeadPosition(left, 0), chordHeadPosition(chord[1].data() + offset, 1));
    expectOneUndoStep(chord, allStreams());

    // A tie before a deleted note of its voice becomes the neutral record.
    measure();
    const int second = drawnOf(SymbolKind::Chord)[1];
    const int secondOffset = entry(second).offset;
    const std::uint8_t tie[] = {0x96, 1, 0x00, 0x40, 0x0A};
    // The tie is put directly before the second note, at that note's old offset. It is five bytes
    // long, which is why the note is looked for at secondOffset + 5 after measuring.
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), tie, 1, secondOffset, second, 0, 10, 0, 10, false));
    measure();
    loadCaret(findDrawnSymbol(renderUnderTest(), 1, secondOffset + 5));
    EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 127));
    // The tie's first byte is overwritten in place, so its record keeps its offset although the
    // note behind it is gone.
    EXPECT_EQ(scoreModel().stream(1)[std::size_t(secondOffset)], kGroupVoidByte);
}

TEST_F(SymbolCommands, CutCopiesTheCaretRecordAndPasteAttachesOrReplaces) {
    makeScore(test::kGeneratedMelody);
    // An expression text on the first note, cut, pasted on the third.
    const int first = drawnOf(SymbolKind::Chord)[0];
    const int firstOffset = entry(first).offset;
    const int firstLength = int(recordOf(first).size());
    loadCaret(first);
    createTextSymbol(renderUnderTest(), 0);
    measure();
    const Streams withText = allStreams();
    // The text stands directly behind the note, so the note's offset plus its length finds it.
    loadCaret(findDrawnSymbol(renderUnderTest(), 1, firstOffset + firstLength));
    // With 600 the same command cuts: the record goes to the symbol clipboard as well as out of
    // the stream, in one undo step.
    EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 600));
    EXPECT_FALSE(scoreCaretState().symbolClipboardEmpty);
    EXPECT_EQ(scoreCaretState().symbolClipboard, textRecord(21, {0, 0x87}, u"Expression"));
    expectOneUndoStep(withText, allStreams());
    measure();
    const int third = drawnOf(SymbolKind::Chord)[2];
    const int thirdOffset = entry(third).offset;
    const int thirdLength = int(recordOf(third).size());
    loadCaret(third);
    const Streams beforePaste = allStreams();
    pasteSymbol(renderUnderTest());
    Streams expected = beforePaste;
    // A text is attached and does not replace: it goes behind the third note, whose own bytes stay
    // as they are.
    expected[1] = inserted(beforePaste[1], thirdOffset + thirdLength, textRecord(21, {0, 0x87}, u"Expression"));
    EXPECT_EQ(allStreams(), expected);
    expectOneUndoStep(beforePaste, expected);

    // A copied note pasted over a rest... and over a clef: a note may take a
    // clef's place, a tuplet never replaces.
    measure();
    loadCaret(drawnOf(SymbolKind::Chord)[0]);
    copySymbolRecord(renderUnderTest());
    const Bytes note = scoreCaretState().symbolClipboard;
    measure();
    const int clef = drawnOf(SymbolKind::Clef)[0];
    const int clefOffset = entry(clef).offset;
    loadCaret(clef);
    const Streams beforeNote = allStreams();
    pasteSymbol(renderUnderTest());
    Streams noted = beforeNote;
    // The clef record is two bytes long, and the note takes its place at the same offset, so the
    // stream grows by the difference.
    noted[1] = replaced(beforeNote[1], clefOffset, 2, note);
    EXPECT_EQ(allStreams(), noted);
    expectOneUndoStep(beforeNote, noted);

    // Nothing copied yet: paste does nothing; with no caret it arms placing.
    undoScoreCommand(renderUnderTest());
    measure();
    // Only the flag is set, and the copied note stays in the clipboard. Clearing the flag a few
    // lines below is therefore enough to paste the same note again.
    scoreCaretState().symbolClipboardEmpty = true;
    loadCaret(drawnOf(SymbolKind::Chord)[0]);
    const Streams unchanged = allStreams();
    pasteSymbol(renderUnderTest());
    EXPECT_EQ(allStreams(), unchanged);
    scoreCaretState().symbolClipboardEmpty = false;
    clearSelection(renderUnderTest());
    pasteSymbol(renderUnderTest());
    EXPECT_TRUE(scoreWindowState().placingArmed);
    // Pasting without a caret loads the copied record as the active template and arms placing. The
    // dialog is skipped because the record is already complete.
    EXPECT_TRUE(symbolCommandState().skipSymbolDialog);
    EXPECT_EQ(activeTemplateRecord(), note);
}

TEST_F(SymbolCommands, MergingNotesOfOneVoiceAndValueInAColumnGivesOneSortedChord) {
    makeScore(test::kGeneratedMelody);
    // A quarter E5 of the same voice sharing the first note's column.
    const int first = drawnOf(SymbolKind::Chord)[0];
    const Bytes c5 = recordOf(first);
    const int offset = entry(first).offset;
    loadCaret(first);
    Bytes e5 = c5;
    // Bit 0 of the second byte marks the note as standing in the column of the one before it. g5
    // and half are copied from e5 and so carry the mark too.
    e5[1] |= 1;
    // Two staff positions are a third, so C5 becomes E5; four positions give the G5 below.
    e5[5] = std::uint8_t(chordHeadPosition(c5.data(), 0) + 2);
    // The page is not measured between these insertions, so offsets and table indexes are worked
    // out by hand: each new record goes one record length and one index further than the last.
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), e5, 1, offset + int(c5.size()), first + 1, 0, 10, 0, 10, false));
    // A G5 one below it in the same column merges too, a half note does not.
    Bytes g5 = e5;
    g5[5] = std::uint8_t(chordHeadPosition(c5.data(), 0) + 4);
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), g5, 1, offset + 2 * int(c5.size()), first + 2, 0, 10, 0, 10, false));
    Bytes half = e5;
    // Bits 2 to 5 of the second byte hold the value code. The mask clears the quarter's 5 and 6 is
    // put in for a half note; the other bits keep voice and column as in e5.
    half[1] = std::uint8_t((half[1] & ~0x3C) | (6 << 2));
    half[5] = std::uint8_t(chordHeadPosition(c5.data(), 0) - 3);
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), half, 1, offset + 3 * int(c5.size()), first + 3, 0, 10, 0, 10, false));
    measure();
    const Streams before = allStreams();

    // The caret is put on the E5 in the middle and not on the first note, so the merge has to find
    // notes on both sides of it.
    loadCaret(findDrawnSymbol(renderUnderTest(), 1, offset + int(c5.size())));
    // mergeChordGroup is called directly, so the test takes the undo point and marks it as taken
    // before the streams change.
    pushScoreUndo(currentScoreViewSlot(renderUnderTest()));
    scoreUndoRing().undoPointTaken = true;
    mergeChordGroup(renderUnderTest());
    endScoreCommand();
    const std::uint8_t* r = scoreModel().stream(1).data() + offset;
    // The heads must come out in rising order, with the first note's position as the lowest.
    ASSERT_EQ(chordHeadCount(r), 3);
    const int base = chordHeadPosition(c5.data(), 0);
    EXPECT_EQ(chordHeadPosition(r, 0), base);
    EXPECT_EQ(chordHeadPosition(r, 1), base + 2);
    EXPECT_EQ(chordHeadPosition(r, 2), base + 4);
    // The half note stays on its own: the next note after the chord.
    const auto stream = scoreModel().stream(1);
    // The merged chord is eight bytes long: five bytes and three heads. The walker has to start on
    // a record boundary, so this must change together with the number of heads merged above.
    RecordWalker w(stream.subspan(std::size_t(offset) + 8), scoreModel().scoreFileVersion);
    while (!w.atEnd() && recordKind(w.record()) != SymbolKind::Chord) w.next();
    ASSERT_FALSE(w.atEnd());
    // 0x0C is the first byte of a note with one head, so the half note has neither gained nor lost
    // one.
    EXPECT_EQ(w.record()[0], 0x0C);
    EXPECT_EQ(chordValueCode(w.record()), 6);
    // The caret is the merged chord.
    EXPECT_EQ(entry(renderUnderTest().editor.caretSymbol).offset, offset);
    expectWellFormed();
    expectOneUndoStep(before, allStreams());
}

TEST_F(SymbolCommands, AnAttachingCommandOverASelectionTakesTheFirstSymbolAndOneUndoStep) {
    makeScore(test::kGeneratedMelody);
    const std::vector<int> notes = drawnOf(SymbolKind::Chord);
    const int first = notes[1];
    const int firstOffset = entry(first).offset;
    const int firstLength = int(recordOf(first).size());
    clearSelection(renderUnderTest());
    // The note that comes first in the selection is the one the text must go to; the other must
    // get no text of its own.
    addToSelection(renderUnderTest(), notes[1]);
    addToSelection(renderUnderTest(), notes[3]);
    const Streams before = allStreams();
    createTextSymbol(renderUnderTest(), 1);
    Streams expected = before;
    expected[1] = inserted(before[1], firstOffset + firstLength, textRecord(22, {0, 0x05}, u"Technique"));
    EXPECT_EQ(allStreams(), expected) << firstDifference(allStreams(), expected);
    // The new text joins the selection; the later entries moved up by one.
    EXPECT_EQ(renderUnderTest().editor.selectionList,
              (std::vector<std::int16_t>{std::int16_t(notes[1]), std::int16_t(notes[3] + 1), std::int16_t(notes[1] + 1)}));
    expectOneUndoStep(before, expected);
}

TEST_F(SymbolCommands, BarlinesAndTimeSignaturesGoFromEveryStaffKeySignaturesWithCtrl) {
    // Two staves of a grand staff.
    std::vector<test::PlayedNote> notes = test::kGeneratedMelody;
    // The same melody two octaves lower, played into the second staff, so both staves have bars
    // and notes at the same times.
    for (const test::PlayedNote& n : test::kGeneratedMelody) notes.push_back({n.start, n.length, n.pitch - 24, 1});
    makeScore(notes, 2);
    // The base staff counts too, so two music staves make at least three.
    ASSERT_GE(scoreModel().staffCount, 3);
    // Counts records whose first byte is exactly the given one. It walks from record to record,
    // since the same value inside a record must not count.
    auto countOf = [](int staff, std::uint8_t byte) {
        int n = 0;
        for (RecordWalker w(scoreModel().stream(staff), scoreModel().scoreFileVersion); !w.atEnd(); w.next())
            if (w.record()[0] == byte) ++n;
        return n;
    };
    const int barlines1 = countOf(1, 0x00), barlines2 = countOf(2, 0x00);
    // The caret is on staff 2, yet staff 1 must lose its barline as well, or the bars of the two
    // staves would no longer line up.
    loadCaret(drawnOf(SymbolKind::Barline, 2)[0]);
    const Streams before = allStreams();
    EXPECT_TRUE(deleteKeyCommand(renderUnderTest(), 127));
    EXPECT_EQ(countOf(1, 0x00), barlines1 - 1);
    EXPECT_EQ(countOf(2, 0x00), barlines2 - 1);
    expectWellFormed();
    // The caret went on to the symbol after the barline.
    EXPECT_GE(renderUnderTest().editor.caretSymbol, 0);
    expectOneUndoStep(before, allStreams());

    // A key signature in the middle of a row goes from its own staff, with
    // Ctrl held from every staff.
    undoScoreCommand(renderUnderTest());
    measure();
    const int note1 = drawnOf(SymbolKind::Chord, 1)[2];
    const int note2 = drawnOf(SymbolKind::Chord, 2)[2];
    const std::uint8_t key[] = {0x2A};
    // Put in before the third note, not at the row's start, since the first key signature would be
    // emptied and not taken out.
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), key, 1, entry(note1).offset, note1, 0, 10, 0, 10, false));
    measure();
    ASSERT_TRUE(insertRecordAt(renderUnderTest(), key, 2, entry(note2).offset, note2, 0, 10, 0, 10, false));
    measure();
    // The last key signature in table order is the inserted one; the first is the row's own.
    loadCaret(drawnOf(SymbolKind::KeySignature, 1).back());
    deleteKeyCommand(renderUnderTest(), 127);
    EXPECT_EQ(countOf(1, 0x2A), 0);
    EXPECT_EQ(countOf(2, 0x2A), 1);
    // Brings back the key on staff 1, so the deletion with Ctrl starts from both staves holding
    // one.
    undoScoreCommand(renderUnderTest());
    endScoreCommand();
    measure();
    // Stands in for the keyboard and reports Ctrl as held for the rest of the test; TearDown
    // removes it.
    templatePlacementServices().controlKeyDown = [] { return true; };
    loadCaret(drawnOf(SymbolKind::KeySignature, 1).back());
    deleteKeyCommand(renderUnderTest(), 127);
    EXPECT_EQ(countOf(1, 0x2A), 0);
    EXPECT_EQ(countOf(2, 0x2A), 0);
}

}  // namespace
}  // namespace cx
