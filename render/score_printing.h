// Printing the score: the print command chooses a printer and a page range
// in the print dialog (or writes a PDF file without one) and draws each page
// with the score page drawing at the printer's resolution, zoom 1, the page
// and its fixed print margins fitted onto the printer's printable area.
#pragma once

#include <QPrinter>
#include <QString>
#include <filesystem>
#include <memory>
#include <string>

namespace cx {

struct RenderState;

struct PrintPageMapping;

// One print command.
struct PrintJob {
    // "Notaviewer - %s" with the score's name (its file name, or the name a
    // score not saved yet was given); at most 260 characters.
    std::u16string documentName;
    // The printer the dialog returned (or made for the output file).
    std::unique_ptr<QPrinter> printer;
    // True when the dialog returned success; only then does the job own the printer.
    bool dialogAccepted = false;
    int fromPage = 1;
    int toPage = 1;
    // When set, the pages go to this PDF file and no dialog is shown.
    QString outputFile;
    // Set once the pages were drawn and the printer finished the document
    // without an error.
    bool finished = false;
    // Set when Esc stopped the pages before the last.
    bool stopped = false;
};

// The print margins, in half page units: left, top, right, bottom.
inline constexpr int kPrintMarginLeft = 145;
inline constexpr int kPrintMarginTop = 185;
inline constexpr int kPrintMarginRight = 145;
inline constexpr int kPrintMarginBottom = 130;

// What the printer fit needs of the device, in device pixels: the physical
// sheet, the printable area and the printable area's offset on the sheet.
struct PrinterDeviceFacts {
    int physicalWidth = 0;
    int physicalHeight = 0;
    int printableWidth = 0;
    int printableHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
};
PrinterDeviceFacts printerDeviceFacts(const QPrinter& printer);

struct PrinterPageFit {
    int windowWidth = 0;
    int windowHeight = 0;
    int viewportWidth = 0;
    int viewportHeight = 0;
    // Where the page's top-left corner lies relative to the printable
    // area's origin, in drawing units.
    int pageOriginX = 0;
    int pageOriginY = 0;
    // Drawing units per page unit (24 / the page scale divisor).
    double pageUnitFactor = 24;
};

// The fit of a page of W x H page units (scale divisor S) with the print
// margins onto the printer's printable area at print scale k: keeps the
// content's aspect, shrinks it so that the page with its margins fits the
// sheet, centres it horizontally and puts its top at the top.
PrinterPageFit computePrinterPageMapping(const PrinterDeviceFacts& device, double pageWidth, double pageHeight,
                                         double scaleDivisor, double printScale);
// The page drawing's printer mapping from a fit.
PrintPageMapping toPrintPageMapping(const PrinterPageFit& fit);

// The screen mapping of a paint rectangle of w x h pixels: window extent
// (k x w, k x h) truncated, viewport extent (w, h).
void computeScreenPageMapping(int paintWidth, int paintHeight, double printScale, int& windowWidth,
                              int& windowHeight, int& viewportWidth, int& viewportHeight);

// Fills the job's document name, chooses the printer and the page range
// (the print dialog, or the output file); true when accepted.
bool choosePrinter(PrintJob& job, const std::u16string& documentName, int pageCount);
// Prints pages fromPage to toPage of the job, with the progress window; Esc
// held down stops after the current page. The current page is restored.
void printPages(RenderState& rs, PrintJob& job);
// Deletes the printer when the dialog was accepted and frees the name.
void releasePrintJob(PrintJob& job);

// The print command: the print dialog, then the chosen pages.
void printScore(RenderState& rs);
// The same into a PDF file, without a dialog: every page of the score. False
// when there is no page or the file could not be written.
bool printScoreToFile(RenderState& rs, const std::filesystem::path& pdfFile);

}  // namespace cx
