/*
 * Routes the painting of a window to its painter and supplies the back buffer that painting goes
 * through. drawWindowToDib first records the paint area in the shared DrawingState, then picks the
 * painter by comparing window pointers. A BackBuffer makes itself the drawing target in that same
 * state, so the drawing primitives reach it without being passed a target, and finish puts the
 * previous target back and copies the image to the window. The pane above the score is painted
 * here in full; other windows go to drawScorePage or to registered callbacks.
 */
#include "render/window_painting.h"

#include <QString>
#include <algorithm>

#include "common/string_table.h"
#include "render/colour_tables.h"
#include "render/page_background.h"
#include "render/render_state.h"
#include "render/rich_text.h"
#include "render/score_page_drawing.h"
#include "render/view_fonts.h"
#include "score/page_store.h"
#include "score/score_model.h"

namespace cx {

namespace {

// String-table numbers, looked up by resText at the moment a message is drawn.
constexpr int kCannotCreateDc = 10141;
constexpr int kCannotCreateDib = 10142;
constexpr int kScannedPageGone = 10045;
constexpr int kDoubleClickToRescan = 10114;
constexpr int kOpeningImage = 10454;
constexpr int kPaneBackground = 27;
constexpr int kMessageColour = 11;
constexpr int kGoneColour = 1;
// Red sits in the lowest byte: 0xF6 is 246.
constexpr std::uint32_t kLabelOutline = 0xEDF2F6;  // RGB(246, 242, 237)

std::u16string resText(int id) { return QString::fromStdString(loadResString(id)).toStdU16String(); }

// The clip bounds count y upwards while the window rectangle counts it downwards, hence the signs.
// A paint area from y 100 to 300 gives a top of -100 and a bottom of -300.
void setPaintArea(DrawingState& ds, const IntRect& paint) {
    ds.paintClip = paint;
    ds.clipBoundLeft = paint.left;
    ds.clipBoundRight = paint.right;
    ds.clipBoundBottom = -paint.bottom;
    ds.clipBoundTop = -paint.top;
}

// Whether the current page's key is among the scanned pages.
bool currentPageWasScanned(const ScoreModel& m) {
    // Pages count from 1, and the range is tested before the number is used as an index.
    if (m.currentPage < 1 || m.currentPage > kMaxPages) return false;
    const std::int32_t key = m.pageEntries[std::size_t(m.currentPage)].key;
    for (const ScannedPage& p : pageStore().scannedPages)
        if (p.uniqueId == key) return true;
    return false;
}

// Draws on whatever the current target is, so it must run before the back buffer is finished.
// Font, transparency and alignment are put back because later drawing shares the target.
void drawPaneLabel(RenderState& rs, bool loading) {
    const FontHandle font = createViewFont(rs, QStringLiteral("Arial"), 95, 0, 0, false, true, false);
    DrawContext* dc = rs.drawing.drawDc;
    if (!font || !dc) return;
    const FontHandle previous = dc->selectFont(font);
    const bool transparent = dc->transparentText;
    const bool baseline = dc->baselineAlignment;
    dc->transparentText = true;
    dc->baselineAlignment = true;
    drawOutlinedText(rs.drawing, 16, 20, resText(loading ? kOpeningImage : kDoubleClickToRescan), rs.colourTables.colours[7],
                     kLabelOutline);
    dc->transparentText = transparent;
    dc->baselineAlignment = baseline;
    dc->selectFont(previous);
}

}  // namespace

// Not the same as std::min for a NaN: minDouble(NaN, 1) is 1 and minDouble(1, NaN) is NaN, so the
// order of the arguments matters.
double minDouble(double a, double b) { return a < b ? a : b; }

void drawDisplayProblem(RenderState& rs, DrawContext& dc, int messageId, int originX, int originY) {
    DrawingState& ds = rs.drawing;
    // drawMusicGlyph draws on the target in the drawing state, so dc is put there for the message
    // and the former target is restored afterwards.
    DrawContext* previous = ds.drawDc;
    ds.drawDc = &dc;
    const int style = rs.scoreTextStyles.message;
    drawMusicGlyph(rs, 0, 0, std::nullopt, kMessageColour, style, false, false, false, -1);
    drawMusicGlyph(rs, originX + 16, originY - 32, resText(messageId), kMessageColour, style, false, false, false, -1);
    drawMusicGlyph(rs, 0, 0, std::nullopt, kMessageColour, style, false, false, false, -1);
    ds.drawDc = previous;
}

BackBuffer::BackBuffer(RenderState& rs, DrawContext& window, int originX, int originY, const IntRect& paint)
    : rs_(rs), window_(window), paint_(paint) {
    // Both edges belong to the area: left 10 and right 109 make 100 columns. A rectangle with
    // right below left gives no image and ends in the message.
    const int w = paint.right - paint.left + 1;
    const int h = paint.bottom - paint.top + 1;
    if (w > 0 && h > 0) image_ = QImage(w, h, QImage::Format_RGB32);
    if (image_.isNull()) {
        drawDisplayProblem(rs, window, kCannotCreateDib, originX, originY);
        return;
    }
    // A new buffer starts black, never with whatever the memory held.
    image_.fill(Qt::black);
    painter_.emplace(&image_);
    if (!painter_->isActive()) {
        // dc_ stays empty on this path, which makes ok() false and turns finish into a no-op.
        painter_.reset();
        drawDisplayProblem(rs, window, kCannotCreateDc, originX, originY);
        return;
    }
    dc_.emplace(*painter_);
    // Window coordinates draw into the buffer unchanged.
    dc_->setIsotropicMapping(1.0, QPointF(-paint.left, -paint.top));
    DrawingState& ds = rs.drawing;
    // Saved only once everything has been made, so a failed buffer leaves the drawing target as it
    // was.
    previousDc_ = ds.drawDc;
    ds.drawDc = &*dc_;
    ds.backBufferPixels = &image_;
}

void BackBuffer::finish() {
    // Makes a second call harmless, so the destructor can follow an explicit finish. After the
    // first call dc() must not be used, as dc_ is empty.
    if (finished_ || !dc_) return;
    finished_ = true;
    DrawingState& ds = rs_.drawing;
    ds.drawDc = previousDc_;
    // The pointer refers to a member of this object and would dangle once the buffer is gone.
    ds.backBufferPixels = nullptr;
    // The context draws through the painter and the painter into the image, so they are taken down
    // in that order before the image is copied.
    dc_.reset();
    painter_->end();
    painter_.reset();
    QPainter& p = window_.painter();
    p.save();
    // paint_ is in window pixels, so whatever transform the window's painter carries is set aside
    // for the copy.
    p.setWorldTransform(QTransform());
    p.drawImage(paint_.left, paint_.top, image_);
    p.restore();
}

// Covers early returns and exceptions, which would otherwise leave the drawing state pointing at a
// destroyed context.
BackBuffer::~BackBuffer() { finish(); }

void paintOutImagePane(RenderState& rs, const ScoreModel& model, int originX, int originY, DrawContext& dc,
                       const IntRect& paint) {
    BackBuffer buffer(rs, dc, originX, originY, paint);
    // The constructor has already put the failure message on the window.
    if (!buffer.ok()) return;
    const OutImagePaneSource& source = rs.windowPaint.painters.outImage;
    const int split = getSplitPaneHeight(rs);
    selectDrawColour(rs, kPaneBackground);
    gdiFillRect(rs.drawing, 0, 0, 14000, -14000);
    // The callbacks may be unset, and calling an empty std::function throws. An unset one counts
    // as "no".
    const bool hasImage = source.pageHasImage && source.pageHasImage();
    const bool loading = hasImage && source.imageLoading && source.imageLoading();
    if (!hasImage) {
        const int width = pageExtentPixels(rs, model).width();
        gdiFillRect(rs.drawing, -2, originY, width + 3, -10 - split);
        // The message needs a score with pages whose current page is not among the scanned ones. A
        // page that was scanned but has no image shows plain background.
        if (model.pageCount > 0 && !currentPageWasScanned(model)) {
            const int style = rs.scoreTextStyles.message;
            drawMusicGlyph(rs, 0, 0, std::nullopt, kGoneColour, style, false, false, false, -1);
            drawMusicGlyph(rs, 16, -16, resText(kScannedPageGone), kGoneColour, style, false, false, false, -1);
            drawMusicGlyph(rs, 0, 0, std::nullopt, kGoneColour, style, false, false, false, -1);
        }
    } else if (!loading && source.imageAvailable && source.imageAvailable() && source.drawImage) {
        source.drawImage(originX, originY, split, paint);
    }
    // Drawn after the image so that it lies on top. While loading it always shows; otherwise only
    // when no staff is current in the editor.
    if (hasImage && (rs.editor.editorCurrentStaff < 0 || loading)) drawPaneLabel(rs, loading);
    buffer.finish();
}

void drawWindowToDib(RenderState& rs, ScoreModel& model, QWidget* window, int originX, int originY, DrawContext& dc,
                     const IntRect& paint) {
    setPaintArea(rs.drawing, paint);
    // Must come before the comparisons: windows that are not registered are null and would match a
    // null window.
    if (!window) return;
    const WindowPaintState& s = rs.windowPaint;
    const PaintedWindows& w = s.windows;
    const WindowPainters& p = s.painters;
    if (window == w.scannedPage) {
        if (p.paintPageImageDib) p.paintPageImageDib(originX, originY, dc, paint);
    } else if (window == w.outImagePane) {
        paintOutImagePane(rs, model, originX, originY, dc, paint);
    } else if (window == w.scoreView) {
        // The score page begins 26 pixels below the split pane.
        drawScorePage(rs, model, model.currentPage, originX,
                      originY - getSplitPaneHeight(rs) - 26, &dc, paint, nullptr);
    } else if (window == w.detail) {
        if (p.paintPageImage) p.paintPageImage(originX, originY);
    } else if (window == w.rhythmError) {
        // Nothing is drawn.
    } else if (window == w.recordingMeter) {
        if (p.paintRecordingMeter) p.paintRecordingMeter(originX, originY);
    } else if (window == w.trainingWindow) {
        if (p.paintTrainingWindow) p.paintTrainingWindow(originX, originY);
    }
}

}  // namespace cx
