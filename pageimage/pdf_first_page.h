// The reading of a PDF document's first page, done by the PDF library. That
// library (with the thirty-odd libraries it brings) is loaded only when the
// first PDF document is opened, not with every program that links the page
// images: the reading lies in a small library of the program's own,
// libcx_pdf.so, which links it and is loaded by file name from the
// program's library folder. The call passes plain pointers and Qt values
// built by the same Qt on both sides.
#pragma once

#include <QImage>
#include <QString>
#include <QVariant>

namespace cx {

// How far the reading got.
enum class PdfFirstPageResult : int {
    Drawn = 0,          // the page was drawn (the image may still be null)
    NotReadable = 1,    // not a PDF document the library can read
    Locked = 2,         // protected by a password
    NoPages = 3,        // the document has no pages
    PageUnreadable = 4  // the first page or its size cannot be read
};

struct PdfFirstPageCall {
    // In.
    const QString* path = nullptr;
    // The resolution to draw a page of this size at, in dots per inch.
    double (*resolutionFor)(double widthPoints, double heightPoints, void* context) = nullptr;
    // Called just before the drawing starts.
    void (*beforeDrawing)(void* context) = nullptr;
    // Asked during the drawing; true stops it. `closure` holds `context`.
    bool (*shouldStop)(const QVariant& closure) = nullptr;
    void* context = nullptr;
    // Out.
    PdfFirstPageResult result = PdfFirstPageResult::NotReadable;
    double resolution = 0.0;
    QImage image;
};

// The library's one entry point.
using DrawFirstPdfPageFn = void (*)(PdfFirstPageCall* call);
inline constexpr const char* kPdfLibraryName = "libcx_pdf.so";
inline constexpr const char* kDrawFirstPdfPageSymbol = "cxDrawFirstPdfPage";

}  // namespace cx
