/*
 * Turns a print command into drawn pages. Both entry points fill a job record and go through
 * runPrintJob, which picks the printer, switches the drawing state to printing and lets printPages
 * measure the sheet, fit the page onto it and draw. The job carries printer, page range and
 * outcome from step to step. PDF output with a file name is first diverted to a temporary file,
 * which takes the target's place only after the painter has ended and the file was checked. The
 * work is done on the shared score model and render state, so current page and zoom are changed
 * and put back.
 */
#include "render/score_printing.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "platform/ui_bridge.h"
#include "render/render_state.h"
#include "render/score_page_drawing.h"
#include "score/page_store.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kPrintingScore = 10283;
// One more than the longest name kept: names are cut to 259 UTF-16 units.
constexpr std::size_t kDocumentNameLength = 260;

// Rounds halves up for the non-negative values passed here: 72.5 becomes 73.
int nint(double v) { return int(std::trunc(v + 0.5)); }

// The printing flag of the drawing state for the pages of a job; the zoom
// is 1 while it is set and comes back afterwards.
class PrintingScope {
public:
    // The old zoom is stored by the initialiser list, before the body sets it to 1.
    explicit PrintingScope(RenderState& rs) : rs_(rs), zoom_(rs.view.zoom) {
        rs.drawing.printing = true;
        setScoreZoom(rs, 1.0, false);
    }
    // Runs on every way out of the scope. The flag is cleared before the zoom comes back, so
    // setScoreZoom sees the screen state again.
    ~PrintingScope() {
        rs_.drawing.printing = false;
        setScoreZoom(rs_, zoom_, false);
    }
    // A copy would end the printing state a second time, so there is none.
    PrintingScope(const PrintingScope&) = delete;
    PrintingScope& operator=(const PrintingScope&) = delete;

private:
    RenderState& rs_;
    double zoom_;
};

// The print job's name: the score's name as its window shows it, the file
// name of its score file or, for a score not saved yet (one created from
// the tracks), the name it was given.
std::u16string printDocumentName() {
    std::u16string name = u"Notaviewer - " + scoreDocumentDisplayName();
    if (name.size() > kDocumentNameLength - 1) name.resize(kDocumentNameLength - 1);
    return name;
}

// A PDF printer whose sheet is the score's page.
std::unique_ptr<QPrinter> pdfPrinter(const QString& file) {
    // A page unit counts as 0.2 mm here: 1050 units make a sheet 210 mm wide. Width and height
    // each fall back to the g value when the score page value is not positive. If one is still not
    // positive, the printer keeps its default layout.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    const ScoreModel& m = scoreModel();
    const double width = (m.scorePageWidth > 0 ? m.scorePageWidth : m.gPageWidth) * 0.2;
    const double height = (m.scorePageHeight > 0 ? m.scorePageHeight : m.gPageHeight) * 0.2;
    if (width > 0 && height > 0) {
        const QPageSize size(QSizeF(width, height), QPageSize::Millimeter);
        printer->setPageLayout(QPageLayout(size, width > height ? QPageLayout::Landscape : QPageLayout::Portrait,
                                           QMarginsF(0, 0, 0, 0)));
    }
    return printer;
}

}  // namespace

// Measures the layout at the printer's own resolution. The offsets are the distance from the
// sheet's edge to the printable area, so a layout without margins gives 0 for both.
PrinterDeviceFacts printerDeviceFacts(const QPrinter& printer) {
    const int dpi = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect full = layout.fullRectPixels(dpi);
    const QRect paint = layout.paintRectPixels(dpi);
    PrinterDeviceFacts d;
    d.physicalWidth = full.width();
    d.physicalHeight = full.height();
    d.printableWidth = paint.width();
    d.printableHeight = paint.height();
    d.offsetX = paint.left() - full.left();
    d.offsetY = paint.top() - full.top();
    return d;
}

// Works in two steps: the content, which is the page less its margins, is fitted to the printable
// area, then shrunk by f until the margins fit the sheet as well. Margins may fall on the
// unprintable edge, but content may not.
PrinterPageFit computePrinterPageMapping(const PrinterDeviceFacts& device, double W, double H, double S, double k) {
    PrinterPageFit fit;
    // Written as a negated test so that NaN is replaced too, not just zero and negative divisors.
    if (!(S > 0)) S = 1;
    const double a = 24 / S;
    fit.pageUnitFactor = a;
    // The margin constants are in half page units, hence the half factor. With S = 24, a is 1 and
    // the left margin of 145 becomes nint(72.5) = 73 drawing units.
    const double c = a * 0.5;
    const int ml = nint(c * kPrintMarginLeft);
    const int mt = nint(c * kPrintMarginTop);
    const int mr = nint(c * kPrintMarginRight);
    const int mb = nint(c * kPrintMarginBottom);
    const double cW = a * W + 0.5 - (ml + mr);
    const double cH = a * H + 3 + 0.5 - (mt + mb);

    const double pw = std::abs(device.physicalWidth);
    const double ph = std::abs(device.physicalHeight);
    const double hr = std::abs(device.printableWidth);
    const double vr = std::abs(device.printableHeight);
    const double ox = std::abs(device.offsetX);
    const double oy = std::abs(device.offsetY);
    // A page or printable area of no size has nothing to fit.
    if (!(cW > 0) || !(cH > 0) || !(hr > 0) || !(vr > 0)) return fit;
    // The unprintable strips at the right and bottom. X0 to Y1 below are the sheet's edges seen
    // from the printable area's origin: a sheet of 1000 with 900 printable at offset 50 runs from
    // -50 to 950.
    const double rs = pw - ox - hr;
    const double bs = ph - oy - vr;
    const double X0 = -ox, X1 = hr + rs, Y0 = -oy, Y1 = vr + bs;

    // The side that runs out first sets the size. For a printable area of 4000 x 6000 and r =
    // 1.25, 6000 / 4000 = 1.5 is larger, so the width is filled and the height becomes 5000.
    const double r = cH / cW;
    double uW, uH;
    if (vr / hr > r) {
        uW = hr;
        uH = nint(hr * r);
    } else {
        uH = vr;
        uW = nint(vr / r);
    }
    const double I = uW / cW;
    const double Lx = -ml * I, Ty = -mt * I, Rx = uW + mr * I, By = uH + mb * I;
    // A zero denominator gives 1, which puts no limit on the minimum below.
    auto ratio = [](double num, double den) { return den != 0 ? num / den : 1.0; };
    // Starting from 1.0 means the content is only ever shrunk here, never enlarged.
    const double f = std::min({1.0, ratio(X1 - X0, Rx - Lx), ratio(Y1 - Y0, By - Ty), ratio(std::abs(X1), std::abs(Rx)),
                               ratio(std::abs(Y1), std::abs(By)), ratio(std::abs(X0 - hr), std::abs(Lx - uW)),
                               ratio(std::abs(Y0 - vr), std::abs(Ty - uH))});
    // The leftmost place for the content: its left margin begins at the sheet's edge, or the
    // content at the printable edge if that lies further in. xc is then the middle between this
    // and the rightmost place, where the right margin ends at the sheet's edge.
    const double xo = std::trunc(std::max(0.0, X0 - f * Lx));
    const double yo = std::max(0.0, Y0 - f * Ty);
    const double xc = std::trunc(xo + (X1 - f * Rx - xo) * 0.5);

    fit.windowWidth = int(std::trunc(k * cW));
    fit.windowHeight = int(std::trunc(k * cH));
    fit.viewportWidth = int(std::trunc(f * uW));
    fit.viewportHeight = int(std::trunc(f * uH));
    // Dividing by I * f turns device pixels back into drawing units. Taking off the margin moves
    // from the content's corner to the page's corner, so the result can be negative.
    fit.pageOriginX = int(std::trunc(xc / (I * f))) - ml;
    fit.pageOriginY = int(std::trunc(std::trunc(yo) / (I * f))) - mt;
    return fit;
}

PrintPageMapping toPrintPageMapping(const PrinterPageFit& fit) {
    PrintPageMapping m;
    m.windowWidth = fit.windowWidth;
    m.windowHeight = fit.windowHeight;
    m.viewportWidth = fit.viewportWidth;
    m.viewportHeight = fit.viewportHeight;
    m.pageOriginX = fit.pageOriginX;
    m.pageOriginY = fit.pageOriginY;
    m.pageUnitFactor = fit.pageUnitFactor;
    return m;
}

// With k = 2, a width of 800 pixels gives a window extent of 1600, two logical units to a pixel.
void computeScreenPageMapping(int paintWidth, int paintHeight, double k, int& windowWidth, int& windowHeight,
                              int& viewportWidth, int& viewportHeight) {
    viewportWidth = std::abs(paintWidth);
    viewportHeight = std::abs(paintHeight);
    windowWidth = int(std::trunc(k * viewportWidth));
    windowHeight = int(std::trunc(k * viewportHeight));
}

// The range starts as the whole score and is narrowed only if the user picked a page range. A
// cancelled dialog drops the printer, so the job holds none when this returns false.
bool choosePrinter(PrintJob& job, const std::u16string& documentName, int pageCount) {
    job.documentName = documentName.substr(0, kDocumentNameLength - 1);
    job.fromPage = 1;
    job.toPage = pageCount;
    if (!job.outputFile.isEmpty()) {
        job.printer = pdfPrinter(job.outputFile);
    } else {
        job.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        job.printer->setFromTo(1, pageCount);
        QPrintDialog dialog(job.printer.get(), QApplication::activeWindow());
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setMinMax(1, std::max(1, pageCount));
        if (dialog.exec() != QDialog::Accepted) {
            job.printer.reset();
            return false;
        }
        if (job.printer->printRange() == QPrinter::PageRange) {
            job.fromPage = job.printer->fromPage();
            job.toPage = job.printer->toPage();
        }
    }
    job.printer->setDocName(QString::fromStdU16String(job.documentName));
    return true;
}

// Needs the printing state to be set by the caller, since printScale reads it. If the painter
// cannot begin, no page is drawn and finished stays false, but the progress window is still closed
// and the current page restored.
void printPages(RenderState& rs, PrintJob& job) {
    if (!job.printer) return;
    ScoreModel& m = scoreModel();
    QPainter painter;
    painter.begin(job.printer.get());
    const int remembered = m.currentPage;
    UiBridge& ui = uiBridge();
    // Escape stops the printing between pages.
    ui.showProgress(loadResString(kPrintingScore), "", true);
    if (painter.isActive() && job.toPage >= job.fromPage) {
        // Lives inside this block so that it is gone before painter.end() below.
        DrawContext dc(painter);
        const int count = job.toPage - job.fromPage + 1;
        int done = 0;
        for (int p = job.fromPage; p <= job.toPage; ++p) {
            // A page outside the score ends the loop without counting as stopped: a range of 3 to
            // 9 in a score of 5 pages prints 3, 4 and 5.
            if (p < 1 || p > m.pageCount) break;
            // loadPageStaffLayout takes no page number, so the current page has to be set before
            // it.
            m.currentPage = p;
            loadPageStaffLayout();
            // The printer already starts on a fresh page; asking before the first one would put
            // out an empty sheet.
            if (done > 0) job.printer->newPage();
            const PrinterPageFit fit = computePrinterPageMapping(printerDeviceFacts(*job.printer), m.gPageWidth,
                                                                 m.gPageHeight, 1.0, printScale(rs));
            rs.view.pageUnitFactor = fit.pageUnitFactor;
            const PrintPageMapping mapping = toPrintPageMapping(fit);
            drawScorePage(rs, m, p, 0, 0, &dc, IntRect{1, 1, 1, 1}, &mapping);
            ++done;
            ui.updateProgress(100 * done / count);
            // Not asked after the last page, where the job is complete and Escape has nothing left
            // to stop.
            if (p < job.toPage && isEscapePressed()) {
                job.stopped = true;
                break;
            }
        }
    }
    // end() must come first: it completes the document, and only then does the printer state tell
    // whether that worked.
    if (painter.isActive()) job.finished = painter.end() && job.printer->printerState() != QPrinter::Error;
    ui.closeProgress();
    // The layout loaded last belongs to a printed page, so it is loaded again for the remembered
    // one before the views are told.
    m.currentPage = remembered;
    loadPageStaffLayout();
    clearStaffRowTable(rs.staffRows);
    const ScoreViewServices& services = rs.services;
    if (services.redrawStaffNames) services.redrawStaffNames();
    scoreDocumentObservers().notify(&ScoreDocumentObserver::viewChanged);
}

void releasePrintJob(PrintJob& job) {
    if (job.dialogAccepted) job.printer.reset();
    job.documentName.clear();
}

namespace {

constexpr int kCannotOpenText = 10229;
constexpr int kNoRoomText = 10482;
constexpr int kSaveFailedText = 10483;

bool isWholePdf(const std::filesystem::path& file) {
    // A PDF ends with "startxref", the offset of its cross-reference table
    // and "%%EOF". A file cut short (a full disc) lacks that end, and one
    // that lost bytes on the way has the table somewhere else.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const off_t length = std::min<off_t>(st.st_size, 1024);
        tail.resize(static_cast<std::size_t>(length));
        // A short read clears the tail, so the keyword is not found and the file counts as
        // incomplete.
        if (::pread(fd, tail.data(), tail.size(), st.st_size - length) != length) tail.clear();
    }
    bool whole = false;
    // Searched from the back, because the last entry is the one in force; the number begins 9
    // characters on, after the keyword.
    const std::size_t at = tail.rfind("startxref");
    if (at != std::string::npos) {
        char* end = nullptr;
        const char* number = tail.c_str() + at + 9;
        const long long offset = std::strtoll(number, &end, 10);
        const char* after = end;
        while (after && (*after == ' ' || *after == '\r' || *after == '\n')) ++after;
        const bool endsWithEof = after && std::string_view(after).substr(0, 5) == "%%EOF";
        char table[4] = {};
        // Conditions run left to right, so the read happens only for an offset whose four bytes
        // lie within the file.
        whole = end != number && endsWithEof && offset > 0 && offset + 4 <= st.st_size &&
                ::pread(fd, table, sizeof table, offset) == 4 && std::string_view(table, 4) == "xref";
    }
    ::close(fd);
    return whole;
}

// The pages of a PDF job go to a temporary file beside the chosen one, which
// replaces it (keeping its mode, and a link as a link) only when the printer
// finished without an error and the file was written whole. A file that
// cannot be written is reported: a full disc as such.
class PdfOutput {
public:
    // The target is taken from the printer before its output name is changed, and save_ is built
    // from it, so the member order matters. This has to happen before painting begins, when the
    // printer opens its file.
    explicit PdfOutput(QPrinter& printer)
        : target_(printer.outputFileName().toStdString()), save_(target_), opened_(save_.isOpen()) {
        if (opened_) printer.setOutputFileName(QString::fromStdString(save_.temporaryPath().string()));
    }
    bool isOpen() const { return opened_; }

    // A print stopped by the user leaves the earlier file as it was.
    void abandon() { save_.abandon(); }

    // Call after the painter has ended, or the end of the PDF is not yet written. The size is read
    // before the temporary file is given up, as the failure message needs it. A failed commit is
    // handled like a failed print.
    bool finish(bool printed) {
        std::error_code ec;
        const auto written = std::filesystem::file_size(save_.temporaryPath(), ec);
        const bool whole = printed && isWholePdf(save_.temporaryPath());
        if (whole && save_.commit()) return true;
        save_.abandon();
        reportFailure(ec ? 0 : written);
        return false;
    }

    void reportFailure(std::uintmax_t attempted) const {
        const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
        // What the pages need is at least what was written before the disc
        // ran out, and a small score's PDF runs to tens of kilobytes.
        const std::uintmax_t needed = std::max<std::uintmax_t>(attempted + (64u << 10), 1u << 20);
        // Room is tested first, so a file that could not even be opened because of a full disc is
        // reported as that. The number shown is in MiB: after 5 MiB written, needed is 5 MiB + 64
        // KiB and 5 is shown.
        if (lacksRoomFor(folder, needed))
            showInfoMessage(kNoRoomText, static_cast<int>(std::max<std::uintmax_t>(1, needed >> 20)));
        else if (!opened_)
            showErrorText(loadResString(kCannotOpenText) + target_.string());
        else
            showInfoMessage(kSaveFailedText);
    }

private:
    // Keep this order: save_ is initialised from target_, and opened_ from save_.
    std::filesystem::path target_;
    SafeSave save_;
    bool opened_;
};

// True means the printer was accepted, not that pages came out; job.finished tells that and stays
// readable after the release.
bool runPrintJob(RenderState& rs, PrintJob& job) {
    // Declared first so that it is destroyed last, on the early returns as well.
    struct Release {
        PrintJob& job;
        ~Release() {
            updateScoreCommandStates();
            releasePrintJob(job);
        }
    } release{job};
    const std::u16string name = printDocumentName();
    job.dialogAccepted = choosePrinter(job, name, scoreModel().pageCount);
    if (!job.dialogAccepted) return false;
    // Print to File, from the dialog or without one.
    std::optional<PdfOutput> pdf;
    if (job.printer->outputFormat() == QPrinter::PdfFormat && !job.printer->outputFileName().isEmpty()) {
        pdf.emplace(*job.printer);
        if (!pdf->isOpen()) {
            pdf->reportFailure(0);
            return true;
        }
    }
    {
        // The inner block puts the zoom back before finish() can show a message.
        PrintingScope printing(rs);
        printPages(rs, job);
    }
    if (pdf && job.stopped) {
        pdf->abandon();
        // The painter may have ended without error, so a stopped PDF must be marked unfinished
        // here.
        job.finished = false;
    } else if (pdf) {
        job.finished = pdf->finish(job.finished);
    }
    return true;
}

}  // namespace

void printScore(RenderState& rs) {
    PrintJob job;
    runPrintJob(rs, job);
}

bool printScoreToFile(RenderState& rs, const std::filesystem::path& pdfFile) {
    if (scoreModel().pageCount <= 0) return false;
    PrintJob job;
    // The path must not be empty, since choosePrinter takes an empty outputFile as the request for
    // a dialog.
    job.outputFile = QString::fromStdString(pdfFile.string());
    return runPrintJob(rs, job) && job.finished;
}

}  // namespace cx
