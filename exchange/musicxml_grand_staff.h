// A grand staff in MusicXML: two neighbouring staves of one instrument
// (the same name, ordinary five-line staves, as the score view braces them)
// are exported as one part with two staves.
#pragma once

#include <string>

namespace cx {

struct ScoreModel;

// Whether staff and staff + 1 are the two staves of one instrument.
bool isGrandStaffPair(const ScoreModel& model, int staff);

// One part of two staves from the two parts written for the upper and the
// lower staff (the export's own lines: one element a line, tab indents,
// CR LF): each measure holds the upper staff's music, a backup to the
// measure's start and the lower staff's music marked staff 2 in voices 5 to
// 8; the first attributes say <staves>2</staves> and the clefs are numbered.
// The lower part's barlines, page layout and key, time and transposition
// (the upper's stand for both) are left out; a measure only one of them has
// holds that staff's music alone. The two parts must be written in the same
// divisions (the export gives both the least common multiple of their own);
// empty when they are not, or when a part is no part.
std::string mergeGrandStaffParts(const std::string& upper, const std::string& lower);

}  // namespace cx
