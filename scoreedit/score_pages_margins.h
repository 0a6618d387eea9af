// The automatic page margins over every page of a score when it comes into
// the program (laid out by Create Score, or read from a score file), so that
// each page shows, prints and is edited at its margins from the start: an
// edit or its undo then never moves the page's content.
#pragma once

namespace cx {

// With the "Automatic page margins" setting on: each page is loaded,
// measured, put at the margins and stored; the page that was current is
// loaded again.
void placeScorePagesAtMargins();

}  // namespace cx
