// The measuring call of the page drawing, for the score window's logic that
// keeps away from the drawing's Qt types: empties the drawn-symbol table of
// rs and draws the page with the measure-only flag set, so that only the
// drawn-symbol and staff-row tables are rebuilt. Defined with the page
// drawing (score_page_drawing.cpp).
#pragma once

namespace cx {

struct RenderState;
struct ScoreModel;

void relayoutScorePage(RenderState& rs, ScoreModel& model, int page);

}  // namespace cx
