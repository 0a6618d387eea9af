// The measuring call of the page drawing, for the score window's logic that
// keeps away from the drawing's Qt types: empties the drawn-symbol table and
// draws the current page with the measure-only flag set, so that only the
// drawn-symbol and staff-row tables are rebuilt. Defined with the page
// drawing (score_page_drawing.cpp).
#pragma once

namespace cx {

void relayoutScorePage();

}  // namespace cx
