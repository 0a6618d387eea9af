// Operations on the scanned page's one-bit image that need no window: the
// 8-bit grey bitmap a reduced drawing is smoothed into and its palette, the
// threshold search that turns grey shades into ink and paper, access to the
// image's pixel rows, and turning the image upside down or on its side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pageimage/scanned_page_state.h"

namespace cx {

struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    bool operator==(const RgbQuad&) const = default;
};

// An 8-bit bitmap with a 256-entry colour table: rows stored bottom-up, each
// padded to a multiple of 4 bytes; everything starts at zero.
struct PageDib {
    int width = 0;
    int height = 0;
    std::array<RgbQuad, 256> palette{};
    std::vector<std::uint8_t> pixels;

    int stride() const { return (width + 3) & ~3; }
    // The bytes of the block the bitmap would take: 1064 + stride x height.
    std::size_t blockBytes() const { return 1064 + std::size_t(stride()) * std::size_t(height); }
    // Row r counted from the top.
    std::uint8_t* row(int r) { return pixels.data() + std::size_t(height - 1 - r) * std::size_t(stride()); }
    const std::uint8_t* row(int r) const {
        return pixels.data() + std::size_t(height - 1 - r) * std::size_t(stride());
    }
};

// Nothing when the size is not positive or the memory cannot be had.
std::optional<PageDib> allocPageDib(int width, int height);
// Entry 31 becomes grey (192, 192, 192) and entries 32..239 a ramp of the
// paper colour scaled by (287 - i) / 255; the others stay as they are.
void fillGreyPalette(PageDib& dib, RgbQuad paper);

// The summed, unnormalised class variances of a histogram split into bins
// [start, split) and [split, end); a class without weight has the mean 65536.
double computeClassVariance(std::uint32_t start, std::uint32_t split, std::uint32_t end, const double* histogram);
// The split s (1..count - 2) with the smallest class variance, the first one
// on a tie; 0 for fewer than three bins.
int findThresholdSplit(const double* histogram, int count);

// The first row and the stride of the view's page image; null (and the
// image's size 0) when the page has no image.
const std::uint8_t* getPageImageBits(const PageImageRecord& page, int& stride);

// The ink bit of a pixel of a one-bit image (leftmost pixel in the lowest bit).
inline bool inkAt(const std::uint8_t* rows, int stride, int x, int y) {
    return (rows[std::size_t(y) * std::size_t(stride) + std::size_t(x >> 3)] >> (x & 7)) & 1;
}

// The grey levels of a reduced drawing: columns cl..cr and rows rt..rb of
// the image scaled by (xm, ym, xd, yd), each destination pixel the ink count
// of a block of source pixels turned into palette index 32 (paper) to 224 in
// steps of 32, or 0 (black) for dense ink. Nothing when the bitmap cannot be
// made.
std::optional<PageDib> smoothPageImage(const PageImageBits& image, const std::array<int, 4>& scale, int cl, int cr,
                                       int rt, int rb, RgbQuad paper);

// What the turning reports while it works (the progress window).
struct TurnProgress {
    virtual ~TurnProgress() = default;
    virtual void show(int textId) = 0;
    virtual void update(int percent) = 0;
};

// Turns the view's page image by 180 degrees in place, pixel by pixel for
// widths that are not a multiple of 8. False without an image.
bool turnPageUpsideDown(PageImageRecord& page, TurnProgress* progress);
// A quarter turn anticlockwise or clockwise into a new image; false (the
// image unchanged) without an image or without the memory, after telling
// the user (message 10012 with the missing amount).
bool rotatePageImageA(PageImageRecord& page, TurnProgress* progress);
bool rotatePageImageB(PageImageRecord& page, TurnProgress* progress);

// a when a < b compared as unsigned, else b.
std::uint32_t minUnsigned(std::uint32_t a, std::uint32_t b);

}  // namespace cx
