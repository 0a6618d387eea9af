/*
 * Mirrors a fixed half outline into a whole brace, closes it by repeating its first point, then
 * scales and shifts it into place.
 */
#include "trackview/staff_brace.h"

#include <array>

namespace cx {

std::vector<BracePoint> staffBraceOutline(int x, int y, int height, bool wide) {
    // The upper half of a brace two units high; the lower half mirrors it.
    static constexpr std::array<BracePoint, 8> kUpper{{{-0.21506, 0.00485},
                                                       {0.13008, 0.31122},
                                                       {-0.388, 0.63138},
                                                       {0.0, 1.0},
                                                       {0.0, 0.98621},
                                                       {-0.28144, 0.63772},
                                                       {0.07119, 0.26277},
                                                       {-0.20164, 0.0}}};
    std::vector<BracePoint> unit(kUpper.begin(), kUpper.end());
    // Starts at 6 because point 7 lies on the axis and would mirror onto itself: 8 points, 7
    // mirrored ones and the closing one make 16.
    for (int i = 6; i >= 0; --i) unit.push_back({kUpper[static_cast<std::size_t>(i)].x, -kUpper[static_cast<std::size_t>(i)].y});
    unit.push_back(kUpper[0]);
    const double u = wide ? 80.0 : 50.0;
    // Half the height in pixels: height 100 gives about 50.15, so the outline runs from about y -
    // 50 to y + 50.
    const double v = height * 2.21 / 260.0 * 59.0;
    std::vector<BracePoint> out;
    out.reserve(unit.size());
    for (std::size_t i = 0; i < unit.size(); ++i) {
        // The inner contour lies one pixel to the right.
        const double inner = i >= 4 && i <= 10 ? 1.0 : 0.0;
        out.push_back({x + u * unit[i].x + 18.0 + inner, y + v * unit[i].y});
    }
    return out;
}

}  // namespace cx
