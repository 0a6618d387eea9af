/*
 * Paints scanned page images with their staff outlines, in a view of their own or in a pane beside
 * the score, and recolours regions of the back buffer. The view painters, and the pane while a
 * staff is current, go through drawPageImageRegion, which trims the clip, stretches or smooths the
 * image and then adds background, frame and shadow. Drawing coordinates grow upwards while window
 * rows grow downwards, so a row is the negated y and an image is placed by its bottom-left corner.
 * The selected colour and draw target are shared state in rs, so the order of the drawing calls
 * matters.
 */
#include "pageimage/page_image_drawing.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/string_table.h"
#include "render/colour_tables.h"
#include "render/page_background.h"
#include "pageimage/page_image_ops.h"
#include "render/drawn_symbol_table.h"
#include "render/page_unit_drawing.h"
#include "render/pointer_hover.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "render/score_view_metrics.h"
#include "render/view_fonts.h"
#include "render/window_painting.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kBackground = 27;
constexpr int kFrameColour = 2;
constexpr int kShadowColour = 1;
// The colours of a page image's pixel values 0 (paper) and 1 (ink) when the sprite is stretched.
// The paper index is also the key that the selection tint looks for.
constexpr int kPaperIndex = 12;
constexpr int kInkIndex = 7;
constexpr int kLabelColour = 7;
constexpr int kOpeningImage = 10454;
constexpr int kFarAway = 8191;
// The selection's tint over the page image: its paper becomes the tint
// of a pointed symbol.
constexpr int kSelectionTint = 15;
// These colours hold blue in the high byte and red in the low one: 0x4000FF is blue 0x40 = 64,
// green 0, red 0xFF = 255.
constexpr std::uint32_t kLabelOutline = 0xEDF2F6;   // RGB(246, 242, 237)
constexpr std::uint32_t kWarningColour = 0x4000FF;  // RGB(255, 0, 64)

QRgb dibRgb(const ColourTables& colours, int index) {
    const auto& t = colours.dibColours;
    const DibColour& c = t[std::size_t(std::clamp(index, 0, 255))];
    return qRgb(c.red, c.green, c.blue);
}

RgbQuad paperQuad(const ColourTables& colours) {
    const DibColour& c = colours.dibColours[kPaperIndex];
    return RgbQuad{c.blue, c.green, c.red, 0};
}

std::u16string resText(int id) { return QString::fromStdString(loadResString(id)).toStdU16String(); }

// The sprite as an image sharing its pixels, its values mapped through the
// translation table to entries of the bitmap colour table; null when there
// is no such sprite.
QImage spriteImage(const ColourTables& colours, const SpriteArea& area, const std::string& name,
                   const std::vector<int>& translation) {
    SpriteInfo info;
    if (getSpriteInfo(area, name, info) != kSpriteOk || info.width <= 0 || info.height <= 0) return {};
    int stride = 0;
    const std::uint8_t* rows = spriteRows(area, name, stride);
    if (!rows) return {};
    const int bits = spriteModeBits(info.mode);
    // A value past the end of the translation is used directly as a colour index, so an empty
    // translation maps each value to itself.
    auto colourOf = [&](int v) {
        return dibRgb(colours, v < int(translation.size()) ? translation[std::size_t(v)] : v);
    };
    // The one-bit and eight-bit images refer to the sprite's rows without copying them, so they
    // must not outlive the sprite area.
    if (bits == 1) {
        QImage image(rows, info.width, info.height, stride, QImage::Format_MonoLSB);
        image.setColorTable({colourOf(0), colourOf(1)});
        return image;
    }
    QList<QRgb> table;
    for (int v = 0; v < 256; ++v) table.push_back(colourOf(v));
    if (bits == 8) {
        QImage image(rows, info.width, info.height, stride, QImage::Format_Indexed8);
        image.setColorTable(table);
        return image;
    }
    // Four bits: the first pixel of a byte in its low half.
    QImage image(info.width, info.height, QImage::Format_Indexed8);
    if (image.isNull()) return {};
    image.setColorTable(table.mid(0, 16));
    for (int y = 0; y < info.height; ++y) {
        const std::uint8_t* src = rows + std::size_t(y) * std::size_t(stride);
        uchar* dst = image.scanLine(y);
        // Even columns take the low four bits and odd columns the high four: a byte 0xA3 gives 3,
        // then 10. QImage has no four-bit format, so this case alone unpacks into pixels of its
        // own.
        for (int x = 0; x < info.width; ++x) dst[x] = (src[x / 2] >> ((x & 1) * 4)) & 0x0F;
    }
    return image;
}

// Multiplies in 64 bits before dividing and drops the fraction: 1001 at 50/100 gives 500. A
// divisor of zero or less leaves the size unscaled. Callers that must agree on an edge have to use
// this same rounding.
long long scaledSize(long long size, int multiplier, int divisor) {
    return divisor > 0 ? size * multiplier / divisor : size;
}

void drawLabelText(DrawingState& ds, int x, int y, const std::u16string& text, std::uint32_t colour) {
    drawOutlinedText(ds, x, y, text, colour, kLabelOutline);
}

}  // namespace

// Stretches a whole sprite onto the current draw target. The scale holds the x and y multipliers,
// then the x and y divisors. The point (x, y) is the bottom-left corner with y upwards, so y = 10
// and a scaled height of 100 put the top edge at row -110. Without a target, a readable sprite or
// a positive size nothing is drawn.
void plotSpriteScaled(RenderState& rs, const SpriteArea& area, const std::string& name, int x, int y,
                      const PlotScale& scale, const std::vector<int>& translation) {
    DrawContext* dc = rs.drawing.drawDc;
    if (!dc) return;
    const QImage image = spriteImage(rs.colourTables, area, name, translation);
    if (image.isNull()) return;
    const long long w = scaledSize(image.width(), scale[0], scale[2]);
    const long long h = scaledSize(image.height(), scale[1], scale[3]);
    if (w <= 0 || h <= 0) return;
    // Pixels are repeated or dropped, never blended, as a bitmap stretch does.
    QPainter& painter = dc->painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(x, -(double(y) + double(h)), double(w), double(h)), image);
    painter.restore();
}

// Draws the scaled page with its bottom-left corner at (ox, oy), y upwards, while the clip is
// given in window rows that grow downwards. With fill set, the surroundings, frame and shadow are
// painted too; if no part of the image is visible, the background alone is. A clip whose edges are
// reversed draws nothing.
void drawPageImageRegion(RenderState& rs, PageImageRecord& page, int ox, int oy, const PlotScale& scale, DrawContext& dc,
                         const IntRect* clip, bool fill) {
    if (clip && (clip->right < clip->left || clip->bottom < clip->top)) return;
    const int xm = std::max(scale[0], 1), ym = std::max(scale[1], 1);
    const int xd = std::max(scale[2], 1), yd = std::max(scale[3], 1);
    const long long sw = scaledSize(page.width, xm, xd);
    const long long sh = scaledSize(page.height, ym, yd);
    // The window row of the image's first row: oy = -210 with a scaled height of 200 gives 10.
    const long long top = -(oy + sh);
    // plotSpriteScaled and drawStaffOutlines reach their context through rs.drawing, so dc has to
    // be its target first.
    ScopedDrawTarget target(rs.drawing, dc);

    // Fills the strips to the left of, below, above and to the right of the image, in that order.
    // A negative height runs down the window, and kFarAway stands in for measuring how far the
    // window reaches.
    auto margins = [&] {
        if (!fill) return;
        selectDrawColour(rs, kBackground);
        gdiFillRect(rs.drawing, -2, 2, ox + 2, -kFarAway);
        gdiFillRect(rs.drawing, -2, oy, kFarAway, -kFarAway);
        gdiFillRect(rs.drawing, -2, int(oy + sh), kFarAway, kFarAway);
        gdiFillRect(rs.drawing, int(ox + sw), 2, kFarAway, -kFarAway);
    };

    // The region of the scaled image to draw.
    long long cl = 0, cr = sw - 1, rt = 0, rb = sh - 1;
    IntRect area{ox, int(top), int(ox + sw), -oy};
    // The clip becomes an inclusive range of columns cl to cr and rows rt to rb within the scaled
    // image, and area is trimmed with it. With ox = 20, a clip starting at 50 gives cl = 30; one
    // starting at 5 gives -15, which is cut to 0 while area.left moves to 20.
    if (clip) {
        area = *clip;
        cl = clip->left - ox;
        cr = clip->right - ox;
        rt = clip->top - top;
        rb = clip->bottom - top;
        if (cl < 0) {
            area.left = ox;
            cl = 0;
        }
        if (rt < 0) {
            area.top = int(top);
            rt = 0;
        }
        if (cr >= sw) {
            area.right = int(ox + sw - 1);
            cr = sw - 1;
        }
        if (rb >= sh) {
            area.bottom = int(top + sh - 1);
            rb = sh - 1;
        }
    }
    // These tests also cover an image lying wholly outside the clip, where the trimmed range or
    // area would be empty or reversed.
    const bool visible = page.hasImage() && cl < sw && cr >= 0 && rt < sh && rb >= 0 && area.right > area.left &&
                         area.bottom > area.top;
    if (!visible) {
        margins();
        return;
    }
    int stride = 0;
    const std::uint8_t* rows = getPageImageBits(page, stride);
    if (!rows) return;
    // The integer quotients tell full size or larger from reduction: 150/100 gives 1 and stretches
    // the sprite, 99/100 gives 0 and goes to smoothing. If either direction is reduced, both are
    // smoothed. The stretch draws the whole sprite and ignores the trimmed range.
    if (xm / xd >= 1 && ym / yd >= 1) {
        plotSpriteScaled(rs, page.image, page.spriteName, ox, oy, {xm, ym, xd, yd}, {kPaperIndex, kInkIndex});
    } else {
        const PageImageBits bits{rows, page.width, page.height, stride};
        // Only the visible range is computed, already at its final size, so the result is placed
        // at the corner of area and not scaled again.
        std::optional<PageDib> dib = smoothPageImage(bits, {xm, ym, xd, yd}, int(cl), int(cr), int(rt), int(rb),
                                                     paperQuad(rs.colourTables));
        if (!dib) return;
        // This image borrows the pixels of dib, which must stay alive until the drawing is done.
        QImage image(dib->pixels.data(), dib->width, dib->height, dib->stride(), QImage::Format_Indexed8);
        QList<QRgb> table;
        for (const RgbQuad& q : dib->palette) table.push_back(qRgb(q.red, q.green, q.blue));
        image.setColorTable(table);
        // The rows are stored bottom-up.
        dc.painter().drawImage(QPoint(area.left, area.top), image.mirrored(false, true));
    }
    // The outlines belong to the view's own page record, so the record is compared by address;
    // another record gets none, even with equal contents.
    const ScannedPagesState& st = scannedPagesState();
    if (&page == &st.view && st.currentScannedPage >= 0 && (currentScannedPageFlags() & kScannedPageOutlineFlag))
        drawStaffOutlines(rs, ox, int(oy + sh), PlotScale{xm, ym, xd, yd});
    // The margins come after the image and outlines and cover whatever sticks out of the page.
    // Frame and shadow must follow them, because the shadow lies in the margin: 4 units wide,
    // shifted 4 to the right and 4 down.
    if (fill) {
        margins();
        selectDrawColour(rs, kFrameColour);
        gdiFrameRect(rs.drawing, ox, int(oy + sh), int(sw), int(-sh), 0);
        selectDrawColour(rs, kShadowColour);
        gdiFillRect(rs.drawing, int(ox + sw), int(oy + sh - 4), 4, int(-sh));
        gdiFillRect(rs.drawing, ox + 4, oy, int(sw), -4);
    }
}

// Draws the outlines of the view's page in two passes, strokes first and labels on top, from a
// plan computed beforehand. imageTop is the image's upper edge with y upwards. On return
// kBetweenOutlinesColour is selected, even when there are no outlines.
void drawStaffOutlines(RenderState& rs, int originX, int imageTop, const std::optional<PlotScale>& scale) {
    ScannedPagesState& st = scannedPagesState();
    PageImageRecord& page = st.view;
    selectDrawColour(rs, kBetweenOutlinesColour);
    if (page.outlines.count <= 0) return;
    // Refreshed from the page's flag before planning, since the plan is given page.positions.
    page.positions.lenientTracking = (currentScannedPageFlags() & kScannedPageLenientFlag) != 0;
    const bool flagged = (currentScannedPageFlags() & kScannedPageOutlineFlag) != 0;
    const OutlinePlan plan =
        planStaffOutlines(page.outlines, page.positions, originX, imageTop, scale, st.pageViewZoom, flagged);
    // Tracks the selected colour so that a run of strokes in one colour selects it once; -1 means
    // none selected yet.
    int colour = -1;
    for (const OutlineStroke& s : plan.strokes) {
        if (s.colour != colour) {
            colour = s.colour;
            selectDrawColour(rs, colour);
        }
        if (s.dotted) {
            gdiMoveTo(rs.drawing, s.x1, s.y1);
            // The dotted line takes distances from the point moved to, unlike gdiLine: from (10,
            // 20) to (50, 20) it gets 40 and 0.
            gdiDottedLineBy(rs.drawing, s.x2 - s.x1, s.y2 - s.y1, 0);
        } else {
            gdiLine(rs.drawing, s.x1, s.y1, s.x2, s.y2, s.width);
        }
    }
    selectDrawColour(rs, kBetweenOutlinesColour);
    if (plan.labels.empty()) return;
    DrawContext* dc = rs.drawing.drawDc;
    if (!dc) return;
    const FontHandle plain = createViewFont(rs, QStringLiteral("Arial"), 110, 0, 0, false, true, false);
    const FontHandle bold = createViewFont(rs, QStringLiteral("Arial"), 110, 0, kFontBold, false, true, false);
    // Leaving here is still harmless to the context, as its font and text modes are changed only
    // below.
    if (!plain || !bold) return;
    const FontHandle previous = dc->selectFont(bold);
    const bool transparent = dc->transparentText;
    const bool baseline = dc->baselineAlignment;
    dc->transparentText = true;
    dc->baselineAlignment = true;
    const std::uint32_t textColour = rs.colourTables.colours[kLabelColour];
    for (const OutlineLabel& l : plan.labels) {
        if (l.warning) {
            dc->selectFont(plain);
            const std::u16string text = resText(kAdjustmentWarningText);
            // The warning ends at l.x instead of starting there, so its width is subtracted: 200
            // with a width of 60 starts at 140. The plain font must be selected before measuring.
            drawLabelText(rs.drawing, l.x - gdiTextExtent(*dc, text).width(), l.y, text, kWarningColour);
            continue;
        }
        // A staff's label is its line count in bold followed by a plain text. The texts for 1 to 9
        // lines have the ids directly after the warning's; any other count, such as 0 or 12, takes
        // the text for 5.
        dc->selectFont(bold);
        const std::u16string count = QString::number(l.lineCount).toStdU16String();
        drawLabelText(rs.drawing, l.x, l.y, count, textColour);
        // Measured while the bold font is still selected; with the plain one the following text
        // would start at the wrong place.
        const int width = gdiTextExtent(*dc, count).width();
        dc->selectFont(plain);
        // Staves of more than nine lines read as plain staves.
        const int textId = kAdjustmentWarningText + (l.lineCount >= 1 && l.lineCount <= 9 ? l.lineCount : 5);
        drawLabelText(rs.drawing, l.x + width, l.y, resText(textId), textColour);
    }
    // The context belongs to the caller, so its text modes and font are put back.
    dc->transparentText = transparent;
    dc->baselineAlignment = baseline;
    dc->selectFont(previous ? previous : defaultViewFont());
}

// Replaces one colour by another in the back buffer, inside a box given in window coordinates.
// Only pixels exactly equal to the key change, so blended shades keep their colour. Without a back
// buffer, or outside the paint area, nothing happens. The rows are read as 32-bit pixels, which
// the buffer's format has to match.
void recolourWindowRect(RenderState& rs, const QRect& box, int keyColour, int newColour) {
    DrawingState& ds = rs.drawing;
    QImage* image = ds.backBufferPixels;
    if (!image || box.isEmpty()) return;
    const IntRect& paint = ds.paintClip;
    const QRect clip(QPoint(paint.left, paint.top), QPoint(paint.right, paint.bottom));
    const QRect r = box.intersected(clip);
    if (r.isEmpty()) return;
    // Key, replacement and tested pixel are all made opaque, so that the comparison depends on
    // red, green and blue only.
    const QRgb key = dibRgb(rs.colourTables, keyColour) | 0xFF000000u;
    const QRgb replacement = dibRgb(rs.colourTables, newColour) | 0xFF000000u;
    // The buffer's origin is the paint area's top-left corner.
    const QRect inBuffer = r.translated(-paint.left, -paint.top).intersected(image->rect());
    for (int y = inBuffer.top(); y <= inBuffer.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = inBuffer.left(); x <= inBuffer.right(); ++x)
            if ((line[x] | 0xFF000000u) == key) line[x] = replacement;
    }
}

// Takes drawing coordinates with y upwards and negates them into window rows. y1 and y2 may come
// in either order, but x1 is taken as the left edge. The box is widened by one row above and one
// column at the right: y of -10 and -30 give rows 9 to 30.
void highlightPageRegion(RenderState& rs, int x1, int y1, int x2, int y2, int keyColour, int newColour) {
    if (y1 == y2 || x1 == x2) return;
    const int top = std::min(-y1, -y2) - 1;
    const int bottom = std::max(-y1, -y2);
    recolourWindowRect(rs, QRect(QPoint(x1, top), QPoint(x2 + 1, bottom)), keyColour, newColour);
}

// Paints the scanned page view through a back buffer: background first, then either the opening
// message or the image with its outlines. If the buffer cannot be set up, nothing is painted.
void paintPageImageDib(RenderState& rs, int originX, int originY, DrawContext& dc, const IntRect& paint) {
    BackBuffer buffer(rs, dc, originX, originY, paint);
    if (!buffer.ok()) return;
    ScannedPagesState& st = scannedPagesState();
    PageImageRecord& page = st.view;
    selectDrawColour(rs, kBackground);
    // Converts the paint rectangle to upward y and enlarges it by 2 on each side: rows 100 to 300
    // are filled from y = -98 down by 204, to -302.
    gdiFillRect(rs.drawing, paint.left - 2, 2 - paint.top, paint.right - paint.left + 4, -(paint.bottom - paint.top + 4));
    if (page.loading()) {
        DrawContext& target = buffer.dc();
        const FontHandle font = createViewFont(rs, QStringLiteral("Arial"), 95, 0, 0, false, true, false);
        if (font) {
            const FontHandle previous = target.selectFont(font);
            target.transparentText = true;
            target.baselineAlignment = true;
            drawLabelText(rs.drawing, 16, 20, resText(kOpeningImage), rs.colourTables.colours[kLabelColour]);
            target.selectFont(previous ? previous : defaultViewFont());
        }
    } else if (page.hasImage()) {
        const int zoom = std::clamp(st.pageViewZoom, 1, 999);
        const int left = originX + kScannedViewMargin;
        const int imageTop = originY - kScannedViewMargin;
        // drawPageImageRegion wants the bottom edge. It scales the height with the same rounding,
        // so the upper edge lands exactly on imageTop.
        const int height = int(scaledSize(page.height, zoom, 100));
        drawPageImageRegion(rs, page, left, imageTop - height, {zoom, zoom, 100, 100}, buffer.dc(), &paint, true);
        // The outlines follow the region because its margins and frame would cover the parts
        // outside the page. The target is set again, since the region's own setting lasted only
        // for that call.
        ScopedDrawTarget target(rs.drawing, buffer.dc());
        drawStaffOutlines(rs, left, imageTop, std::nullopt);
    }
    buffer.finish();
}

// Paints directly onto the current draw target without a buffer. The 1/1 scale makes
// drawPageImageRegion stretch the sprite rather than smooth it.
void paintPageImage(RenderState& rs, int originX, int originY) {
    DrawContext* dc = rs.drawing.drawDc;
    if (!dc) return;
    PageImageRecord& page = scannedPagesState().view;
    if (page.loading()) {
        const FontHandle font = createViewFont(rs, QStringLiteral("Arial"), 95, 0, 0, false, true, false);
        if (!font) return;
        const FontHandle previous = dc->selectFont(font);
        dc->transparentText = true;
        dc->baselineAlignment = true;
        drawLabelText(rs.drawing, originX + 16, 20 - originY, resText(kOpeningImage), rs.colourTables.colours[kLabelColour]);
        dc->selectFont(previous ? previous : defaultViewFont());
        return;
    }
    if (!page.hasImage()) return;
    // The image at full size, its top-left corner at the origin.
    const IntRect clip = rs.drawing.paintClip;
    drawPageImageRegion(rs, page, originX, originY - page.height, {1, 1, 1, 1}, *dc, &clip, true);
}

// The union of the drawn boxes of the selected symbols (of the caret when
// the selection is empty), in page units; none without either.
static std::optional<PageBox> selectedPageArea(const ScoreEditorView& e, const DrawnSymbolTable& table) {
    // The caret's symbol counts only when the list is empty; it is not added to a selection.
    std::vector<int> indices(e.selectionList.begin(), e.selectionList.end());
    if (indices.empty() && e.caretSymbol >= 0) indices.push_back(e.caretSymbol);
    std::optional<PageBox> area;
    for (int i : indices) {
        // An index outside the filled part of the table has no box to read and is skipped, so even
        // a non-empty selection can yield no area.
        if (i < 0 || i >= std::min<int>(table.count, kDrawnSymbolCapacity)) continue;
        const DrawnSymbol& d = table.entries[std::size_t(i)];
        // Starting from the first box rather than from zeros keeps the page's origin out of the
        // union: 10 to 20 and 15 to 40 give 10 to 40.
        if (!area) area = PageBox{d.left, d.right, d.top, d.bottom};
        area->left = std::min<int>(area->left, d.left);
        area->right = std::max<int>(area->right, d.right);
        area->top = std::min<int>(area->top, d.top);
        area->bottom = std::max<int>(area->bottom, d.bottom);
    }
    return area;
}

// Paints the page image in the pane so that one chosen row lies halfway down the split. Without a
// current staff the whole sprite is stretched in other colours and the surroundings are filled
// here; with one, drawPageImageRegion draws the clipped part and the selection can be tinted.
void drawOutImagePaneImage(RenderState& rs, int originX, int originY, int split, const IntRect& paint) {
    PageImageRecord& page = scannedPagesState().view;
    DrawContext* dc = rs.drawing.drawDc;
    if (!dc || !page.hasImage()) return;
    const double g = rs.view.zoom * page.imageScalePercent;
    // The scale is kept as integers over 100000: zoom 0.5 with 80 percent gives g = 40 and l =
    // 40000, a scale of 0.4. The sprite's own factors multiply both parts, and capping at the
    // largest int keeps the conversions from overflowing.
    const long long l = static_cast<long long>(std::trunc(g * 1000.0));
    std::array<int, 4> factors{};
    std::vector<int> translation;
    if (getSpritePalette(page.image, factors, translation) != kSpriteOk) return;
    const long long limit = 0x7FFFFFFF;
    const PlotScale scale{int(std::min(l * factors[0], limit)), int(std::min(l * factors[1], limit)),
                          int(std::min(100000LL * factors[2], limit)), int(std::min(100000LL * factors[3], limit))};
    const bool staffCurrent = rs.editor.editorCurrentStaff >= 0;
    // The two replaced colours set the image apart while no staff is current. They reach only the
    // stretch below, as drawPageImageRegion brings its own translation.
    if (!staffCurrent && translation.size() >= 2) {
        translation[0] = 44;
        translation[1] = 3;
    }
    const float sx = static_cast<float>(g / 100.0);
    const float sy = static_cast<float>(g / 100.0);
    const int x0 = static_cast<int>(std::trunc(float(originX - 2) - float(page.imageOffsetX) * sx));
    // The row of the image in the middle of the pane: the one under the
    // pointer while a staff is being edited, else the first staff's middle.
    const PointerTrackingState& pointer = pointerTracking();
    // Image pixels per page unit, the inverse of the image scale: 80 percent gives 1.25.
    const double imagePerPage = page.imageScalePercent > 0 ? 100.0 / page.imageScalePercent : 1.0;
    const bool pointerKnown = !(pointer.pointerPageX == -1 && pointer.pointerPageY == -1);
    const int t = staffCurrent && pointerKnown
                      ? page.height - page.imageOffsetY - int(std::trunc(pointer.pointerPageY * imagePerPage))
                      : page.height - (page.firstStaffTop + page.firstStaffBottom) / 2 - page.imageOffsetY;
    // t is the chosen row's distance from the image's bottom. For a height of 2000 and a row at
    // 500, t is 1500; at scale 0.4, with originY 0 and a split of 300, y0 is -150 - 600 = -750.
    // The top is then at 50, and the row, 200 further down, at -150, half the split.
    const int y0 = originY - split / 2 - static_cast<int>(std::trunc(float(t) * sy));
    if (!staffCurrent) {
        plotSpriteScaled(rs, page.image, page.spriteName, x0, y0, scale, translation);
        selectDrawColour(rs, kBackground);
        const long long imageHeight = scaledSize(page.height, scale[1], scale[3]);
        const long long imageRight = x0 + scaledSize(page.width, scale[0], scale[2]);
        // Areas of no width (the image reaching past the page) stay unfilled.
        if (x0 + 2 > 0) gdiFillRect(rs.drawing, -2, 2, x0 + 2, -kFarAway);
        gdiFillRect(rs.drawing, -2, y0, kFarAway, -kFarAway);
        gdiFillRect(rs.drawing, -2, int(y0 + imageHeight), kFarAway, kFarAway);
        // The strip on the right stops at the page's width instead of running on by kFarAway.
        const long long rightWidth = pageExtentPixels(rs, scoreModel()).width() - imageRight;
        if (rightWidth > 0) gdiFillRect(rs.drawing, int(imageRight), 2, int(rightWidth), -kFarAway);
    } else {
        IntRect clip = paint;
        drawPageImageRegion(rs, page, x0, y0, scale, *dc, &clip, true);
    }
    // Drawn after the fills, which would otherwise paint over the edges.
    drawPageEdges(rs, originX, originY);
    if (staffCurrent && scannedPagesState().showSelectionFlag) {
        // The part of the image under the selected symbols is tinted as the
        // score view tints a pointed symbol.
        if (const std::optional<PageBox> area = selectedPageArea(rs.editor, rs.drawnSymbols)) {
            // Page units become image pixels, then window pixels: x0 = 80, an image offset of 50,
            // 1.25 pixels per unit and scale 0.4 put page x 100 at 80 + 175 * 0.4 = 150. The
            // vertical version measures from the image's bottom and negates the result into a
            // window row.
            auto windowX = [&](double pageX) { return x0 + (page.imageOffsetX + pageX * imagePerPage) * sx; };
            auto windowY = [&](double pageY) {
                return -(y0 + (page.height - (page.imageOffsetY + pageY * imagePerPage)) * sy);
            };
            // Rounding outwards keeps partly covered pixels at the edges inside the tinted box.
            const QRect box(QPoint(int(std::floor(windowX(area->left))), int(std::floor(windowY(area->top)))),
                            QPoint(int(std::ceil(windowX(area->right))), int(std::ceil(windowY(area->bottom)))));
            recolourWindowRect(rs, box.normalized(), kPaperIndex, kSelectionTint);
        }
    }
}

}  // namespace cx
