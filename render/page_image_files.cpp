/*
 * Turns a picture file, the first page of a PDF document or a scanner's delivery into the
 * two-colour page sprite of the view, and writes that sprite out as BMP or TIFF. The three ways in
 * meet in pageRecordFromImage, which fills a record of its own, and then in takePage, which puts
 * the record into the state from scannedPagesState(), looks for staves and adds a scanned page. An
 * input that fails before takePage is reported to the user and leaves the view's page as it was. A
 * PDF page is drawn on a second thread while the calling thread keeps the progress display going.
 */
#include "render/page_image_files.h"

#include <poppler-qt6.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QVariant>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/ui_bridge.h"
#include "render/page_image_ops.h"
#include "render/staff_locator.h"
#include "score/page_store.h"

namespace cx {

namespace {

constexpr int kFileNotLoaded = 10234;
constexpr int kImageNotWritten = 10270;
constexpr const char* kPageSpriteName = "page";

QString toQString(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A side of exactly kMaxPageImageSide pixels still passes; a single longer side is enough to
// refuse the picture.
bool tooLarge(int width, int height) { return width > kMaxPageImageSide || height > kMaxPageImageSide; }

// The reason goes in brackets below a blank line; with an empty reason the message ends after the
// path.
void reportOpenFailure(const std::filesystem::path& path, const std::string& reason) {
    std::string text = loadResString(kFileNotLoaded) + ": " + path.string();
    if (!reason.empty()) text += "\n\n(" + reason + ")";
    showErrorText(text);
}

// Takes a prepared page as the view's page; the view's zoom and flags stay.
void takePage(PageImageRecord&& page, const std::filesystem::path& source) {
    ScannedPagesState& st = scannedPagesState();
    st.view = std::move(page);
    st.view.refreshFromSprite();
    // A new picture is a new scanned page.
    st.currentScannedPage = -1;
    // Empty for a scan, which comes from no file.
    st.sourcePath = source;
    // These two names are set when the page is saved as BMP or TIFF, so they would otherwise still
    // point at files of the picture just replaced.
    st.pageDocumentName.clear();
    st.pageDocumentSecondName.clear();
    // Reads the view's page, so it has to follow the move and the refresh above.
    locatePageStaves();
    // Appends an entry because the index was set to -1 above; with a valid index the call would
    // add nothing.
    addScannedPage(0);
}

// The picture is encoded in memory first, so an unknown format or a failed encoding returns before
// the target is opened.
bool writeImage(const QImage& image, const char* format, const std::filesystem::path& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.canWrite() || !writer.write(image)) return false;
    SafeSave save(path);
    if (!save.isOpen()) return false;
    // A short write, as on a full disk, returns before commit() is reached.
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), save.file()) != std::size_t(bytes.size()))
        return false;
    return save.commit();
}

// The page image as a two-colour image: paper white, ink black.
QImage pageAsImage(const PageImageRecord& page) {
    int stride = 0;
    const std::uint8_t* rows = getPageImageBits(page, stride);
    // The bit layout below holds one bit per pixel, so other sprite modes give a null image, which
    // writePageImage reports as an unsupported mode.
    if (!rows || spriteModeBits(page.mode) != 1) return {};
    // Wraps the sprite's rows without copying them. The LSB format matches the sprite, where bit 0
    // of a byte is the leftmost pixel.
    QImage shared(rows, page.width, page.height, stride, QImage::Format_MonoLSB);
    shared.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // The change of bit order also gives the result pixels of its own, so it no longer depends on
    // the sprite's memory.
    return shared.convertToFormat(QImage::Format_Mono);
}

// On false the user has already seen a message, so callers just pass the result on.
bool writePageImage(const char* format, const std::filesystem::path& path) {
    const QImage image = pageAsImage(scannedPagesState().view);
    if (image.isNull()) {
        showErrorText(loadResString(kSpriteModeNotSupported));
        return false;
    }
    if (!writeImage(image, format, path)) {
        showErrorText(loadResString(kImageNotWritten) + ": " + path.string());
        return false;
    }
    return true;
}

}  // namespace

// Gives a null image when the sizes in the scan do not fit together; openScannedImage turns that
// into its message.
QImage imageFromScan(const ScannedImage& scan) {
    const int w = scan.info.width, h = scan.info.height, bpl = scan.bytesPerLine;
    if (w <= 0 || h <= 0 || bpl <= 0 || scan.pixels.size() < std::size_t(bpl) * std::size_t(h)) return {};
    QImage::Format format = QImage::Format_Grayscale8;
    // Bytes of a row that hold pixels, without padding: a width of 10 needs 10 bytes in grey, 30
    // in colour and 2 in black and white.
    int minimum = w;
    switch (scan.format) {
        case ScanPixelFormat::Grey8: break;
        case ScanPixelFormat::Rgb24:
            format = QImage::Format_RGB888;
            minimum = 3 * w;
            break;
        case ScanPixelFormat::BlackWhite1:
            format = QImage::Format_Mono;
            minimum = (w + 7) / 8;
            break;
    }
    if (bpl < minimum) return {};
    QImage image(w, h, format);
    if (image.isNull()) return {};
    // Index 1 is black, so a set bit in the scan means ink.
    if (format == QImage::Format_Mono) image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Copied row by row because QImage pads its rows to four bytes, so its row length can differ
    // from the scan's.
    for (int y = 0; y < h; ++y)
        std::copy_n(scan.pixels.data() + std::size_t(y) * std::size_t(bpl), minimum, image.scanLine(y));
    return image;
}

// Works on a local record and moves it to the caller's at the very end, so a failure sets the
// error text and leaves page untouched.
bool pageRecordFromImage(const QImage& source, int resolution, PageImageRecord& page, std::string& error) {
    if (source.isNull()) {
        error = "the picture is empty";
        return false;
    }
    if (tooLarge(source.width(), source.height())) {
        error = "the picture is larger than " + std::to_string(kMaxPageImageSide) + " pixels";
        return false;
    }
    // Transparent parts count as paper.
    QImage grey;
    if (source.hasAlphaChannel()) {
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, source);
        // The painter must be finished with the image before its pixels are converted.
        p.end();
        grey = flat.convertToFormat(QImage::Format_Grayscale8);
    } else {
        grey = source.convertToFormat(QImage::Format_Grayscale8);
    }
    if (grey.isNull()) {
        error = "not enough memory for the picture";
        return false;
    }
    const int w = grey.width(), h = grey.height();
    std::array<double, 256> histogram{};
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) histogram[line[x]] += 1.0;
    }
    // Values below the split become ink. The lower bound of 1 keeps pure black (0) as ink even
    // when the search returns 0, since no value lies below 0.
    const int split = std::max(1, findThresholdSplit(histogram.data(), 256));
    const std::size_t rowBytes = std::size_t(spriteRowBytes(w, 1));
    PageImageRecord made;
    // The area has to hold its own header, the sprite's header and all pixel rows.
    made.image = newSpriteArea(kSpriteAreaHeaderBytes + kSpriteHeaderBytes + rowBytes * std::size_t(h));
    if (made.image.empty() || createSprite(made.image, kPageSpriteName, w, h, kSpriteModeOneBit) != kSpriteOk) {
        error = loadResString(kSpriteAreaTooSmall);
        if (error.empty()) error = "not enough memory for the page image";
        return false;
    }
    made.spriteName = kPageSpriteName;
    int stride = 0;
    std::uint8_t* rows = spriteRows(made.image, made.spriteName, stride);
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        // Pixel 10 goes to byte 1 (10 >> 3), bit 2 (10 & 7). The loop sets ink bits and never
        // clears one, so it counts on the new sprite's rows being zero.
        std::uint8_t* out = rows + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < w; ++x)
            if (line[x] < split) out[x >> 3] = std::uint8_t(out[x >> 3] | (1u << (x & 7)));
    }
    made.resolution = resolution > 0 ? resolution : kDefaultPageResolution;
    made.refreshFromSprite();
    page = std::move(made);
    return true;
}

// Returns 0 on success and 1 on failure, the reverse of the bool functions around it.
int loadBitmapIntoSprite(PageImageRecord& page, const std::filesystem::path& path, std::string& error) {
    QImageReader reader(toQString(path));
    // Applies the orientation stored in the picture, so a photo taken sideways comes out upright.
    reader.setAutoTransform(true);
    // Asked for before decoding, so an oversized picture is refused without reading its pixels.
    // Where the format cannot tell, the size is invalid and pageRecordFromImage tests it after
    // reading.
    const QSize size = reader.size();
    if (size.isValid() && tooLarge(size.width(), size.height())) {
        error = "the picture is larger than " + std::to_string(kMaxPageImageSide) + " pixels";
        return 1;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString().toStdString();
        return 1;
    }
    // Dots per inch from the picture where it says, else the page default.
    const int dpi = image.dotsPerMeterX() > 0 ? static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254)) : 0;
    PageImageRecord made;
    // 11811 dots per metre give 300 dpi. Values outside 50 to 2400 are taken as unusable and
    // replaced by the default.
    if (!pageRecordFromImage(image, dpi >= 50 && dpi <= 2400 ? dpi : kDefaultPageResolution, made, error)) return 1;
    page = std::move(made);
    return 0;
}

bool openImageDocument(const std::filesystem::path& path) {
    PageImageRecord page;
    std::string error;
    if (loadBitmapIntoSprite(page, path, error) != 0) {
        reportOpenFailure(path, error);
        return false;
    }
    // Set after loading has succeeded, so a failed attempt keeps the earlier path.
    scannedPagesState().imageDocumentPath = path;
    takePage(std::move(page), path);
    return true;
}

namespace {

// What drawing a PDF page may take: the pixels of the largest sheet (A3 at
// the page resolution), and memory for the drawing beyond the image.
constexpr double kLargestSheetInches = 11.7 * 16.6;
constexpr std::size_t kMostPdfDrawingBytes = std::size_t{1} << 30;
constexpr int kOpeningPdfText = 11566;  // "Opening file - press Esc to stop"

// The process's resident memory in bytes (0 when unknown).
std::size_t residentBytes() {
    // The second number in statm is the resident size in memory pages: 25600 pages of 4096 bytes
    // are 100 MiB.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0, resident = 0;
    const bool read = std::fscanf(f, "%lu %lu", &pages, &resident) == 2;
    std::fclose(f);
    return read ? std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// Shared by two threads: the calling thread sets cancelled, the drawing thread sets outOfMemory,
// hence the atomics. memoryAtStart is plain because it is written before the drawing thread
// starts.
struct PdfDrawing {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> outOfMemory{false};
    std::size_t memoryAtStart = 0;
};

// Poppler calls this on the drawing thread while it renders. The closure carries a bare pointer,
// so the PdfDrawing must live until rendering returns.
bool shouldStopDrawing(const QVariant& closure) {
    auto* drawing = static_cast<PdfDrawing*>(closure.value<void*>());
    if (drawing->cancelled) return true;
    const std::size_t now = residentBytes();
    // Measures the growth of the whole process: with 200 MiB at the start, drawing stops above
    // 1224 MiB.
    if (now > drawing->memoryAtStart + kMostPdfDrawingBytes) {
        drawing->outOfMemory = true;
        return true;
    }
    return false;
}

}  // namespace

// Sizes are in points, 72 to the inch, and must be above zero because both are divided by;
// openPdfDocument tests that first.
double pdfPageResolution(double widthPoints, double heightPoints) {
    // The page resolution, less for a page larger than the largest sheet,
    // so that no side passes the page image's limit and the pixels stay
    // within those of the largest sheet.
    const double wide = widthPoints / 72.0, high = heightPoints / 72.0;
    double dpi = kDefaultPageResolution;
    // One pixel below the limit leaves room for rounding, as pageRecordFromImage refuses a longer
    // side.
    dpi = std::min(dpi, (kMaxPageImageSide - 1) / std::max(wide, high));
    // The pixel count grows with the square of the resolution, hence the root: 23.4 by 16.6 inches
    // is twice the largest area, so the page gets at most 0.707 of the default.
    dpi = std::min(dpi, kDefaultPageResolution * std::sqrt(kLargestSheetInches / (wide * high)));
    return dpi;
}

// Each failure sets the error text and leaves the image null, so a single test near the end
// reports them all.
bool openPdfDocument(const std::filesystem::path& path) {
    std::string error;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(toQString(path));
    QImage image;
    if (!document) {
        error = "the file is not a readable PDF document";
    } else if (document->isLocked()) {
        error = "the document is protected by a password";
    } else if (document->numPages() < 1) {
        error = "the document has no pages";
    } else {
        std::unique_ptr<Poppler::Page> first = document->page(0);
        const QSizeF points = first ? first->pageSizeF() : QSizeF();
        // Written as "not greater than zero" so that a NaN size is refused too.
        if (!first || !(points.width() > 0) || !(points.height() > 0)) {
            error = "the first page cannot be read";
        } else {
            const double dpi = pdfPageResolution(points.width(), points.height());
            document->setRenderHint(Poppler::Document::Antialiasing, true);
            document->setRenderHint(Poppler::Document::TextAntialiasing, true);
            // The page is drawn on a thread of its own: the user interface
            // keeps answering, Esc stops the drawing, and so does a drawing
            // that takes more memory than a page may.
            auto drawing = std::make_shared<PdfDrawing>();
            // Must be taken before the thread starts, as it is the base for the memory limit.
            drawing->memoryAtStart = residentBytes();
            Poppler::Page* page = first.get();
            // The lambda holds its own share of drawing, which keeps the pointer in the closure
            // valid. The page pointer stays valid because first outlives the get() below.
            auto rendered = std::async(std::launch::async, [page, dpi, drawing] {
                return page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                           &shouldStopDrawing, QVariant::fromValue<void*>(drawing.get()));
            });
            UiBridge& ui = uiBridge();
            ui.showProgress(loadResString(kOpeningPdfText), path.filename().string());
            while (rendered.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                ui.updateProgress(0);
                // Esc just raises a flag; the loop goes on until the drawing has noticed it and
                // returned.
                if (isEscapePressed()) drawing->cancelled = true;
            }
            ui.closeProgress();
            image = rendered.get();
            if (drawing->cancelled) error = "the drawing of the page was stopped";
            else if (drawing->outOfMemory) error = "drawing the page would take more memory than a page may";
            else if (image.isNull()) error = "the first page cannot be drawn";
            // Drops whatever a stopped drawing delivered, so a half-drawn page cannot become the
            // view's page.
            if (!error.empty()) image = QImage();
        }
    }
    PageImageRecord page;
    if (image.isNull() || !pageRecordFromImage(image, kDefaultPageResolution, page, error)) {
        reportOpenFailure(path, error);
        return false;
    }
    scannedPagesState().pdfDocumentPath = path;
    takePage(std::move(page), path);
    return true;
}

bool openScannedImage(const ScannedImage& scan) {
    const QImage image = imageFromScan(scan);
    PageImageRecord page;
    std::string error = "the scanner delivered an image that cannot be read";
    const int dpi = static_cast<int>(std::lround(scan.info.xResolution));
    // A failed conversion replaces the general scanner message with its own reason.
    if (image.isNull() || !pageRecordFromImage(image, dpi > 0 ? dpi : kDefaultPageResolution, page, error)) {
        showErrorText(error);
        return false;
    }
    takePage(std::move(page), {});
    return true;
}

// Uses the left ends of the first outline for the first staff. When no staff is found, those two
// values stay as they were.
void locatePageStaves() {
    PageImageRecord& page = scannedPagesState().view;
    page.positions.clearPositions();
    page.outlines = locateStaves(page.positions.image);
    if (page.outlines.count > 0) {
        const StaffOutline& first = page.outlines.outlines[0];
        page.firstStaffTop = first.yTopLeft;
        page.firstStaffBottom = first.yBottomLeft;
    }
}

// Adds an entry when the current index names none: with three pages and index -1, a fourth is
// added and the index becomes 3. Otherwise nothing changes and flags goes unused.
void addScannedPage(int flags) {
    ScannedPagesState& st = scannedPagesState();
    auto& pages = pageStore().scannedPages;
    if (st.currentScannedPage < 0 || st.currentScannedPage >= static_cast<int>(pages.size())) {
        ScannedPage entry;
        entry.uniqueId = newUniquePageId();
        entry.flags = std::uint32_t(flags);
        pages.push_back(entry);
        st.currentScannedPage = static_cast<int>(pages.size()) - 1;
    }
}

bool savePageImageBitmap(const std::filesystem::path& path) {
    if (!writePageImage("BMP", path)) return false;
    // Recorded after the write, so a failed save keeps the earlier name.
    scannedPagesState().pageDocumentName = path;
    return true;
}

// Also writes the page, as TIFF, before it records the name.
bool recordPageImageName(const std::filesystem::path& path) {
    if (!writePageImage("TIFF", path)) return false;
    scannedPagesState().pageDocumentSecondName = path;
    return true;
}

}  // namespace cx
