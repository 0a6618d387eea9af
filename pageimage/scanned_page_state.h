// The scanned page the program shows: the page record of the scanned-page
// view (its page image, the staff outlines found on it and the cached line
// positions of those staves) and the view's state: its zoom, the flags the
// score view reads, and the paths the page came from.
#pragma once

#include <filesystem>
#include <string>

#include "pageimage/page_image_sprite.h"
#include "pageimage/staff_outlines.h"
#include "scoregen/staff_geometry.h"

namespace cx {

// The sprite name a page image carries while it is still being opened.
inline constexpr const char* kWaitImageName = "waitimage!\xC2\xA3";
inline constexpr int kDefaultPageResolution = 300;
// Bit 1 of a scanned page's flags: draw the outlines in page-image regions;
// bit 12: track its staff lines leniently.
inline constexpr std::uint32_t kScannedPageOutlineFlag = 1u << 1;
inline constexpr std::uint32_t kScannedPageLenientFlag = 1u << 12;

// The page record of the scanned-page view.
struct PageImageRecord {
    // The page image's memory slot (empty: no image).
    SpriteArea image;
    int width = 0;
    int height = 0;
    int mode = 0;
    std::string spriteName;
    int resolution = kDefaultPageResolution;
    StaffOutlineSet outlines;
    // The staff-line positions of the outlines and the image they follow.
    PageRecord positions;
    // The image's origin within the score page, and its scale in percent.
    int imageOffsetX = 0;
    int imageOffsetY = 0;
    double imageScalePercent = 100.0;
    // Top and bottom y of the page's first staff in image pixels.
    int firstStaffTop = 0;
    int firstStaffBottom = 0;

    bool hasImage() const { return !image.empty() && width > 0 && height > 0; }
    bool loading() const { return spriteName == kWaitImageName; }
    // Refreshes width, height and mode from the sprite and points the line
    // tracking at its rows; the cached positions are dropped.
    void refreshFromSprite();
};

struct ScannedPagesState {
    PageImageRecord view;
    // The current score page has a scanned page image (shown above it).
    bool pageImageFlag = false;
    // The pane above the score highlights the selected area.
    bool showSelectionFlag = false;
    // Index of the current scanned page in the page store's list; -1 none.
    int currentScannedPage = -1;
    // Zoom of the scanned-page view in percent, and whether it fits the
    // window.
    int pageViewZoom = 50;
    bool pageViewFitFlag = false;
    // Where the page came from: the picture or PDF opened, the source path
    // the page list records, and the names the page was saved under.
    std::filesystem::path imageDocumentPath;
    std::filesystem::path pdfDocumentPath;
    std::filesystem::path sourcePath;
    std::filesystem::path pageDocumentName;
    std::filesystem::path pageDocumentSecondName;
    // An acquisition from the scanner is under way.
    bool acquisitionActive = false;
    // The view's selected region (-1 none) and whether a page is being read;
    // the view offers neither here, so they keep these values.
    int pageSelection = -1;
    bool pageReadingActive = false;
};

ScannedPagesState& scannedPagesState();
void resetScannedPagesState();

// The flags word of the current scanned page (0 when none).
std::uint32_t currentScannedPageFlags();

}  // namespace cx
