// What the score view needs of the rest of the program: settings, the score
// window, the current page and the tables of the page drawing. The owners
// install these hooks; unset hooks answer with the neutral value (off, none,
// zero) and do nothing.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "render/page_record_view.h"

class QWidget;

namespace cx {

struct RenderState;

// One staff row of the page's staff-row records with its staff's properties.
struct StaffRowInfo {
    int staffKey = 0;
    QString name;
    bool tablature = false;
    bool smallStaff = false;
    int lineCount = 5;
};

// The text being edited in the score editor.
struct EditedTextSelection {
    int textId = -1;
    int start = 0;
    int end = 0;
};

// Where score playback is: the system of the page and the bar within it.
struct ScorePlayPosition {
    int system = 0;
    int bar = 0;
};

struct ScoreViewServices {
    // Settings and modes. The shading hook, when set, answers in place of the
    // "Shade unhighlighted music" setting.
    std::function<bool()> shadeUnhighlightedMusic;
    std::function<bool()> fitToWindow;
    // The score window and the page.
    std::function<QSize()> scoreFrameClientSize;
    std::function<int()> pageExtentWidth;      // pixels at the current zoom
    std::function<int()> pageExtentHeight;     // pixels at the current zoom
    std::function<QSize()> pageSizeInPageUnits;
    std::function<double()> pageUnitScale;     // pixels per page unit at zoom 1
    std::function<bool()> hasScorePages;
    std::function<bool()> currentPageIsScanned;
    // Window repaints: null window means the score window.
    std::function<void(QWidget* window, const QRect& rect)> invalidateViewRect;
    std::function<void()> updateScoreWindowNow;
    // The page's staff-row records and the rows the page drawing drew.
    std::function<int()> staffRowCount;
    std::function<StaffRowInfo(int row)> staffRowInfo;
    std::function<int(int row)> staffRowY;
    std::function<int()> drawnRowCount;
    std::function<int(int row)> drawnRowTop;
    std::function<int(int row)> drawnRowBottom;
    // Tables emptied when the zoom changes.
    std::function<void()> clearStaffRowTable;
    std::function<void()> clearStaffLabelAreas;
    // Page-image recolouring of a box in window pixels.
    std::function<void(const QRect& box, int keyColour, int newColour)> highlightPageRegion;
    // Whether a row's staff shows its full name on this page: the staff
    // starts on this page, and the group of joined rows it belongs to does.
    std::function<bool(int row)> isStaffEmptyBeforePage;
    std::function<bool(int row)> staffGroupStartsOnPage;
    // Whether the staff and stream offset are the current entry of the
    // rescore staff list.
    std::function<bool(int staff, int offset)> isCurrentStaffListEntry;
    // Repaints the staff-name areas of the score view.
    std::function<void()> redrawStaffNames;
    // The staff label of a row (colour index, two style values, row, y).
    std::function<void(int colour, int styleA, int styleB, int row, int y)> drawStaffLabel;
    std::function<EditedTextSelection()> editedText;
    // The current page's record, in place of the page store's layout.
    std::function<PageRecordView()> pageRecordView;
    // Score playback: whether it plays (a pause included), the bar being
    // played, whether a staff plays, and the system and bar on its page of a
    // barline record (page index from 0).
    std::function<bool()> isScorePlaying;
    std::function<ScorePlayPosition()> scorePlayPosition;
    std::function<bool(int staff)> staffPlays;
    std::function<ScorePlayPosition(int pageIndex, int staff, int offset)> barNumberAtPosition;
    // The score window's button strip, drawn at a window position on the
    // drawing target.
    std::function<void(int x, int y)> drawScoreButtonStrip;
};

// Neutral answers for unset hooks.
bool serviceShadeUnhighlighted(const RenderState& rs);
bool servicePerformanceMode();

}  // namespace cx
