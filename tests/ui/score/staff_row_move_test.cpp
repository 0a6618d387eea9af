// A right click on a staff-name label of the score window opens the list of
// staves; choosing another one moves the clicked line of music to that staff,
// so that the export gives the line to the other part, and Undo brings the
// score back.
#include <QAction>
#include <QMenu>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/render_under_test.h"
#include "exchange/musicxml_export.h"
#include "scoreedit/staff_list.h"
#include "render/staff_row_table.h"
#include "rhythm/rhythm_flags.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

// The sounding pitches of each staff of a MusicXML export, staff by staff.
std::vector<std::vector<int>> partPitches(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<std::vector<int>> parts;
    static const int natural[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    for (const std::string& body : staffTexts(xml)) {
        std::vector<int> pitches;
        for (std::size_t p = 0; p != std::string::npos;) {
            const std::string pitch = textBetween(body, "<pitch>", "</pitch>", p);
            if (p == std::string::npos) break;
            std::size_t q = 0;
            const std::string step = textBetween(pitch, "<step>", "</step>", q);
            q = 0;
            const std::string alter = textBetween(pitch, "<alter>", "</alter>", q);
            q = 0;
            const std::string octave = textBetween(pitch, "<octave>", "</octave>", q);
            if (step.size() != 1 || step[0] < 'A' || step[0] > 'G' || octave.empty()) continue;
            pitches.push_back(12 * (std::stoi(octave) + 1) + natural[step[0] - 'A'] + (alter.empty() ? 0 : std::stoi(alter)));
        }
        parts.push_back(std::move(pitches));
    }
    return parts;
}

class StaffRowMoveProgram : public ScoreWindowProgramTest {
protected:
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // Two staves of one piano track over several systems: the melody and,
    // below it, the melody an octave and a fifth lower.
    std::filesystem::path writeTwoStaffScore() {
        const std::filesystem::path path = docs.path() / "staff-rows.opt";
        makeTwoStaffScore(longMelody(3), home.dataHome() / "scratch");
        EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        resetGeneratedScoreState();
        resetScoreDocumentState();
        clearScoreDocument();
        resetAppState();
        return path;
    }

    std::vector<std::vector<int>> exported(const std::string& name) {
        const std::filesystem::path path = docs.path() / (name + ".musicxml");
        EXPECT_TRUE(exportMusicXml(scoreModel(), path)) << name;
        return partPitches(path);
    }
};

}  // namespace

TEST_F(StaffRowMoveProgram, ALineMovesToTheStaffChosenFromItsLabelAndUndoBringsItBack) {
    const std::filesystem::path path = writeTwoStaffScore();
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        // A third, empty staff for the line to go to.
        staffListState().staffListRow = scoreModel().staffCount - 1;
        renameOrAddStaff(renderUnderTest(), u"Flute", false);
        ASSERT_EQ(scoreModel().staffCount, 4);
        window->view()->repaint();
        settle();

        const auto before = exported("before");
        ASSERT_EQ(before.size(), 3u);
        ASSERT_FALSE(before[1].empty());
        ASSERT_TRUE(before[2].empty());
        const auto streamsBefore = streams();
        // The empty staff's own properties until a line arrives.
        scoreModel().staves.staffAttrE[3] = 9;
        const StaffProperties propertiesBefore = scoreModel().staves;

        // The lower row of the first system shows staff 2.
        ASSERT_GE(renderUnderTest().staffRows.count, 2);
        ASSERT_EQ(renderUnderTest().staffRows.rows[1].staff, 2);
        ASSERT_EQ(renderUnderTest().staffRows.rows[1].system, 0);
        ASSERT_TRUE(buildStaffLabelAreas(renderUnderTest(), scoreModel()));
        const QPoint label = renderUnderTest().staffLabels.areas[1].rect.center();
        QTest::mouseMove(window->view(), label);
        settle();
        QTest::mouseClick(window->view(), Qt::RightButton, {}, label);
        settle();

        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QStringLiteral("staffChoiceMenu"));
        QStringList texts;
        QAction* flute = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            texts << a->text();
            if (a->text() == QStringLiteral("Flute")) flute = a;
        }
        EXPECT_EQ(texts, (QStringList{"Piano", "Piano", "Flute", "Instruments..."}));
        const QList<QAction*> actions = menu->actions();
        // Staff 1 would leave no staff for the row above; the row's own staff
        // is checked.
        EXPECT_FALSE(actions[0]->isEnabled());
        EXPECT_TRUE(actions[1]->isChecked());
        ASSERT_NE(flute, nullptr);
        EXPECT_TRUE(flute->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(flute).center());
        settle();
        window->view()->repaint();
        settle();

        // The first system's lower line is the flute's now; the melody and
        // the lower line's later systems stay where they were.
        const auto after = exported("after");
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[0], before[0]);
        ASSERT_FALSE(after[2].empty());
        EXPECT_LT(after[2].size(), before[1].size());
        EXPECT_EQ(after[1].size() + after[2].size(), before[1].size());
        EXPECT_TRUE(std::equal(after[2].begin(), after[2].end(), before[1].begin()));
        EXPECT_TRUE(std::equal(after[1].begin(), after[1].end(), before[1].end() - long(after[1].size())));
        EXPECT_EQ(renderUnderTest().staffRows.rows[1].staff, 3);
        // The empty staff took the properties of the line's staff.
        EXPECT_EQ(scoreModel().staves.staffAttrE[3], propertiesBefore.staffAttrE[2]);
        EXPECT_EQ(scoreModel().staves.staffTabTypes[3], propertiesBefore.staffTabTypes[2]);
        EXPECT_FALSE(scoreDocument().scoreSaved);
        EXPECT_TRUE(bridge.texts().empty());

        std::filesystem::create_directories("/tmp/se5-staffrow-look");
        window->grab().save(QStringLiteral("/tmp/se5-staffrow-look/row-moved.png"));
        savePicture(*window, "score-staff-row-moved");

        // Ctrl+Z takes the move back.
        QTest::keyClick(window->view(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(streams(), streamsBefore);
        EXPECT_EQ(scoreModel().staves.staffAttrE, propertiesBefore.staffAttrE);
        EXPECT_EQ(scoreModel().staves.staffNames, propertiesBefore.staffNames);
        EXPECT_EQ(exported("undone"), before);
    });
}

}  // namespace cx::test
