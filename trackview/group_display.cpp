/*
 * Turns the active harmonic groups into coloured line shapes over the note area. A call first
 * writes the vertical scale for the current view into the shared group view services, then walks
 * the groups and takes their frames from hertz to a fine bin and on to a window row. The scale has
 * to be set before the contours are built, because the services keep whatever was written last.
 */
#include "trackview/group_display.h"

#include <algorithm>
#include <cmath>

#include "engine/groups/group_store.h"
#include "engine/groups/group_view_geometry.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "trackdoc/track_store.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr std::uint32_t kGroupColour = 0x0000C0;
constexpr std::uint32_t kSelectedGroupColour = 0xFF0000;

// With a base of 50 Hz and a step of 2 Hz, 61 Hz gives 5.5 - 0.5 = 5, the middle of bin 5. Without
// a positive step the result is 0, which avoids the division.
float fineBinOf(float frequency) {
    const TrackRecord& t = currentTrackRecord();
    return t.binStep > 0.0f ? (frequency - t.binBaseFrequency) / t.binStep - 0.5f : 0.0f;
}

void addContour(PaneShapes& out, const HarmonicGroup& group, int harmonic, std::uint32_t colour) {
    const GroupViewServices& v = groupViewServices();
    if (!v.blockToViewX) return;
    bool havePrevious = false;
    int px = 0, py = 0;
    for (std::int32_t f = group.startFrame; f < group.endFrame; ++f) {
        const float hz = harmonicFrequencyAtFrame(&group, harmonic, f);
        // The negated test also catches NaN. Forgetting the previous point keeps the contour from
        // bridging the gap.
        if (!(hz > 0.0f)) {
            havePrevious = false;
            continue;
        }
        const int x = v.blockToViewX(f);
        const int y = binToViewY(fineBinOf(hz));
        // A frame with no predecessor gets a one-pixel dash, so a lone frame still leaves a mark.
        if (havePrevious) out.push_back(lineShape(PaneSpace::Window, px, py, x, y, colour));
        else out.push_back(lineShape(PaneSpace::Window, x, y, x + 1, y, colour));
        px = x;
        py = y;
        havePrevious = true;
    }
}

}  // namespace

void placeGroupDisplay(const ViewGeometryNow& g) {
    GroupViewServices& v = groupViewServices();
    const WaveViewLayout& l = waveViewLayout();
    const int top = g.noteTop + l.pitchPaneTopMargin;
    const int bottom = g.boundaryY;
    const float low = fineBinOf(static_cast<float>(l.displayLowHz));
    const float high = fineBinOf(static_cast<float>(l.displayHighHz));
    v.meterShown = false;
    v.verticalScroll = 0;
    v.pixelsPerBin = high > low && bottom > top ? static_cast<float>(bottom - top) / (high - low) : 1.0f;
    // With top 100, bottom 500, low 20 and high 220 there are 2 pixels per bin and the offset is
    // 540: bin 20 falls on 540 - 40 = 500, bin 220 on 540 - 440 = 100.
    v.topOffset = bottom + static_cast<std::int32_t>(std::trunc(v.pixelsPerBin * low));
}

PaneShapes groupDisplayShapes() {
    PaneShapes out;
    if (!harmonicGroupDisplayShown()) return out;
    placeGroupDisplay(viewGeometryNow());
    for (const HarmonicGroup& group : activeGroupList()) {
        const bool selected = groupHasSelection(&group);
        const std::uint32_t colour = selected ? kSelectedGroupColour : kGroupColour;
        // A negative search result falls back to the harmonic at index 0.
        const int fundamental = std::max(0, findHarmonicByNumber(&group, 1));
        addContour(out, group, fundamental, colour);
        // Every harmonic of a selected group in the display of all bands.
        if (selected && groupDisplayMode() == 2)
            for (int h = 0; h < group.harmonicCount && h < kMaxGroupHarmonics; ++h)
                if (h != fundamental && group.harmonics[h]) addContour(out, group, h, colour);
    }
    return out;
}

}  // namespace cx
