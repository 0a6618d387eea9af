// Opening pictures and PDF documents as the scanned page, turning scanned
// images into it, and writing the page image to bitmap and TIFF files.
//
// A picture is read by the image readers of the toolkit (Windows bitmaps,
// TIFF, PNG and the other formats they know); a PDF document's first page is
// rendered at the page resolution. Grey shades and colours become ink or
// paper at the threshold that separates them best; the page then is a
// one-bit image, its staves are located and their outlines kept with it.
#pragma once

#include <QImage>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "pageimage/pdf_first_page.h"
#include "platform/scanner/scanner_source.h"
#include "pageimage/scanned_page_state.h"

namespace cx {

// The largest side of a page image in pixels.
inline constexpr int kMaxPageImageSide = 32767;

// The most pixels a page holds: the largest sheet (A3) at the page
// resolution.
inline constexpr double kMostPdfPagePixels = 11.7 * 16.6 * kDefaultPageResolution * kDefaultPageResolution;

// Makes a one-bit page record of the image (ink where the grey is below the
// threshold split); false with the reason when the image cannot be used. An
// image of more than `mostPixels` pixels is reduced to them.
bool pageRecordFromImage(const QImage& image, int resolution, PageImageRecord& page, std::string& error,
                         double mostPixels = kMostPdfPagePixels);
// A scanned image as a toolkit image (null when its data are inconsistent).
QImage imageFromScan(const ScannedImage& scan);

// Reads the picture at the path into the scanned page; 0 on success, else
// non-zero with the reason (the scanned page is left as it was).
int loadBitmapIntoSprite(PageImageRecord& page, const std::filesystem::path& path, std::string& error,
                         double mostPixels = kMostPdfPagePixels);

// Opens a picture or the first page of a PDF document as the scanned page:
// the path is recorded as the page's source, its staves are located and the
// page is added to the page list. On failure an error box tells why and
// nothing changes. The page holds at most `mostPixels` pixels: a larger
// picture is reduced to them, a PDF page drawn within them; a picture whose
// decoding would take more than 16 bytes for each of them is refused.
bool openImageDocument(const std::filesystem::path& path, double mostPixels = kMostPdfPagePixels);
bool openPdfDocument(const std::filesystem::path& path, double mostPixels = kMostPdfPagePixels);
// The bounds of a PDF page's drawing, set before it starts: the longest it
// may take and the most memory its drawing process may hold. A document
// declaring a picture that would take more than that memory is refused
// before the drawing; a drawing that passes either bound is ended, with
// the reason.
struct PdfDrawingBounds {
    std::chrono::milliseconds mostTime = std::chrono::seconds(60);
    std::size_t mostBytes = std::size_t{1} << 30;
};
bool openPdfDocument(const std::filesystem::path& path, const PdfDrawingBounds& bounds,
                     double mostPixels = kMostPdfPagePixels);
// The openings whose reading or drawing is still running: one stopped with
// Esc that could not stop at once.
int pageOpeningsRunning();
// The resolution a PDF page of this size in points is drawn at: the page
// resolution, less for a page that would take more than `mostPixels` pixels
// (one larger than an A3 sheet).
double pdfPageResolution(double widthPoints, double heightPoints, double mostPixels = kMostPdfPagePixels);
// The same for an image delivered by the scanner.
bool openScannedImage(const ScannedImage& scan);
// The PDF reader of the library `file` (see pdf_first_page.h), loaded once
// and kept loaded; null with the reason in `error` when the library cannot
// be loaded or lacks the entry point.
DrawFirstPdfPageFn loadPdfLibrary(const std::filesystem::path& file, std::string& error);

// Locates the staves of the view's page image as its outlines.
void locatePageStaves();
// The same for a page record of its own (a page being read, on the reading
// thread), and the outlines found set on a page.
void locateStavesOf(PageImageRecord& page);
void setPageOutlines(PageImageRecord& page, const StaffOutlineSet& outlines);
// Adds the current scanned page to the page list (once) and records its
// source path.
void addScannedPage(int flags);

// The page image as an uncompressed Windows bitmap (one bit per pixel) or a
// TIFF file, saved safely; the path becomes the page's name, or its second
// name. False, after an error box, when nothing was written.
bool savePageImageBitmap(const std::filesystem::path& path);
bool recordPageImageName(const std::filesystem::path& path);

}  // namespace cx
