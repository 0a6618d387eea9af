// The page image of a scanned page without a window: its one-sprite area,
// the grey smoothing of reduced drawings, the threshold search and turning
// the image upside down and on its side.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "pageimage/page_image_ops.h"
#include "pageimage/page_image_sprite.h"
#include "pageimage/scanned_page_state.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

// A one-bit page of w x h pixels with ink where ink(x, y) says.
template <typename F>
PageImageRecord makePage(int w, int h, F ink) {
    PageImageRecord page;
    page.image = newSpriteArea(std::size_t(kSpriteAreaHeaderBytes + kSpriteHeaderBytes) +
                               std::size_t(spriteRowBytes(w, 1)) * std::size_t(h));
    EXPECT_EQ(createSprite(page.image, "page", w, h, kSpriteModeOneBit), kSpriteOk);
    page.spriteName = "page";
    int stride = 0;
    std::uint8_t* rows = spriteRows(page.image, page.spriteName, stride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) rows[std::size_t(y) * std::size_t(stride) + std::size_t(x / 8)] |= std::uint8_t(1u << (x % 8));
    page.refreshFromSprite();
    return page;
}

std::vector<std::vector<bool>> pixels(const PageImageRecord& page) {
    int stride = 0;
    const std::uint8_t* rows = getPageImageBits(page, stride);
    std::vector<std::vector<bool>> out(std::size_t(page.height), std::vector<bool>(std::size_t(page.width)));
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) out[std::size_t(y)][std::size_t(x)] = inkAt(rows, stride, x, y);
    return out;
}

PageImageRecord randomPage(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<bool> bits(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = random() % 3 == 0;
    return makePage(w, h, [&](int x, int y) { return bool(bits[std::size_t(y) * std::size_t(w) + std::size_t(x)]); });
}

TEST(PageImageSprite, TheAreaHoldsOneNamedSpriteWithItsHeader) {
    SpriteArea area = newSpriteArea(16 + 44 + 8 * 3);
    ASSERT_EQ(createSprite(area, "page", 40, 3, kSpriteModeOneBit), kSpriteOk);
    EXPECT_EQ(areaWord(area, 4), 1u);           // one sprite
    EXPECT_EQ(areaWord(area, 8), 16u);          // first at 16
    EXPECT_EQ(areaWord(area, 12), 16u + 44 + 24);  // free space after it
    SpriteHeader h;
    ASSERT_EQ(findSprite(area, "page", h), kSpriteOk);
    EXPECT_EQ(h.widthWordsLess1, 1);  // 40 pixels take two words
    EXPECT_EQ(h.heightLess1, 2);
    EXPECT_EQ(h.lastBit, 7);
    EXPECT_EQ(h.imageOffset, 44u);
    EXPECT_EQ(h.maskOffset, 44u);
    SpriteInfo info;
    ASSERT_EQ(getSpriteInfo(area, "page", info), kSpriteOk);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.mode, kSpriteModeOneBit);
    std::string name;
    EXPECT_EQ(getSpriteName(area, name, 1), 4);
    EXPECT_EQ(name, "page");
    EXPECT_EQ(getSpriteName(area, name, 2), 0);
    EXPECT_EQ(name, "");

    // Errors carry their string ids; a failed call leaves nothing half made.
    EXPECT_EQ(findSprite(area, "other", h), kSpriteNameNotFound);
    EXPECT_EQ(getSpriteInfo(area, "other", info), kSpriteNameNotFound);
    EXPECT_EQ(createSprite(area, "page", 40, 3, 19), kSpriteModeNotSupported);
    EXPECT_EQ(createSprite(area, "page", 400, 30, kSpriteModeOneBit), kSpriteAreaTooSmall);
    SpriteArea none;
    EXPECT_EQ(createSprite(none, "page", 4, 4, kSpriteModeOneBit), kSpriteNameNotFound);
    EXPECT_EQ(getSpriteName(none, name, 1), 0);
    std::array<int, 4> factors{};
    std::vector<int> table;
    ASSERT_EQ(getSpritePalette(area, factors, table), kSpriteOk);
    EXPECT_EQ(factors, (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(table, (std::vector<int>{12, 7}));
}

TEST(PageImageSprite, AnAreaThatLiesAboutItsSpriteReadsNoRows) {
    SpriteArea area = newSpriteArea(16 + 44 + 4 * 2);
    ASSERT_EQ(createSprite(area, "p", 8, 2, kSpriteModeOneBit), kSpriteOk);
    setAreaWord(area, 16 + 20, 5000);  // the height now runs past the area
    int stride = 0;
    EXPECT_EQ(spriteRows(area, "p", stride), nullptr);
    setAreaWord(area, 8, 1u << 30);  // the first sprite lies outside
    SpriteHeader h;
    EXPECT_EQ(findSprite(area, "p", h), kSpriteNameNotFound);
}

TEST(PageDibAndPalette, TheGreyRampFollowsThePaperColour) {
    auto dib = allocPageDib(10, 3);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->stride(), 12);
    EXPECT_EQ(dib->blockBytes(), 1064u + 36u);
    EXPECT_FALSE(allocPageDib(0, 5));
    fillGreyPalette(*dib, RgbQuad{200, 100, 255, 0});
    EXPECT_EQ(dib->palette[31], (RgbQuad{192, 192, 192, 0}));
    EXPECT_EQ(dib->palette[32], (RgbQuad{200, 100, 255, 0}));      // full paper
    EXPECT_EQ(dib->palette[224], (RgbQuad{49, 24, 63, 0}));        // 63/255 of it
    EXPECT_EQ(dib->palette[0], (RgbQuad{}));                        // black stays
    EXPECT_EQ(dib->palette[240], (RgbQuad{}));
}

TEST(ClassVariance, SumsBothClassesUnnormalised) {
    const std::vector<double> zero(8, 0.0);
    EXPECT_EQ(computeClassVariance(0, 4, 8, zero.data()), 0.0);
    const std::vector<double> h{1, 0, 1, 0, 0, 2, 0, 2};
    // Class 1: bins 0 and 2 around mean 1: 1 + 1; class 2: 5 and 7 around 6: 2 + 2.
    EXPECT_DOUBLE_EQ(computeClassVariance(0, 4, 8, h.data()), 6.0);
    // With split = end only class 1 counts: mean 26 / 6 over all six weights.
    EXPECT_NEAR(computeClassVariance(0, 8, 8, h.data()), 118.0 / 3.0, 1e-9);
    // Two groups of grey: the split falls between them.
    std::vector<double> grey(256, 0.0);
    for (int i = 10; i < 40; ++i) grey[std::size_t(i)] = 50;
    for (int i = 200; i < 250; ++i) grey[std::size_t(i)] = 500;
    const int split = findThresholdSplit(grey.data(), 256);
    EXPECT_GE(split, 40);
    EXPECT_LE(split, 200);
    EXPECT_EQ(findThresholdSplit(grey.data(), 2), 0);
}

// The reduction's grey levels: a block with no ink is paper (32), a little
// ink lightens, dense ink is black (0).
TEST(PageImageSmoothing, ReducedBlocksBecomeGreyLevels) {
    struct Case {
        std::array<int, 4> scale;
        int blockWidth;
        int inked;
        int index;
    };
    const std::vector<Case> cases = {
        {{1, 1, 2, 2}, 2, 0, 32}, {{1, 1, 2, 2}, 2, 1, 160}, {{1, 1, 2, 2}, 2, 2, 0},
        {{1, 1, 7, 1}, 7, 1, 96}, {{1, 1, 7, 1}, 7, 2, 160}, {{1, 1, 7, 1}, 7, 3, 224}, {{1, 1, 7, 1}, 7, 4, 0},
    };
    for (const Case& c : cases) {
        // The first destination pixel reads the block at the top-left corner:
        // the first `inked` pixels of its top row are ink.
        PageImageRecord page = makePage(16, 4, [&](int x, int y) { return y == 0 && x < c.inked; });
        const PageImageBits bits = page.positions.image;
        auto dib = smoothPageImage(bits, c.scale, 0, 0, 0, 0, RgbQuad{255, 255, 255, 0});
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->row(0)[0], c.index) << c.scale[2] << " " << c.inked;
    }
}

TEST(PageTurning, UpsideDownTwiceGivesTheImageBackAndMirrorsEveryPixel) {
    for (int width : {64, 37}) {
        PageImageRecord page = randomPage(width, 21, unsigned(width));
        const auto before = pixels(page);
        ASSERT_TRUE(turnPageUpsideDown(page, nullptr));
        const auto once = pixels(page);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(once[std::size_t(y)][std::size_t(x)], before[std::size_t(20 - y)][std::size_t(width - 1 - x)])
                    << width << ": " << x << ", " << y;
        ASSERT_TRUE(turnPageUpsideDown(page, nullptr));
        EXPECT_EQ(pixels(page), before) << width;
    }
}

TEST(PageTurning, QuarterTurnsSwapTheSidesAndFourComeBack) {
    PageImageRecord page = randomPage(40, 24, 7u);
    const auto before = pixels(page);
    ASSERT_TRUE(rotatePageImageB(page, nullptr));  // clockwise
    EXPECT_EQ(page.width, 24);
    EXPECT_EQ(page.height, 40);
    EXPECT_EQ(page.spriteName, "page");
    const auto turned = pixels(page);
    // Clockwise: the old bottom-left corner goes to the top-left.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 24; ++c)
            ASSERT_EQ(turned[std::size_t(r)][std::size_t(c)], before[std::size_t(23 - c)][std::size_t(r)]);
    ASSERT_TRUE(rotatePageImageA(page, nullptr));
    EXPECT_EQ(pixels(page), before);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rotatePageImageA(page, nullptr));
    EXPECT_EQ(pixels(page), before);
    EXPECT_EQ(page.positions.image.width, 40);  // the line tracking reads the turned rows
}

TEST(PageTurning, ProgressIsShownAndAOneRowImageTurnsWithoutDividingByZero) {
    struct Log : TurnProgress {
        std::vector<int> shown, updates;
        void show(int id) override { shown.push_back(id); }
        void update(int percent) override { updates.push_back(percent); }
    } log;
    PageImageRecord page = makePage(9, 1, [](int x, int) { return x == 0; });
    ASSERT_TRUE(turnPageUpsideDown(page, &log));
    EXPECT_EQ(log.shown, std::vector<int>{10099});
    EXPECT_EQ(pixels(page)[0][8], true);
    EXPECT_EQ(pixels(page)[0][0], false);
    ASSERT_TRUE(rotatePageImageA(page, &log));
    EXPECT_EQ(log.shown.back(), 10105);
    PageImageRecord none;
    EXPECT_FALSE(turnPageUpsideDown(none, &log));
    EXPECT_FALSE(rotatePageImageB(none, &log));
}

TEST(PageTurning, AQuarterTurnWithoutMemoryTellsAndKeepsTheImage) {
    test::RecordingUiBridge bridge;
    // An image whose turned area cannot be had: the allocation fails.
    PageImageRecord page = makePage(8, 8, [](int x, int y) { return x == y; });
    const auto before = pixels(page);
    page.width = 1 << 30;  // claims a size whose turned copy cannot be made
    page.height = 1 << 30;
    EXPECT_FALSE(rotatePageImageB(page, nullptr));
    ASSERT_FALSE(bridge.boxes().empty());
    EXPECT_NE(bridge.boxes().back().text.find("Insufficient memory available to process page - Need"),
              std::string::npos);
    page.refreshFromSprite();
    EXPECT_EQ(pixels(page), before);
}

}  // namespace
}  // namespace cx
