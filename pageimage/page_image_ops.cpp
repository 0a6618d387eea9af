/*
 * Turns one-bit page images by half and quarter turns, draws them reduced as palette pictures with
 * grey shades, and finds the histogram split that separates dark from light. The turns reach the
 * pixel rows through getPageImageBits and refuse a page that has no image or more than one bit per
 * pixel. The half turn swaps pixels in place, while a quarter turn builds a new sprite area and
 * puts it in the page once it is complete. The reduced picture is a separate bitmap, so drawing it
 * leaves the page as it was.
 */
#include "pageimage/page_image_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "common/message_boxes.h"
#include "common/string_table.h"

namespace cx {

namespace {

constexpr int kTurningUpsideDown = 10099;
constexpr int kTurningOnSide = 10105;
constexpr int kNoMemoryForPage = 10012;

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and
// finally 0x80.
std::uint8_t reverseBits(std::uint8_t b) {
    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// The lowest bit of a byte is its leftmost pixel: x = 10 is bit 2 of byte 1. The other seven
// pixels of the byte are kept.
void setInk(std::uint8_t* rows, int stride, int x, int y, bool ink) {
    std::uint8_t& b = rows[std::size_t(y) * std::size_t(stride) + std::size_t(x >> 3)];
    const std::uint8_t bit = std::uint8_t(1u << (x & 7));
    b = ink ? std::uint8_t(b | bit) : std::uint8_t(b & ~bit);
}

// The message of a page that does not fit in memory, with the shortfall.
void reportNoMemory(std::size_t bytes) {
    std::string text = loadResString(kNoMemoryForPage) + " - Need ";
    text += bytes > 1023 ? std::to_string(bytes / 1024) + "k more." : std::to_string(bytes) + " bytes more.";
    showErrorText(text);
}

// Builds the turned page beside the old one, so each failure return leaves the page unchanged.
// Needs room for both images at once.
bool quarterTurn(PageImageRecord& page, TurnProgress* progress, bool clockwise) {
    int oldStride = 0;
    const std::uint8_t* old = getPageImageBits(page, oldStride);
    if (!old || spriteModeBits(page.mode) != 1) return false;
    const int w = page.width;
    const int h = page.height;
    // Width and height change places: the new rows are h pixels wide and there are w of them. The
    // added bytes and rows leave slack; h = 3508 and w = 2480 give 447 * 2485 + 256 = 1111051
    // bytes.
    const std::size_t areaSize = std::size_t(h / 8 + 9) * std::size_t(w + 5) + 256;
    SpriteArea turned = newSpriteArea(areaSize + 1024);
    if (turned.empty()) {
        reportNoMemory(areaSize + 1024);
        return false;
    }
    setAreaWord(turned, 0, std::uint32_t(areaSize));
    if (createSprite(turned, page.spriteName, h, w, kSpriteModeOneBit) != kSpriteOk) return false;
    int stride = 0;
    std::uint8_t* rows = spriteRows(turned, page.spriteName, stride);
    if (!rows) return false;
    if (progress) progress->show(kTurningOnSide);
    for (int r = 0; r < w; ++r) {
        for (int c = 0; c < h; c += 8) {
            std::uint8_t byte = 0;
            for (int b = 0; b < 8; ++b) {
                // The source of new pixel (c + b, r). Clockwise, the new top left corner comes
                // from the old bottom left one; the other way, from the old top right one.
                const int oldRow = clockwise ? h - 1 - c - b : c + b;
                const int oldColumn = clockwise ? r : w - 1 - r;
                // When h is no multiple of 8 the last byte reaches past the old image; those bits
                // stay 0, which keeps the row padding free of ink.
                if (oldRow < 0 || oldRow >= h || oldColumn < 0 || oldColumn >= w) continue;
                if (inkAt(old, oldStride, oldColumn, oldRow)) byte = std::uint8_t(byte | (1u << b));
            }
            // Blank bytes are skipped, so this counts on the rows of the new sprite starting out
            // as zeros.
            if (byte) rows[std::size_t(r) * std::size_t(stride) + std::size_t(c / 8)] = byte;
        }
        if (progress && r % 64 == 0) progress->update(100 * r / w);
    }
    // Must follow the last read through `old`, which points into the area replaced here. The name
    // and the page's fields are then taken again from the new sprite.
    page.image = std::move(turned);
    getSpriteName(page.image, page.spriteName, 1);
    page.refreshFromSprite();
    return true;
}

}  // namespace

// The pixels start as palette index 0. Empty sizes and lack of memory both give nullopt, so
// callers have one failure to check.
std::optional<PageDib> allocPageDib(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    PageDib dib;
    dib.width = width;
    dib.height = height;
    try {
        dib.pixels.assign(std::size_t(dib.stride()) * std::size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return dib;
}

// Entry 32 is the full paper colour, and higher entries darken in even steps: with a paper value
// of 255, entry 224 gives 63. Entries outside 31 to 239 are left alone.
void fillGreyPalette(PageDib& dib, RgbQuad paper) {
    dib.palette[31].blue = dib.palette[31].green = dib.palette[31].red = 192;
    for (int i = 32; i <= 239; ++i) {
        RgbQuad& e = dib.palette[std::size_t(i)];
        e.blue = std::uint8_t(paper.blue * (287 - i) / 255);
        e.green = std::uint8_t(paper.green * (287 - i) / 255);
        e.red = std::uint8_t(paper.red * (287 - i) / 255);
    }
}

// Adds up, for the bins [start, split) and [split, end), the weighted squared distances from each
// part's own mean. The sums are not divided by the weight, so a part counts by its size as well as
// its spread.
double computeClassVariance(std::uint32_t start, std::uint32_t split, std::uint32_t end, const double* h) {
    auto part = [h](std::uint32_t from, std::uint32_t to) {
        double weight = 0.0;
        double moment = 0.0;
        for (std::uint32_t i = from; i < to; ++i) {
            weight += h[i];
            moment += double(i) * h[i];
        }
        const double mean = weight == 0.0 ? 65536.0 : moment / weight;
        double sum = 0.0;
        for (std::uint32_t i = from; i < to; ++i) sum += h[i] * (double(i) - mean) * (double(i) - mean);
        return sum;
    };
    const double first = part(start, split);
    if (split >= end) return first;
    return first + part(split, end);
}

// Tries each split from 1 to count - 2 and keeps the one with the least spread inside the two
// classes; bins below the split form the first class. On a tie the lowest split wins: {4, 0, 0, 4}
// gives 0 for both 1 and 2, so 1 is returned. Fewer than three bins give 0.
int findThresholdSplit(const double* histogram, int count) {
    if (count < 3) return 0;
    double smallest = std::numeric_limits<double>::infinity();
    int split = 0;
    for (int s = 1; s + 1 < count; ++s) {
        const double v = computeClassVariance(0, std::uint32_t(s), std::uint32_t(count), histogram);
        if (v < smallest) {
            smallest = v;
            split = s;
        }
    }
    return split;
}

const std::uint8_t* getPageImageBits(const PageImageRecord& page, int& stride) {
    stride = 0;
    if (!page.hasImage()) return nullptr;
    return spriteRows(page.image, page.spriteName, stride);
}

// Each output pixel covers a block of scale[2] / scale[0] by scale[3] / scale[1] image pixels, and
// the share of ink in it picks the shade. The bounds cl to cr and rt to rb are inclusive and count
// output pixels.
std::optional<PageDib> smoothPageImage(const PageImageBits& image, const std::array<int, 4>& scale, int cl, int cr,
                                       int rt, int rb, RgbQuad paper) {
    const int xm = std::max(scale[0], 1), ym = std::max(scale[1], 1);
    const int xd = std::max(scale[2], 1), yd = std::max(scale[3], 1);
    if (cr < cl || rb < rt) return std::nullopt;
    std::optional<PageDib> dib = allocPageDib(cr - cl + 1, rb - rt + 1);
    if (!dib) return std::nullopt;
    fillGreyPalette(*dib, paper);
    if (!image.bits) return dib;
    // Rounds the block side up to whole pixels but ignores an excess below 1/64: 3/2 gives 2,
    // 129/128 gives 1.
    auto samples = [](long long num, long long den) {
        const long long t = 64 * num / den;
        return std::max<long long>((t + 63) / 64, 1);
    };
    long long a = samples(xd, xm);
    long long d = samples(yd, ym);
    long long sx = 1, sy = 1;
    // Large blocks are sampled at intervals to bound the work: 20 columns become 10 samples, 2
    // apart. At most 15 columns and 63 rows are read per block, so norm below never falls to 0.
    if (a > 8) {
        sx = a / 8;
        a /= sx;
    }
    if (d > 32) {
        sy = d / 32;
        d /= sy;
    }
    const long long norm = 2048 / (a * d);
    const double fx = double(xd) / xm;
    const double fy = double(yd) / ym;
    for (int r = rt; r <= rb; ++r) {
        std::uint8_t* out = dib->row(r - rt);
        long long y0 = static_cast<long long>(std::trunc(r * fy));
        long long y1 = y0 + sy * d;
        // Clipped only after the end is computed, so a block that starts before the image does not
        // slide into it.
        y0 = std::max<long long>(y0, 0);
        y1 = std::min<long long>(y1, image.height);
        for (int c = cl; c <= cr; ++c) {
            long long x0 = static_cast<long long>(std::trunc(c * fx));
            long long x1 = x0 + sx * a;
            x0 = std::max<long long>(x0, 0);
            x1 = std::min<long long>(x1, image.width);
            if (y0 >= y1 || x0 >= x1) continue;
            long long count = 0;
            for (long long y = y0; y < y1; y += sy)
                for (long long x = x0; x < x1; x += sx)
                    if (inkAt(image.bits, image.stride, int(x), int(y))) ++count;
            // Scales the count to 0 to 16 whatever the block size. In a 4 by 4 block norm is 128,
            // so 2 inked samples give level 2 and index 96, while 7 or more reach level 7 and take
            // index 0, the full ink.
            const long long level = (2 * count * norm) >> 8;
            out[c - cl] = level <= 6 ? std::uint8_t(32 * (level + 1)) : 0;
        }
    }
    return dib;
}

// Swaps rows from both ends towards the middle, mirroring each one, without a second image. With
// an odd height the middle row is its own partner and is mirrored within itself.
bool turnPageUpsideDown(PageImageRecord& page, TurnProgress* progress) {
    int stride = 0;
    const std::uint8_t* found = getPageImageBits(page, stride);
    if (!found || spriteModeBits(page.mode) != 1) return false;
    std::uint8_t* rows = const_cast<std::uint8_t*>(found);
    const int w = page.width;
    const int h = page.height;
    if (progress) progress->show(kTurningUpsideDown);
    const int half = h / 2;
    if (w % 8 == 0) {
        // Whole bytes: each byte goes to its mirror byte with its bits reversed.
        const int bytes = w / 8;
        for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
            std::uint8_t* a = rows + std::size_t(top) * std::size_t(stride);
            std::uint8_t* b = rows + std::size_t(bottom) * std::size_t(stride);
            if (top == bottom) {
                for (int k = 0, j = bytes - 1; k < j; ++k, --j) {
                    const std::uint8_t t = a[k];
                    a[k] = reverseBits(a[j]);
                    a[j] = reverseBits(t);
                }
                // The swap loop stops short of the middle byte of an odd count, whose bits still
                // have to be reversed.
                if (bytes % 2 == 1) a[bytes / 2] = reverseBits(a[bytes / 2]);
            } else {
                for (int k = 0, j = bytes - 1; k < bytes; ++k, --j) {
                    const std::uint8_t t = a[k];
                    a[k] = reverseBits(b[j]);
                    b[j] = reverseBits(t);
                }
            }
            if (progress && half > 0 && top % 64 == 0) progress->update(100 * top / half);
        }
    } else {
        // Pixel by pixel, so that the padding at the end of each row stays
        // out of the image.
        std::vector<bool> line(static_cast<std::size_t>(w), false);
        for (int top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
            // The top row is kept aside because it is overwritten before the bottom row takes its
            // pixels.
            for (int x = 0; x < w; ++x) line[std::size_t(x)] = inkAt(rows, stride, x, top);
            if (top == bottom) {
                for (int x = 0; x < w; ++x) setInk(rows, stride, x, top, line[std::size_t(w - 1 - x)]);
            } else {
                for (int x = 0; x < w; ++x) setInk(rows, stride, x, top, inkAt(rows, stride, w - 1 - x, bottom));
                for (int x = 0; x < w; ++x) setInk(rows, stride, w - 1 - x, bottom, line[std::size_t(x)]);
            }
            if (progress && half > 0 && top % 64 == 0) progress->update(100 * top / half);
        }
    }
    page.refreshFromSprite();
    return true;
}

// A quarter turn counter-clockwise: the right edge of the page becomes its top.
bool rotatePageImageA(PageImageRecord& page, TurnProgress* progress) { return quarterTurn(page, progress, false); }

// A quarter turn clockwise: the left edge of the page becomes its top.
bool rotatePageImageB(PageImageRecord& page, TurnProgress* progress) { return quarterTurn(page, progress, true); }

std::uint32_t minUnsigned(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

}  // namespace cx
