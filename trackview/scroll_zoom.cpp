#include "trackview/scroll_zoom.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/pitch_arithmetic.h"
#include "interface/view_windows.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/staff_lines.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kLineStep = 16;

WaveViewLayout& L() { return waveViewLayout(); }

ViewRect clientOf(const WaveViewPort* port) { return port ? port->clientRect() : ViewRect{}; }
int scrollBarWidth(const WaveViewPort* port) { return port ? port->verticalScrollBarWidth() : 0; }

int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

// Sets the horizontal bar from the content width and the client width,
// through the view helpers while the view has a window.
void updateHorizontalBar() {
    WaveViewLayout& l = L();
    ViewWindowRecord& v = viewWindowRecord(ViewKind::Wave);
    if (!waveViewPort() || !v.port) {
        l.maxHorzScroll = std::max(0, l.contentWidth);
        storeHorzScrollPos(std::clamp(horzScrollPos(), 0, l.maxHorzScroll));
        return;
    }
    v.scrollX = horzScrollPos();
    setViewContentRect(ViewKind::Wave, 0, 0, l.contentWidth, 0);
    l.maxHorzScroll = v.largestScrollX;
    storeHorzScrollPos(v.scrollX);
}

// The track's catalogue instrument: its transposition and clef; false when
// the catalogue does not know it.
bool trackInstrument(const TrackRecord& t, int& transposition, int& clef) {
    std::u16string name(t.instrumentName, std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    CatalogueInstrument found;
    findInstrumentDefinition(name, -1, &found);
    transposition = found.transposition;
    clef = found.clefCount > 0 ? found.clefs[0].kind : kClefTreble;
    return found.clefCount > 0;
}

void invalidatePitchBand(const ViewRect& client) {
    if (WaveViewPort* port = waveViewPort())
        port->invalidateRect({client.left, client.top, client.right,
                              client.bottom - L().trackPaneHeight - L().bottomStripHeight});
}

void invalidateTrackBand(const ViewRect& client) {
    const int boundary = client.bottom - L().trackPaneHeight - L().bottomStripHeight;
    if (WaveViewPort* port = waveViewPort())
        port->invalidateRect({client.left, boundary + 1, client.right, client.bottom - L().bottomStripHeight});
}

void setPitchScroll(int position, bool redraw) {
    WaveViewPort* port = waveViewPort();
    const ViewRect client = clientOf(port);
    const int page = pitchPanePage(client.height());
    position = std::max(0, std::min(position, L().pitchContentHeight - page));
    L().pitchScrollPos = position;
    if (!port) return;
    updateVertScrollBars(false);
    if (redraw) invalidatePitchBand(client);
}

// The rows of the current track's notes that sound in the time the view
// shows: the content y of the row above the highest pitch and of the row
// below the lowest; false when no note sounds there.
bool shownNotesExtent(int& above, int& below) {
    const TrackRecord& t = currentTrackRecord();
    const ViewRect client = clientOf(waveViewPort());
    const double from = contentXToTime(horzScrollPos() + timeAxisStart());
    const double to = contentXToTime(horzScrollPos() + client.width());
    int lowest = 256, highest = -1;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n) || n.end < from || n.start > to) continue;
        for (int e = 0; e < std::min<int>(n.chordEntryCount, kMaxChordEntries); ++e) {
            lowest = std::min<int>(lowest, n.chordEntries[e].pitch);
            highest = std::max<int>(highest, n.chordEntries[e].pitch);
        }
    }
    if (highest < 0) return false;
    int unused = 0;
    pitchRowExtent(t, highest, above, unused);
    pitchRowExtent(t, lowest, unused, below);
    return true;
}

}  // namespace

int pitchPanePage(int clientHeight) {
    return clientHeight - waveStripOffset() - L().pitchPaneTopMargin - L().trackPaneHeight - L().bottomStripHeight;
}

int trackPanePage() { return L().trackPaneHeight - L().trackPaneBottomMargin - L().trackPaneHeaderHeight; }

void layOutPanesForClientHeight(int clientHeight) {
    WaveViewLayout& l = L();
    if (clientHeight <= 0) {
        updateVertScrollBars(false);
        return;
    }
    const int before = l.panesClientHeight;
    // What the pitch pane showed: its page at the old height and where it
    // stood.
    const int oldPage = before > 0 ? pitchPanePage(before) : 0;
    const int oldScroll = l.pitchScrollPos;
    // The share is taken again when the pane's height was set since the
    // last layout (the divider), or at the first layout.
    if (before <= 0 || l.trackPaneHeight != l.panesTrackPaneHeight || l.trackPaneShare <= 0.0)
        l.trackPaneShare = static_cast<double>(l.trackPaneHeight) / (before > 0 ? before : clientHeight);
    const int largest = std::max(l.trackPaneHeaderHeight, clientHeight - l.bottomStripHeight);
    l.trackPaneHeight =
        std::clamp(static_cast<int>(std::lround(l.trackPaneShare * clientHeight)), l.trackPaneHeaderHeight, largest);
    l.panesClientHeight = clientHeight;
    l.panesTrackPaneHeight = l.trackPaneHeight;
    updateVertScrollBars(false);
    if (before <= 0 || !waveViewPort()) return;
    const int page = pitchPanePage(clientHeight);
    if (page <= 0 || l.pitchContentHeight <= page) return;
    // The middle of the band stays in the middle...
    if (page != oldPage) setPitchScroll(oldScroll + oldPage / 2 - page / 2, false);
    // ...unless that leaves notes of the current track in the time shown
    // outside the band: then the pane turns to them (to the nearest note
    // when none sounds in that time).
    int above = 0, below = 0;
    if (!shownNotesExtent(above, below)) {
        scrollToTrackPitch(timeAxisStart() + horzScrollPos(), false);
        return;
    }
    const int top = waveStripOffset() + l.pitchPaneTopMargin + l.pitchScrollPos;
    if (above < top || below > top + page) centrePitchPaneOn(above, below, false);
}

void updateHorzScrollRange() {
    WaveViewLayout& l = L();
    const double t = std::max(static_cast<double>(songDisplayEndTime()), trackLengthSeconds());
    l.contentWidth = truncToInt(scrollBarWidth(waveViewPort()) + leftHeaderWidth() + l.timeAxisLeftMargin +
                                t * horizontalZoom() * l.timeScale + 8 + 16 + l.rightMargin);
    updateHorizontalBar();
}

bool updateVertScrollBars(bool onlyIfRowsChanged) {
    WaveViewLayout& l = L();
    const int rows = totalRowUnits();
    if (onlyIfRowsChanged && rows == l.lastTrackRowCount) return false;
    l.lastTrackRowCount = rows;
    WaveViewPort* port = waveViewPort();
    const ViewRect client = clientOf(port);
    const int barWidth = scrollBarWidth(port);

    l.pitchContentHeight = computePitchAxis(client.height()).height;
    const int pitchPage = pitchPanePage(client.height());
    l.pitchScrollPos = std::max(0, std::min(l.pitchScrollPos, l.pitchContentHeight - pitchPage));

    l.trackRowsContentHeight = rows * l.trackRowHeight;
    const int trackPage = trackPanePage();
    storeTrackRowsScrollPos(std::max(0, std::min(trackRowsScrollPos(), l.trackRowsContentHeight - trackPage)));

    if (port) {
        const int x = client.right - l.rightMargin - barWidth;
        const int pitchTop = waveStripOffset() + l.pitchPaneTopMargin + client.top;
        port->setVerticalScrollBar(ViewPane::Pitch, l.pitchContentHeight, pitchPage, l.pitchScrollPos,
                                   {x, pitchTop, x + barWidth, pitchTop + std::max(0, pitchPage)});
        const int trackTop = client.bottom - l.trackPaneHeight - l.bottomStripHeight + l.trackPaneHeaderHeight;
        port->setVerticalScrollBar(ViewPane::TrackRows, l.trackRowsContentHeight, trackPage, trackRowsScrollPos(),
                                   {x, trackTop, x + barWidth, trackTop + std::max(0, trackPage)});
    }
    return true;
}

void setHorizontalZoom(double zoom) {
    WaveViewLayout& l = L();
    WaveViewPort* port = waveViewPort();
    const double t = trackLengthSeconds();
    const int anchor = l.mouseX - timeAxisStart();
    const int p = horzScrollPos() + anchor;
    const int wOld = axisWidth();
    storeHorizontalZoom(static_cast<float>(zoom));
    const int wNew = axisWidth();
    if (t <= 0.0 || wOld <= 0 || wNew <= 0) {
        // Without blocks there is no time to keep in place.
        storeHorzScrollPos(0);
    } else {
        const double time = static_cast<double>(p) / wOld * t;
        const int candidate = std::max(0, truncToInt(time * wNew / t) - anchor);
        const double end = std::max(t, static_cast<double>(songDisplayEndTime()));
        const int limit = std::max(0, truncToInt(end * horizontalZoom() * l.timeScale + timeAxisStart() + 24 +
                                                 l.rightMargin) -
                                          clientOf(port).width());
        storeHorzScrollPos(std::min(candidate, limit));
    }
    updateHorzScrollRange();
    if (port) port->invalidate();
    updateWaveViewCaption();
}

double fittingZoom() {
    const WaveViewLayout& l = L();
    const int width = clientOf(waveViewPort()).width();
    const double available = width - leftHeaderWidth() - l.rightMargin - 24 - l.timeAxisLeftMargin;
    const double span = trackLengthSeconds() * l.timeScale;
    // No track length: the quotient is infinite and the clamp takes the
    // greatest zoom.
    const double zoom = span > 0.0 ? available / span : kMaxHorizontalZoom;
    return std::clamp(zoom, static_cast<double>(kMinHorizontalZoom), static_cast<double>(kMaxHorizontalZoom));
}

void zoomToFitIfEnabled() {
    if (!waveViewExists()) return;
    if (L().zoomToFit) setHorizontalZoom(fittingZoom());
    updateHorzScrollRange();
    waveViewPort()->invalidate();
}

void refitZoomOnResize(bool refit) {
    WaveViewPort* port = waveViewPort();
    if (!port) return;
    if (refit) {
        if (L().zoomToFit) setHorizontalZoom(fittingZoom());
        updateHorzScrollRange();
    }
    port->invalidate();
    port->paintNow();
}

void zoomToPreset(float zoom) {
    L().zoomToFit = false;
    setHorizontalZoom(zoom);
}

void zoomToFitCommand() {
    L().zoomToFit = true;
    if (waveViewExists()) setHorizontalZoom(fittingZoom());
}

bool zoomByFactor(double factor) {
    const double zoom = horizontalZoom() * factor;
    if (zoom < kMinHorizontalZoom || zoom > kMaxHorizontalZoom) return false;
    L().zoomToFit = false;
    setHorizontalZoom(zoom);
    return true;
}

void scrollBlockToLeftEdge(std::uint32_t block, int margin) {
    const double pixelsPerBlock = L().timeScale * currentTrackRecord().blockDuration;
    storeHorzScrollPos(std::max(0, truncToInt(block * horizontalZoom() * pixelsPerBlock) - margin));
    updateHorzScrollRange();
    if (WaveViewPort* port = waveViewPort()) {
        port->setHorizontalScrollBar(L().maxHorzScroll, port->clientRect().width(), horzScrollPos());
        port->invalidate();
    }
}

void scrollTimeIntoView(bool follow, double a, double b) {
    if (a < 0.0) return;
    const double t = trackLengthSeconds();
    if (b == -1.0) b = t;
    WaveViewPort* port = waveViewPort();
    if (!port) return;
    ViewRect client = port->clientRect();
    client.right -= port->verticalScrollBarWidth();
    const int left = client.left, right = client.right;
    const int h = timeAxisStart();
    const double w = axisWidth();
    const int xa = t > 0.0 ? truncToInt(a * w / t + h) : h;
    const int xb = t > 0.0 ? truncToInt(b * w / t + h) : h;
    const int keepEnd = std::max(0, truncToInt((left - right + h) * 7.0 / 8.0) - h + xb);
    const int maxScroll = L().maxHorzScroll;
    const int position = horzScrollPos();
    int target = 0, visibleRight = 0;
    if (follow) {
        target = std::min(std::min(maxScroll, std::max(0, xa - h - 6)), keepEnd);
        visibleRight = position + right - (right - left - h) / 8;
    } else {
        target = std::min(std::min(maxScroll, std::max(0, left - right + xa + 6)), keepEnd);
        visibleRight = position + right - 6;
    }
    const int visibleLeft = position + left + h + 6;
    if (xa >= visibleLeft && xa <= visibleRight) return;
    const int next = xa < visibleLeft ? std::min(maxScroll, std::max(0, xa - h - 6)) : target;
    storeHorzScrollPos(next);
    port->setHorizontalScrollBar(maxScroll, port->clientRect().width(), next);
    scrollHorizontally(ScrollAction::ToBarPosition, 0, next);
}

void pitchRowExtent(const TrackRecord& t, int pitch, int& above, int& below) {
    above = below = 0;
    int n = 0;
    const std::uint32_t layout = pitchLayoutValue();
    const PitchAxis axis = computePitchAxis(clientOf(waveViewPort()).height());
    if (layout & kLayoutDiatonic) {
        int transposition = 0, clef = kClefTreble;
        trackInstrument(t, transposition, clef);
        const int k = transposition;
        const int key = t.keySignature;
        std::uint8_t position = 0;
        std::int8_t accidental = 0;
        diatonicPositionOfPitch(pitch, key, k, position, accidental);
        for (int q = pitch - 1; q > 0; --q) {
            std::uint8_t pq = 0;
            std::int8_t aq = 0;
            diatonicPositionOfPitch(q, key, k, pq, aq);
            if (pq != position && aq == 0) {
                below += pitchToYDiatonic(q, key, k, axis.height, axis.lowPosition, axis.highPosition);
                break;
            }
        }
        for (int q = pitch + 1; q < 127; ++q) {
            std::uint8_t pq = 0;
            std::int8_t aq = 0;
            diatonicPositionOfPitch(q, key, k, pq, aq);
            if (pq != position && aq == 0) {
                above += pitchToYDiatonic(q, key, k, axis.height, axis.lowPosition, axis.highPosition);
                break;
            }
        }
        ++n;
    }
    if (layout & kLayoutChromatic) {
        const auto freq = [](int p) { return pitchToFrequency(static_cast<std::uint32_t>(std::clamp(p, 0, 255)), 440.0f); };
        below += frequencyToYChromatic(freq(pitch - 1), axis.height, axis.scale, axis.logBase) + 4;
        above += frequencyToYChromatic(freq(pitch + 1), axis.height, axis.scale, axis.logBase) - 3;
        ++n;
    }
    if (n > 0) {
        above /= n;
        below /= n;
    }
}

void centrePitchPaneOn(int yAbove, int yBelow, bool redraw) {
    const int half = pitchPanePage(clientOf(waveViewPort()).height()) / 2;
    const int mid = (yAbove + yBelow) / 2;
    setPitchScroll(mid > half ? mid - half : 0, redraw);
}

void scrollPitchPaneToShow(int yAbove, int yBelow, bool redraw) {
    const WaveViewLayout& l = L();
    const ViewRect client = clientOf(waveViewPort());
    const int top = waveStripOffset() + l.pitchPaneTopMargin + client.top;
    int position = l.pitchScrollPos;
    bool move = false;
    if (yAbove < top + position) {
        position = yAbove - waveStripOffset() - l.pitchPaneTopMargin - client.top;
        move = true;
    }
    if (yBelow > client.bottom + position - l.trackPaneHeight - l.bottomStripHeight) {
        position = yBelow + l.trackPaneHeight + l.bottomStripHeight - client.bottom;
        move = true;
    }
    if (move) setPitchScroll(position, redraw);
}

void scrollToTrackPitch(int x, bool redraw) {
    const TrackRecord& t = currentTrackRecord();
    int above = 0, below = 0;
    if (t.noteCount == 0) {
        int transposition = 0, clef = kClefTreble;
        trackInstrument(t, transposition, clef);
        int low = 64, high = 77;
        switch (clef) {
            case 1: low = 67, high = 81; break;
            case 3: low = 61, high = 74; break;
            case 4: low = 57, high = 71; break;
            case 5: low = 53, high = 67; break;
            case 6: low = 50, high = 64; break;
            case 7: low = 47, high = 61; break;
            case 8: low = 43, high = 57; break;
            case 12: low = 43, high = 77; break;
            default: break;
        }
        low += transposition;
        high += transposition;
        pitchRowExtent(t, (low + high + 1) / 2, above, below);
        centrePitchPaneOn(above, below, redraw);
        return;
    }
    const int w = axisWidth();
    const double time = w > 0 ? static_cast<double>(x + 1 - timeAxisStart()) / w * trackLengthSeconds() : 0.0;
    std::int64_t chosen = -1;
    double best = 99999.0;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!isNoteValid(n)) continue;
        if (time >= n.start - 0.001 && time < n.end + 0.001) {
            chosen = i;
            break;
        }
        const double distance = time < n.start ? n.start - time : time - n.end;
        if (distance < best) {
            best = distance;
            chosen = i;
        }
    }
    const NoteRecord& n = t.notes[chosen < 0 ? 0 : chosen];
    const int middle = n.chordEntryCount / 2;
    pitchRowExtent(t, n.chordEntries[std::min(middle, kMaxChordEntries - 1)].pitch, above, below);
    centrePitchPaneOn(above, below, redraw);
}

void updateHasLoudnessFlags() {
    WaveViewLayout& l = L();
    l.noteFilterSliderShown = false;
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const std::uint8_t* c = t.notes[i].confidence;
        if (c[0] || c[1] || c[2]) {
            l.noteFilterSliderShown = true;
            return;
        }
    }
}

namespace {
int stepFor(ScrollAction action, int position, int trackPosition, int page, int end, int barPosition) {
    switch (action) {
        case ScrollAction::LineBack: return -kLineStep;
        case ScrollAction::LineForward: return kLineStep;
        case ScrollAction::PageBack: return std::min(-page, -1);
        case ScrollAction::PageForward: return std::max(page, 1);
        case ScrollAction::Thumb: return trackPosition - position;
        case ScrollAction::ToStart: return -position;
        case ScrollAction::ToEnd: return end - position;
        case ScrollAction::ToBarPosition: return barPosition - position;
        case ScrollAction::Other: return 0;
    }
    return 0;
}
}  // namespace

bool scrollHorizontally(ScrollAction action, int trackPosition, int barPosition) {
    const WaveViewLayout& l = L();
    WaveViewPort* port = waveViewPort();
    const int position = horzScrollPos();
    const int page = clientOf(port).width() - leftHeaderWidth() - l.timeAxisLeftMargin;
    const int step = stepFor(action, position, trackPosition, page, l.maxHorzScroll, barPosition);
    const int next = std::clamp(position + step, 0, std::max(0, l.maxHorzScroll));
    const bool changed = next != position;
    if (changed) {
        storeHorzScrollPos(next);
        if (port) port->setHorizontalScrollBar(l.maxHorzScroll, clientOf(port).width(), next);
    }
    if (port) port->invalidate();
    return changed;
}

bool scrollPane(ViewPane pane, ScrollAction action, int trackPosition, int barHeight, int barPosition) {
    WaveViewLayout& l = L();
    WaveViewPort* port = waveViewPort();
    const bool pitch = pane == ViewPane::Pitch;
    const int position = pitch ? l.pitchScrollPos : trackRowsScrollPos();
    const int content = pitch ? l.pitchContentHeight : l.trackRowsContentHeight;
    const int end = std::max(0, content - barHeight);
    const int step = stepFor(action, position, trackPosition, barHeight, end, barPosition);
    const int next = std::clamp(position + step, 0, end);
    if (next == position) return false;
    if (pitch) l.pitchScrollPos = next;
    else storeTrackRowsScrollPos(next);
    if (port) {
        updateVertScrollBars(false);
        const ViewRect client = port->clientRect();
        if (pitch) invalidatePitchBand(client);
        else invalidateTrackBand(client);
    }
    return true;
}

WheelTarget wheelTargetAt(int x, int y) {
    const WaveViewLayout& l = L();
    const ViewRect c = clientOf(waveViewPort());
    const bool inX = x >= c.left + l.timeAxisLeftMargin && x < c.right - l.rightMargin;
    if (inX && y >= c.top + l.pitchPaneTopMargin && y < c.bottom - l.bottomStripHeight - l.trackPaneHeight &&
        l.pitchContentHeight >
            c.bottom - c.top - waveStripOffset() - l.pitchPaneTopMargin - l.bottomStripHeight - l.trackPaneHeight)
        return WheelTarget::PitchPane;
    if (inX && y >= c.bottom - l.bottomStripHeight - l.trackPaneHeight + l.trackPaneHeaderHeight &&
        y < c.bottom - l.trackPaneBottomMargin - l.bottomStripHeight &&
        totalRowUnits() * l.trackRowHeight > l.trackPaneHeight - l.trackPaneBottomMargin - l.trackPaneHeaderHeight)
        return WheelTarget::TrackPane;
    return WheelTarget::TimeAxis;
}

void wheel(double notches, bool ctrlHeld, int clientX, int clientY) {
    const int s = truncToInt(notches * -48.0);
    if (ctrlHeld) {
        const double factor = s >= 1 ? 1.5 : s <= -1 ? 2.0 / 3.0 : 1.0;
        zoomByFactor(factor);
        return;
    }
    WaveViewLayout& l = L();
    switch (wheelTargetAt(clientX, clientY)) {
        case WheelTarget::TimeAxis: {
            const int position = horzScrollPos();
            const int next = std::clamp(position + s, 0, std::max(0, l.maxHorzScroll));
            if (next == position) return;
            storeHorzScrollPos(next);
            if (WaveViewPort* port = waveViewPort()) {
                port->setHorizontalScrollBar(l.maxHorzScroll, port->clientRect().width(), next);
                port->invalidate();
            }
            return;
        }
        case WheelTarget::PitchPane: {
            const int page = pitchPanePage(clientOf(waveViewPort()).height());
            scrollPane(ViewPane::Pitch, ScrollAction::ToBarPosition, 0, page, l.pitchScrollPos + s);
            return;
        }
        case WheelTarget::TrackPane:
            scrollPane(ViewPane::TrackRows, ScrollAction::ToBarPosition, 0, trackPanePage(), trackRowsScrollPos() + s);
            return;
    }
}

}  // namespace cx
