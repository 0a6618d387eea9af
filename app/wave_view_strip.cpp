// The wave view's strip of play, stop and record buttons and its sliders,
// drawn by the bars' strip controls where the pitch pane asks for them.
#include <QPainter>

#include "app/button_bars_setup.h"
#include "interface/button_bar.h"
#include "ui/interface/bar_drawing.h"
#include "ui/interface/toolbar_layouts.h"
#include "playback/play_buttons.h"
#include "playback/playback_state.h"
#include "ui/trackview/wave_view_painter.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// The play buttons show the look playback gave them (by command and group).
void syncWaveStripIcons(ViewStrip& strip) {
    const auto& buttons = waveViewPlaybackServices().buttons;
    if (!buttons) return;
    for (ViewStripItem& item : strip.items) {
        for (const ViewBarButton& b : buttons()) {
            if (b.command == item.command && b.group == item.column && b.image != 0) item.icon = b.image;
        }
    }
}

void drawWaveStripGroup(RenderState& rs, QPainter& p, int group, int x, int y) {
    ViewStrip& strip = waveViewStrip();
    syncWaveStripIcons(strip);
    drawBarPanel(rs, p, strip, group, x, y);
    drawBarBitmaps(rs, p, strip, group, x, y);
    // The groups stand at fixed places of the view, where hits are tested:
    // group 0 below the wave-level strip, group 2 above it.
    const WaveViewLayout& l = waveViewLayout();
    if (group == 0) strip.origins[0] = std::pair<int, int>{l.timeAxisLeftMargin, l.pitchPaneTopMargin + waveStripOffset()};
    else if (group == 2) strip.origins[2] = std::pair<int, int>{l.timeAxisLeftMargin, l.pitchPaneTopMargin};
}

}  // namespace

void installWaveViewStrip(RenderState& rs) {
    WaveViewStripPainters& wave = waveViewStripPainters();
    wave.drawStripGroup = [&rs](QPainter& p, int group, int x, int y) { drawWaveStripGroup(rs, p, group, x, y); };
    wave.drawSlider = [&rs](QPainter& p, int slider, int rightX, int y, int height, int position) {
        ViewStrip& strip = waveViewStrip();
        drawSliderArrow(rs, p, strip, slider, rightX, y, height);
        drawSlider(rs, p, strip, slider, rightX, y, height, position);
    };
    wave.placeStripGroup = [](int group, int clientX, int clientY) {
        if (group >= 0 && group < kStripColumns)
            waveViewStrip().origins[static_cast<std::size_t>(group)] = std::pair<int, int>{clientX, clientY};
    };
    // Drawn into a pane's buffer, the slider's track and arrow are recorded
    // in that buffer's pixels; the hits come in the view's.
    wave.placeSlider = [](int slider, int dx, int dy) {
        if (slider < 0 || slider > 1) return;
        StripSlider& s = waveViewStrip().sliders[static_cast<std::size_t>(slider)];
        for (std::array<int, 4>* r : {&s.track, &s.arrow}) {
            if ((*r)[2] < (*r)[0]) continue;
            (*r)[0] += dx;
            (*r)[2] += dx;
            (*r)[1] += dy;
            (*r)[3] += dy;
        }
    };
}

}  // namespace cx
