/*
 * Turns one PaintFrame, together with the editor, pointer, recording and layout state, into plain
 * lines and rectangles, without drawing anything itself. Times become content x through the frame,
 * while pitches go through their frequency to a content y that depends on the layout.
 * computePitchPaneLines runs the steps, and their order matters: the staff rows are found first,
 * they fill the shared staff line record, and that record gives the vertical span used by the beat
 * lines and barlines. Besides returning the list, each call rewrites that record in
 * wavePaintState(), so a call is not free of side effects.
 */
#include "trackview/pitch_pane_lines.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_grid.h"
#include "trackview/editor_state.h"
#include "trackview/staff_lines.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

namespace colours = wave_view_colours;

// Pitch 69 gives 13.75 * 2^5 = 440 Hz, and pitch 9 gives 13.75 Hz itself; 12 pitches double the
// frequency.
double equalTemperedFrequency(int pitch) { return 13.75 * std::pow(2.0, (pitch - 9) / 12.0); }

// True only while both layout bits are set and no other; the callers then use paler lines so the
// two layouts can show together.
bool layoutChanging() { return pitchLayoutValue() == (kLayoutDiatonic | kLayoutChromatic); }

// The content x range the update touches.
struct XRange {
    // Both ends are in content x. touches() allows one pixel of slack on each side, so a line just
    // outside the update still counts.
    int left, right;
    bool touches(int x) const { return x >= left - 1 && x <= right + 1; }
};

// Each channel raised halfway (127/255) towards white.
std::uint32_t lightenHalfway(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        // Integer arithmetic per channel: 0 becomes 127, 100 becomes 100 + 77 = 177, and 255 stays
        // 255. No result exceeds 255, so nothing spills into the next channel.
        const int c = static_cast<int>((rgb >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(c + 127 * (255 - c) / 255) << shift;
    }
    return out;
}

// The shift pushes each channel's lowest bit into the top of the channel below, and the mask
// clears it: 0xFF8040 shifts to 0x7FC020 and ends as 0x7F4020.
std::uint32_t halveChannels(std::uint32_t rgb) { return (rgb >> 1) & 0x7F7F7F; }

// The time selection or the time cursor.
void computeTimeSelection(const PaintFrame& f, PitchPaneLines& out) {
    // A negative start or end means there is nothing to show, and the shape keeps its defaults.
    const TimeSelection& ts = editorState().timeSelection;
    if (!(ts.start >= 0.0f && ts.end >= 0.0f && isTimeSelectionActive())) return;
    const WaveViewLayout& l = waveViewLayout();
    const TrackAudioSettings& settings = trackAudioSettings();
    const WaveViewPointerState& pointer = waveViewPointerState();
    TimeSelectionShape& s = out.selection;
    s.bandTop = f.axisTop - 1 + f.pitchScroll;
    s.bandBottom = f.boundaryY + f.pitchScroll;
    // The product is taken before the division to lose less to truncation: a band from 9 to 109
    // gives thirds at 42 and 75.
    s.thirdTop = s.bandTop + (s.bandBottom - s.bandTop) / 3;
    s.thirdBottom = s.bandTop + 2 * (s.bandBottom - s.bandTop) / 3;
    const int xs = f.x(snapSecondsToBlock(ts.start));
    const int xe = f.x(snapSecondsToBlock(ts.end));
    // The unsnapped times decide between cursor and range, so two different times that snap to the
    // same block still make a range, of width 0. For a cursor xs and xe stay -1.
    if (ts.start == ts.end) {
        s.cursor = true;
        s.cursorX = xs;
        const int x = xs, top = s.bandTop, bottom = s.bandBottom;
        if (l.trackPaneHeaderHeight < l.trackPaneHeight)
            s.lowerTriangle = {PanePoint{x - 3, bottom}, PanePoint{x + 3, bottom}, PanePoint{x, bottom - 4}};
        else
            s.lowerTriangle = {PanePoint{x - 5, bottom}, PanePoint{x + 5, bottom}, PanePoint{x, bottom - 6}};
        s.upperTriangle = {PanePoint{x - 5, top}, PanePoint{x + 5, top}, PanePoint{x, top + 6}};
        s.smoothTriangles = settings.drawSmoothLines;
        return;
    }
    // The cursor case has already returned, so this flag suppresses only the fill and edges of a
    // range.
    if (pointer.trackPaneSelection) return;
    // The update is in window x, hence the subtraction of the scroll. The range counts as visible
    // up to 100 pixels outside the update.
    if (!(xs - f.horzScroll - 100 <= f.update.right && xe - f.horzScroll + 100 >= f.update.left)) return;
    s.xs = xs;
    s.xe = xe;
    s.filled = true;
    s.tint = lightenHalfway(wave_view_colours::kSelectionColour);
    s.fill = {xs, f.axisTop, xe - xs, f.axis.height, s.tint, 255};
    s.gradientFill = settings.drawGradients;
    s.gradientTop = f.axisTop - 1 + f.pitchScroll;
    s.gradientBottom = f.boundaryY + f.pitchScroll;
    s.edges = true;
    s.gradientEdges = settings.drawGradients && settings.drawTransparencies;
}

void computeRubberBand(PitchPaneLines& out) {
    const RubberBand& band = waveViewPointerState().rubberBand;
    if (!band.active || isTimeSelectionActive()) return;
    const bool transparencies = trackAudioSettings().drawTransparencies;
    const bool spectrum = (viewModeValue() & kViewModeVivisonic) != 0;
    RubberBandShape& r = out.rubberBand;
    r.shown = true;
    // The two corners may lie in any order: x0 = 50 and x1 = 20 give left 20 and width 30.
    const int left = std::min(band.x0, band.x1), top = std::min(band.y0, band.y1);
    const int width = std::abs(band.x1 - band.x0), height = std::abs(band.y1 - band.y0);
    const int penAlpha = !transparencies ? 255 : spectrum ? 160 : 100;
    r.outline = {left, top, width, height, wave_view_colours::kRubberBand, penAlpha};
    r.filled = transparencies;
    r.fill = {left, top, width, height, wave_view_colours::kRubberBand, 64};
}

}  // namespace

std::uint32_t halvedSelectionColour() { return halveChannels(wave_view_colours::kSelectionColour); }

// Rows come out in ascending pitch. The limits are strict, so a line exactly on the upper or lower
// border of the axis is left out; of the conversion's results only the position is used.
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
    // The update arrives in window x; adding the scroll makes it comparable with the content x of
    // the lines.
    const XRange visible{f.update.left + f.horzScroll, f.update.right + f.horzScroll};

    out.background = {l.timeAxisLeftMargin, f.axisTop, leftHeaderWidth() + f.axisWidth, f.axis.height,
                      colours::kPaneBackground, 255};

    // The part of the axis a recording will put back after its end.
    const RecordingState& recording = recordingState();
    if (isAudioInputBusy() && recording.punchInPending) {
        // The tail starts punchTailSeconds before the end of the song and runs to the right end of
        // the axis.
        const int x = f.x(f.songSeconds - recording.punchTailSeconds);
        out.hasRecordingTail = true;
        out.recordingTail = {x, f.axisTop, f.timeX0 + f.axisWidth - x, f.axis.height, 0, 255, kPaletteHover};
    }
    computeTimeSelection(f, out);

    // Staff positions of the Diatonic layout.
    StaffLineRecord& record = wavePaintState().staffLines;
    // record refers to the shared state, so this reset is what removes the positions of an earlier
    // paint or clef.
    record = StaffLineRecord{};
    std::vector<StaffPitchRow> rows;
    if (layout & kLayoutDiatonic) {
        rows = diatonicStaffRows(f);
        for (const StaffPitchRow& r : rows) recordStaffLineY(f.clef, f.k, r.pitch, r.y, record);
    } else {
        // Without a staff the span covers the whole axis. spanTop then holds the larger y, so code
        // using the span must not assume that it is above spanBottom.
        record.y[kStaffTopLine] = f.axisTop + f.axis.height;
        record.y[kLowerStaffBottomLine] = f.axisTop - 1;
    }
    out.spanTop = record.y[kStaffTopLine] - f.lineHeight / 2;
    // A lower staff position of -1 counts as absent, and the span then ends at the bottom line of
    // the one staff.
    out.spanBottom = record.y[kLowerStaffBottomLine] != -1 ? record.y[kLowerStaffBottomLine]
                                                           : record.y[kStaffBottomLine];

    // Barlines and beat lines, in the Transcription mode.
    const TrackRecord& t = *f.track;
    // The cap keeps every index into barEndTimes below kMaxBarlines.
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (viewModeValue() & kViewModeTranscription) {
        const TimeSignatureRecord& signature = f.document->timing.timeSignature;
        const std::vector<BarGridLine> grid =
            buildBarGrid(signature.numerator, signature.denominator, horizontalZoom());
        for (std::uint32_t i = 0; i < bars; ++i) {
            // A bar starts where the previous one ends; only the first has a start of its own.
            const double s = i == 0 ? t.firstBarTime : t.barEndTimes[i - 1];
            const double e = t.barEndTimes[i];
            // Bars wholly outside the update have no line to draw.
            if (f.x(std::max(s, e)) < visible.left - 1 || f.x(std::min(s, e)) > visible.right + 1) continue;
            for (const BarGridLine& g : grid) {
                // The position is a fraction of the bar: 0.25 in a bar from 2 s to 4 s is 2.5 s
                // before snapping. The break drops the rest of the bar's grid, so it relies on
                // ascending positions.
                const double time = snapSecondsToBlock(s + (e - s) * g.position);
                if (time > f.songSeconds) break;
                const int x = f.x(time);
                if (!visible.touches(x)) continue;
                out.beatLines.push_back({x, out.spanTop, x, out.spanBottom, barGridColour(g.kind), 255, false});
            }
        }
        const WaveViewPointerState& pointer = waveViewPointerState();
        const std::uint32_t plain = layoutChanging() ? colours::kGreyLines : 0x000000;
        const int firstX = f.x(t.firstBarTime);
        if (visible.touches(firstX)) {
            const bool hovered = pointer.hoverFirstBar && pointer.dragMode != kDragFirstBar;
            out.hasFirstBarLine = true;
            out.firstBarLine = {firstX, out.spanTop, firstX, out.spanBottom, plain, 255, true, hovered ? kPaletteHover : -1};
            if (hovered) {
                for (int dx : {-1, 1})
                    out.firstBarHoverLines.push_back(
                        {firstX + dx, out.spanTop, firstX + dx, out.spanBottom, 0, 255, true, kPaletteHoverSide});
            }
        }
        // Declared outside the loop so that what findSelectedBarline leaves in it carries over to
        // the next barline. Keep the call ahead of every skip and the indices ascending.
        std::size_t position = 0;
        for (std::uint32_t i = 0; i < bars; ++i) {
            const bool selected = findSelectedBarline(static_cast<std::int32_t>(i), position);
            const bool hovered = static_cast<int>(i) == pointer.hoverBarline;
            const std::uint32_t colour = selected ? colours::kHighlightBlue : plain;
            // Selection wins over hovering: a selected barline keeps its blue, because a palette
            // index would replace the colour.
            const int palette = !selected && hovered ? kPaletteHover : -1;
            // A barline past the end of the song is drawn dotted at the right end of the axis, and
            // the loop stops. This comes before the test for the last barline, so with a song of
            // 10 s and ends at 4, 8 and 12, the one at 12 still shows; had it been at 10, it would
            // not.
            if (t.barEndTimes[i] > f.songSeconds) {
                const int x = f.timeX0 + f.axisWidth;
                if (visible.touches(x))
                    out.barlines.push_back({x, out.spanTop, x, out.spanBottom, colour, 255, true, palette});
                break;
            }
            if (i + 1 == bars) break;  // the last barline is not drawn
            const int x = f.x(t.barEndTimes[i]);
            if (!visible.touches(x)) continue;
            out.barlines.push_back({x, out.spanTop, x, out.spanBottom, colour, 255, false, palette});
            if (hovered && !selected) {
                for (int dx : {-1, 1})
                    out.barlines.push_back(
                        {x + dx, out.spanTop, x + dx, out.spanBottom, 0, 255, false, kPaletteHoverSide});
            }
        }
    }

    // Semitone lines of the Chromatic layout.
    if (layout & kLayoutChromatic) {
        const int x1 = std::max(f.timeX0, visible.left);
        const int x2 = std::min(f.timeX0 + f.axisWidth + 8 + 1, visible.right);
        // When the update lies wholly beside the axis, x1 is not less than x2 and no line is
        // listed.
        for (int p = 0; p < 128 && x1 < x2; ++p) {
            const double freq = equalTemperedFrequency(p);
            const int y = frequencyToYChromatic(static_cast<float>(freq), f.axis.height, f.axis.scale, f.axis.logBase);
            if (!(y > f.axisTop && y < f.axisTop + f.axis.height && freq > f.axis.lowest)) continue;
            // Pitches divisible by 12 are the Cs, so each octave starts with a darker line.
            const std::uint32_t colour = p % 12 == 0 ? colours::kDarkLines : colours::kGreyLines;
            out.chromaticLines.push_back({x1, y, x2, y, colour, 64, false});
        }
        if (viewModeValue() & kViewModeVivisonic) {
            // One vertical line per whole second, none at 0. A view from 3.7 to 8.2 s of a track
            // of 6.5 s tries seconds 3 to 6, and touches() then drops those outside the update.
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
        // The staff stops at the last barline when the song runs on beyond it, except while a
        // recording tail is pending, when it spans the whole song. Testing bars first guards the
        // index.
        if (bars > 0 && f.songSeconds > t.barEndTimes[bars - 1] && !pendingTail) end = t.barEndTimes[bars - 1];
        const int outlineAlpha = layoutChanging() ? 20 : 40;
        const int fillAlpha = layoutChanging() ? 127 : 255;
        // With end 30, a song of 60 s, an axis of 800 and a label column of 40, the width is 400 +
        // 40 + 8 = 448. An empty song takes the other branch, which avoids dividing by zero.
        const int width = f.songSeconds > 0.0
                              ? static_cast<int>(std::trunc(end * f.axisWidth / f.songSeconds + pitchLabelColumnWidth() + 8))
                              : pitchLabelColumnWidth() + 8;
        const int left = instrumentColumnWidth() + l.timeAxisLeftMargin;
        for (const StaffPitchRow& r : rows) {
            StaffLineShape s;
            s.pitch = r.pitch;
            s.y = r.y;
            // The outline starts two rows above the pitch's y and the fill one row above, so the
            // outline's top row stays visible over the fill.
            s.outline = {left, r.y - 2, width, f.lineHeight, 0x000000, outlineAlpha};
            s.fill = {left, r.y - 1, width + 1, f.lineHeight - 1, 0x000000, fillAlpha};
            out.staffLines.push_back(s);
        }
    }
    computeRubberBand(out);
    return out;
}

}  // namespace cx
