#include "trackview/track_pane_paint.h"

#include <algorithm>
#include <cmath>

#include "common/ui_clock.h"
#include "engine/analysis/block_time_base.h"
#include "playback/playback_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/notation_rows.h"
#include "trackview/pitch_pane_headers.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

namespace colours = wave_view_colours;

constexpr int kViewStripHeight = 24;
constexpr int kSliderHeight = 160;
// The room kept between the vertical zoom slider's end arrow and the foot
// of the row it stands in.
constexpr int kSliderRowMargin = 4;
constexpr std::uint32_t kClickCursorColour = 0x8588A3;

int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

std::uint32_t mix(std::uint32_t a, int wa, std::uint32_t b, int wb, int total) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(ca * wa / total + cb * wb / total) << shift;
    }
    return out;
}

std::uint32_t tinted(std::uint32_t rgb) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const int c = static_cast<int>((rgb >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(c + 127 * (255 - c) / 255) << shift;
    }
    return out;
}

PaneShape band(PaneSpace space, int x, int y, int w, int h, std::uint32_t middle, int middleAlpha, std::uint32_t ends,
               int endAlpha) {
    PaneShape s = fillShape(space, x, y, w, h, middle, middleAlpha);
    s.kind = ShapeKind::BandGradient;
    s.colour2 = ends;
    s.alpha2 = endAlpha;
    return s;
}

PaneShape tri(PaneSpace space, ShapeKind kind, int x0, int y0, int x1, int y1, int x2, int y2, std::uint32_t colour,
              bool smooth) {
    PaneShape s;
    s.kind = kind;
    s.space = space;
    s.points = {x0, y0, x1, y1, x2, y2};
    s.colour = colour;
    s.smooth = smooth;
    return s;
}

double toBarPosition(double seconds) {
    const auto& f = waveViewPlaybackServices().timeToBarPosition;
    return f ? f(seconds) : seconds;
}
double fromBarPosition(double bar) {
    const auto& f = waveViewPlaybackServices().barPositionToTime;
    return f ? f(bar) : bar;
}

// The pane is painted in steps that share the frame, the time axis and the
// rows' geometry; each step appends its shapes to the picture in the pane's
// drawing order.
class TrackPanePainter {
public:
    explicit TrackPanePainter(const PaintFrame& frame)
        : f(frame),
          l(waveViewLayout()),
          d(trackDocument()),
          settings(trackAudioSettings()),
          pointer(waveViewPointerState()),
          tracks(std::min(d.trackCount, kMaxTracks)),
          paneHeight(l.trackPaneHeight),
          scroll(trackRowsScrollPos()),
          transcription((viewModeValue() & kViewModeTranscription) != 0),
          busy(isAudioInputBusy()),
          current(d.currentTrack),
          scrollBar(waveViewPort() ? waveViewPort()->verticalScrollBarWidth() : 0),
          horz(f.horzScroll),
          timeX0(f.timeX0),
          width(f.client.right),
          rowsTop(l.trackPaneHeaderHeight),
          bottom(paneHeight - l.trackPaneBottomMargin),
          contentWidth(f.contentWidth),
          bandTop(rowsTop - 1),
          bandBottom(bottom),
          drag(trackRowDrag()),
          dragging(drag.dragged >= 0 && drag.target >= 0 && static_cast<std::uint32_t>(drag.dragged) < tracks),
          dragged(static_cast<std::uint32_t>(std::max(0, drag.dragged))),
          pointerY(l.mouseY - f.boundaryY) {}

    TrackPanePicture paint() {
        setTimeAxis();
        drawBackground();
        drawSelectionBand();
        measureTraceSpan();
        drawRows();
        drawCursorOrEdges();
        drawClickCursor();
        drawRowHeaders();
        drawOffscreenArrows();
        drawBeyondContent();
        requestStripAndSlider();
        drawFrame();
        return std::move(out);
    }

private:
    const PaintFrame& f;
    const WaveViewLayout& l;
    const TrackDocumentState& d;
    const TrackAudioSettings& settings;
    const WaveViewPointerState& pointer;
    const std::uint32_t tracks;
    const int paneHeight;
    const int scroll;
    const bool transcription;
    const bool busy;
    const std::uint32_t current;
    const int scrollBar;
    const int horz;
    const int timeX0;
    const int width;
    const int rowsTop;
    const int bottom;
    const int contentWidth;
    const int bandTop;
    const int bandBottom;
    const TrackRowDrag& drag;
    const bool dragging;
    const std::uint32_t dragged;
    const int pointerY;

    TrackPanePicture out;
    NotationSink sink{&out.shapes, &out.items};
    // The time axis: the reference track, the song's length T drawn over W
    // pixels, and the visible stretch of it.
    std::uint32_t r = 0;
    const TrackRecord* ref = nullptr;
    std::uint32_t refBars = 0;
    double T = 0.0;
    int W = 0;
    double visStart = 0.0, visEnd = 0.0;
    // A time selection made in this pane: a cursor, or a band with edges.
    bool cursor = false, edges = false;
    int selX0 = 0, selX1 = 0;
    // The widest pitch range of a track (the spectrum view's traces).
    int span = 0;
    // The rows' x range.
    int xStart = 0, xEnd = 0;

    int xOf(double seconds) const { return T > 0.0 ? timeX0 + truncToInt(W * seconds / T) : timeX0; }
    // The pane's y of a row at a content y of the rows.
    int rowsY(int y) const { return y - scroll; }
    std::uint32_t rowColour(std::uint32_t k) const {
        return (k == current || d.trackSelected[k]) ? 0x000000u : colours::kOtherRows;
    }
    bool visible(std::uint32_t k) const {
        return f.measureOnly || (trackRowTop(k + 1) - scroll >= 0 &&
                                 paneHeight >= trackRowTop(k > 0 ? k - 1 : 0) + 4 * kOverlayStaffSpace - scroll);
    }

    // An empty current track still gets a time axis of the reference track's
    // length, or of one bar. The measuring paint sees the whole song.
    void setTimeAxis() {
        r = static_cast<std::uint32_t>(mostBarredTrack());
        ref = &trackRecord(r);
        refBars = std::min(ref->barCount, kMaxBarlines);
        T = f.songSeconds;
        W = f.axisWidth;
        if (!(T > 0.0)) {
            T = refBars > 0 ? ref->barEndTimes[refBars - 1] : barDurationOfTimeSignature();
            if (r == current && busy && recordingState().punchInPending) T += recordingState().punchTailSeconds;
            W = truncToInt(horizontalZoom() * T * l.timeScale);
        }
        visStart = 0.0;
        visEnd = T;
        if (f.measureOnly) {
            visStart = 0.0;
            visEnd = std::max(T, static_cast<double>(ref->blockCount * ref->blockDuration));
            if (refBars > 0) visEnd = std::max<double>(visEnd, ref->barEndTimes[refBars - 1]);
        } else if (W > 0) {
            visStart = static_cast<double>(horz) / W * T;
            visEnd = static_cast<double>(f.client.right - timeX0 + horz - scrollBar) / W * T;
        }
        out.songSeconds = T;
        out.axisWidth = W;
        out.visStart = visStart;
        out.visEnd = visEnd;
    }

    // The current row's band with a glow of four lines above and below it.
    void glow(PaneSpace space, int x, int w) {
        const int currentTop = rowsTop + trackRowTop(current) - scroll;
        const int currentHeight = trackRowHeight(current);
        for (int j = 0; j < 4; ++j) {
            const std::uint32_t c = mix(colours::kCurrentRow, 3 - j, colours::kTrackPaneBackground, j, 3);
            out.shapes.push_back(fillShape(space, x, currentTop - j, w, 1, c));
            out.shapes.push_back(fillShape(space, x, currentTop + currentHeight - 1 + j, w, 1, c));
        }
        out.shapes.push_back(fillShape(space, x, currentTop, w, currentHeight, colours::kCurrentRow));
    }

    void drawBackground() {
        out.shapes.push_back(fillShape(PaneSpace::Content, l.timeAxisLeftMargin, rowsTop,
                                       contentWidth - l.rightMargin - l.timeAxisLeftMargin, bottom - rowsTop,
                                       colours::kTrackPaneBackground));
        if (current < tracks)
            glow(PaneSpace::Content, l.timeAxisLeftMargin, contentWidth - l.rightMargin - l.timeAxisLeftMargin);
    }

    // A time selection made in this pane fills its band under the rows; a
    // selection of no length is a cursor, drawn after the rows.
    void drawSelectionBand() {
        TimeSelection& ts = editorState().timeSelection;
        if (!(ts.start >= 0.0f && ts.end >= 0.0f && isTimeSelectionActive())) return;
        const double startBar = toBarPosition(ts.start), endBar = toBarPosition(ts.end);
        if (waveViewPlaybackServices().timeToBarPosition) {
            ts.startBar = static_cast<float>(startBar);
            ts.endBar = static_cast<float>(endBar);
        }
        selX0 = xOf(fromBarPosition(startBar));
        selX1 = xOf(fromBarPosition(endBar));
        if (ts.start == ts.end) {
            cursor = true;
            if (wavePaintState().referenceChangeCounter == 0) selX0 = xOf(snapSecondsToBlock(ts.start));
        } else if (pointer.trackPaneSelection && selX0 - horz - 100 <= f.update.right &&
                   selX1 - horz + 100 >= f.update.left) {
            edges = true;
            const std::uint32_t tint = tinted(colours::kTrackPaneSelection);
            if (settings.drawGradients)
                out.shapes.push_back(band(PaneSpace::Content, selX0, bandTop, selX1 - selX0, bandBottom - bandTop, tint,
                                          255, colours::kTrackPaneBackground, 255));
            else
                out.shapes.push_back(
                    fillShape(PaneSpace::Content, selX0, bandTop, selX1 - selX0, bandBottom - bandTop, tint));
        }
    }

    // The spectrum view scales every row's traces to the widest track.
    void measureTraceSpan() {
        if (transcription) return;
        for (std::uint32_t k = 0; k < tracks; ++k) {
            const TrackRecord& t = trackRecord(k);
            int lo = 255, hi = -1;
            for (std::uint32_t i = 0; i < t.noteCount; ++i) {
                const NoteRecord& n = t.notes[i];
                if (!isNoteValid(n)) continue;
                for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries; ++e) {
                    lo = std::min<int>(lo, n.chordEntries[e].pitch);
                    hi = std::max<int>(hi, n.chordEntries[e].pitch);
                }
            }
            if (hi >= lo) span = std::max(span, hi - lo);
        }
    }

    // One row at pane y: its notation in the Transcription mode, its pitch
    // traces in the spectrum view.
    void drawRow(std::uint32_t k, int y) {
        if (transcription) {
            RowNotationCall call;
            call.track = k;
            call.x0 = xStart;
            call.x1 = xEnd;
            call.rowTop = y;
            call.colour = rowColour(k);
            call.spellingOffset = wavePaintState().trackNotationOffsets[k];
            call.timeX = timeX0;
            call.width = W;
            call.duration = T;
            call.visStart = visStart;
            call.visEnd = visEnd;
            call.referenceTrack = r;
            call.measurePass = f.measureOnly;
            drawTrackRowNotation(sink, call);
        } else {
            out.traces.push_back(drawTrackRowTraces(sink, k, xStart, y, rowColour(k), f.trackBuffer.width(), span,
                                                    timeX0, W, T, visStart, visEnd));
            PaneShape marker;
            marker.kind = ShapeKind::PixelTraces;
            marker.w = static_cast<int>(out.traces.size()) - 1;
            out.shapes.push_back(marker);
        }
    }

    // Calls fn(track, content y) for each row in its place; a row being
    // dragged is left out of its place, the rows from its target down making
    // room for it.
    template <class Fn>
    void forEachRowInPlace(Fn fn) const {
        int y = rowsTop;
        int place = 0;
        for (std::uint32_t k = 0; k < tracks; ++k) {
            if (dragging && k == dragged) continue;
            if (dragging && place == drag.target) y += trackRowHeight(dragged);
            ++place;
            fn(k, y);
            y += trackRowHeight(k);
        }
    }

    // The rows across the update's x range up to the reference track's last
    // barline, then the dragged row at the pointer.
    void drawRows() {
        double e = T;
        if (refBars > 0) e = warpTimeToReferenceBars(ref->barEndTimes[refBars - 1], r);
        xStart = std::max(timeX0, f.update.left + horz);
        xEnd = std::min((T > 0.0 ? truncToInt(W * e / T) : 0) + timeX0 + 8 + 1, f.update.right + horz);
        forEachRowInPlace([&](std::uint32_t k, int y) {
            if (visible(k)) drawRow(k, rowsY(y));
        });
        if (dragging && !f.measureOnly) drawRow(dragged, pointerY - trackRowHeight(dragged) / 2);
    }

    // The time cursor with its two pointers, or the edges of the selection.
    void drawCursorOrEdges() {
        if (cursor) {
            const int x = selX0;
            out.shapes.push_back(lineShape(PaneSpace::Content, x, bandTop, x, bandBottom, colours::kTrackPaneSelection));
            const std::uint32_t brush = (colours::kTrackPaneSelection >> 1) & 0x7F7F7F;
            const bool small = paneHeight < f.client.bottom - l.bottomStripHeight;
            const int hw = small ? 3 : 5, hh = small ? 4 : 6;
            out.shapes.push_back(tri(PaneSpace::Content, ShapeKind::Triangle, x - hw, bandBottom, x + hw, bandBottom, x,
                                     bandBottom - hh, brush, settings.drawSmoothLines));
            out.shapes.push_back(tri(PaneSpace::Content, ShapeKind::Triangle, x - 5, bandTop, x + 5, bandTop, x,
                                     bandTop + 6, brush, settings.drawSmoothLines));
        } else if (edges) {
            for (int x : {selX0, selX1 - 1}) {
                if (settings.drawGradients && settings.drawTransparencies)
                    out.shapes.push_back(band(PaneSpace::Content, x, bandTop, 1, bandBottom - bandTop + 1,
                                              colours::kTrackPaneSelection, 255, colours::kTrackPaneSelection, 0));
                else
                    out.shapes.push_back(
                        lineShape(PaneSpace::Content, x, bandTop, x, bandBottom, colours::kTrackPaneSelection));
            }
        }
    }

    // The click track's cursor while it plays, with a fading trail that
    // grows from the selection's start.
    void drawClickCursor() {
        const PlaybackState& play = playbackState();
        const std::int64_t position = getTimeCs() - play.playClock.base;
        if (f.measureOnly || !isPlaybackActive(false) || !isMetronomePlaybackActive(false) || busy ||
            position >= play.playEndTime || !(T > 0.0))
            return;
        double t = (position + 1) / 100.0;
        if (isBeatTimedPlaybackActive(false)) {
            const float perBar = barDurationOfTimeSignature();
            if (perBar > 0.0f) t = fromBarPosition(t / perBar);
        }
        const int x = xOf(t);
        const TimeSelection& ts = editorState().timeSelection;
        const bool rich = settings.drawGradients && settings.drawTransparencies;
        const int selectionX = ts.start >= 0.0f ? xOf(snapSecondsToBlock(ts.start)) : timeX0;
        const int a = std::clamp((x - std::max(selectionX, timeX0)) * 3, 0, 192);
        if (rich) {
            PaneShape trail = fillShape(PaneSpace::Content, x - 32, rowsTop, 32, bottom - rowsTop, 0xC8CDF5, a);
            trail.kind = ShapeKind::GradientRect;
            trail.colour2 = 0xFFFFFF;
            trail.alpha2 = 0;
            out.shapes.push_back(trail);
        }
        out.shapes.push_back(fillShape(PaneSpace::Content, x - 1, rowsTop, 1, bottom - rowsTop, kClickCursorColour,
                                       settings.drawTransparencies ? a : 255));
    }

    // The header column over the rows' left ends, with the current row's
    // glow, and each row's header: its staves' clefs in the Transcription
    // mode, its label in the spectrum view.
    void drawRowHeaders() {
        out.shapes.push_back(fillShape(PaneSpace::Window, l.timeAxisLeftMargin, rowsTop, leftHeaderWidth(),
                                       bottom - rowsTop, colours::kTrackPaneBackground));
        if (current < tracks) glow(PaneSpace::Window, l.timeAxisLeftMargin, leftHeaderWidth());
        const auto header = [&](std::uint32_t k, int top) {
            if (transcription) drawTrackStaffHeaders(sink, k, top, rowColour(k), f.boundaryY, visStart);
            else drawTrackRowLabel(sink, k, top, rowColour(k), f.boundaryY);
        };
        // The current track's name is where this paint draws it, or
        // nowhere; a paint that only measures leaves it where it shows.
        TrackPaneRect& name = trackPaneState().instrumentNameHitRect;
        const TrackPaneRect shown = name;
        name = {};
        forEachRowInPlace([&](std::uint32_t k, int y) {
            if (visible(k)) header(k, rowsY(y));
        });
        if (dragging && !f.measureOnly) header(dragged, pointerY - trackRowHeight(dragged) / 2);
        if (f.measureOnly) name = shown;
    }

    // Arrows at the pane's top and bottom point to selected tracks scrolled
    // out of view; the pane's state keeps which for a click on them.
    void drawOffscreenArrows() {
        TrackPaneState& pane = trackPaneState();
        pane.offscreenTrackAbove = pane.offscreenTrackBelow = -1;
        for (std::uint32_t k = 0; k < tracks; ++k) {
            if (!d.trackSelected[k]) continue;
            const int m = trackRowTop(k) + rowsTop + l.trackRowHeight / 2 - scroll;
            if (m > paneHeight) pane.offscreenTrackBelow = static_cast<int>(k);
            if (m < rowsTop) pane.offscreenTrackAbove = static_cast<int>(k);
        }
        const int u = kOverlayStaffSpace;
        const int cx = l.timeAxisLeftMargin + 2 * u;
        const auto arrow = [&](bool upper) {
            const int e = pointer.hoverTrackArrow == (upper ? 1 : 2) ? 4 : 0;
            const int apex = upper ? rowsTop + kViewStripHeight + u - e : bottom - u + e;
            const int base = upper ? rowsTop + kViewStripHeight + 2 * u : bottom - 2 * u;
            out.shapes.push_back(tri(PaneSpace::Window, ShapeKind::Triangle, cx, apex, cx + u + e, base, cx - u - e,
                                     base, colours::kHighlightBlue, settings.drawSmoothLines));
            out.shapes.push_back(tri(PaneSpace::Window, ShapeKind::TriangleOutline, cx, apex, cx + u + e, base,
                                     cx - u - e, base, 0x404040, settings.drawSmoothLines));
        };
        if (pane.offscreenTrackAbove >= 0) arrow(true);
        if (pane.offscreenTrackBelow >= 0) arrow(false);
    }

    // The window right of the content's end shows the frame's colour.
    void drawBeyondContent() {
        const int beyond = contentWidth - horz - l.rightMargin - 1;
        if (beyond < width)
            out.shapes.push_back(
                fillShape(PaneSpace::Window, beyond, 0, width - beyond, paneHeight, colours::kFrameBlue));
    }

    // The view strip's group 1, and the vertical zoom slider in the
    // Transcription mode while no input runs.
    void requestStripAndSlider() {
        out.requests.stripGroup1 = true;
        out.requests.stripGroup1X = l.timeAxisLeftMargin;
        out.requests.stripGroup1Y = rowsTop;
        trackPaneState().sliderHitRect = {-1, -1, -1, -1};
        if (transcription && !busy) {
            out.requests.slider = true;
            out.requests.sliderRightX = width - l.rightMargin - scrollBar;
            out.requests.sliderY = rowsTop;
            // The slider and its end arrow stand inside the first row (a
            // row of one staff, the lowest a row is) and inside the pane:
            // at full length they reached over the next row's staff.
            const int room = std::min(l.trackRowHeight, bottom - rowsTop) - kSliderArrowExtent - kSliderRowMargin;
            out.requests.sliderHeight = std::clamp(room, 0, kSliderHeight);
            out.requests.sliderPosition = finestNoteValueIndex();
        }
    }

    // The frame round the rows and its inner border; a pane shorter than the
    // window also gets a line at its top.
    void drawFrame() {
        out.shapes.push_back(fillShape(PaneSpace::Window, 0, 0, width, rowsTop, colours::kFrameBlue));
        out.shapes.push_back(fillShape(PaneSpace::Window, 0, bottom, width, paneHeight - bottom, colours::kFrameBlue));
        out.shapes.push_back(fillShape(PaneSpace::Window, 0, 0, l.timeAxisLeftMargin, paneHeight, colours::kFrameBlue));
        out.shapes.push_back(fillShape(PaneSpace::Window, width - l.rightMargin, 0, l.rightMargin, paneHeight,
                                       colours::kFrameBlue));
        if (rowsTop >= paneHeight) return;
        PaneShape frame = fillShape(PaneSpace::Window, l.timeAxisLeftMargin - 1, rowsTop - 1,
                                    width - l.rightMargin - (l.timeAxisLeftMargin - 1), bottom - (rowsTop - 1),
                                    colours::kFrameLineNavy);
        frame.kind = ShapeKind::FrameRect;
        out.shapes.push_back(frame);
        if (paneHeight < f.client.bottom - l.bottomStripHeight)
            out.shapes.push_back(lineShape(PaneSpace::Window, l.timeAxisLeftMargin - 1, 0, width - l.rightMargin, 0,
                                           colours::kFrameLineNavy));
    }
};

}  // namespace

TrackPanePicture computeTrackPane(const PaintFrame& f) { return TrackPanePainter(f).paint(); }

}  // namespace cx
