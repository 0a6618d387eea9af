/*
 * Works out window rectangles in integer arithmetic alone, taking a negative area size as zero and
 * giving an empty list for a count of zero or less.
 */
#include "interface/document_window_arrangement.h"

#include <algorithm>

namespace cx {

std::vector<ScreenRect> cascadeWindowRects(ScreenSize area, int count, int spacing) {
    std::vector<ScreenRect> rects;
    if (count <= 0) return rects;
    const int width = std::max(0, area.width), height = std::max(0, area.height);
    const int step = std::max(1, spacing);
    const int steps = height / (3 * step);
    // With a height of 600 and a spacing of 20, steps is 10 and each window loses 200; the twelfth
    // window is back at offset 0.
    const int w = width - steps * step, h = height - steps * step;
    rects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int offset = step * (i % (steps + 1));
        rects.push_back({offset, offset, offset + w, offset + h});
    }
    return rects;
}

std::vector<ScreenRect> tileWindowRects(ScreenSize area, int count, bool horizontally) {
    std::vector<ScreenRect> rects;
    if (count <= 0) return rects;
    const int width = std::max(0, area.width), height = std::max(0, area.height);
    rects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Multiplying before dividing makes neighbours share an edge: height 100 in three gives
        // 0-33, 33-66, 66-100.
        if (horizontally) rects.push_back({0, height * i / count, width, height * (i + 1) / count});
        else rects.push_back({width * i / count, 0, width * (i + 1) / count, height});
    }
    return rects;
}

}  // namespace cx
