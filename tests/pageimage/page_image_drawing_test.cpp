// Drawing the scanned page's image: plotted 1:1 in paper and ink, smoothed
// into grey where it is reduced, with its margins, frame and shadow; a clip
// beside the image draws only the margins; the recolouring of what is drawn;
// the view's painter with the outlines; the pane above the score.
#include <QPainter>

#include "tests/support/render_under_test.h"
#include "render/colour_tables.h"
#include "render/drawn_symbol_table.h"
#include "render/pointer_hover.h"
#include "pageimage/page_image_drawing.h"
#include "pageimage/page_image_ops.h"
#include "pageimage/scanned_page_state.h"
#include "render/render_state.h"
#include "render/score_view_services.h"
#include "render/score_editor_view.h"
#include "render/score_view_metrics.h"
#include "render/window_painting.h"
#include "tests/render/render_fixture.h"

namespace cx::test {
namespace {

QRgb dib(int index) {
    const DibColour& c = renderUnderTest().colourTables.dibColours[std::size_t(index)];
    return qRgb(c.red, c.green, c.blue);
}

QRgb colour(int index) { return toQColor(renderUnderTest().colourTables.colours[std::size_t(index)]).rgb(); }

// A 40 x 20 page: ink in its left half's second row, a 4 x 4 block at
// (20, 8) and a single inked pixel at (31, 5).
void loadTestPage() {
    resetScannedPagesState();
    PageImageRecord& page = scannedPagesState().view;
    const int w = 40, h = 20;
    page.image = newSpriteArea(std::size_t(16 + 44 + spriteRowBytes(w, 1) * h));
    ASSERT_EQ(createSprite(page.image, "page", w, h, kSpriteModeOneBit), kSpriteOk);
    page.spriteName = "page";
    int stride = 0;
    std::uint8_t* rows = spriteRows(page.image, page.spriteName, stride);
    for (int x = 0; x < 20; ++x) rows[std::size_t(stride + x / 8)] |= std::uint8_t(1u << (x % 8));
    for (int y = 8; y < 12; ++y)
        for (int x = 20; x < 24; ++x) rows[std::size_t(y * stride + x / 8)] |= std::uint8_t(1u << (x % 8));
    rows[std::size_t(5 * stride + 31 / 8)] |= std::uint8_t(1u << (31 % 8));
    page.refreshFromSprite();
}

class PageImageDrawing : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        loadTestPage();
    }
    void TearDown() override {
        resetScannedPagesState();
        RenderFixture::TearDown();
    }
};

TEST_F(PageImageDrawing, FullSizeIsPaperAndInkWithMarginsFrameAndShadow) {
    newImage(100, 60);
    PageImageRecord& page = scannedPagesState().view;
    // The image's bottom-left corner at page (10, -30): its top at window y 10.
    drawPageImageRegion(renderUnderTest(), page, 10, -30, {1, 1, 1, 1}, *dc_, nullptr, true);
    const QImage& img = finish();
    EXPECT_EQ(img.pixel(15, 11), dib(7));    // ink of the second row
    EXPECT_EQ(img.pixel(35, 11), dib(12));   // paper beside it
    EXPECT_EQ(img.pixel(35, 10), colour(2));  // the frame round the image
    EXPECT_EQ(img.pixel(31, 19), dib(7));    // the block
    EXPECT_EQ(img.pixel(31, 24), dib(12));
    EXPECT_EQ(img.pixel(5, 20), colour(27));  // the margin left of the image
    EXPECT_EQ(img.pixel(80, 20), colour(27));
    EXPECT_EQ(img.pixel(52, 20), colour(1));  // the drop shadow on the right
}

TEST_F(PageImageDrawing, AReductionSmoothsIntoGreyAndAClipBesideTheImageDrawsOnlyMargins) {
    newImage(100, 60);
    PageImageRecord& page = scannedPagesState().view;
    const IntRect clip{0, 0, 99, 59};
    drawPageImageRegion(renderUnderTest(), page, 10, -20, {1, 1, 2, 2}, *dc_, &clip, true);
    const QImage& img = finish();
    // The single inked pixel is one of the four that destination pixel
    // (15, 2) reads: grey level 160, 127/255 of the paper colour.
    const QColor paper = QColor::fromRgb(dib(12));
    EXPECT_EQ(img.pixel(10 + 15, 10 + 2),
              qRgb(paper.red() * 127 / 255, paper.green() * 127 / 255, paper.blue() * 127 / 255));
    EXPECT_EQ(img.pixel(10 + 15, 10 + 6), dib(12));
    // The 4 x 4 block halves into dense ink: black.
    EXPECT_EQ(img.pixel(20, 14), qRgb(0, 0, 0));

    newImage(100, 60);
    const IntRect beside{70, 0, 99, 59};
    drawPageImageRegion(renderUnderTest(), page, 10, -30, {1, 1, 1, 1}, *dc_, &beside, true);
    const QImage& margins = finish();
    EXPECT_EQ(margins.pixel(80, 20), colour(27));
    EXPECT_EQ(margins.pixel(15, 10), qRgb(255, 255, 255));  // the image is not drawn
}

TEST_F(PageImageDrawing, TheViewPaintsThePageAndItsOutlinesThroughItsBackBuffer) {
    PageImageRecord& page = scannedPagesState().view;
    StaffOutline o;
    o.xLeft = 2;
    o.xRight = 38;
    o.yTopLeft = o.yTopRight = o.yMiddle = 19;
    o.yBottomLeft = 19;
    o.lineCount = 1;
    o.lineThickness = 1;
    o.xMiddle = 20;
    page.outlines.outlines[0] = o;
    page.outlines.count = 1;
    scannedPagesState().pageViewZoom = 100;
    newImage(120, 80);
    paintPageImageDib(renderUnderTest(), 1, 0, *dc_, IntRect{0, 0, 119, 79});
    const QImage& img = finish();
    // The image 8 pixels in: the block, and the outline over the last row.
    EXPECT_EQ(img.pixel(1 + 8 + 21, 8 + 9), dib(7));
    EXPECT_EQ(img.pixel(1 + 8 + 21, 8 + 5), dib(12));
    EXPECT_EQ(img.pixel(0, 0), colour(27));
    int outline = 0;
    for (int x = 1 + 8 + 5; x < 1 + 8 + 35; ++x) outline += img.pixel(x, 8 + 19) == colour(kOutlineColour);
    EXPECT_GT(outline, 20);
}

TEST_F(PageImageDrawing, TheDetailWindowShowsThePageAtFullSizeOrTheOpeningText) {
    newImage(100, 60);
    renderUnderTest().drawing.paintClip = IntRect{0, 0, 99, 59};
    paintPageImage(renderUnderTest(), 0, 0);
    const QImage& img = finish();
    EXPECT_EQ(img.pixel(5, 1), dib(7));
    EXPECT_EQ(img.pixel(21, 9), dib(7));
    EXPECT_EQ(img.pixel(30, 1), dib(12));

    scannedPagesState().view.spriteName = kWaitImageName;
    newImage(200, 60);
    paintPageImage(renderUnderTest(), 0, 0);
    EXPECT_GT(inkCount(finish()), 20);  // "Opening image..."
}

TEST_F(PageImageDrawing, RecolouringReplacesOnlyTheKeyColourInsideTheBox) {
    newImage(60, 40);
    // A back buffer over the whole window, half of it in colour 15.
    renderUnderTest().drawing.paintClip = IntRect{0, 0, 59, 39};
    BackBuffer buffer(renderUnderTest(), *dc_, 0, 0, IntRect{0, 0, 59, 39});
    ASSERT_TRUE(buffer.ok());
    selectDrawColour(renderUnderTest(), 15);
    gdiFillRect(renderUnderTest().drawing, 0, 0, 30, -40);
    selectDrawColour(renderUnderTest(), 3);
    gdiFillRect(renderUnderTest().drawing, 30, 0, 30, -40);
    highlightPageRegion(renderUnderTest(), 10, -5, 50, -30, 15, 56);
    buffer.finish();
    const QImage& img = finish();
    EXPECT_EQ(img.pixel(20, 20), dib(56));   // key colour inside the box
    EXPECT_EQ(img.pixel(5, 20), dib(15));    // outside the box
    EXPECT_EQ(img.pixel(40, 20), colour(3)); // another colour inside it
}

TEST_F(PageImageDrawing, ThePaneAboveTheScoreShowsTheImageShadedWhileNoStaffIsCurrent) {
    renderUnderTest().view.zoom = 1.0;
    renderUnderTest().editor.editorCurrentStaff = -1;
    // The page below is 300 pixels wide.
    renderUnderTest().services.pageExtentWidth = [] { return 300; };
    newImage(200, 60);
    // The image's anchor row (its 20th, below the last) lies in the middle
    // of the pane: its top at window y 10.
    drawOutImagePaneImage(renderUnderTest(), 20, 10, 40, IntRect{0, 0, 199, 59});
    const QImage& img = finish();
    int shadedInk = 0, shadedPaper = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            shadedInk += img.pixel(x, y) == dib(3);
            shadedPaper += img.pixel(x, y) == dib(44);
        }
    renderUnderTest().services.pageExtentWidth = nullptr;
    EXPECT_GT(shadedInk, 20);
    EXPECT_GT(shadedPaper, 200);
    // Above and below the image the pane's background.
    EXPECT_EQ(img.pixel(30, 5), colour(27));
    EXPECT_EQ(img.pixel(30, 40), colour(27));
}

// While a staff is being edited the pane centres the image row under the
// pointer and tints the part of the image under the selected symbols.
TEST_F(PageImageDrawing, WhileAStaffIsEditedThePaneFollowsThePointerAndTintsTheSelection) {
    renderUnderTest().view.zoom = 1.0;
    renderUnderTest().editor.editorCurrentStaff = 1;
    renderUnderTest().services.pageExtentWidth = [] { return 300; };
    struct Case {
        const char* name;
        int pointerY;       // page y of the pointer, -1 unknown
        int blockTop;       // window y where the image's block (rows 8-11) begins
    };
    // The image starts 18 pixels right of the pane's left edge (origin 20, less 2).
    const int blockX = 18 + 21;
    for (const Case& c : {Case{"the pointer over the block's row 10", 10, 8},
                          Case{"the pointer over the image's top", 0, 18},
                          Case{"no pointer: the first staff's middle", -1, 18}}) {
        SCOPED_TRACE(c.name);
        pointerTracking().pointerPageX = c.pointerY < 0 ? -1 : 30;
        pointerTracking().pointerPageY = c.pointerY;
        newImage(200, 60);
        renderUnderTest().drawing.paintClip = IntRect{0, 0, 199, 59};
        drawOutImagePaneImage(renderUnderTest(), 20, 10, 40, IntRect{0, 0, 199, 59});
        const QImage& img = finish();
        EXPECT_EQ(img.pixel(blockX, c.blockTop + 1), dib(7));
        EXPECT_NE(img.pixel(blockX, c.blockTop - 2), dib(7));
    }

    // The caret's box over the page's block: its paper is tinted, its ink
    // stays; nothing without the show-selection flag.
    pointerTracking().pointerPageX = 30;
    pointerTracking().pointerPageY = 10;
    DrawnSymbolTable& table = renderUnderTest().drawnSymbols;
    table.count = 1;
    table.entries[0] = DrawnSymbol{};
    table.entries[0].left = 16;
    table.entries[0].right = 28;
    table.entries[0].top = 6;
    table.entries[0].bottom = 14;
    renderUnderTest().editor.caretSymbol = 0;
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        scannedPagesState().showSelectionFlag = shown;
        newImage(200, 60);
        renderUnderTest().drawing.paintClip = IntRect{0, 0, 199, 59};
        {
            BackBuffer buffer(renderUnderTest(), *dc_, 0, 0, IntRect{0, 0, 199, 59});
            ASSERT_TRUE(buffer.ok());
            drawOutImagePaneImage(renderUnderTest(), 20, 10, 40, IntRect{0, 0, 199, 59});
            buffer.finish();
        }
        const QImage& img = finish();
        EXPECT_EQ(img.pixel(18 + 18, 7), shown ? dib(15) : dib(12));  // paper beside the block
        EXPECT_EQ(img.pixel(blockX, 9), dib(7));                       // the block's ink
        EXPECT_EQ(img.pixel(18 + 35, 7), dib(12));                     // paper outside the box
    }
    renderUnderTest().editor.caretSymbol = -1;
    table.count = 0;
    renderUnderTest().editor.editorCurrentStaff = -1;
    pointerTracking() = PointerTrackingState{};
    renderUnderTest().services.pageExtentWidth = nullptr;
}

}  // namespace
}  // namespace cx::test
