/*
 * Holds the state of the one open score document and carries out the operations that empty it,
 * mark it saved or unsaved and name it. The notes themselves live in the score model and the page
 * layout in the page store; the functions here keep those in step with the document's own fields.
 * The window is reached only through the view hooks, the observers and the user-interface bridge.
 * A hook that is not filled is skipped, so the document works without a window.
 */
#include "score/score_document.h"

#include <cmath>

#include "common/string_table.h"
#include "score/score_document_observer.h"
#include "score/text_encoding.h"
#include "platform/ui_bridge.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"

namespace cx {

ScoreDocumentState& scoreDocument() {
    static ScoreDocumentState state;
    return state;
}

ScoreViewHooks& scoreViewHooks() {
    static ScoreViewHooks hooks;
    return hooks;
}

std::u16string_view scoreOriginText(ScoreOrigin origin) {
    switch (origin) {
        case ScoreOrigin::RecordedAudio: return u"Recorded audio";
        case ScoreOrigin::MidiFile: return u"MIDI file";
        case ScoreOrigin::ScannedPage: return u"Scanned sheet music";
        case ScoreOrigin::TypedInput: break;
    }
    return u"Typed input";
}

void resetScoreDocumentState() {
    // Assigning a fresh state also drops the Save command, so saveScoreOnRequest returns false
    // until one is set again. The view hooks and observers are kept.
    scoreDocument() = ScoreDocumentState{};
    scoreModel().clear();
    // The work streams are a set apart from the model's, so clearing the model does not free them.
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
    // Observers are told first, while the streams and pages still exist, so that playback can stop
    // before its data goes.
    scoreDocumentObservers().notify(&ScoreDocumentObserver::closing);
    ScoreModel& m = scoreModel();
    m.clear();
    PageStoreState& store = pageStore();
    store.currentLayout = PageLayout{};
    store.pageHasLayout = false;
    store.pageModified = false;
    // Runs after the model and layout are emptied, so the view's reset hook finds no old page.
    resetScoreViewState();
    // The open score window shows the empty document; the old pages' files
    // go with it.
    const auto& showEmpty = scoreViewHooks().showEmptyDocument;
    // The page folders are cleared only when the hook is filled and reports a window.
    if (showEmpty && showEmpty()) clearPageTempDirs();
    updateScoreCommandStates();
    scoreDocument().scoreDocumentPath.clear();
    scoreDocument().origin = ScoreOrigin::TypedInput;
    // Saved, with the caption left at "Output" (no file name, no zoom).
    scoreDocument().scoreSaved = true;
    uiBridge().requestRepaint(RepaintTarget::ScoreView);
    // The undo steps belong to the score just emptied and must not be applied to the next one.
    clearUndoHistory();
}

void freeScoreBuffers() {
    scoreModel().staffStreams.freeAll();
    workStaffStreams().freeAll();
}

// The flag is stored before the hook runs, so a title built there with isScoreSaved shows the new
// state.
void setScoreSaved(bool saved) {
    scoreDocument().scoreSaved = saved;
    if (const auto& changed = scoreViewHooks().savedStateChanged) changed();
    uiBridge().requestRepaint(RepaintTarget::ScoreView);
}

bool isScoreSaved() { return scoreDocument().scoreSaved; }

bool saveScoreOnRequest() {
    const auto& save = scoreDocument().saveCommand;
    // An empty command counts as not saved.
    return save && save();
}

void updateScoreCommandStates() {
    if (const auto& refresh = scoreViewHooks().refreshCommandStates) refresh();
}

void resetScoreViewState() {
    PageStoreState& store = pageStore();
    // Only the boxes and symbol values are emptied; other fields of the current layout keep their
    // values.
    store.currentLayout.boxes.clear();
    store.currentLayout.symbolValues.clear();
    store.pageHasLayout = false;
    if (const auto& reset = scoreViewHooks().resetViewState) reset();
}

void updateScoreViewLayout(int show) {
    if (const auto& update = scoreViewHooks().updateViewLayout) update(show != 0);
}

namespace {
constexpr int kOutputText = 10088;
constexpr int kDashText = 10182;
constexpr int kAtText = 10091;
constexpr int kSpaceText = 10183;
constexpr int kPercentText = 10188;
constexpr int kUnsavedText = 10195;

std::u16string text(int id) { return utf8ToWide(loadResString(id)); }
}  // namespace

std::u16string scoreWindowTitleText(const std::u16string& documentName, double zoom, bool saved) {
    std::u16string name = documentName;
    const std::size_t slash = name.find_last_of(u"/\\");
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    // A zoom of 1.33 shows as 100 and 0.665 as 50. The small addend keeps a quotient that rounding
    // left just under a whole number from being cut to the percentage below.
    const long percent = static_cast<long>(std::trunc(zoom / 1.33 * 100.0 + 1e-9));
    std::u16string title = text(kOutputText) + text(kDashText) + name + text(kDashText) + text(kAtText) +
                           text(kSpaceText) + utf8ToWide(std::to_string(percent)) + text(kPercentText);
    if (!saved) title += text(kUnsavedText);
    return title;
}

std::u16string scoreDocumentDisplayName() {
    const ScoreDocumentState& doc = scoreDocument();
    // The path's file name keeps its extension, while the title used without a path has none.
    if (!doc.scoreDocumentPath.empty()) return doc.scoreDocumentPath.filename().u16string();
    return doc.gDocumentTitle;
}
void initSymbolTemplates() {
    if (const auto& init = scoreViewHooks().initSymbolTemplates) init();
}

}  // namespace cx

namespace cx {
// Trailing characters are cut before the replacement: "Song: 12" becomes "Song:" and then "Song_".
// A text of digits and spaces alone gives an empty name, which the caller must expect.
std::u16string makeFileNameFromText(std::u16string_view text) {
    std::u16string s(text);
    while (!s.empty() && (s.back() == u' ' || (s.back() >= u'0' && s.back() <= u'9'))) s.pop_back();
    for (char16_t& c : s) {
        if (c == u'"' || c == u'\'' || c == u'/' || c == u':' || c == u'\\') c = u'_';
    }
    return s;
}
}  // namespace cx
