#include "app/scanned_page_setup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include "app/command_availability.h"
#include "common/message_boxes.h"
#include "app/document_dispatch.h"
#include "app/frame_services.h"
#include "interface/pointer_dispatch.h"
#include "app/main_frame.h"
#include "platform/scanner/scanner_source.h"
#include "pageimage/page_image_drawing.h"
#include "pageimage/page_image_files.h"
#include "scoreedit/pointer_tracking.h"
#include "pageimage/scanned_page_state.h"
#include "pageimage/scanned_page_view.h"
#include "pageimage/scanner_acquisition.h"
#include "render/render_state.h"
#include "render/score_view_services.h"
#include "scoreedit/template_placement.h"
#include "scoregen/group_completion.h"
#include "render/window_painting.h"
#include "ui/score/scanned_page_window.h"

namespace cx {

namespace {

// The string-table text of one blank.
constexpr int kBlankText = 10429;

QPointer<MainFrame> gFrame;
QPointer<ScannedPageWindow> gWindow;

ScannedPageWindow* liveWindow() {
    return gWindow && scannedPageHost() == gWindow.data() ? gWindow.data() : nullptr;
}

// An event of the scanner's own, posted from its scan thread.
const QEvent::Type kScannerEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class ScannerLoopEvent : public QEvent {
public:
    explicit ScannerLoopEvent(const ScanLoopEvent& e) : QEvent(kScannerEventType), event(e) {}
    ScanLoopEvent event;
};

// What the main frame does with the acquisition's notices: each image opens
// as the scanned page; a transfer without an image says why.
void takeTransferredImage(RenderState& rs, const ScannedImageHandle& image) {
    ScannedPagesState& st = scannedPagesState();
    if (!isSourceManagerOpen()) st.acquisitionActive = false;
    if (!image) {
        const std::string reason = acquisitionConnection().lastError;
        if (!reason.empty()) showErrorText("No image was received from the scanner (" + reason + ").");
        return;
    }
    if (openScannedImage(*image)) openScannedPageWindow(rs);
}

// The main frame as one acquisition talks to it, made when the acquisition
// starts: its images open in the scanned-page window of the drawing state
// it was made with. It goes once the connection it was opened for has
// closed (or with the frame).
class FrameAcquisitionWindow : public QObject, public AcquisitionWindow {
public:
    FrameAcquisitionWindow(RenderState& rs, QObject* owner) : QObject(owner), rs_(rs) {}
    ~FrameAcquisitionWindow() override {
        AcquisitionConnection& c = acquisitionConnection();
        if (c.parent == this) c.parent = nullptr;
    }

    void sendTransferDone(ScannedImageHandle image, const ScanImageInfo*) override {
        takeTransferredImage(rs_, image);
        goWhenClosed();
    }
    void postTransferDone(ScannedImageHandle image, const ScanImageInfo*) override {
        QMetaObject::invokeMethod(qApp, [&rs = rs_, image] { takeTransferredImage(rs, image); }, Qt::QueuedConnection);
        goWhenClosed();
    }
    void postClosedAcquisition() override {
        QMetaObject::invokeMethod(qApp, [] { scannedPagesState().acquisitionActive = false; }, Qt::QueuedConnection);
        goWhenClosed();
    }

private:
    // The posted notices hold the drawing state, not the window: the window
    // can go as soon as its connection has closed.
    void goWhenClosed() {
        if (!isSourceManagerOpen()) deleteLater();
    }

    RenderState& rs_;
};

// The loop's first filter: every event goes to the scanner connection, with
// the window it was opened for, which answers at once while none is open.
class ScannerEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isSourceManagerOpen() || !isSourceOpen()) return QObject::eventFilter(watched, event);
        AcquisitionWindow* window = acquisitionConnection().parent;
        if (!window) return QObject::eventFilter(watched, event);
        const ScanLoopEvent e =
            event->type() == kScannerEventType ? static_cast<ScannerLoopEvent*>(event)->event : ScanLoopEvent{};
        if (ProcessTWMessage(e, *window)) return true;
        return QObject::eventFilter(watched, event);
    }
};

void fillPainters(RenderState& rs) {
    WindowPainters& p = rs.windowPaint.painters;
    p.paintPageImageDib = [&rs](int x, int y, DrawContext& dc, const IntRect& paint) {
        paintPageImageDib(rs, x, y, dc, paint);
    };
    p.paintPageImage = [&rs](int x, int y) { paintPageImage(rs, x, y); };
    OutImagePaneSource& o = p.outImage;
    o.pageHasImage = [] { return scannedPagesState().pageImageFlag; };
    o.imageLoading = [] { return scannedPagesState().view.loading(); };
    o.imageAvailable = [] { return scannedPagesState().view.hasImage(); };
    o.drawImage = [&rs](int x, int y, int split, const IntRect& paint) { drawOutImagePaneImage(rs, x, y, split, paint); };
}

void fillFrameServices() {
    FrameServices& f = frameServices();
    f.pageImageName = [] { return scannedPagesState().pageDocumentName.string(); };
    f.savePageImageBitmap = [](const std::string& path) {
        const bool saved = savePageImageBitmap(path);
        if (saved) setPageWindowTitle();
        return saved;
    };
    f.recordPageImageName = [](const std::string& path) { return recordPageImageName(path); };
}

void fillViewServices(RenderState& rs) {
    openDispatchServices().scannedPageWindowExists = [] { return scannedPageWindowExists(); };
    PointerDispatchServices& p = pointerDispatchServices();
    p.pageImageShown = [] { return scannedPagesState().pageImageFlag; };
    p.refreshPageView = [&rs] { openScannedPageWindow(rs); };
    p.pageImageSize = [](int& width, int& height) {
        const PageImageRecord& page = scannedPagesState().view;
        if (!page.hasImage()) return false;
        width = page.width;
        height = page.height;
        return true;
    };
    p.applyPageImageZoom = [](int percent) { setPageViewZoom(percent, false); };
    // The score view's pointer tracking waits while the page image is still
    // being opened; a placement repaints the page-image pane above the score.
    pointerTrackingServices().pageImageName = [] { return scannedPagesState().view.spriteName; };
    templatePlacementServices().invalidatePageImagePane = [&rs] {
        if (QWidget* pane = rs.windowPaint.windows.outImagePane) pane->update();
    };
    ScoreViewServices& v = rs.services;
    v.currentPageIsScanned = [] { return scannedPagesState().pageImageFlag; };
    v.highlightPageRegion = [&rs](const QRect& box, int key, int replacement) {
        recolourWindowRect(rs, box, key, replacement);
    };
}

}  // namespace

ScannedPageWindow* openScannedPageWindowWidget() { return liveWindow(); }

void openScannedPageWindow(RenderState& rs) {
    if (!gFrame || !scannedPagesState().view.hasImage()) return;
    if (ScannedPageWindow* open = liveWindow()) {
        gFrame->activateDocumentWindow(DocumentKind::ScannedPage);
        open->view()->setFocus();
    } else {
        auto* window = new ScannedPageWindow(rs, [frame = gFrame](int id) {
            if (frame) frame->sendCommand(id);
        });
        gWindow = window;
        // The page shows at once over the document area, as a score opened
        // on its own does, not a window folded to its toolbar.
        gFrame->showDocumentWindowMaximised(gFrame->addDocumentWindow(window, DocumentKind::ScannedPage));
        // A page has no playing time: the status bar's time shows none.
        setStatusTimePlaceholders(kBlankText);
    }
    if (scannedPagesState().pageViewFitFlag) zoomPageViewToFit();
    else refreshPageView();
    if (gFrame) gFrame->updateMenuStates();
}

bool openPageImageDocument(RenderState& rs, int kind, const std::filesystem::path& path) {
    const bool opened = kind == kKindPdf ? openPdfDocument(path) : openImageDocument(path);
    if (opened) openScannedPageWindow(rs);
    return opened;
}

bool startScannerAcquisition(RenderState& rs, std::unique_ptr<ScanSourceManager> manager) {
    if (!manager) manager = makeSaneSourceManager();
    // The scan thread wakes the loop with an event of the scanner's own.
    manager->setEventSink([](const ScanLoopEvent& e) {
        if (QCoreApplication* app = QCoreApplication::instance()) QCoreApplication::postEvent(app, new ScannerLoopEvent(e));
    });
    std::string error;
    auto* window = new FrameAcquisitionWindow(rs, gFrame ? static_cast<QObject*>(gFrame.data()) : qApp);
    if (!openAcquisition(std::move(manager), *window, &error)) {
        delete window;
        showErrorText("The scanner could not be opened" + (error.empty() ? std::string(".") : " (" + error + ")."));
        return false;
    }
    scannedPagesState().acquisitionActive = true;
    return true;
}

std::vector<std::pair<int, std::optional<DocumentKind>>> installScannedPageServices(MainFrame& frame, RenderState& rs) {
    gFrame = &frame;
    fillPainters(rs);
    fillFrameServices();
    fillViewServices(rs);
    // The scanner's filter sees every event of the loop first.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        static QPointer<ScannerEventFilter> filter;
        if (!filter) {
            filter = new ScannerEventFilter(app);
            app->installEventFilter(filter);
        }
    }

    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    auto in = [&](int id, auto handler, int hint = CommandHint::kDefault) {
        map.add(id, DocumentKind::ScannedPage, std::move(handler), {}, CommandItem{{}, CommandHint{hint}});
        registered.emplace_back(id, DocumentKind::ScannedPage);
    };
    in(42009, [] { turnScannedPage(42009); });
    in(42026, [] { turnScannedPage(42026); });
    in(42275, [] { turnScannedPage(42275); });
    in(42074, [] { zoomPageView(0.75); });
    in(42075, [] { zoomPageView(4.0 / 3.0); });
    in(42082, [] { zoomPageViewToFit(); }, kZoomToFitHint);
    in(42083, [] { setPageViewZoom(50, false); }, kZoom50Hint);
    in(42084, [] { setPageViewZoom(100, false); }, kZoom100Hint);
    in(42276, [] { locateScannedPageStaves(); }, 50315);

    QObject::connect(&frame, &QObject::destroyed, [registered] {
        for (const auto& [id, window] : registered) commandMap().remove(id, window);
        resetAcquisitionConnection();
    });
    return registered;
}

}  // namespace cx
