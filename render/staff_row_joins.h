// Staff rows that continue the same staff: the tests that join them, the
// barline points of a system kept to join barlines across staves, and the
// brace and label drawn beside a group of joined rows.
#pragma once

#include <deque>

#include "render/score_view_metrics.h"

namespace cx {

bool rowsShareStaffKey(int row);
bool staffRowsMatch(int row);
bool staffRowsMatchNext(int row);
bool isJoinedStaffRow(int row);

void clearJoinedBarlines();
void addJoinedBarline(double x, double y);
void getJoinedBarline(double& x, double& y);

// top and bottom grow downwards.
void queueJoinedRow(int row, double x, double top, double bottom, int a, int b, std::deque<JoinedRowRecord>& queue);
void drawJoinedRowBrace(const JoinedRowRecord& record);
void drawBracketGlyph(int x, double y, double size);

}  // namespace cx
