// The scanned-page window's logic: its title, its zoom (a percentage of the
// page image, fitted to the window on request), the size of what it shows,
// and the commands that turn the page image or locate its staves. The window
// is the host that these operations redraw and retitle.
#pragma once

#include <string>

namespace cx {

// The window as the logic reaches it.
class ScannedPageHost {
public:
    virtual ~ScannedPageHost() = default;
    virtual void invalidateView() = 0;
    // The client "Scanned" in pixels (the toolbar above it is 26 high).
    virtual int viewWidth() const = 0;
    virtual int viewHeight() const = 0;
    // The extent of the content changed: the scroll bars follow.
    virtual void updateScrollRanges() = 0;
    virtual void setTitle(const std::u16string& title) = 0;
    virtual void activate() = 0;
};

ScannedPageHost* scannedPageHost();
void setScannedPageHost(ScannedPageHost* host);
bool scannedPageWindowExists();

// The zoom limits of the view's zoom commands.
inline constexpr int kPageZoomLowest = 10;
inline constexpr int kPageZoomHighest = 897;
inline constexpr int kPageToolbarHeight = 26;

// "Scanned page - <name> <zoom>%": the name of the picture or of the file the
// page was saved as.
std::u16string pageWindowTitleText();
void setPageWindowTitle();
// The zoom at which the page image fits the window (1..999).
int zoomToFitPercent();
// Sets the view's zoom (1..999) with or without the fit mode, and refreshes
// the scroll ranges, the title and the view.
void setPageViewZoom(int percent, bool fit);
// The zoom commands: a factor applied within 10..897 (fit off), fit, a
// percentage.
void zoomPageView(double factor);
void zoomPageViewToFit();
// After the window was resized: a fitted zoom follows the window.
void pageViewResized();
// Width and height of what the view shows at its zoom (the image and its
// margins), in pixels.
int scannedPageContentWidth();
int scannedPageContentHeight();

// The turning commands (180 degrees, a quarter turn anticlockwise or
// clockwise): the progress window shows while the image turns; then the page
// is stored again, its staff outlines are emptied and the view redrawn (a
// fitted zoom refitted after a quarter turn).
void turnScannedPage(int command);
// Locates the staves of the page again and redraws.
void locateScannedPageStaves();
// Redraws the view with its title and scroll ranges.
void refreshPageView();

}  // namespace cx
