/*
 * Answers questions about the editor's selection and the current performance screen from the view
 * passed in, changing nothing.
 */
#include "render/score_editor_view.h"

#include <algorithm>

#include "render/render_state.h"

namespace cx {

bool allChordHeadsSelected(const ScoreEditorView& e, const std::uint8_t* record) {
    int heads = kChordHeadSlots;
    // The low three bits must be 4 for the upper five to be read as the head count: 28 gives 3
    // heads. Otherwise every slot must be selected.
    if (record && (record[0] & 7) == 4) heads = std::min(int(record[0] >> 3), kChordHeadSlots);
    for (int i = 0; i < heads; ++i)
        if (e.headSelectionFlags[std::size_t(i)] == 0) return false;
    return true;
}

bool isSymbolSelected(const ScoreEditorView& e, int index) {
    const auto& list = e.selectionList;
    return std::find(list.begin(), list.end(), index) != list.end();
}

PerformanceScreen currentPerformanceScreen(const ScoreEditorView& e) {
    const int i = e.performanceScreen;
    // An index outside the list, such as -1, gives a default screen.
    if (i < 0 || i >= int(e.performanceScreens.size())) return {};
    return e.performanceScreens[std::size_t(i)];
}

}  // namespace cx
