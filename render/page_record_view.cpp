#include "render/page_record_view.h"

#include <algorithm>

#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "score/page_store.h"

namespace cx {

namespace {

// Drawing units per page unit at the page scale divisor 1.
constexpr double kDrawingUnitsPerPageUnit = 24.0;
// Page units (0.2 mm) per millimetre: the offsets of staff texts, chord
// symbols and wedges are stored in millimetres.
constexpr double kPageUnitsPerMillimetre = 5.0;

bool inRange(const PageRecordView& v, int row) { return row >= 0 && row < int(v.rowBoxes.size()); }

}  // namespace

double PageRecordView::rowBoxWidth(int row) const {
    if (!inRange(*this, row)) return 0;
    const PageRowBox& r = rowBoxes[std::size_t(row)];
    return (r.right - r.left) * boxes.boxScalePercent / 100.0;
}

double PageRecordView::rowBoxLeft(int row) const {
    return inRange(*this, row) ? rowBoxes[std::size_t(row)].left : 0;
}

double PageRecordView::rowBoxRight(int row) const {
    return inRange(*this, row) ? rowBoxes[std::size_t(row)].right : 0;
}

PageRecordView currentPageRecordView(const ScoreViewServices& services, const ScoreViewMetrics& view) {
    const auto& hook = services.pageRecordView;
    if (hook) return hook();
    PageStoreState& store = pageStore();
    PageRecordView v;
    if (store.pageHasLayout) {
        v.boxes.boxes = std::span<PageRecordBox>(store.currentLayout.boxes);
        for (const StaffRowLayout& r : store.currentLayout.rows)
            v.rowBoxes.push_back({r.leftX(), r.rightX(), r.slope()});
    }
    // The page store keeps the layout scale in drawing units (24 / S per page
    // unit); the drawing places everything in page units.
    const double drawingUnitsPerPageUnit = view.pageUnitFactor > 0 ? view.pageUnitFactor : kDrawingUnitsPerPageUnit;
    v.boxes.boxScalePercent = store.pageScalePercent > 0 ? store.pageScalePercent / drawingUnitsPerPageUnit : 100.0;
    v.staffTextScale = kPageUnitsPerMillimetre;
    v.boxes.hasStaves = !store.currentLayout.rows.empty() || !store.pageHasLayout;
    if (store.pageResolution > 0) v.dotScale = 127.0 / store.pageResolution;
    return v;
}

float storedSymbolDuration(const DrawnSymbolTable& table, int staff, int offset) {
    const PageStoreState& store = pageStore();
    if (!store.pageHasLayout) return 0.0f;
    const std::vector<float>& values = store.currentLayout.symbolValues;
    const int count = std::min<int>(table.count, static_cast<int>(values.size()));
    for (int i = 0; i < count; ++i) {
        const DrawnSymbol& e = table.entries[std::size_t(i)];
        if (e.staff == staff && e.offset == offset) return values[std::size_t(i)];
    }
    return 0.0f;
}

}  // namespace cx
