/*
 * Puts the pages of a score at their automatic margins, and measures the staff box of page 1. Both
 * functions work through the model's current page: the first sets it to each page in turn and puts
 * it back, the second leaves page 1 current.
 */
#include "scoreedit/score_pages_margins.h"

#include "common/app_settings.h"
#include "render/score_page_drawing.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/score_window_state.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx {

void placeScorePagesAtMargins(RenderState& rs) {
    if (!appSettings().automaticPageMargins) return;
    ScoreModel& model = scoreModel();
    const int current = model.currentPage;
    for (int page = 1; page <= model.pageCount && page <= kMaxPages; ++page) {
        model.currentPage = page;
        // The stored layout has to be loaded before the page is laid out, and the result stored
        // before currentPage moves on.
        loadPageStaffLayout();
        relayoutScorePageWithMargins(rs);
        storeCurrentPageData(false, true);
    }
    model.currentPage = current;
    loadPageStaffLayout();
}

bool measureFirstPageStaves(RenderState& rs, int& left, int& top, int& right, int& bottom) {
    ScoreModel& model = scoreModel();
    if (model.pageCount <= 0) return false;
    goToPage(rs, 1, false, false);
    // Its rows as drawn: a measuring draw of the page.
    relayoutScorePage(rs, model, model.currentPage);
    const LayoutBounds box = measureStaffNameMargin(rs, pageStore().currentLayout);
    // An inverted box counts as nothing measured, and the four outputs keep their old values.
    if (box.left > box.right || box.top > box.bottom) return false;
    left = box.left;
    top = box.top;
    right = box.right;
    bottom = box.bottom;
    return true;
}

}  // namespace cx
