#include "trackview/pitch_pane_lines.h"

#include <algorithm>
#include <cmath>

#include "engine/block_time_base.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_grid.h"
#include "trackview/editor_state.h"
#include "trackview/staff_lines.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

namespace colours = wave_view_colours;

double equalTemperedFrequency(int pitch) { return 13.75 * std::pow(2.0, (pitch - 9) / 12.0); }

bool layoutChanging() { return pitchLayoutValue() == (kLayoutDiatonic | kLayoutChromatic); }

// The content x range the update touches.
struct XRange {
    int left, right;
    bool touches(int x) const { return x >= left - 1 && x <= right + 1; }
};

}  // namespace

std::vector<StaffPitchRow> diatonicStaffRows(const PaintFrame& f) {
    std::vector<StaffPitchRow> rows;
    for (int p = 0; p < 128; ++p) {
        const double freq = equalTemperedFrequency(p);
        std::uint8_t position = 0;
        std::int8_t accidental = 0;
        float fraction = 0.0f;
        frequencyToDiatonicPosition(static_cast<float>(freq), f.key, f.k, position, accidental, fraction);
        const int y = diatonicPositionToY(position, f.axis.height, f.axis.lowPosition, f.axis.highPosition);
        if (y > f.axisTop && y < f.axisTop + f.axis.height && freq > f.axis.lowest && isStaffLinePitch(f.clef, f.k, p))
            rows.push_back({p, y});
    }
    return rows;
}

PitchPaneLines computePitchPaneLines(const PaintFrame& f) {
    PitchPaneLines out;
    const WaveViewLayout& l = waveViewLayout();
    const std::uint32_t layout = pitchLayoutValue();
    const XRange visible{f.update.left + f.horzScroll, f.update.right + f.horzScroll};

    out.background = {l.timeAxisLeftMargin, f.axisTop, leftHeaderWidth() + f.axisWidth, f.axis.height,
                      colours::kPaneBackground, 255};

    // Staff positions of the Diatonic layout.
    StaffLineRecord& record = wavePaintState().staffLines;
    record = StaffLineRecord{};
    std::vector<StaffPitchRow> rows;
    if (layout & kLayoutDiatonic) {
        rows = diatonicStaffRows(f);
        for (const StaffPitchRow& r : rows) recordStaffLineY(f.clef, f.k, r.pitch, r.y, record);
    } else {
        record.y[kStaffTopLine] = f.axisTop + f.axis.height;
        record.y[kLowerStaffBottomLine] = f.axisTop - 1;
    }
    out.spanTop = record.y[kStaffTopLine] - f.lineHeight / 2;
    out.spanBottom = record.y[kLowerStaffBottomLine] != -1 ? record.y[kLowerStaffBottomLine]
                                                           : record.y[kStaffBottomLine];

    // Barlines and beat lines, in the Transcription mode.
    const TrackRecord& t = currentTrackRecord();
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (viewModeValue() & kViewModeTranscription) {
        const std::vector<BarGridLine> grid = buildBarGrid();
        for (std::uint32_t i = 0; i < bars; ++i) {
            const double s = i == 0 ? t.firstBarTime : t.barEndTimes[i - 1];
            const double e = t.barEndTimes[i];
            // Bars wholly outside the update have no line to draw.
            if (f.x(std::max(s, e)) < visible.left - 1 || f.x(std::min(s, e)) > visible.right + 1) continue;
            for (const BarGridLine& g : grid) {
                const double time = snapSecondsToBlock(s + (e - s) * g.position);
                if (time > f.songSeconds) break;
                const int x = f.x(time);
                if (!visible.touches(x)) continue;
                out.beatLines.push_back({x, out.spanTop, x, out.spanBottom, barGridColour(g.kind), 255, false});
            }
        }
        const std::uint32_t plain = layoutChanging() ? colours::kGreyLines : 0x000000;
        const int firstX = f.x(t.firstBarTime);
        if (visible.touches(firstX)) {
            out.hasFirstBarLine = true;
            out.firstBarLine = {firstX, out.spanTop, firstX, out.spanBottom, plain, 255, true};
        }
        std::size_t position = 0;
        for (std::uint32_t i = 0; i < bars; ++i) {
            const std::uint32_t colour =
                findSelectedBarline(static_cast<std::int32_t>(i), position) ? colours::kHighlightBlue : plain;
            if (t.barEndTimes[i] > f.songSeconds) {
                const int x = f.timeX0 + f.axisWidth;
                if (visible.touches(x)) out.barlines.push_back({x, out.spanTop, x, out.spanBottom, colour, 255, true});
                break;
            }
            if (i + 1 == bars) break;  // the last barline is not drawn
            const int x = f.x(t.barEndTimes[i]);
            if (visible.touches(x)) out.barlines.push_back({x, out.spanTop, x, out.spanBottom, colour, 255, false});
        }
    }

    // Semitone lines of the Chromatic layout.
    if (layout & kLayoutChromatic) {
        const int x1 = std::max(f.timeX0, visible.left);
        const int x2 = std::min(f.timeX0 + f.axisWidth + 8 + 1, visible.right);
        for (int p = 0; p < 128 && x1 < x2; ++p) {
            const double freq = equalTemperedFrequency(p);
            const int y = frequencyToYChromatic(static_cast<float>(freq), f.axis.height, f.axis.scale, f.axis.logBase);
            if (!(y > f.axisTop && y < f.axisTop + f.axis.height && freq > f.axis.lowest)) continue;
            const std::uint32_t colour = p % 12 == 0 ? colours::kDarkLines : colours::kGreyLines;
            out.chromaticLines.push_back({x1, y, x2, y, colour, 64, false});
        }
        if (viewModeValue() & kViewModeVivisonic) {
            const int first = static_cast<int>(std::trunc(std::max(1.0, f.visStart)));
            const int last = static_cast<int>(std::trunc(std::min(trackLengthSeconds(), f.visEnd)));
            for (int second = first; second <= last; ++second) {
                const int x = f.x(second);
                if (visible.touches(x))
                    out.chromaticLines.push_back(
                        {x, f.axisTop + f.axis.height, x, f.axisTop - 1, colours::kGreyLines, 64, false});
            }
        }
    }

    // Staff lines of the Diatonic layout.
    if (layout & kLayoutDiatonic) {
        double end = f.songSeconds;
        const bool pendingTail = isAudioInputBusy() && recordingState().punchInPending;
        if (bars > 0 && f.songSeconds > t.barEndTimes[bars - 1] && !pendingTail) end = t.barEndTimes[bars - 1];
        const int outlineAlpha = layoutChanging() ? 20 : 40;
        const int fillAlpha = layoutChanging() ? 127 : 255;
        const int width = f.songSeconds > 0.0
                              ? static_cast<int>(std::trunc(end * f.axisWidth / f.songSeconds + pitchLabelColumnWidth() + 8))
                              : pitchLabelColumnWidth() + 8;
        const int left = instrumentColumnWidth() + l.timeAxisLeftMargin;
        for (const StaffPitchRow& r : rows) {
            StaffLineShape s;
            s.pitch = r.pitch;
            s.y = r.y;
            s.outline = {left, r.y - 2, width, f.lineHeight, 0x000000, outlineAlpha};
            s.fill = {left, r.y - 1, width + 1, f.lineHeight - 1, 0x000000, fillAlpha};
            out.staffLines.push_back(s);
        }
    }
    return out;
}

}  // namespace cx
