// The wave view's vertical layout as the harmonic-group display uses it:
// fine bins to pixel rows and back, the frequency under the mouse, and the
// pixel positions of a group's fundamental and harmonics. The wave view
// installs the values it owns.
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

struct HarmonicGroup;

struct GroupViewServices {
    float pixelsPerBin = 1.0f;
    std::int32_t topOffset = 0;
    std::int32_t verticalScroll = 0;
    std::int32_t meterHeight = 0;  // the recording meter's height
    bool meterShown = false;
    // The wave view window's top margin and vertical scroll (its view
    // geometry) and the mouse's y (its mouse position record).
    std::function<std::int32_t()> windowTopMargin;
    std::function<std::int32_t()> windowVerticalScroll;
    std::function<std::int32_t()> mouseY;
    // The block under a pixel column (-1 none) and the column of a block.
    std::function<std::int32_t(std::int32_t x)> blockAtViewX;
    std::function<std::int32_t(std::int32_t block)> blockToViewX;
    // Harmonics are drawn by their band edges rather than their frequencies.
    std::function<bool()> bandMode;
};
GroupViewServices& groupViewServices();
void resetGroupViewServices();

struct PixelBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// (meter + top + scroll - y) / pixelsPerBin - 0.5; the meter counts while it
// is shown and no input is busy.
float viewRowToBin(std::int32_t y);
// meter + top + scroll - trunc(pixelsPerBin x bin + 1.5).
std::int32_t binToViewY(float bin);
float frequencyUnderMouse();
// The view row of the group's fundamental at the block under x; -1 outside
// the group.
std::int32_t groupBinAtViewX(const HarmonicGroup& group, std::int32_t x);
// The box spanned by harmonic i over the group's frames, or, with a non-zero
// number, by every harmonic whose number differs from it. False when nothing
// is spanned.
bool harmonicBoundsInView(const HarmonicGroup& group, int i, PixelBox& box, int number);

}  // namespace cx
