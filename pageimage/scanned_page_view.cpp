/*
 * Works out the scanned-page window's title, zoom and content size from the shared page state and
 * passes them to one registered host. Accepted zoom changes and resizes end in the same refresh,
 * which does nothing while no host is set, so the state can change without a window. Turning a
 * page changes the image under a progress window, then stores the page and empties its outlines
 * before that refresh.
 */
#include "pageimage/scanned_page_view.h"

#include <algorithm>
#include <cmath>

#include "common/string_table.h"
#include "interface/pointer_dispatch.h"
#include "platform/ui_bridge.h"
#include "pageimage/page_image_drawing.h"
#include "pageimage/page_image_files.h"
#include "pageimage/page_image_ops.h"
#include "pageimage/scanned_page_state.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {

ScannedPageHost* gHost = nullptr;

constexpr int kTurnUpsideDown = 42009;
constexpr int kTurnAnticlockwise = 42026;
constexpr int kTurnClockwise = 42275;

std::u16string toU16(const std::string& utf8) { return utf8ToUtf16(utf8); }

// The progress window of the turns, with the page's file on its second line.
class ProgressOfTurn : public TurnProgress {
public:
    void show(int textId) override {
        const ScannedPagesState& st = scannedPagesState();
        uiBridge().showProgress(loadResString(textId), st.sourcePath.filename().string());
    }
    void update(int percent) override { uiBridge().updateProgress(percent); }
};

void afterContentChange() {
    if (!gHost) return;
    gHost->updateScrollRanges();
    setPageWindowTitle();
    gHost->invalidateView();
}

}  // namespace

ScannedPageHost* scannedPageHost() { return gHost; }
void setScannedPageHost(ScannedPageHost* host) { gHost = host; }
bool scannedPageWindowExists() { return gHost != nullptr; }

std::u16string pageWindowTitleText() {
    const ScannedPagesState& st = scannedPagesState();
    const std::filesystem::path& name = !st.pageDocumentName.empty() ? st.pageDocumentName : st.sourcePath;
    std::u16string title = u"Scanned page";
    if (!name.empty()) title += u" - " + toU16(name.filename().string());
    title += u" " + toU16(std::to_string(st.pageViewZoom)) + u"%";
    return title;
}

void setPageWindowTitle() {
    if (gHost) gHost->setTitle(pageWindowTitleText());
}

int zoomToFitPercent() {
    const PageImageRecord& page = scannedPagesState().view;
    // Without a window or an image there is nothing to fit, so the present zoom comes back
    // unchanged.
    if (!gHost || !page.hasImage()) return scannedPagesState().pageViewZoom;
    return fitZoomPercent(gHost->viewWidth(), gHost->viewHeight() + kPageToolbarHeight, page.width, page.height);
}

void setPageViewZoom(int percent, bool fit) {
    ScannedPagesState& st = scannedPagesState();
    st.pageViewZoom = std::clamp(percent, 1, 999);
    st.pageViewFitFlag = fit;
    afterContentChange();
}

void zoomPageView(double factor) {
    const int zoom = static_cast<int>(std::trunc(scannedPagesState().pageViewZoom * factor));
    // A result outside the limits is refused, not clamped: 50 times 0.1 gives 5, and the zoom
    // stays 50. Fractions are cut off, so 50 times 1.25 gives 62.
    if (zoom < kPageZoomLowest || zoom > kPageZoomHighest) return;
    setPageViewZoom(zoom, false);
}

void zoomPageViewToFit() { setPageViewZoom(zoomToFitPercent(), true); }

void pageViewResized() {
    if (scannedPagesState().pageViewFitFlag) zoomPageViewToFit();
    else afterContentChange();
}

int scannedPageContentWidth() {
    const ScannedPagesState& st = scannedPagesState();
    // Multiplied in 64 bits before the division, so a wide image at a high zoom does not overflow
    // an int. An image 2481 wide at 50 percent gives 1240, plus the margins and 4.
    return 2 * kScannedViewMargin + 4 + int(std::int64_t(st.view.width) * st.pageViewZoom / 100);
}

int scannedPageContentHeight() {
    const ScannedPagesState& st = scannedPagesState();
    return 2 * kScannedViewMargin + 4 + int(std::int64_t(st.view.height) * st.pageViewZoom / 100);
}

void turnScannedPage(int command) {
    ScannedPagesState& st = scannedPagesState();
    if (!st.view.hasImage() || st.view.loading()) return;
    ProgressOfTurn progress;
    bool turned = false;
    if (command == kTurnUpsideDown) turned = turnPageUpsideDown(st.view, &progress);
    else if (command == kTurnAnticlockwise) turned = rotatePageImageA(st.view, &progress);
    else if (command == kTurnClockwise) turned = rotatePageImageB(st.view, &progress);
    // Closed whether or not the turn worked; an unknown command also comes here, with nothing
    // turned.
    uiBridge().closeProgress();
    if (!turned) return;
    addScannedPage(0);
    // The outlines were found on the image before the turn and no longer match it.
    st.view.outlines.count = 0;
    // A half turn keeps width and height, so a fitted zoom still fits; a quarter turn swaps them
    // and needs a new fit.
    if (command != kTurnUpsideDown && st.pageViewFitFlag) zoomPageViewToFit();
    else afterContentChange();
}

void locateScannedPageStaves() {
    locatePageStaves();
    if (gHost) gHost->invalidateView();
}

void refreshPageView() { afterContentChange(); }

}  // namespace cx
