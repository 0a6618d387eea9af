// The automatic page margins over every page of a score when it comes into
// the program (laid out by Create Score, or read from a score file), so that
// each page shows, prints and is edited at its margins from the start: an
// edit or its undo then never moves the page's content.
#pragma once

namespace cx {

struct RenderState;

// With the "Automatic page margins" setting on: each page is loaded,
// measured, put at the margins and stored; the page that was current is
// loaded again.
void placeScorePagesAtMargins(RenderState& rs);

// Shows page 1 and measures the box of its staff rows with the staff names
// in front of them (page dots); false when the score has no page.
bool measureFirstPageStaves(RenderState& rs, int& left, int& top, int& right, int& bottom);

}  // namespace cx
