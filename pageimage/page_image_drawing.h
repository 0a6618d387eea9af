// Drawing the scanned page's image: plotting the image at any scale (smoothed
// into grey levels where it is reduced), with its margins, frame and shadow;
// the staff outlines over it with their labels; recolouring a rectangle of
// what is already drawn; and the painters of the windows that show the page
// image (the scanned-page view, the "Detail" window and the pane above the
// score).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "render/drawing_state.h"
#include "pageimage/scanned_page_state.h"

class QRect;

namespace cx {

struct RenderState;

using PlotScale = std::array<int, 4>;  // x multiplier, y multiplier, x divisor, y divisor

// Each function draws on the drawing target of the drawing state it is
// handed (rs), with the colours of its tables.

// Draws the named sprite with its pixels mapped through the translation
// table (to entries of the bitmap colour table), scaled, with its
// bottom-left corner at page position (x, y).
void plotSpriteScaled(RenderState& rs, const SpriteArea& area, const std::string& name, int x, int y,
                      const PlotScale& scale, const std::vector<int>& translation);

// Draws the page image with its bottom-left corner at page position (ox, oy)
// at the scale on the target, within the clip (window pixels) when one is
// given; with fill the margins round the image take the background colour
// and the image gets a frame and a drop shadow.
void drawPageImageRegion(RenderState& rs, PageImageRecord& page, int ox, int oy, const PlotScale& scale,
                         DrawContext& dc, const IntRect* clip, bool fill);

// Draws the outlines of the view's page record at origin x with the image
// top at page y `imageTop`: with a scale thin lines only, without one at the
// view's zoom with their labels.
void drawStaffOutlines(RenderState& rs, int originX, int imageTop, const std::optional<PlotScale>& scale);

// Within the rectangle (page coordinates, y upwards) every pixel of the
// drawing target in the key colour takes the new colour (entries of the
// bitmap colour table).
void highlightPageRegion(RenderState& rs, int x1, int y1, int x2, int y2, int keyColour, int newColour);
// The same for a rectangle in window pixels.
void recolourWindowRect(RenderState& rs, const QRect& box, int keyColour, int newColour);

// Margin round the image in the scanned-page view, in pixels.
inline constexpr int kScannedViewMargin = 8;

// The painters: the scanned-page view through its back buffer, the "Detail"
// window straight onto its target, and the image of the pane above the
// score, lined up with the score below it (at the zoom of rs's view, with
// the selection of its editor tinted).
void paintPageImageDib(RenderState& rs, int originX, int originY, DrawContext& dc, const IntRect& paint);
void paintPageImage(RenderState& rs, int originX, int originY);
void drawOutImagePaneImage(RenderState& rs, int originX, int originY, int splitHeight, const IntRect& paint);

}  // namespace cx
