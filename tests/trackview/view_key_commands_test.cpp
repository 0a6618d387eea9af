// The wave view's keys that move the time selection with the note
// selection: with Ctrl the moving edge goes to its bar's edge.
#include "tests/trackview/view_fixture.h"
#include "trackview/view_mouse.h"

namespace cx {
namespace {

constexpr int kCtrlShiftLeft = 444;
constexpr int kCtrlShiftRight = 445;
constexpr int kShiftRight = 413;

class ViewKeys : public test::ViewTest {
protected:
    void SetUp() override {
        test::ViewTest::SetUp();
        inputAssistantState().startedAsApplication = true;
        // Bars of 2 s from 0.25 s; one note in each.
        TrackRecord& t = oneTrack(8.0, 2.0);
        t.firstBarTime = 0.25f;
        addNote(0.5f, 1.0f, 60);
        addNote(2.5f, 3.0f, 62);
        addNote(4.5f, 5.0f, 64);
        addNote(6.25f, 6.75f, 65);
    }
    // The note selected alone, with the time selection over it.
    static void selectWithTime(std::int32_t note) {
        clearNoteSelection();
        selectNoteChord(currentTrackRecord(), note);
        TimeSelection& ts = editorState().timeSelection;
        ts.active = true;
        ts.start = ts.end = -1.0f;
        setTimeSelectionFromNotes(currentTrackRecord(), true);
    }
};

TEST_F(ViewKeys, CtrlMovesTheTimeSelectionsEdgeToItsBarsEdge) {
    struct Case {
        const char* name;
        std::int32_t note;
        int key;
        float start, end;
    };
    const Case cases[] = {
        {"Ctrl+Shift+Right: the end of the bar of the last note", 1, kCtrlShiftRight, 2.5f, 4.0f},
        {"Ctrl+Shift+Left: the start of the bar of the first note", 2, kCtrlShiftLeft, 4.0f, 5.0f},
        {"Ctrl+Shift+Left in the first bar: the first bar's start", 0, kCtrlShiftLeft, 0.25f, 1.0f},
        {"Shift+Right without Ctrl: only as far as the next note", 1, kShiftRight, 2.5f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectWithTime(c.note);
        waveViewKeyCommand(c.key);
        const TimeSelection& ts = editorState().timeSelection;
        EXPECT_TRUE(ts.active);
        EXPECT_FLOAT_EQ(ts.start, c.start);
        EXPECT_FLOAT_EQ(ts.end, c.end);
    }
}

}  // namespace
}  // namespace cx
