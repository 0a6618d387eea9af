#include "score/score_document.h"

#include "platform/ui_bridge.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx {

ScoreDocumentState& scoreDocument() {
    static ScoreDocumentState state;
    return state;
}

void resetScoreDocumentState() {
    scoreDocument() = ScoreDocumentState{};
    scoreModel().clear();
    workStaffStreams().freeAll();
    resetPageStore();
}

// The work streams are allocated as score generation needs them.
bool allocScoreWorkBuffers() { return true; }

void clearScoreDocument() {
    scoreModel().clear();
    workStaffStreams().freeAll();
}

void resetScoreDocument() {
    ScoreModel& m = scoreModel();
    m.clear();
    PageStoreState& store = pageStore();
    store.currentLayout = PageLayout{};
    store.pageHasLayout = false;
    store.pageModified = false;
    resetScoreViewState();
    scoreDocument().scoreDocumentPath.clear();
    setScoreSaved(true);
}

void freeScoreBuffers() {
    scoreModel().staffStreams.freeAll();
    workStaffStreams().freeAll();
}

void setScoreSaved(bool saved) {
    scoreDocument().scoreSaved = saved;
    uiBridge().requestRepaint(RepaintTarget::ScoreView);
}

bool isScoreSaved() { return scoreDocument().scoreSaved; }

void updateScoreCommandStates() {}

void resetScoreViewState() {
    PageStoreState& store = pageStore();
    store.currentLayout.boxes.clear();
    store.currentLayout.symbolValues.clear();
    store.pageHasLayout = false;
}

void updateScoreViewLayout(int) {}
void initSymbolTemplates() {}

}  // namespace cx

namespace cx {
std::u16string makeFileNameFromText(std::u16string_view text) {
    std::u16string s(text);
    while (!s.empty() && (s.back() == u' ' || (s.back() >= u'0' && s.back() <= u'9'))) s.pop_back();
    for (char16_t& c : s) {
        if (c == u'"' || c == u'\'' || c == u'/' || c == u':' || c == u'\\') c = u'_';
    }
    return s;
}
}  // namespace cx
