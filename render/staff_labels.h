// The staff labels at the left of the staff rows, with the areas the editor
// hit-tests: the staff's full name where the editor says it is shown in full
// on this page, else its short instrument name.
#pragma once

#include <QRect>
#include <QString>
#include <deque>
#include <vector>

#include "render/score_view_metrics.h"

namespace cx {

struct RenderState;
struct ScoreModel;

struct StaffLabelArea {
    QRect rect;  // score-window pixels
    QString text;
};

struct StaffLabelAreas {
    std::vector<StaffLabelArea> areas;
};

// Fills the label areas for the rows of the staff-row table (rectangles in
// score-window pixels, edges included); returns true.
bool buildStaffLabelAreas(RenderState& rs, const ScoreModel& model);
// The same for the program's score and drawing state.
// Draws the label of one staff row right-aligned before the row's left, in
// the colour (a palette index) and text style; y = 0 places it at the row's
// own height, another y is the baseline (y up) of a label beside a group of
// joined rows.
void drawStaffLabel(RenderState& rs, const ScoreModel& model, int colour, int textStyle, int row, int y);
// Draws the labels of the rows that need one (in the second style), then
// drains the joined-row queue in order; returns true.
// The colour index of a row's staff label: the highlight only while the
// pointer is on the label itself (where a click acts on the staff), not
// while it is over the row's music, so that selecting a note leaves the
// name as it is; else black for the current row or without shading, else
// the shade.
struct StaffLabelLook {
    bool pointerRow = false;    // the row under the pointer
    bool onLabel = false;       // the pointer is on this row's label
    bool currentRow = false;
    bool printing = false;
    bool shading = false;       // "Shade unhighlighted music"
    bool performance = false;
};
int staffLabelColour(const StaffLabelLook& look);

bool drawStaffLabelsAndJoinedRows(RenderState& rs, const ScoreModel& model, int textStyle, int secondStyle,
                                  std::deque<JoinedRowRecord>& queue);

}  // namespace cx
