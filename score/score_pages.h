// Questions and changes about the pages of the score that need only the
// staff streams: the time signature in force where a page begins, whether a
// staff holds anything before a page, and removing a page from every stream.
#pragma once

#include <string>

#include "score/score_model.h"

namespace cx {

struct PageTimeSignature {
    int numerator = -1;
    int valueCode = -1;  // note-value code of the denominator
    bool operator==(const PageTimeSignature&) const = default;
};

// The time signature in force where the current page begins: the last real
// (not marker) time signature before the page over staves 1 .. staffCount - 1,
// the one at the latest position (systems passed, then barlines since the
// last system break) winning, a later staff winning at an equal position.
// (-1, -1) on page 1 or when there is none.
PageTimeSignature timeSignatureBeforePage(const ScoreModel& model);

// Whether the staff holds anything but system breaks, page breaks and the end
// mark before the current page begins.
bool staffHasContentBeforePage(const ScoreModel& model, int staff);

// Removes page `page` (1 .. pageCount, with more than one page) from every
// stream, with the page-start table, the page entries and the page tables of
// the later pages moving down; the last page removed leaves the previous
// page's page break followed by the end mark. pageCount drops by one and the
// current page stays within it.
bool removePageFromStreams(ScoreModel& model, int page);

// A non-negative integer as decimal text without leading zeros.
std::u16string formatDecimal(long long value);

}  // namespace cx
