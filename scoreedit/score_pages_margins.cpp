#include "scoreedit/score_pages_margins.h"

#include "common/app_settings.h"
#include "scoreedit/page_margins.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx {

void placeScorePagesAtMargins() {
    if (!appSettings().automaticPageMargins) return;
    ScoreModel& model = scoreModel();
    const int current = model.currentPage;
    for (int page = 1; page <= model.pageCount && page <= kMaxPages; ++page) {
        model.currentPage = page;
        loadPageStaffLayout();
        relayoutScorePageWithMargins();
        storeCurrentPageData(false, true);
    }
    model.currentPage = current;
    loadPageStaffLayout();
}

}  // namespace cx
