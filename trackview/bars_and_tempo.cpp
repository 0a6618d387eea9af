/*
 * Turns the barlines stored in the tracks into tempo, bar positions and song times, stacks the
 * track rows in pixels, and moves the scroll positions of the wave view. The tempo code works on
 * the stored bar times, while the bar lookups go through mappedBarStart and mappedBarEnd and so
 * compare times on the current track's axis. Row tops and row hits are sums of trackRowHeight,
 * with a row being dragged counted at its target. The row drag and the pan are file-level state
 * that lives between calls, so a pan has to be closed with endPanViewByDrag before the next one
 * starts.
 */
#include "trackview/bars_and_tempo.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/ui_clock.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/rhythm_state.h"
#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/editor_state.h"
#include "trackview/paint_frame.h"
#include "trackview/scroll_zoom.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

TrackRowDrag rowDrag;

// lastX means something only while active is set; the first call of a pan fills it.
struct PanState {
    bool active = false;
    int lastX = 0;
};
PanState pan;

bool spectrumView() { return (viewModeValue() & kViewModeVivisonic) != 0; }
bool transcriptionView() { return (viewModeValue() & kViewModeTranscription) != 0; }

// Caps the stored count at kMaxBarlines, so that the loops over bar times stop there whatever the
// record says.
std::uint32_t barsOf(const TrackRecord& t) { return std::min(t.barCount, kMaxBarlines); }

// Barline i of a track, and the start of bar i, on the current track's axis.
float mappedBarEnd(std::uint32_t track, std::uint32_t i) {
    return warpTimeToReferenceBars(trackRecord(track).barEndTimes[i], track);
}
float mappedBarStart(std::uint32_t track, std::uint32_t i) {
    const TrackRecord& t = trackRecord(track);
    // Only bar ends are stored: bar 3 starts at barEndTimes[2], and bar 0 needs firstBarTime.
    return warpTimeToReferenceBars(i == 0 ? t.firstBarTime : t.barEndTimes[i - 1], track);
}

std::uint32_t referenceTrack() { return static_cast<std::uint32_t>(mostBarredTrack()); }

int instrumentTransposition(const TrackRecord& t) {
    // The name may fill its array without a terminator, so the search is bounded by
    // kInstrumentNameLength.
    const std::u16string name(t.instrumentName,
                              std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    CatalogueInstrument found;
    findInstrumentDefinition(name, -1, &found);
    return found.transposition;
}

// Converting a double outside the range of int is undefined, hence the clamp before the cast; NaN,
// the one value unequal to itself, gives 0.
int clampInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

}  // namespace

int rowHeight() { return waveViewLayout().trackRowHeight; }

// ---------------------------------------------------------------- tempo

int tempoBpmOfTrack(const TrackDocumentState& document, std::uint32_t track) {
    if (track >= kMaxTracks) return 120;
    const TrackRecord& t = document.trackTable[track];
    const std::uint32_t n = barsOf(t);
    if (n == 0) return 120;
    // The middle bar length: a bar an edit made shorter or longer (a cut of
    // part of a bar) does not change the tempo the rest were played at.
    std::vector<double> lengths;
    for (std::uint32_t i = 0; i < n; ++i)
        lengths.push_back(static_cast<double>(t.barEndTimes[i]) - (i == 0 ? t.firstBarTime : t.barEndTimes[i - 1]));
    std::sort(lengths.begin(), lengths.end());
    // With an even count the two middle lengths are averaged: 1.0, 1.9, 2.0 and 2.1 s give 1.95 s,
    // so the cut bar of 1.0 s hardly matters.
    const double length = n % 2 == 1 ? lengths[n / 2] : (lengths[n / 2 - 1] + lengths[n / 2]) / 2.0;
    const TimeSignatureRecord& ts = document.timing.timeSignature;
    // Written as a negation so that a NaN length falls back to 120 as well.
    if (!(length > 0.0) || ts.denominator <= 0) return 120;
    // The result counts quarter notes whatever the denominator: bars of 1.5 s in 6/8 hold 6 * 4 /
    // 8 = 3 quarters, which gives 120. Adding 0.5 makes the truncation in clampInt round to the
    // nearest.
    return clampInt(static_cast<double>(ts.numerator) * 4.0 / ts.denominator * 60.0 / length + 0.5);
}

int defaultTempo(const TrackDocumentState& document) {
    const int tempo = document.timing.metronomeTempo;
    return tempo > 0 ? tempo : 120;
}

int songTempoBpm() {
    const TrackDocumentState& d = trackDocument();
    // The first track in table order that has barlines decides, which need not be the reference
    // track.
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i)
        if (trackRecord(i).barCount > 0) return tempoBpmOfTrack(d, i);
    return defaultTempo(d);
}

std::vector<int> playedTempoOfEachTrack() {
    const TrackDocumentState& d = trackDocument();
    std::vector<int> tempi;
    // The count is tested here because tempoBpmOfTrack answers 120 for a track without barlines,
    // which could not be told from a played 120.
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i)
        tempi.push_back(trackRecord(i).barCount > 0 ? tempoBpmOfTrack(d, i) : 0);
    return tempi;
}

float barDurationSeconds(TrackDocumentState& document, bool refreshTempo) {
    TimeSignatureRecord& ts = document.timing.timeSignature;
    // The refreshed tempo is stored in the document, so later calls without refreshTempo go on
    // using it.
    if (refreshTempo) ts.tempo = songTempoBpm();
    if (ts.denominator <= 0 || ts.tempo <= 0) return 0.0f;
    // The inverse of the formula in tempoBpmOfTrack: 3/4 at 90 gives 3 * 60 / 90 = 2 s.
    return static_cast<float>(ts.numerator) * 4.0f / static_cast<float>(ts.denominator) * 60.0f /
           static_cast<float>(ts.tempo);
}

int gridStepsPerBar(const TimeSignatureRecord& ts) {
    // The finest value times the bar's beats over the beat unit: a grid
    // coarser than the beat unit still has steps (2 in 4/4 at halves).
    if (ts.denominator <= 0) return 0;
    // The multiplication has to come first in integer arithmetic: 2 in 4/4 gives 8 / 4 = 2, while
    // 2 / 4 would already be 0.
    return rhythmState().finestNoteValue * ts.numerator / ts.denominator;
}

// ---------------------------------------------------------------- bar positions

float barPositionToSeconds(float position) {
    if (spectrumView()) return position;
    const std::uint32_t r = referenceTrack();
    const std::uint32_t n = barsOf(trackRecord(r));
    if (n == 0) return 0.0f;
    // The small addition lets a position that rounding left just short of a barline count as that
    // barline: 2.99995 belongs to bar 3, not to the end of bar 2.
    const float whole = std::floor(position + 0.0001f);
    if (whole < 0.0f) return mappedBarStart(r, 0);
    if (whole >= static_cast<float>(n)) {
        // Past the last barline the last bar's length goes on.
        const float end = mappedBarEnd(r, n - 1);
        const float length = std::max(0.0f, end - mappedBarStart(r, n - 1));
        // With four bars, the last from 6 to 8 s, position 5.5 gives 8 + 2 * 1.5 = 11 s.
        return end + length * (position - static_cast<float>(n));
    }
    const auto b = static_cast<std::uint32_t>(whole);
    const float s = mappedBarStart(r, b);
    const float e = mappedBarEnd(r, b);
    // Mapping can put a bar's end before its start; the length is then taken as 0 and the bar's
    // start is returned.
    return s + (std::max(e, s) - s) * (position - whole);
}

float secondsToBarPosition(float seconds) {
    if (spectrumView()) return seconds;
    const std::uint32_t r = referenceTrack();
    const std::uint32_t n = barsOf(trackRecord(r));
    if (n == 0) return 0.0f;
    if (seconds < mappedBarStart(r, 0)) return -1.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float start = mappedBarStart(r, i);
        const float end = mappedBarEnd(r, i);
        // The test lets through only bars whose end lies after their start, so the division is
        // defined and a bar of no length is passed over. In bar 2 from 4 to 6 s, 4.5 s gives 2.25.
        if (start <= seconds && seconds < end) return (seconds - start) / (end - start) + static_cast<float>(i);
    }
    // Just below the count, so that rounding down still names the last bar: 3.999 with four
    // barlines.
    return static_cast<float>(n) - 0.001f;
}

float beatFractionAtTime(float seconds, bool useReference) {
    const std::uint32_t track = useReference ? referenceTrack() : trackDocument().currentTrack;
    const std::uint32_t n = barsOf(trackRecord(track));
    const double d = currentTrackRecord().blockDuration;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float b = mappedBarEnd(track, i);
        // A time within one block and a millisecond of the barline already belongs to the next
        // bar. With blocks of 0.01 s and a barline at 2.0 s, 1.98 s is still before it and 1.995 s
        // is not.
        if (seconds + d + 0.001 < b) {
            const float a = mappedBarStart(track, i);
            return b > a ? (seconds - a) / (b - a) : 0.0f;
        }
    }
    return 0.0f;
}

int barIndexAtTime(float seconds, float* outStart, float* outEnd, bool useReference) {
    if (outStart) *outStart = -1.0f;
    if (outEnd) *outEnd = -1.0f;
    const std::uint32_t track = useReference ? referenceTrack() : trackDocument().currentTrack;
    const std::uint32_t n = barsOf(trackRecord(track));
    const double d = currentTrackRecord().blockDuration;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float b = mappedBarEnd(track, i);
        // The same look-ahead as in beatFractionAtTime, so both functions pick the same bar for a
        // time. Only the end is tested, so a time before the first bar gets bar 0.
        if (seconds + d + 0.001 < b) {
            if (outStart) *outStart = mappedBarStart(track, i);
            if (outEnd) *outEnd = b;
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(n);
}

// ---------------------------------------------------------------- track rows

TrackRowDrag& trackRowDrag() { return rowDrag; }

int trackRowHeight(std::uint32_t track) {
    if (!transcriptionView()) return rowHeight();
    if (track >= kMaxTracks) return 0;
    return trackRecord(track).staffCount * rowHeight();
}

// Counted in rows, not pixels: multiplied by rowHeight() it gives the height of all tracks
// together.
int totalRowUnits() {
    const TrackDocumentState& d = trackDocument();
    if (!transcriptionView()) return static_cast<int>(d.trackCount);
    int rows = 0;
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) rows += trackRecord(i).staffCount;
    return rows;
}

int trackRowTop(std::uint32_t track) {
    const TrackDocumentState& d = trackDocument();
    const int dragged = rowDrag.dragged;
    const int target = rowDrag.target;
    // Unless both places are set and the dragged track exists, the rows stand in plain track
    // order.
    const bool dragging = dragged >= 0 && target >= 0 && static_cast<std::uint32_t>(dragged) < d.trackCount;
    if (dragging && static_cast<std::uint32_t>(dragged) == track) {
        // The dragged row sits at its target among the others.
        int top = 0;
        // Adds up the first target rows other than the dragged one. With four rows of 40 pixels,
        // dragging row 0 to target 2 puts it below rows 1 and 2, at 80.
        for (std::uint32_t i = 0, placed = 0; i < d.trackCount && static_cast<int>(placed) < target; ++i) {
            if (static_cast<int>(i) == dragged) continue;
            top += trackRowHeight(i);
            ++placed;
        }
        return top;
    }
    int top = 0;
    int place = 0;  // the row's place among the rows without the dragged one
    for (std::uint32_t i = 0; i < track && i < d.trackCount; ++i) {
        if (dragging && static_cast<int>(i) == dragged) continue;
        top += trackRowHeight(i);
        ++place;
    }
    // Rows from the target on make room for the dragged one. In the same example row 2 has place 1
    // and stays at 40, while row 3 has place 2 and moves from 80 to 120.
    if (dragging && place >= target) top += trackRowHeight(static_cast<std::uint32_t>(dragged));
    return top;
}

int trackAtRowPixel(int y) {
    const TrackDocumentState& d = trackDocument();
    // A row height of 0 would divide by zero, so it answers row 0.
    if (!transcriptionView()) return rowHeight() > 0 ? y / rowHeight() : 0;
    int top = 0;
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        const int h = trackRowHeight(i);
        // The range is half open: a pixel on the border of two rows belongs to the lower one, and
        // a track without staves is never hit.
        if (y >= top && y < top + h) return static_cast<int>(i);
        top += h;
    }
    return static_cast<int>(d.trackCount);
}

// ---------------------------------------------------------------- scrolling

void scrollToTimeAndTrack(int track, double seconds, bool alignRight) {
    WaveViewLayout& l = waveViewLayout();
    WavePaintState& p = wavePaintState();
    const int oldX = horzScrollPos();
    const int oldY = trackRowsScrollPos();
    const int oldTrack = static_cast<int>(trackDocument().currentTrack);
    int newX = oldX;
    int newY = oldY;
    if (seconds >= 0.0) {
        const double length = trackLengthSeconds();
        const int w = axisWidth();
        const int x = length > 0.0 ? clampInt(seconds * w / length) : 0;
        const WaveViewPort* view = waveViewPort();
        const int client = view ? view->clientRect().width() : 0;
        // Keeps 64 pixels between the time and the edge. For x = 1000, a header of 100 and a view
        // of 800 pixels, right alignment scrolls to 364, which shows the time at pixel 736.
        newX = alignRight ? x + leftHeaderWidth() - client + 64 : x - 64;
        newX = std::max(0, std::min(newX, l.maxHorzScroll));
        storeHorzScrollPos(newX);
        updateHorzScrollRange();
        updateVertScrollBars(false);
        // Read back after the range updates, so that the glide ends at the position that stands
        // then.
        newX = horzScrollPos();
    }
    if (track >= 0) {
        const int r = trackRowHeight(static_cast<std::uint32_t>(track));
        const int a = trackPanePage();
        const int top = trackRowTop(static_cast<std::uint32_t>(track));
        if (r < a) {
            // A row that fits the pane is scrolled only as far as needed: in a pane of 300 at
            // scroll 0, a row at 280 of height 80 gives 60. A row already in view leaves the
            // scroll alone.
            if (top + r > oldY + a) newY = top + r - a;
            else if (top < oldY) newY = top;
        } else {
            // A row that does not fit is placed so that its first staff is in the middle of the
            // pane.
            newY = top - (a - rowHeight()) / 2;
        }
        newY = std::max(0, newY);
        storeTrackRowsScrollPos(newY);
    }
    WaveViewPort* port = waveViewPort();
    // Without a window there is no paint to glide: the view is there at once.
    if (port && (newX != oldX || newY != oldY || seconds >= 0.0)) {
        p.previousReferenceTrack = oldTrack;
        p.trackChangeScroll = {oldX, newX, oldY, newY};
        // At least one step, even when the step setting is 0 or negative.
        p.referenceChangeCounter = static_cast<std::uint32_t>(std::max(1, p.referenceChangeSteps));
        p.lastTrackChangeStep = getTimeCs();
        // The new positions were stored above to settle them; the old ones go back so that the
        // glide starts where the view stood. trackChangeScroll keeps both ends for the paint.
        storeHorzScrollPos(oldX);
        storeTrackRowsScrollPos(oldY);
        port->invalidate();
    }
}

// ---------------------------------------------------------------- signatures

void setTimeSignature(int numerator, int denominator) {
    TimeSignatureRecord& ts = documentTiming().timeSignature;
    ts.numerator = numerator;
    ts.denominator = denominator;
    getCachedSolutions().open(numerator, denominator);
}

void setKeySignature(std::uint32_t track, int key) {
    // An instrument of catalogue transposition t sounds t semitones from what
    // is written (a B-flat trumpet: -2): its written key is the concert key
    // moved by -t.
    TrackDocumentState& d = trackDocument();
    if (track >= kMaxTracks) return;
    // The way leads through the concert key because tracks may transpose differently. Both calls
    // take the same -t and the last argument picks the direction, true from written to concert. A
    // trumpet of -2 written in two sharps sounds in C, so an untransposed track gets 0.
    const int concert = transposeKeySignature(key, -instrumentTransposition(trackRecord(track)), true);
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        TrackRecord& t = trackRecord(i);
        t.keySignature = static_cast<std::int8_t>(transposeKeySignature(concert, -instrumentTransposition(t), false));
    }
    d.keySignatureSet = true;
}

// ---------------------------------------------------------------- block window

void freeTrackBlockWindow(bool release) {
    TrackRecord& t = currentTrackRecord();
    if (release) {
        freeBlockWindow(t);
        return;
    }
    // Equal bounds make the window empty while its buffers stay allocated.
    t.windowFirstBlock = 0;
    t.windowEndBlock = 0;
}

void resetTrackView(std::uint32_t track) {
    if (track >= kMaxTracks) return;
    TrackRecord& t = trackRecord(track);
    // The window is emptied; its buffers stay for the next load, which
    // fills them (they go with the track).
    t.windowFirstBlock = 0;
    t.windowEndBlock = 0;
    // Taken from the current track, so the track has to be current already for the window length
    // to fit it.
    const double d = currentTrackRecord().blockDuration;
    // Blocks of 0.02 s give 1500; the cap holds for extremely short blocks, and an unknown
    // duration gives 0.
    ftFileState().ftWindowBlocks = d > 0.0 ? static_cast<std::uint32_t>(std::min(30.0 / d, 65536.0)) : 0;
    if ((t.flags & kTrackNoHiresData) && noteDisplayStyleValue() == 2) setNoteDisplayStyle(1, false);
    syncCaptureWritePosition();
}

void panViewByDrag(int& x, int& y) {
    WaveViewPort* port = waveViewPort();
    const ViewRect client = port ? port->clientRect() : ViewRect{};
    // The first call only notes where the pointer is, so a pan starts without a jump.
    if (!pan.active) {
        pan.active = true;
        pan.lastX = x;
    }
    const int dx = x - pan.lastX;
    if (dx != 0) {
        // The content follows the pointer: moving 10 pixels to the right takes the scroll from 500
        // to 490, towards earlier times.
        const int position = std::max(0, std::min(horzScrollPos() - dx, waveViewLayout().maxHorzScroll));
        storeHorzScrollPos(position);
        updateHorzScrollRange();
        if (port) port->invalidate();
    }
    if (port) {
        // std::clamp needs its low bound not to exceed its high one, which the inner max ensures
        // for a view narrower than 5 pixels.
        x = std::clamp(x, client.left + 2, std::max(client.left + 2, client.right - 3));
        y = std::clamp(y, client.top + 2, std::max(client.top + 2, client.bottom - 3));
    }
    // The clamped x is kept, not the one passed in: the pointer is to be moved back there, and the
    // next distance is measured from that place.
    pan.lastX = x;
}

void endPanViewByDrag() { pan = PanState{}; }

}  // namespace cx
