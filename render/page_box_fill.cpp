#include "render/page_box_fill.h"

#include "render/drawing_state.h"
#include "render/page_unit_drawing.h"
#include "render/render_state.h"
#include "render/score_view_metrics.h"

namespace cx {

namespace {

// Half a logical unit in page units: the page-unit transform rounds down, so
// edges that sit on the grid are nudged into their own unit.
double nudge(const RenderState& rs) { return 0.5 / (printScale(rs) * rs.view.zoom); }

}  // namespace

double devicePixel(const RenderState& rs) {
    return 1.0 / (rs.view.zoom * (rs.drawing.printing ? printScale(rs) : 1.0));
}

void fillPageBox(RenderState& rs, double left, double top, double right, double bottom) {
    if (right <= left || bottom <= top) return;
    fillRectPU(rs, left, -bottom, right - left, bottom - top);
}

void fillPixelAlignedBox(RenderState& rs, double left, double top, double right, double bottom) {
    if (right <= left || bottom <= top) return;
    const double q = nudge(rs);
    fillRectPU(rs, left + q, -bottom + q, right - left + q, bottom - top + q);
}

}  // namespace cx
