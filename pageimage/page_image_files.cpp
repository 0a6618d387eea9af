#include "pageimage/page_image_files.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QVariant>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/com_server.h"
#include "platform/shared_library.h"
#include "platform/ui_bridge.h"
#include "pageimage/page_image_ops.h"
#include "pageimage/pdf_picture_sizes.h"
#include "pageimage/staff_locator.h"
#include "score/page_store.h"

namespace cx {

namespace {

constexpr int kFileNotLoaded = 10234;
constexpr int kImageNotWritten = 10270;
constexpr const char* kPageSpriteName = "page";

QString toQString(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

bool tooLarge(int width, int height) { return width > kMaxPageImageSide || height > kMaxPageImageSide; }

// A page image holds no more pixels than the largest sheet (A3) at the page
// resolution; a larger picture or PDF page is reduced to them, at a lower
// resolution.
constexpr double kMostPagePixels = kMostPdfPagePixels;
// The memory a picture may take once decoded: a page of the most pixels a
// page holds at twice its resolution in 32-bit colour (for the largest
// sheet, about 280 MB). A one-bit picture of four hundred million pixels
// fits; a header declaring more is refused before anything is decoded.
std::uint64_t mostPictureBytes(double mostPagePixels) {
    return static_cast<std::uint64_t>(std::max(1.0, mostPagePixels) * 4.0 * 4.0);
}
constexpr int kOpeningFileText = 11566;  // "Opening file - press Esc to stop"

std::string tooMuchMemoryText(std::uint64_t mostBytes) {
    return "the picture would take more than " + std::to_string(std::max<std::uint64_t>(1, mostBytes >> 20)) +
           " MB of memory";
}

void reportOpenFailure(const std::filesystem::path& path, const std::string& reason) {
    std::string text = loadResString(kFileNotLoaded) + ": " + path.string();
    if (!reason.empty()) text += "\n\n(" + reason + ")";
    showErrorText(text);
}

// Takes a prepared page as the view's page; the view's zoom and flags stay.
// `stavesLocated`: the page's outlines were found where it was read, off the
// user-interface thread (the staff search over a large or noisy picture
// takes a second or more).
void takePage(PageImageRecord&& page, const std::filesystem::path& source, bool stavesLocated) {
    ScannedPagesState& st = scannedPagesState();
    const StaffOutlineSet outlines = page.outlines;
    st.view = std::move(page);
    st.view.refreshFromSprite();
    // A new picture is a new scanned page.
    st.currentScannedPage = -1;
    st.sourcePath = source;
    st.pageDocumentName.clear();
    st.pageDocumentSecondName.clear();
    if (stavesLocated) setPageOutlines(st.view, outlines);
    else locatePageStaves();
    addScannedPage(0);
}

bool writeImage(const QImage& image, const char* format, const std::filesystem::path& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.canWrite() || !writer.write(image)) return false;
    SafeSave save(path);
    if (!save.isOpen()) return false;
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), save.file()) != std::size_t(bytes.size()))
        return false;
    return save.commit();
}

// The page image as a two-colour image: paper white, ink black.
QImage pageAsImage(const PageImageRecord& page) {
    int stride = 0;
    const std::uint8_t* rows = getPageImageBits(page, stride);
    if (!rows || spriteModeBits(page.mode) != 1) return {};
    QImage shared(rows, page.width, page.height, stride, QImage::Format_MonoLSB);
    shared.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return shared.convertToFormat(QImage::Format_Mono);
}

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

QImage imageFromScan(const ScannedImage& scan) {
    const int w = scan.info.width, h = scan.info.height, bpl = scan.bytesPerLine;
    if (w <= 0 || h <= 0 || bpl <= 0 || scan.pixels.size() < std::size_t(bpl) * std::size_t(h)) return {};
    QImage::Format format = QImage::Format_Grayscale8;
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
    if (format == QImage::Format_Mono) image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < h; ++y)
        std::copy_n(scan.pixels.data() + std::size_t(y) * std::size_t(bpl), minimum, image.scanLine(y));
    return image;
}

namespace {

// Paper white under the transparent parts of an image.
QImage flattenedOnWhite(const QImage& source) {
    QImage flat(source.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, source);
    p.end();
    return flat;
}

// The image reduced by `factor` (above 1) to grey: every output pixel is the
// mean of the source pixels that fall into it. The source is converted a band
// of rows at a time, so a large picture never exists twice in full.
QImage reducedToGrey(const QImage& source, double factor) {
    const int w = source.width(), h = source.height();
    const int outW = std::max(1, static_cast<int>(w / factor));
    const int outH = std::max(1, static_cast<int>(h / factor));
    QImage out(outW, outH, QImage::Format_Grayscale8);
    if (out.isNull()) return {};
    std::vector<int> column(static_cast<std::size_t>(w));
    std::vector<double> columnWidth(static_cast<std::size_t>(outW));
    for (int x = 0; x < w; ++x) {
        column[std::size_t(x)] = std::min(outW - 1, static_cast<int>(x / factor));
        columnWidth[std::size_t(column[std::size_t(x)])] += 1.0;
    }
    // One-bit pictures are summed from their bits, others from a grey copy
    // of each band.
    const bool mono = source.format() == QImage::Format_Mono || source.format() == QImage::Format_MonoLSB;
    const bool lsb = source.format() == QImage::Format_MonoLSB;
    std::array<double, 2> bitGrey{0.0, 255.0};
    if (mono && source.colorCount() >= 2) bitGrey = {double(qGray(source.color(0))), double(qGray(source.color(1)))};
    std::vector<double> sums(static_cast<std::size_t>(outW));
    int row = 0;
    for (int oy = 0; oy < outH; ++oy) {
        const int end = oy == outH - 1 ? h : std::min(h, static_cast<int>((oy + 1) * factor));
        std::fill(sums.begin(), sums.end(), 0.0);
        if (mono) {
            for (int y = row; y < end; ++y) {
                const uchar* line = source.constScanLine(y);
                for (int x = 0; x < w; ++x) {
                    const int bit = lsb ? (line[x >> 3] >> (x & 7)) & 1 : (line[x >> 3] >> (7 - (x & 7))) & 1;
                    sums[std::size_t(column[std::size_t(x)])] += bitGrey[std::size_t(bit)];
                }
            }
        } else if (end > row) {
            QImage band = source.copy(0, row, w, end - row);
            if (band.hasAlphaChannel()) band = flattenedOnWhite(band);
            band = band.convertToFormat(QImage::Format_Grayscale8);
            if (band.isNull()) return {};
            for (int y = 0; y < band.height(); ++y) {
                const uchar* line = band.constScanLine(y);
                for (int x = 0; x < w; ++x) sums[std::size_t(column[std::size_t(x)])] += line[x];
            }
        }
        const double rows = std::max(1, end - row);
        uchar* line = out.scanLine(oy);
        for (int x = 0; x < outW; ++x)
            line[x] = static_cast<uchar>(std::lround(sums[std::size_t(x)] / (columnWidth[std::size_t(x)] * rows)));
        row = std::max(row, end);
    }
    return out;
}

}  // namespace

bool pageRecordFromImage(const QImage& source, int resolution, PageImageRecord& page, std::string& error,
                         double mostPixels) {
    if (source.isNull()) {
        error = "the picture is empty";
        return false;
    }
    if (tooLarge(source.width(), source.height())) {
        error = "the picture is larger than " + std::to_string(kMaxPageImageSide) + " pixels";
        return false;
    }
    if (resolution <= 0) resolution = kDefaultPageResolution;
    // A picture with more pixels than the largest sheet at the page
    // resolution is reduced to them, its resolution with it.
    QImage grey;
    const double pixels = static_cast<double>(source.width()) * source.height();
    if (pixels > mostPixels) {
        const double factor = std::sqrt(pixels / mostPixels);
        grey = reducedToGrey(source, factor);
        resolution = std::max(1, static_cast<int>(std::lround(resolution / factor)));
    } else if (source.hasAlphaChannel()) {
        // Transparent parts count as paper.
        grey = flattenedOnWhite(source).convertToFormat(QImage::Format_Grayscale8);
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
    const int split = std::max(1, findThresholdSplit(histogram.data(), 256));
    const std::size_t rowBytes = std::size_t(spriteRowBytes(w, 1));
    PageImageRecord made;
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
        std::uint8_t* out = rows + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < w; ++x)
            if (line[x] < split) out[x >> 3] = std::uint8_t(out[x >> 3] | (1u << (x & 7)));
    }
    made.resolution = resolution;
    made.refreshFromSprite();
    page = std::move(made);
    return true;
}

namespace {

std::uint32_t littleOrBig32(const unsigned char* p, bool big) {
    return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
               : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
std::uint32_t littleOrBig16(const unsigned char* p, bool big) {
    return big ? std::uint32_t(p[0]) << 8 | p[1] : std::uint32_t(p[1]) << 8 | p[0];
}

// What the header of a Windows bitmap or a TIFF file declares beyond its
// size: the buffers its reader allocates before reading the pixels. Empty
// when nothing is wrong (or the file is of another kind); the toolkit's
// reader reports the faults it finds itself.
std::string declaredLayoutProblem(const std::filesystem::path& path, std::uint64_t mostBytes) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[30] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {};
    in.seekg(0, std::ios::end);
    const auto fileBytes = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));

    if (head[0] == 'B' && head[1] == 'M') {
        const std::uint32_t pixelsAt = littleOrBig32(head + 10, false);
        const std::uint32_t infoSize = littleOrBig32(head + 14, false);
        if (infoSize < 40) return {};
        const auto width = static_cast<std::int32_t>(littleOrBig32(head + 18, false));
        const auto height = static_cast<std::int32_t>(littleOrBig32(head + 22, false));
        const std::uint32_t bits = littleOrBig16(head + 28, false);
        unsigned char compression[4] = {};
        in.clear();
        in.seekg(30);
        if (!in.read(reinterpret_cast<char*>(compression), 4)) return {};
        const std::uint32_t packing = littleOrBig32(compression, false);
        if (width <= 0 || height == 0 || bits == 0 || (packing != 0 && packing != 3)) return {};
        // Uncompressed rows of whole 32-bit words, bottom-up or top-down.
        const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
        const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
        if (std::uint64_t(pixelsAt) + rowBytes * rows > fileBytes)
            return "the file is shorter than the picture its header declares";
        return {};
    }

    const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
    if (!little && !big) return {};
    const std::uint32_t directory = littleOrBig32(head + 4, big);
    unsigned char count[2] = {};
    in.clear();
    in.seekg(directory);
    if (!in.read(reinterpret_cast<char*>(count), 2)) return {};
    std::uint64_t width = 0, height = 0, bits = 1, samples = 1, rowsPerStrip = 0, tileWidth = 0, tileHeight = 0;
    const std::uint32_t entries = std::min<std::uint32_t>(littleOrBig16(count, big), 512);
    for (std::uint32_t i = 0; i < entries; ++i) {
        unsigned char e[12] = {};
        if (!in.read(reinterpret_cast<char*>(e), 12)) break;
        const std::uint32_t tag = littleOrBig16(e, big), type = littleOrBig16(e + 2, big);
        const std::uint32_t n = littleOrBig32(e + 4, big);
        // A short or long held in the entry itself (the first of a short
        // pair is its first value too).
        std::uint64_t value = 0;
        if (type == 3 && n <= 2) value = littleOrBig16(e + 8, big);
        else if (type == 4 && n == 1) value = littleOrBig32(e + 8, big);
        else if (type != 3 && type != 4) continue;
        switch (tag) {
        case 256: width = value; break;
        case 257: height = value; break;
        case 258: if (n <= 2) bits = std::max<std::uint64_t>(1, value); break;
        case 277: samples = std::max<std::uint64_t>(1, value); break;
        case 278: rowsPerStrip = value; break;
        case 322: tileWidth = value; break;
        case 323: tileHeight = value; break;
        default: break;
        }
    }
    if (width == 0 || height == 0) return {};
    // Samples wider than 16 bits read as 16 (the buffers are larger still).
    const std::uint64_t pixelBits = std::min<std::uint64_t>(bits, 64) * std::min<std::uint64_t>(samples, 64);
    const std::uint64_t rowBytes = (width * pixelBits + 7) / 8;
    const std::uint64_t stripRows = rowsPerStrip == 0 ? height : std::min(rowsPerStrip, height);
    const std::uint64_t tileBytes = (tileWidth * pixelBits + 7) / 8 * tileHeight;
    if (rowBytes * stripRows > mostBytes || tileBytes > mostBytes) return tooMuchMemoryText(mostBytes);
    return {};
}

// Reads an uncompressed one-bit Windows bitmap itself: the toolkit's reader
// refuses large ones (it allocates them as eight-bit images), yet a scan of a
// large page at a high resolution is just such a file. False, with the image
// left null, when the file is not one (the toolkit's reader then reads it).
bool readOneBitBitmap(const std::filesystem::path& path, QImage& image) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[54] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 'B' || head[1] != 'M') return false;
    const std::uint32_t pixelsAt = littleOrBig32(head + 10, false);
    const std::uint32_t infoSize = littleOrBig32(head + 14, false);
    const auto width = static_cast<std::int32_t>(littleOrBig32(head + 18, false));
    const auto height = static_cast<std::int32_t>(littleOrBig32(head + 22, false));
    if (infoSize < 40 || littleOrBig16(head + 28, false) != 1 || littleOrBig32(head + 30, false) != 0) return false;
    if (width <= 0 || height == 0 || width > kMaxPageImageSide || std::abs(std::int64_t(height)) > kMaxPageImageSide)
        return false;
    unsigned char palette[8] = {};
    in.seekg(14 + std::streamoff(infoSize));
    if (!in.read(reinterpret_cast<char*>(palette), sizeof palette)) return false;
    const int rows = std::abs(height);
    QImage read(width, rows, QImage::Format_Mono);
    if (read.isNull()) return false;
    read.setColorTable({qRgb(palette[2], palette[1], palette[0]), qRgb(palette[6], palette[5], palette[4])});
    const std::uint32_t dotsPerMetre = littleOrBig32(head + 38, false);
    if (dotsPerMetre > 0 && dotsPerMetre < 1000000) {
        read.setDotsPerMeterX(int(dotsPerMetre));
        read.setDotsPerMeterY(int(dotsPerMetre));
    }
    const std::size_t rowBytes = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t used = (std::size_t(width) + 7) / 8;
    std::vector<char> row(rowBytes);
    in.seekg(pixelsAt);
    for (int y = 0; y < rows; ++y) {
        if (!in.read(row.data(), std::streamsize(rowBytes))) return false;
        // Rows run bottom-up unless the height is negative.
        std::memcpy(read.scanLine(height > 0 ? rows - 1 - y : y), row.data(), used);
    }
    image = std::move(read);
    return true;
}

// The bytes a decoded picture of this size takes in the toolkit's format.
std::uint64_t decodedBytes(QSize size, QImage::Format format) {
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return (std::uint64_t(size.width()) * std::uint64_t(depth) + 31) / 32 * 4 * std::uint64_t(size.height());
}

}  // namespace

int loadBitmapIntoSprite(PageImageRecord& page, const std::filesystem::path& path, std::string& error,
                         double mostPixels) {
    // What the header declares is checked before anything is decoded.
    const std::uint64_t mostBytes = mostPictureBytes(mostPixels);
    error = declaredLayoutProblem(path, mostBytes);
    if (!error.empty()) return 1;
    QImage image;
    if (!readOneBitBitmap(path, image)) {
        QImageReader reader(toQString(path));
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && tooLarge(size.width(), size.height())) {
            error = "the picture is larger than " + std::to_string(kMaxPageImageSide) + " pixels";
            return 1;
        }
        if (size.isValid() && decodedBytes(size, reader.imageFormat()) > mostBytes) {
            error = tooMuchMemoryText(mostBytes);
            return 1;
        }
        image = reader.read();
        if (image.isNull()) {
            error = reader.errorString().toStdString();
            return 1;
        }
    }
    // Dots per inch from the picture where it says, else the page default.
    const int dpi = image.dotsPerMeterX() > 0 ? static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254)) : 0;
    PageImageRecord made;
    if (!pageRecordFromImage(image, dpi >= 50 && dpi <= 2400 ? dpi : kDefaultPageResolution, made, error, mostPixels))
        return 1;
    page = std::move(made);
    return 0;
}

namespace {

// What opening a page may take beyond what the program held when it began:
// memory for decoding the picture or drawing the PDF page.
constexpr std::size_t kMostOpeningBytes = std::size_t{1} << 30;
constexpr const char* kOpeningTakesTooMuch = "opening the page would take more memory than a page may";

// The process's resident memory in bytes (0 when unknown).
std::size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0, resident = 0;
    const bool read = std::fscanf(f, "%lu %lu", &pages, &resident) == 2;
    std::fclose(f);
    return read ? std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

struct PictureRead {
    PageImageRecord page;
    std::string error;
    bool read = false;
};

// On the reading thread, once a page has been read: its staves are found
// there, so that the user-interface thread only takes the finished page.
void locateStavesOfRead(PictureRead& r) {
    if (!r.read) return;
    r.page.refreshFromSprite();
    locateStavesOf(r.page);
}

std::atomic<int> openingsRunning{0};

// The longest wait for a work asked to stop: a PDF drawing stops at its next
// drawing command.
constexpr auto kStoppingWait = std::chrono::seconds(5);

// Runs `work` on a thread of its own while the user-interface thread shows
// "Opening file - press Esc to stop" and watches Esc, the program's memory
// and the work's own bounds (`boundHit` gives the reason of one hit, empty
// while none is). Esc, memory grown by more than an opening may take, or a
// bound hit ends the waiting with the reason, and the work's result is
// dropped. A work that can
// be asked to stop (`stop`) is waited for until it has (at most
// kStoppingWait): left running, it could still be inside the reader's
// library when the program ends and the library's globals go. One that
// cannot finishes unseen. A failure to allocate inside the work is a failed
// reading with its reason, never the end of the program.
PictureRead runWhileOpening(const std::filesystem::path& path, std::function<PictureRead()> work,
                            const std::function<void()>& stop, const std::string& stoppedText,
                            const std::function<std::string()>& boundHit = {}) {
    openingsRunning.fetch_add(1);
    auto task = std::make_shared<std::packaged_task<PictureRead()>>([work = std::move(work)] {
        struct Running {
            ~Running() { openingsRunning.fetch_sub(1); }
        } running;
        try {
            return work();
        } catch (const std::bad_alloc&) {
            PictureRead r;
            r.error = "there is not enough memory to open the page";
            return r;
        } catch (const std::exception& e) {
            PictureRead r;
            r.error = std::string("the page cannot be read: ") + e.what();
            return r;
        }
    });
    std::future<PictureRead> result = task->get_future();
    const std::size_t memoryAtStart = residentBytes();
    try {
        std::thread([task] { (*task)(); }).detach();
    } catch (...) {
        openingsRunning.fetch_sub(1);
        throw;
    }
    UiBridge& ui = uiBridge();
    // The text tells how to stop, and the window shows its Esc line.
    ui.showProgress(loadResString(kOpeningFileText), path.filename().string(), true);
    std::string stopped;
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        ui.updateProgress(0);
        if (isEscapePressed()) {
            stopped = stoppedText;
        } else if (memoryAtStart > 0 && residentBytes() > memoryAtStart + kMostOpeningBytes) {
            stopped = kOpeningTakesTooMuch;
        } else if (boundHit) {
            stopped = boundHit();
        }
        if (!stopped.empty()) {
            if (stop) {
                stop();
                result.wait_for(kStoppingWait);
            }
            break;
        }
    }
    ui.closeProgress();
    if (!stopped.empty()) {
        PictureRead r;
        r.error = std::move(stopped);
        return r;
    }
    return result.get();
}

}  // namespace

int pageOpeningsRunning() { return openingsRunning.load(); }

bool openImageDocument(const std::filesystem::path& path, double mostPixels) {
    // The toolkit's readers may take what a page's picture may take (the
    // limit is the toolkit's own, for every reader: set here, before the
    // reading thread starts).
    QImageReader::setAllocationLimit(static_cast<int>(mostPictureBytes(mostPixels) >> 20) + 1);
    // The picture is read and made into a page on a thread of its own.
    PictureRead done = runWhileOpening(
        path,
        [path, mostPixels] {
            PictureRead r;
            r.read = loadBitmapIntoSprite(r.page, path, r.error, mostPixels) == 0;
            locateStavesOfRead(r);
            return r;
        },
        {}, "the reading of the picture was stopped");
    if (!done.read) {
        reportOpenFailure(path, done.error);
        return false;
    }
    scannedPagesState().imageDocumentPath = path;
    takePage(std::move(done.page), path, true);
    return true;
}

namespace {

// A page is drawn by the PDF library in a child process of its own: the
// library cannot be stopped inside a drawing command (a picture of millions
// of rows is one), and the child can. Esc or a bound hit ends the child.
struct PdfDrawing {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> outOfMemory{false};
    std::size_t memoryAtStart = 0;
    double mostPixels = kMostPdfPagePixels;
    PdfDrawingBounds bounds;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // The drawing child while it runs (0 when none does).
    std::mutex childMutex;
    pid_t child = 0;

    // Ends the child (Esc, a bound hit); a child not started yet never is.
    void stop() {
        cancelled = true;
        std::lock_guard lock(childMutex);
        if (child > 0) ::kill(child, SIGKILL);
    }
    // The reason a bound was hit, empty while none is.
    std::string boundHit() {
        if (std::chrono::steady_clock::now() - started > bounds.mostTime) {
            return "the drawing of the page took longer than " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bounds.mostTime).count()) +
                   " seconds and was stopped";
        }
        std::lock_guard lock(childMutex);
        if (child > 0 && processResidentBytes(child) > bounds.mostBytes) return kOpeningTakesTooMuch;
        return {};
    }
    static std::size_t processResidentBytes(pid_t pid) {
        const std::string statm = "/proc/" + std::to_string(pid) + "/statm";
        std::FILE* f = std::fopen(statm.c_str(), "r");
        if (!f) return 0;
        unsigned long pages = 0, resident = 0;
        const bool read = std::fscanf(f, "%lu %lu", &pages, &resident) == 2;
        std::fclose(f);
        return read ? std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE)) : 0;
    }
};

bool shouldStopDrawing(const QVariant& closure) {
    auto* drawing = static_cast<PdfDrawing*>(closure.value<void*>());
    if (drawing->cancelled) return true;
    const std::size_t now = residentBytes();
    if (now > drawing->memoryAtStart + kMostOpeningBytes) {
        drawing->outOfMemory = true;
        return true;
    }
    return false;
}

struct PdfRead {
    QImage image;
    // The resolution the page was drawn at (less than the page resolution
    // for a page larger than the largest sheet).
    int resolution = kDefaultPageResolution;
    std::string error;
};

// The program's PDF reader, loaded from its library folder when the first
// document is opened; null with the reason when it cannot be loaded.
DrawFirstPdfPageFn programPdfLibrary(std::string& error) {
    static std::once_flag once;
    static DrawFirstPdfPageFn draw = nullptr;
    static std::string failure;
    std::call_once(once, [] { draw = loadPdfLibrary(programLibraryFolder() / kPdfLibraryName, failure); });
    if (!draw) error = failure;
    return draw;
}

// What the drawing child sends back through its pipe before the pixels.
struct PdfChildHeader {
    std::int32_t result = -1;  // a PdfFirstPageResult, or kChildOutOfMemory
    std::int32_t outOfMemory = 0;
    double resolution = 0.0;
    std::int32_t width = 0, height = 0, format = 0;
    std::int64_t bytesPerLine = 0;
};
constexpr std::int32_t kChildOutOfMemory = 100;

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads up to `size` bytes; fewer only at the end of the pipe.
std::size_t readAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

// In the drawing child: draws the page and sends it through `fd`, then ends
// without running the program's exit code.
[[noreturn]] void drawInChild(DrawFirstPdfPageFn draw, const QString& file, PdfDrawing& drawing, int fd) {
    PdfChildHeader header;
    QImage image;
    try {
        PdfFirstPageCall call;
        call.path = &file;
        call.resolutionFor = [](double width, double height, void* context) {
            return pdfPageResolution(width, height, static_cast<PdfDrawing*>(context)->mostPixels);
        };
        call.beforeDrawing = [](void* context) { static_cast<PdfDrawing*>(context)->memoryAtStart = residentBytes(); };
        call.shouldStop = &shouldStopDrawing;
        call.context = &drawing;
        draw(&call);
        header.result = static_cast<std::int32_t>(call.result);
        header.outOfMemory = drawing.outOfMemory ? 1 : 0;
        header.resolution = call.resolution;
        image = std::move(call.image);
        if (!image.isNull() && image.colorCount() > 0) image = image.convertToFormat(QImage::Format_ARGB32);
    } catch (const std::bad_alloc&) {
        header = PdfChildHeader{};
        header.result = kChildOutOfMemory;
        image = QImage();
    }
    if (!image.isNull()) {
        header.width = image.width();
        header.height = image.height();
        header.format = static_cast<std::int32_t>(image.format());
        header.bytesPerLine = image.bytesPerLine();
    }
    bool sent = writeAll(fd, &header, sizeof header);
    for (int y = 0; sent && y < header.height; ++y) sent = writeAll(fd, image.constScanLine(y), std::size_t(header.bytesPerLine));
    ::_exit(sent ? 0 : 1);
}

// A picture the PDF document declares that is larger than an opening may
// take is refused before the drawing starts, since drawing it reads every
// one of its rows. Empty when nothing is wrong.
std::string pdfFilePictureProblem(const std::filesystem::path& path, std::size_t mostBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // Only the first 256 MB are looked at; the drawing's bounds hold the rest.
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0);
    std::string text(std::min(size, std::size_t{256} << 20), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    return declaredPdfPictureProblem(std::string_view(text), mostBytes);
}

// Loads the document and draws its first page in a child process (from the
// opening thread), within the drawing's bounds.
PdfRead drawFirstPdfPage(const std::filesystem::path& path, PdfDrawing& drawing) {
    PdfRead r;
    r.error = pdfFilePictureProblem(path, drawing.bounds.mostBytes);
    if (!r.error.empty()) return r;
    const DrawFirstPdfPageFn draw = programPdfLibrary(r.error);
    if (!draw) return r;
    const QString file = toQString(path);
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        r.error = "the drawing of the page could not be started";
        return r;
    }
    {
        std::lock_guard lock(drawing.childMutex);
        if (drawing.cancelled) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            r.error = "the drawing of the page was stopped";
            return r;
        }
        drawing.child = ::fork();
        if (drawing.child == 0) {
            ::close(pipeEnds[0]);
            drawInChild(draw, file, drawing, pipeEnds[1]);
        }
    }
    ::close(pipeEnds[1]);
    if (drawing.child < 0) {
        drawing.child = 0;
        ::close(pipeEnds[0]);
        r.error = "the drawing of the page could not be started";
        return r;
    }
    PdfChildHeader header;
    const bool haveHeader = readAll(pipeEnds[0], &header, sizeof header) == sizeof header;
    QImage image;
    bool complete = haveHeader;
    if (haveHeader && header.result == int(PdfFirstPageResult::Drawn) && header.width > 0 && header.height > 0) {
        image = QImage(header.width, header.height, static_cast<QImage::Format>(header.format));
        complete = !image.isNull() && image.bytesPerLine() == header.bytesPerLine;
        for (int y = 0; complete && y < header.height; ++y)
            complete = readAll(pipeEnds[0], image.scanLine(y), std::size_t(header.bytesPerLine)) ==
                       std::size_t(header.bytesPerLine);
        if (!complete) image = QImage();
    }
    ::close(pipeEnds[0]);
    int status = 0;
    {
        std::lock_guard lock(drawing.childMutex);
        while (::waitpid(drawing.child, &status, 0) < 0 && errno == EINTR) {
        }
        drawing.child = 0;
    }
    if (drawing.cancelled) {
        r.error = "the drawing of the page was stopped";
        return r;
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || header.result == kChildOutOfMemory) {
        r.error = "there is not enough memory to open the page, or the page cannot be drawn";
        return r;
    }
    switch (static_cast<PdfFirstPageResult>(header.result)) {
    case PdfFirstPageResult::NotReadable:
        r.error = "the file is not a readable PDF document";
        break;
    case PdfFirstPageResult::Locked:
        r.error = "the document is protected by a password";
        break;
    case PdfFirstPageResult::NoPages:
        r.error = "the document has no pages";
        break;
    case PdfFirstPageResult::PageUnreadable:
        r.error = "the first page cannot be read";
        break;
    case PdfFirstPageResult::Drawn:
        r.resolution = std::max(1, static_cast<int>(std::lround(header.resolution)));
        r.image = std::move(image);
        if (header.outOfMemory) r.error = kOpeningTakesTooMuch;
        else if (r.image.isNull()) r.error = "the first page cannot be drawn";
        if (!r.error.empty()) r.image = QImage();
        break;
    default:
        r.error = "the first page cannot be drawn";
        break;
    }
    return r;
}

}  // namespace

double pdfPageResolution(double widthPoints, double heightPoints, double mostPixels) {
    // The page resolution, less for a page larger than the largest sheet,
    // so that no side passes the page image's limit and the pixels stay
    // within those of the largest sheet (or the pixels asked for).
    const double wide = widthPoints / 72.0, high = heightPoints / 72.0;
    double dpi = kDefaultPageResolution;
    dpi = std::min(dpi, (kMaxPageImageSide - 1) / std::max(wide, high));
    dpi = std::min(dpi, std::sqrt(mostPixels / (wide * high)));
    return dpi;
}

DrawFirstPdfPageFn loadPdfLibrary(const std::filesystem::path& file, std::string& error) {
    // A library once loaded stays loaded: pages drawn with it may still be
    // in use, and unloading Qt-using code at exit gains nothing.
    static std::mutex keptMutex;
    static auto* kept = new std::vector<SharedLibrary>;
    SharedLibrary library;
    if (!library.load(file.string())) {
        error = "the PDF reader could not be loaded (" + library.errorText() + ")";
        return nullptr;
    }
    const auto draw = library.function<DrawFirstPdfPageFn>(kDrawFirstPdfPageSymbol);
    if (!draw) {
        error = "the PDF reader " + file.string() + " lacks its entry point " + kDrawFirstPdfPageSymbol;
        return nullptr;
    }
    std::lock_guard lock(keptMutex);
    kept->push_back(std::move(library));
    return draw;
}

bool openPdfDocument(const std::filesystem::path& path, double mostPixels) {
    return openPdfDocument(path, PdfDrawingBounds{}, mostPixels);
}

bool openPdfDocument(const std::filesystem::path& path, const PdfDrawingBounds& bounds, double mostPixels) {
    // The document is read and its page drawn by a child process watched
    // from a thread of its own: the user interface keeps answering, and Esc
    // ends the drawing, as does a drawing that passes its time or memory.
    auto drawing = std::make_shared<PdfDrawing>();
    drawing->mostPixels = mostPixels;
    drawing->bounds = bounds;
    PictureRead done = runWhileOpening(
        path,
        [path, drawing] {
            PictureRead r;
            PdfRead drawn = drawFirstPdfPage(path, *drawing);
            r.error = std::move(drawn.error);
            r.read = !drawn.image.isNull() && pageRecordFromImage(drawn.image, drawn.resolution, r.page, r.error);
            locateStavesOfRead(r);
            return r;
        },
        [drawing] { drawing->stop(); }, "the drawing of the page was stopped",
        [drawing] { return drawing->boundHit(); });
    if (!done.read) {
        reportOpenFailure(path, done.error);
        return false;
    }
    scannedPagesState().pdfDocumentPath = path;
    takePage(std::move(done.page), path, true);
    return true;
}

bool openScannedImage(const ScannedImage& scan) {
    const QImage image = imageFromScan(scan);
    PageImageRecord page;
    std::string error = "the scanner delivered an image that cannot be read";
    const int dpi = static_cast<int>(std::lround(scan.info.xResolution));
    if (image.isNull() || !pageRecordFromImage(image, dpi > 0 ? dpi : kDefaultPageResolution, page, error)) {
        showErrorText(error);
        return false;
    }
    takePage(std::move(page), {}, false);
    return true;
}

void setPageOutlines(PageImageRecord& page, const StaffOutlineSet& outlines) {
    page.positions.clearPositions();
    page.outlines = outlines;
    if (page.outlines.count > 0) {
        const StaffOutline& first = page.outlines.outlines[0];
        page.firstStaffTop = first.yTopLeft;
        page.firstStaffBottom = first.yBottomLeft;
    }
}

void locateStavesOf(PageImageRecord& page) { setPageOutlines(page, locateStaves(page.positions.image)); }

void locatePageStaves() { locateStavesOf(scannedPagesState().view); }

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
    scannedPagesState().pageDocumentName = path;
    return true;
}

bool recordPageImageName(const std::filesystem::path& path) {
    if (!writePageImage("TIFF", path)) return false;
    scannedPagesState().pageDocumentSecondName = path;
    return true;
}

}  // namespace cx
