// The wave view's state as an undo step keeps it: the note and barline
// selections go into the ring's fixed records, so that keeping them costs
// the same whatever is selected and asks for no memory.
#include "tests/trackdoc/allocation_watch.h"
#include "tests/trackview/view_fixture.h"
#include "trackview/track_undo_ring.h"

#include <algorithm>

namespace cx {
namespace {

using UndoViewStateTest = test::ViewTest;

TEST_F(UndoViewStateTest, AFullSelectionIsKeptWithoutAskingForMemory) {
    oneTrack(10.0);
    WaveViewEditorState& s = editorState();
    for (std::size_t i = 0; i < kMaxNoteSelection; ++i)
        s.noteSelection.push_back({static_cast<std::int32_t>(i / 3), static_cast<std::uint8_t>(i % 3)});
    for (std::size_t i = 0; i < kMaxBarlineSelection; ++i) s.barlineSelection.push_back(static_cast<std::int32_t>(i));
    s.timeSelection.start = 1.5f;
    s.timeSelection.end = 2.5f;
    // The view's state is made once, before it is measured.
    captureUndoViewState();

    test::clearLargestAllocation();
    const UndoViewState v = captureUndoViewState();
    EXPECT_LT(test::largestAllocation(), 1024u);

    ASSERT_EQ(v.noteSelection.size(), kMaxNoteSelection);
    EXPECT_TRUE(std::equal(v.noteSelection.begin(), v.noteSelection.end(), s.noteSelection.begin()));
    ASSERT_EQ(v.barlineSelection.size(), kMaxBarlineSelection);
    EXPECT_TRUE(std::equal(v.barlineSelection.begin(), v.barlineSelection.end(), s.barlineSelection.begin()));
    EXPECT_FLOAT_EQ(v.timeSelectionStart, 1.5f);
    EXPECT_FLOAT_EQ(v.timeSelectionEnd, 2.5f);
}

}  // namespace
}  // namespace cx
