// Staff rows that continue the same staff: the tests that join them, the
// barline points of a system kept to join barlines across staves, and the
// brace and label drawn beside a group of joined rows.
#pragma once

#include <deque>

#include "render/score_view_metrics.h"

namespace cx {

struct DrawingState;
struct RenderState;
struct ScoreViewServices;

// The row tests ask the view's services for the rows drawn.
bool rowsShareStaffKey(const ScoreViewServices& services, int row);
bool staffRowsMatch(const ScoreViewServices& services, int row);
bool staffRowsMatchNext(const ScoreViewServices& services, int row);
bool isJoinedStaffRow(const ScoreViewServices& services, int row);

void clearJoinedBarlines(ScoreViewMetrics& view);
void addJoinedBarline(ScoreViewMetrics& view, double x, double y);
void getJoinedBarline(const ScoreViewMetrics& view, double& x, double& y);

// top and bottom grow downwards.
void queueJoinedRow(RenderState& rs, int row, double x, double top, double bottom, int a, int b,
                    std::deque<JoinedRowRecord>& queue);
void drawJoinedRowBrace(RenderState& rs, const JoinedRowRecord& record);
void drawBracketGlyph(RenderState& rs, int x, double y, double size);

}  // namespace cx
