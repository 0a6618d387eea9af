// A Rescore in the running program of a score saved and opened again: a
// score of two staves at 4/4 and a tempo of 100, with a note tied over the
// barline on both staves (as score generation writes it) and, on the upper
// staff, a lyric, a chord symbol and a slur added with the editor's Create
// commands. The new score shows the time signatures, the tempo mark, the ties,
// the chord symbol, the slur and the lyric of the old one; its MIDI export
// keeps the time signature and the tempo; Undo gives the old score back.
#include <QListWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

#include "tests/support/render_under_test.h"
#include "playback/score_midi_writer.h"
#include "render/colour_tables.h"
#include "render/music_glyph_table.h"
#include "render/score_page_drawing.h"
#include "score/chord_symbol.h"
#include "score/text_record.h"
#include "scoreedit/rescore_list.h"
#include "scoreedit/score_editor_keys.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/symbol_templates.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/score/rescore_dialog.h"
#include "tests/support/test_environment.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {

// Quarters C D E, a G of two beats from the fourth beat (held over the first
// barline), a quarter F, a half E and a whole C: 4/4 at 100.
const std::vector<PlayedNote> kTiedMelody = {{0, 1, 72}, {1, 1, 74}, {2, 1, 76}, {3, 2, 79},
                                             {5, 1, 77}, {6, 2, 76}, {8, 4, 72}};

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?';
    return out;
}

// What a staff shows besides its notes, rests, clefs and barlines: time
// signatures, ties, slurs and texts with their bytes, sorted.
std::vector<std::string> staffMarkings(int staff) {
    const ScoreModel& model = scoreModel();
    const int version = model.scoreFileVersion;
    const auto stream = model.stream(staff);
    std::vector<std::string> out;
    for (RecordWalker w(stream, version); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        switch (recordKind(r)) {
            case SymbolKind::TimeSignature:
                if (!timeIsMarker(r))
                    out.push_back(std::string(timeHidden(r) ? "cue " : "time ") + std::to_string(timeNumerator(r)) + "/" +
                                  std::to_string(1 << (7 - timeDenominatorCode(r))));
                break;
            case SymbolKind::Group:
                if (r[0] == kGroupTieByte) out.push_back("tie " + hex(r + 2, 3));
                if (r[0] == kGroupSlurByte) out.push_back("slur " + hex(r + 2, 3));
                break;
            case SymbolKind::Text: {
                const int header = textHeaderOffset(version);
                if (isChordRecord(r)) {
                    out.push_back("chord " + hex(r + header, w.length() - header));
                    break;
                }
                if (textSubtype(r) == 16) break;  // where a row starts: layout, not a marking
                const auto text = textOfRecord(r, stream.size() - w.offset());
                out.push_back("text " + std::to_string(textSubtype(r)) + " " + hex(r + header, 2) + " " +
                              narrow(text.value_or(u"")));
                break;
            }
            default: break;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The markings with each tempo mark as its text alone (where score
// generation writes a new one it chooses its own place).
std::vector<std::string> tempoByText(std::vector<std::string> markings) {
    for (std::string& m : markings)
        if (m.rfind("text 23 ", 0) == 0) m = "tempo " + m.substr(m.find(' ', 8) + 1);
    std::sort(markings.begin(), markings.end());
    return markings;
}

// The conductor track of a MIDI file as python3-mido reads it: its tempo
// and time signature events with their ticks ("tempo 0 600000", "time 0
// 4/4"); nothing when mido cannot read it.
std::optional<std::vector<std::string>> conductorEvents(const std::filesystem::path& midi) {
    const std::filesystem::path script = midi.parent_path() / "conductor.py";
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(sys.argv[1])\n"
                             "now = 0\n"
                             "for m in f.tracks[0]:\n"
                             "    now += m.time\n"
                             "    if m.type == 'set_tempo': print('tempo', now, m.tempo)\n"
                             "    if m.type == 'time_signature': print('time', now, '%d/%d' % (m.numerator, m.denominator))\n";
    const std::filesystem::path out = midi.parent_path() / "conductor.txt";
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + midi.string() + "' > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::vector<std::string> events;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) events.push_back(line);
    return events;
}

class RescoreMarkings : public ScoreWindowProgramTest {
protected:
    // Lays out the page again and lists its drawn symbols.
    static void measure() {
        renderUnderTest().editor.realignRequest = true;
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        syncScoreViewOrigin(renderUnderTest());
    }

    // The upper staff's slur as drawn, against the two notes it joins (the
    // chords drawn next after it on that staff): its left and right ends
    // from the middles of those notes, its highest point from the first
    // one's top and its lowest from the last one's, in page units; empty
    // when the staff has no single slur before two chords.
    static std::vector<int> slurAgainstItsNotes() {
        measure();
        std::vector<int> chords, slurs;
        for (int i : ofKind(SymbolKind::Chord))
            if (drawn(i).staff == 1) chords.push_back(i);
        for (int i : ofKind(SymbolKind::Group))
            if (drawn(i).staff == 1 && drawnSymbolRecord(renderUnderTest(), i)[0] == kGroupSlurByte) slurs.push_back(i);
        if (slurs.size() != 1) return {};
        const DrawnSymbol& s = drawn(slurs[0]);
        std::vector<const DrawnSymbol*> after;
        for (int i : chords)
            if (drawn(i).offset > s.offset) after.push_back(&drawn(i));
        std::sort(after.begin(), after.end(), [](const DrawnSymbol* a, const DrawnSymbol* b) { return a->offset < b->offset; });
        if (after.size() < 2) return {};
        const DrawnSymbol& first = *after[0];
        const DrawnSymbol& last = *after[1];
        return {s.left - (first.left + first.right) / 2, s.right - (last.left + last.right) / 2, s.top - first.top,
                s.bottom - last.top};
    }

    // The caret on the n-th chord drawn on staff 1.
    static void caretOnChord(int n) {
        measure();
        std::vector<int> upper;
        for (int i : ofKind(SymbolKind::Chord))
            if (drawn(i).staff == 1) upper.push_back(i);
        ASSERT_GT(int(upper.size()), n);
        RenderState& rs = renderUnderTest();
        clearSelection(rs);
        rs.editor.currentSymbolIndex = upper[std::size_t(n)];
        ASSERT_TRUE(loadSymbolForEdit(rs));
        rs.editor.currentSymbolIndex = -1;
        rs.editor.currentStaffRow = drawn(upper[std::size_t(n)]).row;
        selectAllHeads(rs);
    }

    // The two-staff score of the tied melody with a lyric and a chord symbol
    // on the first note of the upper staff and a slur from its second note,
    // saved as a score file; the document is emptied again.
    std::filesystem::path writeMarkedUpScore() {
        const std::filesystem::path path = docs.path() / "marked-up.opt";
        makeTwoStaffScore(kTiedMelody, home.dataHome() / "scratch");
        RenderState& rs = renderUnderTest();
        appState().dataFolder = dataDir();
        initColourTables(rs);
        initMusicGlyphTable(rs.glyphTable);
        rs.view.zoom = 1.0;
        scoreModel().currentPage = 1;
        loadPageStaffLayout();
        initSymbolTemplateBuffers();
        caretOnChord(0);
        createTextSymbol(rs, 3);
        caretOnChord(0);
        createChordSymbol(rs);
        caretOnChord(1);
        createLine(rs, 2);
        EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        clearUndoHistory();
        resetScoreKeyState();
        resetSymbolCommandState();
        resetRenderUnderTest();
        resetGeneratedScoreState();
        resetScoreDocumentState();
        clearScoreDocument();
        resetAppState();
        return path;
    }
};

}  // namespace

TEST_F(RescoreMarkings, ARescoreKeepsTimeSignaturesTempoTiesChordSymbolsAndTexts) {
    const std::filesystem::path path = writeMarkedUpScore();
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        ASSERT_EQ(scoreModel().staffCount, 3);
        const auto streamsBefore = streams();
        const std::vector<std::string> upper = staffMarkings(1), lower = staffMarkings(2);
        // What the score holds before: the editor's marks and score
        // generation's tie and tempo mark ("\x04" is the quarter note).
        for (const char* mark : {"time 4/4", "tie ", "slur ", "chord ", "text 1 ", "text 23 "})
            EXPECT_TRUE(std::any_of(upper.begin(), upper.end(), [&](const std::string& m) { return m.rfind(mark, 0) == 0; }))
                << mark << ::testing::PrintToString(upper);
        const std::filesystem::path midiBefore = docs.path() / "before.mid";
        ASSERT_TRUE(writeScoreMidiFile(scoreModel(), midiBefore, nullptr, nullptr, nullptr, false));
        // The export is read back with python3-mido (scripts/install-deps
        // installs it); without it the MIDI files are not compared.
        const auto conductorBefore = conductorEvents(midiBefore);
        if (conductorBefore) EXPECT_EQ(*conductorBefore, (std::vector<std::string>{"tempo 0 600000", "time 0 4/4"}));
        else std::cerr << "python3-mido is missing: the MIDI exports are not compared\n";
        savePicture(*window, "rescore-markings-before");
        const std::vector<int> slurBefore = slurAgainstItsNotes();
        ASSERT_FALSE(slurBefore.empty());

        struct Case {
            const char* name;
            bool upperLeftOut;  // only the lower staff goes into the new score
        };
        for (const Case& c : {Case{"both staves", false}, Case{"the lower staff alone", true}}) {
            SCOPED_TRACE(c.name);
            onNextDialog<RescoreDialog>([&](QDialog& d) {
                auto* list = control<RescoreStaffList>(d, "staves");
                if (c.upperLeftOut) {
                    list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualItemRect(list->item(0)).topLeft() + QPoint(20, 8));
                }
                click(d, "ok");
            });
            ButtonBarWidget* bar = window->toolbar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(bar->indexOfKey(39)).center());
            settle();
            if (!c.upperLeftOut) {
                ASSERT_EQ(scoreModel().staffCount, 3);
                EXPECT_EQ(staffMarkings(1), upper);
                EXPECT_EQ(staffMarkings(2), lower);
                // The slur is drawn where it was: from its first note to its
                // last, arched over them as before. Within a page unit: the
                // editor set its ends from the notes as drawn, in whole page
                // units, score generation from the notes' own boxes.
                const std::vector<int> slurAfter = slurAgainstItsNotes();
                ASSERT_EQ(slurAfter.size(), slurBefore.size());
                for (std::size_t k = 0; k < slurAfter.size(); ++k)
                    EXPECT_NEAR(slurAfter[k], slurBefore[k], 1) << "left, right, top, bottom: " << k;
                const std::filesystem::path midi = docs.path() / "rescored.mid";
                ASSERT_TRUE(writeScoreMidiFile(scoreModel(), midi, nullptr, nullptr, nullptr, false));
                if (conductorBefore) {
                    EXPECT_EQ(conductorEvents(midi), conductorBefore);
                }
                if (ScoreWindow* rescored = openScoreWindowWidget()) savePicture(*rescored, "rescore-markings-after");
            } else {
                // The part keeps its own marks and takes the score's tempo
                // mark, which stood on the staff left out.
                ASSERT_EQ(scoreModel().staffCount, 2);
                std::vector<std::string> expected = lower;
                for (const std::string& m : upper)
                    if (m.rfind("text 23 ", 0) == 0) expected.push_back(m);
                EXPECT_EQ(tempoByText(staffMarkings(1)), tempoByText(expected));
            }
            window = openScoreWindowWidget();
            ASSERT_NE(window, nullptr);
            frame.activateWindow();
            frame.sendCommand(57643);
            settle();
            EXPECT_EQ(streams(), streamsBefore);
            window = openScoreWindowWidget();
            ASSERT_NE(window, nullptr);
            if (!c.upperLeftOut) savePicture(*window, "rescore-markings-undone");
        }
    });
}

}  // namespace cx::test
