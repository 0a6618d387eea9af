// The staff labels at the left of the staff rows (with the areas the editor
// hit-tests) and the bar timing marks of "Show bad timing".
//
// The entry points below are the page drawing's calls into this drawing. The
// present bodies draw the braces of joined rows (drawJoinedRowBrace) and leave
// the label areas empty; they draw no labels and no timing marks yet.
#pragma once

#include <QRect>
#include <QString>
#include <deque>
#include <vector>

#include "render/score_view_metrics.h"

namespace cx {

struct StaffLabelArea {
    QRect rect;  // score-window pixels
    QString text;
};

struct StaffLabelAreas {
    std::vector<StaffLabelArea> areas;
};

StaffLabelAreas& staffLabelAreas();

// Fills the label areas for the rows of the staff-row table; returns true.
bool buildStaffLabelAreas();
// Draws the labels of the rows that need one, then drains the joined-row
// queue in order; returns true.
bool drawStaffLabelsAndJoinedRows(int textStyle, int secondStyle, std::deque<JoinedRowRecord>& queue);
// Marks the bars of the current page whose voices do not fill them; does
// nothing when disabled or when "Show bad timing" is off. Returns true.
bool markBadTimingBars(bool enabled);

}  // namespace cx
