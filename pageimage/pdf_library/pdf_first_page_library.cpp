// libcx_pdf.so: the PDF library's reading of a document's first page, behind
// the one entry point that the page images look up by name.
#include <poppler-qt6.h>

#include <memory>

#include "pageimage/pdf_first_page.h"

// Works in stages, each storing its own result and returning on failure; with a missing path or
// resolution callback the call is left untouched. C linkage keeps the symbol name unmangled, so it
// can be found by kDrawFirstPdfPageSymbol.
extern "C" __attribute__((visibility("default"))) void cxDrawFirstPdfPage(cx::PdfFirstPageCall* call) {
    using cx::PdfFirstPageResult;
    if (!call || !call->path || !call->resolutionFor) return;
    // Drops any picture left from an earlier use of the same call.
    call->image = QImage();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(*call->path);
    if (!document) {
        call->result = PdfFirstPageResult::NotReadable;
        return;
    }
    if (document->isLocked()) {
        call->result = PdfFirstPageResult::Locked;
        return;
    }
    if (document->numPages() < 1) {
        call->result = PdfFirstPageResult::NoPages;
        return;
    }
    std::unique_ptr<Poppler::Page> first = document->page(0);
    const QSizeF points = first ? first->pageSizeF() : QSizeF();
    // Written as negated comparisons so that a NaN size is refused too.
    if (!first || !(points.width() > 0) || !(points.height() > 0)) {
        call->result = PdfFirstPageResult::PageUnreadable;
        return;
    }
    const double dpi = call->resolutionFor(points.width(), points.height(), call->context);
    call->resolution = dpi;
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    if (call->beforeDrawing) call->beforeDrawing(call->context);
    // The four -1 values ask for the whole page; shouldStop gets the context pointer wrapped in
    // the QVariant.
    call->image = first->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                       call->shouldStop, QVariant::fromValue<void*>(call->context));
    // Set even when shouldStop ended the drawing early.
    call->result = PdfFirstPageResult::Drawn;
}
