/*
 * Draws the parts of a track's row that surround or replace its notation: the selection marker,
 * the arrows to notes out of view, the label, the brace and the pitch traces. Shapes go to the
 * caller's sink in the order they are added. Traces take two steps: drawTrackRowTraces adds the
 * row's lines and returns a TraceJob, and blendTrackRowTraces later runs that job on the pixels of
 * the update area. Along the way the drawing records arrow targets, the header's right end and the
 * current track's name area in one shared TrackPaneState, so those values describe the latest
 * drawing.
 */
#include "trackview/track_pane_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Unicode/Utils/text_codec.h"
#include "common/string_table.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// Shared by the whole pane and overwritten while rows are drawn; trackPaneState hands out a
// reference, so callers can change it too.
TrackPaneState paneState;

constexpr int kStringSec = 11553;
constexpr int kStringSecs = 10300;
constexpr int kStringBar = 11551;
constexpr int kStringBars = 11550;

// NaN gives 0, and the clamp keeps the value inside int's range, because casting a double beyond
// that range is undefined.
int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

PaneShape triangle(PaneSpace space, ShapeKind kind, int x0, int y0, int x1, int y1, int x2, int y2,
                   std::uint32_t colour, bool smooth) {
    PaneShape s;
    s.kind = kind;
    s.space = space;
    s.points = {x0, y0, x1, y1, x2, y2};
    s.colour = colour;
    s.smooth = smooth;
    return s;
}

// The name ends at its first null or, when there is none, at the full array length, so a name that
// fills the array needs no terminator.
std::string instrumentLabel(const TrackRecord& t) {
    const std::u16string name(t.instrumentName,
                              std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    return utf16ToUtf8(name);
}

// The bar of a time among the track's bars: 0 before the first, the bar
// count after the last.
int barAt(const TrackRecord& t, double seconds) {
    // The cap keeps the loop within kMaxBarlines whatever count the track holds. A time equal to a
    // bar's end belongs to the next bar: with ends at 2, 4 and 6 seconds, 2.0 gives 1 and 7.0
    // gives 3.
    const std::uint32_t n = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t i = 0; i < n; ++i)
        if (seconds < t.barEndTimes[i]) return static_cast<int>(i);
    return static_cast<int>(n);
}

// Mixes colour into pixel with weight w from 0 to 255 and leaves the top byte as it was. Each
// product is truncated on its own, so a mix may come out slightly dark: old 100, new 200 and w 128
// give 100 + 49 = 149. The ends are exact: 0 keeps the pixel's colour and 255 replaces it.
void blend(std::uint32_t& pixel, std::uint32_t colour, int w) {
    std::uint32_t out = pixel & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const int old = static_cast<int>((pixel >> shift) & 0xFF);
        const int c = static_cast<int>((colour >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(c * w / 255 + old * (255 - w) / 255) << shift;
    }
    pixel = out;
}

}  // namespace

TrackPaneState& trackPaneState() { return paneState; }
void resetTrackPaneState() { paneState = TrackPaneState{}; }

void drawTrackSelectionMarker(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour) {
    const WaveViewLayout& l = waveViewLayout();
    const int h = l.trackRowHeight;
    // Centres a band of one basic row height in the track's real height, so a row three times as
    // high gets its marker in the middle third.
    const int yb = (trackRowHeight(track) - h) / 2 + rowTop;
    const int x0 = l.timeAxisLeftMargin + 2;
    const bool smooth = trackAudioSettings().drawSmoothLines;
    out.add(triangle(PaneSpace::Window, ShapeKind::TriangleOutline, x0, yb + 2 * h / 5, x0 + h / 3, yb + h / 2, x0,
                     yb + 3 * h / 5, colour, smooth));
    // The fill is inset so that the outline stays visible round it. With h = 60 the outline spans
    // yb + 24 to yb + 36 with its tip at x0 + 20, and the fill spans yb + 26 to yb + 34 with its
    // tip at x0 + 17.
    out.add(triangle(PaneSpace::Window, ShapeKind::Triangle, x0 + 1, yb + 2 * h / 5 + 2, x0 + h / 3 - 3, yb + h / 2,
                     x0 + 1, yb + 3 * h / 5 - 2, wave_view_colours::kHighlightBlue, smooth));
}

// Finds the first and last note well inside the view, then marks the neighbours before and after
// them with an arrow and the distance, in bars or seconds. For the current track it also stores
// the indices of those neighbours.
void drawOffscreenNoteIndicators(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour,
                                 int width, double duration, double visStart, double visEnd, bool inBars) {
    const TrackRecord& t = trackRecord(track);
    const bool current = track == trackDocument().currentTrack;
    // Cleared before the early return, so a current track without notes keeps no targets from an
    // earlier paint.
    if (current) {
        paneState.offscreenNoteLeft = -1;
        paneState.offscreenNoteRight = -1;
    }
    if (t.noteCount == 0) return;
    // The time that 64 pixels cover: 100 seconds over 6400 pixels give 1 second.
    const double m = width > 0 ? duration * 64.0 / width : 0.0;
    std::int64_t first = -1, last = -1;
    std::int64_t lastBefore = -1, firstAfter = -1;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n)) continue;
        const double s = warpTimeToReferenceBars(n.soundStart, track);
        const double e = warpTimeToReferenceBars(n.soundEnd, track);
        // A note counts as in view when it lies wholly inside with the margin to spare on both
        // sides. For a view of 10 to 20 seconds and m = 1 it must start after 11 and end before
        // 19.
        if (visEnd > e + m && visStart < s - m) {
            if (first < 0) first = i;
            last = i;
        }
        // Notes that cross an edge of the view, or lie within the margin of it, match none of the
        // three tests.
        if (e <= visStart - m) lastBefore = i;
        if (firstAfter < 0 && s >= visEnd + m) firstAfter = i;
    }
    if (first < 0) {
        // None in view: the nearest on either side (-1 and the note count
        // when there is none, so that the right arrow names the first note
        // after the view).
        last = lastBefore;
        // With ten notes and the view in the gap between notes 4 and 5, last becomes 4 and first
        // 5, so the left arrow below names note 4 and the right arrow note 5.
        first = firstAfter >= 0 ? firstAfter : static_cast<std::int64_t>(t.noteCount);
    }
    const WaveViewLayout& l = waveViewLayout();
    const int axis = leftHeaderWidth() + l.timeAxisLeftMargin;
    const int u = kOverlayStaffSpace;
    // Hover feedback belongs to the current track's arrows; 3 is the left one and 4 the right one.
    const int hover = current ? waveViewPointerState().hoverRowArrow : 0;
    const auto label = [&](int gap) {
        // The gap arrives already truncated, so 1.9 seconds reads as 1 and takes the singular
        // word.
        const bool one = gap < 2;
        const int id = inBars ? (one ? kStringBar : kStringBars) : (one ? kStringSec : kStringSecs);
        return std::to_string(gap) + loadResString(id);
    };
    const int y = rowTop + 17;
    if (first > 0) {
        const NoteRecord& before = t.notes[first - 1];
        // In bars the gap is a difference of bar indices: with bar ends at 2, 4 and 6, a view from
        // 5 and a note ending at 1 give 2 - 0 = 2. In seconds it is the plain difference, whose
        // fraction the label drops.
        const double gap = inBars ? barAt(t, visStart) - barAt(t, before.soundEnd) : visStart - before.soundEnd;
        if (gap >= 1.0) {
            const int g = hover == 3 ? 4 : 0;
            PaneShape text = textShape(PaneSpace::Window, axis + u + 11, rowTop + 22, label(truncToInt(gap)), colour,
                                       PaneFont::Indicator);
            out.add(text);
            out.add(triangle(PaneSpace::Window, ShapeKind::Triangle, axis + 5 - g, y, axis + u + 5, y - u - g,
                             axis + u + 5, y + u + g, colour, false));
        }
        // Stored even when the gap is below 1 and no arrow was drawn.
        if (current) paneState.offscreenNoteLeft = static_cast<std::int32_t>(first - 1);
    }
    if (last < static_cast<std::int64_t>(t.noteCount) - 1) {
        const NoteRecord& after = t.notes[last + 1];
        const double gap = inBars ? barAt(t, after.soundStart) - barAt(t, visEnd) : after.soundStart - visEnd;
        WaveViewPort* port = waveViewPort();
        int right = port ? port->clientRect().width() : 0;
        // The Transcription mode is the one in which the pane asks for a zoom slider at its right
        // edge, so the arrow and its label move left there.
        if (viewModeValue() & kViewModeTranscription) right -= 24;
        if (gap >= 1.0) {
            const int g = hover == 4 ? 4 : 0;
            out.add(textShape(PaneSpace::Window, right - u - 33, rowTop + 22, label(truncToInt(gap)), colour,
                              PaneFont::Indicator, true));
            out.add(triangle(PaneSpace::Window, ShapeKind::Triangle, right - 28 + g, y, right - u - 28, y - u - g,
                             right - u - 28, y + u + g, colour, false));
        }
        if (current) paneState.offscreenNoteRight = static_cast<std::int32_t>(last + 1);
    }
}

void drawTrackRowLabel(const NotationSink& out, std::uint32_t track, int rowTop, std::uint32_t colour, int paneTop) {
    const WaveViewLayout& l = waveViewLayout();
    const int x = leftHeaderWidth() + l.timeAxisLeftMargin;
    // Records the window x where the header column ends and the row's content begins.
    paneState.trackHeaderRight = x;
    // The bound is tested first because it guards the index into trackSelected.
    if (track < kMaxTracks && trackDocument().trackSelected[track]) drawTrackSelectionMarker(out, track, rowTop, colour);
    out.add(lineShape(PaneSpace::Window, x, rowTop + 4, x, rowTop + l.trackRowHeight - 3, colour));
    // Comes to about half a staff space below the middle of the row: with a row height of 60 and a
    // staff space of 6 it is 30 + 15 - 12 = 33.
    const int baseline = rowTop + l.trackRowHeight / 2 + 5 * kOverlayStaffSpace / 2 - 2 * kOverlayStaffSpace;
    drawRightAlignedLabel(out, PaneSpace::Window, instrumentLabel(trackRecord(track)), x - 3, baseline, x - 7, colour);
    // Takes the same right end and baseline as the label just drawn, so the recorded area stays
    // over the text; change them together.
    recordInstrumentNameArea(track, x - 3, baseline, paneTop);
}

// Turns a label's position into a rectangle in window coordinates by adding paneTop to the pane's
// y. Tracks other than the current one leave the stored rectangle alone.
void recordInstrumentNameArea(std::uint32_t track, int rightX, int baseline, int paneTop) {
    if (track != trackDocument().currentTrack) return;
    const WaveViewLayout& l = waveViewLayout();
    // The label font's letters stand about two staff spaces above the
    // baseline; a little room below takes the descenders.
    const int top = std::max(paneTop + baseline - 2 * kOverlayStaffSpace - 2, paneTop + l.trackPaneHeaderHeight);
    // Both limits keep the area between the pane's header and its foot when the row is partly
    // scrolled out. With paneTop 300, baseline 40 and a staff space of 6, it runs from 326 to 345
    // before the limits apply.
    const int bottom = std::min(paneTop + baseline + kOverlayStaffSpace / 2 + 2, paneTop + l.trackPaneHeight);
    paneState.instrumentNameHitRect = {l.timeAxisLeftMargin, top, rightX, bottom};
}

void drawStaffBrace(const NotationSink& out, int x, int y, int height, bool wide, std::uint32_t colour) {
    PaneShape s;
    s.kind = ShapeKind::Brace;
    s.space = PaneSpace::Window;
    s.x = x;
    s.y = y;
    s.h = height;
    // For a brace, w is a flag for the wide form, not a width in pixels.
    s.w = wide ? 1 : 0;
    s.colour = colour;
    s.smooth = trackAudioSettings().drawSmoothLines;
    out.add(s);
}

// The lines and indicators go into the sink at once, while the traces need the pixel buffer and
// are deferred. The caller must keep the returned job in its list and add a PixelTraces shape with
// its index, which fixes where the traces fall in the drawing order.
TraceJob drawTrackRowTraces(const NotationSink& out, std::uint32_t track, int xStart, int rowTop,
                            std::uint32_t colour, int bufferWidth, int minimumSpan, int clipX, int width,
                            double duration, double visStart, double visEnd) {
    const int h = waveViewLayout().trackRowHeight;
    const int axis = timeAxisStart();
    // A faint line at every whole second.
    const int lastSecond = truncToInt(std::min(duration, visEnd));
    // Starts at 1, so the axis origin gets no line. A view from 3.7 seconds starts at 3, just left
    // of the visible part.
    for (int s = std::max(1, truncToInt(visStart)); s <= lastSecond; ++s) {
        const int x = duration > 0.0 ? truncToInt(s * width / duration + axis) : axis;
        out.add(lineShape(PaneSpace::Content, x, rowTop + 4, x, rowTop + h - 4, kOverlayGrey, 64));
    }
    // The row's edges.
    out.add(lineShape(PaneSpace::Content, xStart, rowTop + 4, xStart + bufferWidth, rowTop + 4, colour));
    out.add(lineShape(PaneSpace::Content, xStart, rowTop + h - 4, xStart + bufferWidth, rowTop + h - 4, colour));
    // Notes off the screen are marked at its edges.
    drawOffscreenNoteIndicators(out, track, rowTop, colour, width, duration, visStart, visEnd, false);
    TraceJob job;
    job.track = track;
    job.rowTop = rowTop;
    job.colour = colour;
    job.minimumSpan = minimumSpan;
    job.clipX = clipX;
    job.width = width;
    job.duration = duration;
    job.visStart = visStart;
    job.visEnd = visEnd;
    return job;
}

// Finds the track's pitch range, maps it logarithmically to the row's height, then walks each
// sounding entry across the buffer's columns and joins its points into a line.
void blendTrackRowTraces(const TraceJob& job, PixelBuffer& buffer, const PaintFrame& f) {
    // The job holds a track index rather than the track, so it is checked against the document
    // again before use.
    if (job.track >= trackDocument().trackCount) return;
    const TrackRecord& t = trackRecord(job.track);
    const WaveViewLayout& l = waveViewLayout();
    const int h = l.trackRowHeight;
    // The row's pitch range: at least the minimum span (and 8
    // semitones), centred on the track's notes.
    const int span = std::max(8, job.minimumSpan);
    // Starting with lo above hi lets the test after the loop detect a track without a valid entry.
    int lo = 255, hi = 0;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n)) continue;
        for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries; ++e) {
            lo = std::min<int>(lo, n.chordEntries[e].pitch);
            hi = std::max<int>(hi, n.chordEntries[e].pitch);
        }
    }
    if (lo > hi) return;
    const int d = lo < hi ? hi - lo : 0;
    // Splits the spare room evenly: notes from 60 to 64 with a span of 12 give e = 4 and a range
    // of 56 to 68. The pane passes the widest range of its tracks as the minimum span, which keeps
    // e from going negative.
    const int e = (span - d) / 2;
    // Logarithms give equal frequency ratios equal heights, so an interval looks the same size in
    // low and high notes.
    const double logLo = std::log(pitchToFrequency(std::clamp(lo - e, 0, 255), 440.0f));
    const double logHi = std::log(pitchToFrequency(std::clamp(hi + e, 0, 255), 440.0f));
    if (!(logHi > logLo)) return;
    // The range fills h - 16 pixels. With the offset of 9 used below, the lowest pitch lands on
    // rowTop + h - 9 and the highest near rowTop + 7, inside the edge lines.
    const double scale = (h - 16) / (logHi - logLo);
    const double levelMax = wavePaintState().songLevelMax;
    const double perSecond = static_cast<double>(l.timeScale) * horizontalZoom();
    // Guards the division that turns columns into times.
    if (!(perSecond > 0.0)) return;
    // Pixels added above and below the centre row, making a level trace five rows thick in the
    // diatonic layout and three otherwise.
    const int p = (pitchLayoutValue() & kLayoutDiatonic) ? 2 : 1;
    const double m = job.width > 0 ? job.duration * 64.0 / job.width : 0.0;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n)) continue;
        // Only notes within the visible span are traced.
        if (n.end + m < job.visStart) continue;
        // Stopping here relies on the notes being ordered by start time.
        if (n.start > job.visEnd) break;
        const std::int64_t noteFirst = secondsToBlockClamped(n.soundStart, 0.0);
        const std::int64_t noteLast = secondsToBlockClamped(n.soundEnd, 0.0);
        for (int entry = 0; entry < n.chordEntryCount && entry < kMaxChordEntries; ++entry) {
            if (!n.chordEntries[entry].envelope) continue;
            // Selected entries are traced in the highlight colour.
            const bool selected = isNoteEntrySelected(job.track, static_cast<std::int32_t>(i), entry);
            const std::uint32_t colour = selected ? wave_view_colours::kHighlightBlue : job.colour;
            std::int64_t first = 0, last = 0;
            entryEnvelopeBlocks(n, entry, first, last);
            // The trace covers the blocks that both the entry's envelope and the note's sounding
            // time contain.
            first = std::max(first, noteFirst);
            last = std::min(last, noteLast);
            // Reset for each entry, so no line joins one entry to another.
            int previousY = -1;
            bool started = false;
            // Column by column of the update area.
            for (int c = 0; c < buffer.width; ++c) {
                // Buffer columns count from the update area's left edge; adding the scroll offset
                // turns them into content positions.
                const int contentX = c + f.update.left + f.horzScroll;
                if (contentX < job.clipX) continue;
                // Takes the time at the column's right edge: with clipX 50 and 100 pixels per
                // second, contentX 149 gives 1.0 second.
                const double time = (contentX - job.clipX + 1) / perSecond;
                if (time < job.visStart || time >= job.visEnd) continue;
                const std::int64_t b = secondsToBlockClamped(time, 0.0);
                if (b < first) continue;
                // The block range excludes last, and time grows with c, so no later column can
                // match.
                if (b >= last) break;
                const auto block = static_cast<std::int32_t>(b);
                const double loudness = entryGroupLevelAt(n, entry, block);
                const float frequency = entryHarmonicFrequencyAt(n, entry, 0, block);
                // A frequency of zero has no logarithm. The column is skipped but previousY stays,
                // so the next drawn column is joined across the gap.
                if (!(frequency > 0.0f)) continue;
                const int y = truncToInt((std::log(frequency) - logLo) * scale);
                const int row = job.rowTop + h - 9 - y;
                int a;
                if (levelMax > 0.0) {
                    // Full opacity is reached at half the song's maximum level; a quarter of it
                    // gives v = 0.5 and a = 128. The floor of 0.01 gives 3, so quiet blocks keep a
                    // faint trace.
                    const double v = std::clamp(2.0 * loudness / levelMax, 0.01, 1.0);
                    a = std::clamp(truncToInt(v * 255.0 + 0.5), 0, 255);
                } else {
                    a = loudness > 0.0 ? 255 : 0;
                }
                // Reaching back to the previous row closes the vertical gap at steep pitch
                // changes: from 100 to 110 with p = 1, rows 100 to 111 are painted.
                const int from = started ? previousY : row;
                const int low = std::min(from, row - p);
                const int high = std::max(from, row + p);
                // The limits keep the writes inside the buffer when the row is partly out of it.
                // The centre row is painted at full strength and the rest by loudness, so even a
                // quiet trace keeps a clear core.
                for (int r = std::max(0, low); r <= std::min(buffer.height - 1, high); ++r)
                    blend(buffer.pixels[static_cast<std::size_t>(r) * buffer.stride + c], colour, r == row ? 255 : a);
                previousY = row;
                started = true;
            }
        }
    }
}

}  // namespace cx
