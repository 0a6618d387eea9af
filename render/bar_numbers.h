// Bar numbers of the score page: the number of the bar that starts at a
// record of a staff, counted from the start of the score.
#pragma once

namespace cx {

struct ScoreModel;

// Counts the bars of the staff's stream up to and including the record at the
// offset; returns the count + 1. Barlines count one bar each, except the first
// barline after a pickup mark and a start repeat that opens its row; a bar
// rest of k bars counts k; a row without any barline counts the bars of the
// same row of the first other staff that has content there. The page is that
// of the record (it does not change the count).
int barNumberAt(const ScoreModel& model, int staff, int offset);

}  // namespace cx
