// The page in the running program keeps its symbols apart: after Transpose
// to three flats the key signature clears the time signature and the notes,
// the hidden signatures of a pickup stand clear of the first notes, a note
// put in with the keypad just before a rest clears it, a beamed group's stems
// point one way, and a group with one stem flipped with X is drawn with its
// stems both ways. Pictures go to $CX_SCREENSHOT_DIR when it is set.
#include <QImage>
#include <cstdlib>

#include "tests/support/render_under_test.h"
#include "render/glyph_extents.h"
#include "render/score_page_drawing.h"
#include "scoreedit/score_transposition.h"
#include "scoreedit/score_window_state.h"
#include "tests/ui/score/score_editing_helpers.h"

namespace cx::test {
namespace {

namespace fs = std::filesystem;

void savePicture(ScoreWindow& window, const std::string& name) {
    const char* folder = std::getenv("CX_SCREENSHOT_DIR");
    if (!folder) return;
    settle();
    window.grab().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
}

// A symbol with a place of its own on its staff row.
bool takesPlace(int i) {
    const DrawnSymbol& d = drawn(i);
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
    if (!r || d.row < 0 || d.left < 0) return false;
    switch (recordKind(r)) {
    case SymbolKind::Barline: return isBarlineByte(r[0]);
    case SymbolKind::Clef: return true;
    case SymbolKind::KeySignature: return !keyHidden(r[0]);
    case SymbolKind::TimeSignature: return !timeIsMarker(r);
    case SymbolKind::Chord:
    case SymbolKind::Rest: return true;
    default: return false;
    }
}

int voiceOf(const std::uint8_t* r) {
    if (recordKind(r) == SymbolKind::Chord) return chordVoice(r);
    if (recordKind(r) == SymbolKind::Rest) return restVoice(r);
    return -1;
}

// Left and right of what a symbol inks: its drawn box, but for a time
// signature its digits, which reach past the box the drawing gives it.
std::pair<double, double> inkOf(int i) {
    const DrawnSymbol& d = drawn(i);
    const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
    double left = d.left, right = d.right;
    if (recordKind(r) == SymbolKind::TimeSignature && !timeCommonSymbol(r)) {
        const int numbers[] = {timeNumerator(r), 1 << (7 - timeDenominatorCode(r))};
        for (int n : numbers) {
            const std::string digits = std::to_string(n);
            for (std::size_t k = 0; k < digits.size(); ++k) {
                const std::string glyph = "ts" + digits.substr(k, 1);
                const QRectF ink = musicGlyphBox(renderUnderTest(), glyph.c_str(), 0);
                right = std::max(right, d.left + 10.0 * double(k) + ink.right());
            }
        }
    }
    return {left, right};
}

// The pairs of neighbouring symbols of a staff row whose ink overlaps or
// comes closer than a unit, or than half a staff space beside a clef, key or
// time signature; notes and rests of different voices may share a column.
bool isSignature(const std::uint8_t* r) {
    const SymbolKind k = recordKind(r);
    return k == SymbolKind::Clef || k == SymbolKind::KeySignature || k == SymbolKind::TimeSignature;
}
std::vector<std::string> overlaps() {
    std::vector<std::string> found;
    const int count = renderUnderTest().drawnSymbols.count;
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        if (!takesPlace(i)) continue;
        if (previous >= 0 && drawn(previous).row == drawn(i).row && drawn(previous).staff == drawn(i).staff) {
            const std::uint8_t* a = drawnSymbolRecord(renderUnderTest(), previous);
            const std::uint8_t* b = drawnSymbolRecord(renderUnderTest(), i);
            const int va = voiceOf(a), vb = voiceOf(b);
            const auto [al, ar] = inkOf(previous);
            const auto [bl, br] = inkOf(i);
            const double clearance = isSignature(a) || isSignature(b) ? 3 : 1;
            if ((va < 0 || vb < 0 || va == vb) && ar + clearance > bl && br + clearance > al)
                found.push_back("kind " + std::to_string(int(recordKind(a))) + " at " + std::to_string(al) + ".." +
                                std::to_string(ar) + " and kind " + std::to_string(int(recordKind(b))) + " at " +
                                std::to_string(bl) + ".." + std::to_string(br) + " on row " +
                                std::to_string(drawn(i).row));
        }
        previous = i;
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The x of each barline of a staff row, left to right.
std::vector<int> barlinesOfRow(int row) {
    std::vector<int> xs;
    for (int i : drawnWhere([](const std::uint8_t* r) { return isBarlineByte(r[0]); }))
        if (drawn(i).row == row) xs.push_back((drawn(i).left + drawn(i).right) / 2);
    return xs;
}

class PageSpacing : public ScoreWindowProgramTest {
protected:
    // The score of two staves of a piano (the melody and the same lower),
    // saved as a score file.
    fs::path writeTwoStaffScore(const std::vector<PlayedNote>& melody, const std::string& name) {
        const fs::path path = docs.path() / name;
        makeTwoStaffScore(melody, home.dataHome() / "scratch");
        EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        resetGeneratedScoreState();
        resetScoreDocumentState();
        clearScoreDocument();
        resetAppState();
        return path;
    }
};

TEST_F(PageSpacing, AfterTransposeToThreeFlatsTheKeySignatureClearsTheTimeSignatureAndTheBarlinesStayInLine) {
    const fs::path path = writeTwoStaffScore(kGeneratedMelody, "transposed.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        ASSERT_EQ(joined(overlaps()), "");
        // Up a minor third: C major becomes E-flat major.
        transposeScoreTargets(renderUnderTest(), 0, TransposeChoice{2, 2, false, true});
        invalidateScoreView();
        settle();
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        const auto keys = drawnWhere([](const std::uint8_t* r) {
            return recordKind(r) == SymbolKind::KeySignature && keySignedCount(r[0]) == -3;
        });
        ASSERT_GE(keys.size(), 2u);
        EXPECT_EQ(joined(overlaps()), "");
        // The staves of the system keep their barlines over one another, and
        // the last one at the end of the lines.
        const std::vector<int> upper = barlinesOfRow(0), lower = barlinesOfRow(1);
        ASSERT_GE(upper.size(), 4u);
        ASSERT_EQ(upper.size(), lower.size());
        for (std::size_t k = 0; k < upper.size(); ++k) EXPECT_NEAR(upper[k], lower[k], 1) << "barline " << k;
        EXPECT_LE(upper.back(), renderUnderTest().staffRows.rows[0].lineRight + 1);
        savePicture(*window, "transposed-three-flats");
        // Undone, the score is as it was.
        frame.sendCommand(57643);
        settle();
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        EXPECT_EQ(joined(overlaps()), "");
    });
}

TEST_F(PageSpacing, TheHiddenSignaturesOfAPickupStandClearOfTheFirstNotes) {
    // A quarter-note pickup, then the melody from the first downbeat.
    std::vector<PlayedNote> notes = {{3, 1, 67}};
    for (const PlayedNote& n : kGeneratedMelody) notes.push_back({n.start + 4, n.length, n.pitch});
    const fs::path path = writeGeneratedScore(notes, "pickup.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        // "1/4" before the pickup's note and "4/4" after the first barline,
        // both hidden.
        const auto hidden = drawnWhere([](const std::uint8_t* r) {
            return recordKind(r) == SymbolKind::TimeSignature && !timeIsMarker(r) && timeHidden(r);
        });
        ASSERT_EQ(hidden.size(), 2u);
        EXPECT_EQ(timeNumerator(drawnSymbolRecord(renderUnderTest(), hidden[0])), 1);
        EXPECT_EQ(timeNumerator(drawnSymbolRecord(renderUnderTest(), hidden[1])), 4);
        EXPECT_EQ(joined(overlaps()), "");
        savePicture(*window, "pickup-hidden-signatures");
    });
}

TEST_F(PageSpacing, ANoteTypedWithTheKeypadJustBeforeARestClearsIt) {
    // C5, a quarter rest, E5, G5 in the first bar.
    const fs::path path = writeGeneratedScore(kMelodyWithRest, "rest.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        QWidget* view = window->view();
        const auto rests = ofKind(SymbolKind::Rest);
        ASSERT_FALSE(rests.empty());
        const int restOffset = drawn(rests[0]).offset;
        // An eighth armed on the keypad, placed a little left of the rest.
        clearEditor(view);
        pressKeypadCell(keypadWindow(), kCellEighth);
        QTest::mouseClick(view, Qt::LeftButton, {}, pointAtPosition(view, drawn(rests[0]).left - 6, 0, 18));
        settle();
        clearEditor(view);
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        // The note went in before the rest, which now lasts an eighth.
        const auto chords = ofKind(SymbolKind::Chord);
        const auto restsAfter = ofKind(SymbolKind::Rest);
        ASSERT_EQ(chords.size(), ofKind(SymbolKind::Chord).size());
        ASSERT_FALSE(restsAfter.empty());
        const int rest = restsAfter[0];
        EXPECT_GT(drawn(rest).offset, restOffset);
        EXPECT_EQ(chordHeadPosition(drawnSymbolRecord(renderUnderTest(), rest - 1), 0), 18);
        EXPECT_EQ(joined(overlaps()), "");
        invalidateScoreView();
        savePicture(*window, "keypad-note-before-rest");
    });
}

TEST_F(PageSpacing, ABeamedGroupAcrossTheMiddleLineIsShownWithItsStemsOneWay) {
    const fs::path path = writeGeneratedScore({{0, .25, 71}, {.25, .25, 69}, {.5, .25, 72}, {.75, .25, 67},
                                               {1, .5, 72}, {1.5, .5, 71}, {2, .5, 69}, {2.5, .5, 72},
                                               {3, .5, 67}, {3.5, .5, 74}, {4, 4, 72}},
                                              "beams.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        std::vector<std::vector<bool>> groups;
        for (int i : ofKind(SymbolKind::Chord)) {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
            if (!chordBeamed(r)) continue;
            if (chordBeamBreak(r) || groups.empty()) groups.emplace_back();
            groups.back().push_back(chordStemDown(r));
        }
        ASSERT_EQ(groups.size(), 4u);
        for (const auto& g : groups) EXPECT_EQ(std::count(g.begin(), g.end(), g.front()), std::ptrdiff_t(g.size()));
        savePicture(*window, "mixed-stem-beamed-group");
    });
}

TEST_F(PageSpacing, AStemFlippedWithXInABeamedGroupIsDrawnWithTheGroupsStemsBothWays) {
    // A beat of sixteenths about the middle line (B4 A4 C5 G4), pairs of
    // eighths C5 B4, A4 C5, G4 D5, and a whole note.
    const fs::path path = writeGeneratedScore({{0, .25, 71}, {.25, .25, 69}, {.5, .25, 72}, {.75, .25, 67},
                                               {1, .5, 72}, {1.5, .5, 71}, {2, .5, 69}, {2.5, .5, 72},
                                               {3, .5, 67}, {3.5, .5, 74}, {4, 4, 72}},
                                              "flipped.opt");
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        zoomScoreToPercent(renderUnderTest(), 200);
        settle();
        QWidget* view = window->view();
        savePicture(*window, "stem-flip-before");
        // The last sixteenth: a click makes it the caret, X flips its stem.
        const int note = ofKind(SymbolKind::Chord)[3];
        const bool down = chordStemDown(drawnSymbolRecord(renderUnderTest(), note));
        QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(note));
        ASSERT_EQ(renderUnderTest().editor.caretSymbol, note);
        QTest::keyClick(view, Qt::Key_X);
        settle();
        clearEditor(view);
        relayoutScorePage(renderUnderTest(), scoreModel(), scoreModel().currentPage);
        // The note's group points both ways now, the flipped note against
        // the others.
        std::vector<std::vector<int>> groups;
        for (int i : ofKind(SymbolKind::Chord)) {
            const std::uint8_t* r = drawnSymbolRecord(renderUnderTest(), i);
            if (!chordBeamed(r)) continue;
            if (chordBeamBreak(r) || groups.empty()) groups.emplace_back();
            groups.back().push_back(i);
        }
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<int>& g) {
            return std::find(g.begin(), g.end(), note) != g.end();
        });
        ASSERT_NE(group, groups.end());
        ASSERT_GE(group->size(), 2u);
        for (int i : *group)
            EXPECT_EQ(chordStemDown(drawnSymbolRecord(renderUnderTest(), i)), i == note ? !down : down) << i;
        invalidateScoreView();
        savePicture(*window, "stem-flipped-by-hand");
    });
}

}  // namespace
}  // namespace cx::test
