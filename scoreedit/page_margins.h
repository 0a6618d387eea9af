// Staff names and automatic page margins of the page on screen. With the
// "Automatic page margins" setting on, a page is measured after it is laid
// out, and its content (symbol boxes, staff rows, page texts and row starts)
// is moved so that it sits at fixed margins, the page size following the
// content. Boxes and rows are the page store's layout units (dots at the
// page's resolution); page sizes and the positions records store are page
// units.
#pragma once

#include "score/page_store.h"

namespace cx {

struct RenderState;

// Fixed page margins in tenths of a millimetre (printing uses them too).
constexpr int kMarginLeft = 145;
constexpr int kMarginTop = 185;
constexpr int kMarginRight = 145;
constexpr int kMarginBottom = 130;

// A box in layout units (left, top, right, bottom).
struct LayoutBounds {
    int left = 16384;
    int top = 16384;
    int right = -16384;
    int bottom = -16384;
    bool operator==(const LayoutBounds&) const = default;
};

// The extent of the staff rows with the staff names before them: a row
// that starts its group shows the staff's full name, others the short one.
LayoutBounds measureStaffNameMargin(RenderState& rs, const PageLayout& page);
// The same, after first taking in every symbol box that lies on the page.
LayoutBounds contentBounds(RenderState& rs, const PageLayout& page);
// The margin pass over a page record; onScreen: the record is the page on
// screen (the view is laid out and repainted afterwards).
void applyAutomaticPageMargins(RenderState& rs, PageLayout& page, bool onScreen);
// The editor's measuring call: the page on screen is measured again (the
// drawn-symbol and staff-row tables rebuilt) and, with the setting on, its
// margins applied.
void relayoutScorePageWithMargins(RenderState& rs);
// Repaints the staff-name areas of the score view.
void redrawStaffNames(RenderState& rs);

}  // namespace cx
