/*
 * Converts between fine bins and pixel rows of the wave view and measures where a group's
 * harmonics fall in it. Rows grow downward and bins upward, so both conversions subtract from a
 * common origin row built from the installed service values. The group functions go from frequency
 * to fractional bin to row, using the current track's bin layout. The service values are one
 * shared object, so a change to them shows in the next call.
 */
#include "engine/groups/group_view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/analysis/block_time_base.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

GroupViewServices viewServices;

std::int32_t meter() { return viewServices.meterShown && !isAudioInputBusy() ? viewServices.meterHeight : 0; }

std::int32_t origin() { return meter() + viewServices.topOffset + viewServices.verticalScroll; }

// The fractional fine bin whose centre is f.
float binOfFrequency(float f) {
    const TrackRecord& t = currentTrackRecord();
    // Bin b spans base + b x step to base + (b + 1) x step, so its centre lies half a step up:
    // with base 0 and step 10, 105 gives bin 10.
    return t.binStep > 0.0f ? (f - t.binBaseFrequency) / t.binStep - 0.5f : 0.0f;
}

}  // namespace

GroupViewServices& groupViewServices() { return viewServices; }
void resetGroupViewServices() { viewServices = GroupViewServices{}; }

float viewRowToBin(std::int32_t y) {
    const float perBin = viewServices.pixelsPerBin > 0.0f ? viewServices.pixelsPerBin : 1.0f;
    return static_cast<float>(origin() - y) / perBin - 0.5f;
}

std::int32_t binToViewY(float bin) {
    // With the origin at 100 and 4 pixels per bin, bin 10 lands on 100 - trunc(41.5) = row 59.
    return origin() - static_cast<std::int32_t>(std::trunc(viewServices.pixelsPerBin * bin + 1.5f));
}

float frequencyUnderMouse() {
    const auto value = [](const std::function<std::int32_t()>& fn) { return fn ? fn() : 0; };
    const std::int32_t row =
        value(viewServices.windowTopMargin) + value(viewServices.mouseY) + value(viewServices.windowVerticalScroll) - 26;
    const float bin = viewRowToBin(row);
    // A mouse below bin 0 gives a negative bin, which is raised to 0 before the unsigned cast.
    return fineBinCentreFrequency(static_cast<std::uint32_t>(std::max(0.0f, std::trunc(bin))));
}

std::int32_t groupBinAtViewX(const HarmonicGroup& group, std::int32_t x) {
    if (!viewServices.blockAtViewX) return -1;
    const std::int32_t block = viewServices.blockAtViewX(x);
    if (block < group.startFrame || block >= group.endFrame) return -1;
    return binToViewY(binOfFrequency(harmonicFrequencyAtFrame(&group, 0, block)));
}

bool harmonicBoundsInView(const HarmonicGroup& group, int i, PixelBox& box, int number) {
    const bool bands = viewServices.bandMode && viewServices.bandMode();
    std::int32_t top = std::numeric_limits<std::int32_t>::max();
    std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    bool any = false;
    for (int h = 0; h < group.harmonicCount && h < kMaxGroupHarmonics; ++h) {
        const GroupHarmonic* gh = group.harmonics[h];
        if (!gh) continue;
        if (number != 0 ? gh->number == number : h != i) continue;
        for (std::int32_t f = group.startFrame; f < group.endFrame; ++f) {
            std::int32_t high = 0, low = 0;
            if (bands) {
                high = binToViewY(static_cast<float>(harmonicHighBinAtFrame(&group, h, f)));
                low = binToViewY(static_cast<float>(harmonicLowBinAtFrame(&group, h, f)));
            } else {
                high = low = binToViewY(binOfFrequency(harmonicFrequencyAtFrame(&group, h, f)));
            }
            top = std::min({top, high, low});
            bottom = std::max({bottom, high, low});
            any = true;
        }
    }
    // The box is left as the caller passed it when no harmonic or no frame qualified.
    if (!any) return false;
    const auto column = [](std::int32_t block) {
        return viewServices.blockToViewX ? viewServices.blockToViewX(block) : block;
    };
    box.left = column(group.startFrame);
    box.right = column(group.endFrame);
    box.top = top;
    // One past the lowest row, so a harmonic lying on a single row still gets a box one pixel
    // high.
    box.bottom = bottom + 1;
    return true;
}

}  // namespace cx
