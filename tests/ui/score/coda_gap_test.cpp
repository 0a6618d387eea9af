// A coda gap put into a score in the running program: from the Create
// menu's barline pop-up and a click between two notes, or from the pop-up a
// right click on a barline shows. On one staff and on two (quarters above,
// long notes below), with a lyric, or an expression, a chord symbol and a
// "To Coda" on the note before the gap, or without them,
// the window shows the same narrow gap on every staff at the gap's place,
// each staff's lines running up to it. Pictures of the window go to the
// build's "screenshots" folder.
#include <QMenu>

#include "app/menu_resources.h"
#include "render/barline_drawing.h"
#include "score/record_predicates.h"
#include "ui/score/score_dialogs.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {

constexpr int kCodaGapItem = 52003;
constexpr int kExpression = 42300;
constexpr int kLyrics = 42303;
constexpr int kChordSymbol = 42210;
constexpr int kToCoda = 54001;

// A text put on the note before the gap: its Create menu command and what is
// typed into its Text dialog (nothing: the dialog's own text is kept).
struct NoteText {
    int command;
    const char* typed;
};

// Quarters C5 D5 E5 F5 | G5 F5 E5 D5 | C5 D5 E5 G5 above; with two staves,
// a long note in each bar below: C3, G2, A2 (4/4 at 100).
std::vector<PlayedNote> fluteAndCello(bool cello) {
    const int upper[] = {72, 74, 76, 77, 79, 77, 76, 74, 72, 74, 76, 79};
    const int lower[] = {48, 43, 45};
    std::vector<PlayedNote> notes;
    for (int i = 0; i < 12; ++i) {
        notes.push_back({double(i), 1, upper[i]});
        if (cello && i % 4 == 0) notes.push_back({double(i), 4, lower[i / 4], 1});
    }
    return notes;
}

// The score of the notes, of one staff or of two, saved as a score file.
void writeScoreOf(const std::vector<PlayedNote>& notes, bool twoStaves, const std::filesystem::path& sharedParent,
                  const std::filesystem::path& path) {
    resetGeneratedScoreState();
    prepareGeneratedTrack(sharedParent);
    playGeneratedNotes(notes);
    trackRecord(0).staffCount = twoStaves ? 2 : 1;
    ASSERT_EQ(recalculateRhythmFrom(0.0f, kRhythmFresh | kRhythmReset | kRhythmSilent,
                                    {currentTrackRecord(), documentTiming().timeSignature}),
              -1);
    trackRecord(0).staffCount = twoStaves ? 2 : 1;
    ASSERT_TRUE(
        createScoreFromTracks(trackDocument(), documentTiming().timeSignature, scoreModel(), {.noRefresh = true}));
    ASSERT_EQ(scoreModel().staffCount, twoStaves ? 3 : 2);
    ASSERT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
    resetGeneratedScoreState();
    resetScoreDocumentState();
    clearScoreDocument();
    resetAppState();
}

// The coda gaps of a staff, in table order.
std::vector<int> codaGapsOf(int staff) {
    std::vector<int> out;
    for (int i : drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]) && (r[0] >> 3) == kCodaGapStyle; }))
        if (drawn(i).staff == staff) out.push_back(i);
    return out;
}

bool inkAt(const QImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 160;
}

// How wide the gap before the coda-gap barline is on the window's picture:
// the blank run left of the barline on the staff's lines (the rows inked
// just right of where the row's lines start), the longest of them (a tie
// over the gap crosses some).
int gapWidthOnPicture(const QImage& picture, int gap) {
    const DrawnSymbol& d = drawn(gap);
    const StaffRowEntry& row = renderUnderTest().staffRows.rows[std::size_t(d.row)];
    const QPoint at = windowPoint((d.left + d.right) / 2.0, (d.top + d.bottom) / 2.0);
    const int lineStart = windowPoint(row.lineLeft, row.middleY).x() + 3;
    const int top = windowPoint(0, d.top).y();
    const int bottom = windowPoint(0, d.bottom).y();
    // Left of the barline the new segment starts with (on two staves).
    const int x = at.x() - 2;
    int widest = -1;
    for (int y = top - 2; y <= bottom + 2; ++y) {
        if (!inkAt(picture, lineStart, y)) continue;
        int run = 0;
        while (x - run >= 0 && !inkAt(picture, x - run, y)) ++run;
        widest = std::max(widest, run);
    }
    return widest;
}

void showWithoutCaretOrSelection(QWidget* view) {
    clearEditor(view);
    invalidateScoreView();
    settle();
}

class CodaGapTest : public ScoreWindowProgramTest {};

}  // namespace

TEST_F(CodaGapTest, ACodaGapIsAsNarrowOnEveryStaffWhateverStandsOnTheNoteBeforeIt) {
    enum class Road { MenuAndClick, BarlinePopUp };
    struct Case {
        const char* name;
        bool twoStaves;
        std::vector<NoteText> texts;  // on the note before the gap
        Road road;
    };
    const NoteText lyric{kLyrics, "wonderfully"};
    const std::vector<NoteText> above{{kExpression, "crescendo poco a poco"}, {kChordSymbol, nullptr}, {kToCoda, nullptr}};
    const Case cases[] = {
        {"one staff, menu", false, {}, Road::MenuAndClick},
        {"one staff, lyric, menu", false, {lyric}, Road::MenuAndClick},
        {"two staves, menu", true, {}, Road::MenuAndClick},
        {"two staves, lyric, menu", true, {lyric}, Road::MenuAndClick},
        {"two staves, expression, chord symbol, To Coda, menu", true, above, Road::MenuAndClick},
        {"two staves, lyric, barline pop-up", true, {lyric}, Road::BarlinePopUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = docs.path() / (std::string(c.twoStaves ? "two" : "one") + ".opt");
        writeScoreOf(fluteAndCello(c.twoStaves), c.twoStaves, home.dataHome() / "scratch", path);
        runProgram([&](MainFrame& frame) {
            ScoreWindow* window = openScore(path);
            ASSERT_NE(window, nullptr);
            frame.activateWindow();
            settle();
            QWidget* view = window->view();
            // The flute's notes as the page draws them now (a text put in
            // moves the indices after it).
            auto fluteNotes = [] {
                std::vector<int> flute;
                for (int n : ofKind(SymbolKind::Chord))
                    if (drawn(n).staff == 1) flute.push_back(n);
                return flute;
            };
            ASSERT_GE(fluteNotes().size(), 8u);
            // The gap goes after the flute's second note, or in place of the
            // barline after its fourth.
            const int before = c.road == Road::MenuAndClick ? 1 : 3;
            const std::size_t textsBefore = ofKind(SymbolKind::Text).size();
            for (const NoteText& text : c.texts) {
                clearEditor(view);
                QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(fluteNotes()[std::size_t(before)]));
                settle();
                bool opened = false;
                onNextDialog<QDialog>([&](QDialog& d) {
                    opened = true;
                    if (text.typed) typeInto(d, "text", QString::fromLatin1(text.typed));
                    click(d, "ok");
                });
                QAction* command = frame.findCommandAction(kScoreMenuBar, text.command);
                ASSERT_NE(command, nullptr) << text.command;
                frame.updateMenuStates();
                command->trigger();
                settle();
                ASSERT_TRUE(opened) << text.command;
            }
            ASSERT_EQ(ofKind(SymbolKind::Text).size(), textsBefore + c.texts.size());
            clearEditor(view);
            QMenu* barlines = frame.findChild<QMenu*>(QStringLiteral("symbolPopup52000"));
            ASSERT_NE(barlines, nullptr);
            QAction* gapItem = nullptr;
            for (QAction* a : barlines->actions())
                if (a->data().toInt() == kCodaGapItem) gapItem = a;
            ASSERT_NE(gapItem, nullptr);
            const std::vector<int> now = fluteNotes();
            const DrawnSymbol left = drawn(now[std::size_t(before)]);
            const DrawnSymbol right = drawn(now[std::size_t(before) + 1]);
            if (c.road == Road::MenuAndClick) {
                // The barline pop-up of the Create menu arms the placing; a
                // click between the notes places it.
                frame.updateMenuStates();
                gapItem->trigger();
                settle();
                ASSERT_TRUE(scoreWindowState().placingArmed);
                const QPoint at = windowPoint(left.right + (right.left - left.right) * 0.6, (left.top + left.bottom) / 2.0);
                QTest::mouseMove(view, at);
                settle();
                QTest::mouseClick(view, Qt::LeftButton, {}, at);
                settle();
            } else {
                // A right click on the barline after the fourth note, then the gap.
                int barline = -1;
                for (int i : drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); }))
                    if (drawn(i).staff == 1 && drawn(i).left > left.right && barline < 0) barline = i;
                ASSERT_GE(barline, 0);
                QTest::mouseClick(view, Qt::RightButton, {}, centreOf(barline));
                settle();
                ASSERT_EQ(QApplication::activePopupWidget(), barlines);
                gapItem->trigger();
                barlines->close();
                settle();
            }
            const int staves = c.twoStaves ? 2 : 1;
            for (int s = 1; s <= staves; ++s) ASSERT_EQ(codaGapsOf(s).size(), 1u) << "staff " << s;
            showWithoutCaretOrSelection(view);
            const QImage picture = view->grab().toImage();
            savePicture(*window, std::string("coda-gap, ") + c.name);
            const double pixelsPerUnit = renderUnderTest().view.zoom;
            int first = -1;
            for (int s = 1; s <= staves; ++s) {
                const int width = gapWidthOnPicture(picture, codaGapsOf(s).front());
                EXPECT_GE(width, 2) << "staff " << s;
                // At most 12 page units, the room a gap gets right after a barline.
                EXPECT_LE(width, int(12 * pixelsPerUnit) + 2) << "staff " << s;
                if (first < 0) first = width;
                EXPECT_NEAR(width, first, 1) << "staff " << s;
            }
        });
    }
}

}  // namespace cx::test
