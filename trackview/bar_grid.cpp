/*
 * Lays out the light lines inside a bar and gives their colours. One pass over the beats adds each
 * beat's own line and then the lines within that beat, so the positions come out ascending without
 * a sort.
 */
#include "trackview/bar_grid.h"

namespace cx {

std::vector<BarGridLine> buildBarGrid(int top, int bottom, float zoom) {
    std::vector<BarGridLine> grid;
    if (top <= 0) return grid;
    // The thresholds are single-precision values compared with the
    // single-precision z.
    const float z = zoom * 0.25f;
    const bool compound = top >= 6 && top % 3 == 0;
    const int group = compound ? 2 : 3;
    grid.reserve(static_cast<std::size_t>(top) * 16);
    for (int i = 0; i < top; ++i) {
        if (i > 0) grid.push_back({static_cast<double>(i) / top, compound && i % 3 == 0 ? kGridCompoundBeat : kGridBeat});
        int n = 0;
        if (bottom <= 2 && z > 5.999f) n = 16;
        else if (bottom <= 4 && z > 3.999f) n = 8;
        else if (z > 2.999f) n = 4;
        else if (z > 1.999f) n = 2;
        else if (z > 1.499f) {
            // In a compound metre the half of the middle unit is the middle of the whole beat: in
            // 6/8, i = 1 gives 1.5 / 6 = 0.25.
            if (!compound || i % 3 == 1) {
                for (int k = 1; k < group; ++k)
                    grid.push_back({(i + static_cast<double>(k) / group) / top, kGridTriplet});
            }
        }
        for (int k = 1; k < n; ++k) grid.push_back({(i + static_cast<double>(k) / n) / top, kGridSubdivision});
    }
    return grid;
}

std::uint32_t barGridColour(std::int8_t kind) {
    switch (kind) {
        case kGridCompoundBeat: return 0xA0A0A0;
        case kGridSubdivision: return 0xE0E0E0;
        case kGridTriplet: return 0xC0E0C0;
        default: return 0xC0C0C0;
    }
}

}  // namespace cx
