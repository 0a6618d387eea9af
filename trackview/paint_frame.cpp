/*
 * Prepares one paint of the wave view and does the bookkeeping once it is over. beginWaveViewPaint
 * fills a PaintFrame in a fixed order, panes and pitch axis first, then instruments and keys, then
 * the time axis, because later values read earlier ones. What has to survive from one paint to the
 * next sits in a single file-wide WavePaintState, which other code reaches through wavePaintState.
 * finishWaveViewPaint steps a running track-change scroll and tells the caller when to paint
 * again. A measuring paint takes the same two calls, and the second one clears its flag.
 */
#include "trackview/paint_frame.h"

#include <algorithm>
#include <cmath>

#include "common/text_helpers.h"
#include "engine/analysis/block_time_base.h"
#include "playback/track_playback.h"
#include "score/instrument_catalogue.h"
#include "scoregen/track_notation.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/editor_state.h"
#include "trackview/pitch_traces.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_pane_rows.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

WavePaintState paintState;

// NaN becomes 0 and large values are cut to two thousand million either way, because converting a
// double that does not fit an int is undefined behaviour.
int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

// The name may fill its fixed array without a terminator, so the search for the zero stops at the
// array's end.
std::u16string instrumentNameOf(const TrackRecord& t) {
    return std::u16string(t.instrumentName,
                          std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
}

// The per-paint instrument values: instruments looked up again when
// their names changed, and the keys detected unless they were set by hand.
void refreshTrackInstruments(PaintFrame& f, TrackDocumentState& d) {
    WavePaintState& p = paintState;
    if (p.instrumentNamesStale) {
        for (auto& name : p.cachedInstrumentNames) name.clear();
        p.instrumentNamesStale = false;
    }
    // A track is looked up again when its name differs from the cached one, upper and lower case
    // counting as equal. The second bound keeps the index inside the fixed per-track arrays.
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        const std::u16string name = instrumentNameOf(trackRecord(i));
        if (compareNoCase(name, p.cachedInstrumentNames[i]) == 0) continue;
        p.cachedInstrumentNames[i] = name;
        CatalogueInstrument found;
        findInstrumentDefinition(name, -1, &found);
        p.trackInstrumentFound[i] = found.clefCount > 0;
        // An instrument without any clef in its definition is shown in the treble clef.
        p.trackClefKinds[i] = found.clefCount > 0 ? found.clefs[0].kind : static_cast<std::uint8_t>(kClefTreble);
        // The sign is turned round: the definition's transposition leads from written to sounding
        // pitch, while the offset is added to a sounding pitch. A transposition of -2 gives an
        // offset of +2.
        p.trackSpellingOffsets[i] = static_cast<std::int8_t>(-found.transposition);
        p.trackNotationOffsets[i] = static_cast<std::int8_t>(-readingTransposition(found));
    }
    if (d.currentTrack < kMaxTracks) {
        p.spellingOffset = p.trackSpellingOffsets[d.currentTrack];
        f.clef = p.trackClefKinds[d.currentTrack] ? p.trackClefKinds[d.currentTrack] : kClefTreble;
    }
    // The keys as score generation finds them, unless the user set them.
    detectDocumentKeys(d, &p.trackSpellingOffsets);
    // Key detection takes the spelling offsets filled in above, and the key signature is read
    // after it so that the frame carries a freshly detected key.
    f.k = p.spellingOffset;
    f.key = f.track->keySignature;
}

void computeTimeAxis(PaintFrame& f, int scrollBarWidth) {
    const WaveViewLayout& l = waveViewLayout();
    const TrackRecord& t = *f.track;
    const RecordingState& rec = recordingState();
    f.songSeconds = blockRangeToSeconds(t.blockCount, 0);
    // While a punch-in is pending the axis is lengthened by its tail, so the song's time range
    // reaches beyond the blocks stored so far.
    if (isAudioInputBusy() && rec.punchInPending) f.songSeconds += rec.punchTailSeconds;
    f.axisWidth = truncToInt(horizontalZoom() * f.songSeconds * l.timeScale);
    f.contentWidth = truncToInt(songDisplayEndTime() * horizontalZoom() * l.timeScale + leftHeaderWidth() +
                                l.timeAxisLeftMargin + 8 + 16 + l.rightMargin);
    f.timeX0 = timeAxisStart();
    f.horzScroll = horzScrollPos();
    f.pitchScroll = l.pitchScrollPos;
    // A measuring paint ignores scroll and window size and spans the whole track that
    // mostBarredTrack picks.
    if (f.measureOnly) {
        const TrackRecord& r = trackRecord(static_cast<std::uint32_t>(mostBarredTrack()));
        f.visStart = 0.0;
        f.visEnd = r.blockCount * r.blockDuration;
    } else if (f.axisWidth > 0 && f.songSeconds > 0.0) {
        // Scroll pixels become seconds in proportion to the axis: with an axis of 1000 pixels for
        // 10 seconds, a scroll of 200 starts the view at 2.0 seconds.
        f.visStart = static_cast<double>(f.horzScroll) / f.axisWidth * f.songSeconds;
        f.visEnd = static_cast<double>(f.client.right - f.timeX0 + f.horzScroll - scrollBarWidth) / f.axisWidth *
                   f.songSeconds;
    } else {
        f.visStart = f.visEnd = 0.0;
    }
    // The exact view limits are stored here, before visStart is moved to a block boundary further
    // down.
    paintState.viewStartTime = static_cast<float>(f.visStart);
    paintState.viewEndTime = static_cast<float>(f.visEnd);
    const std::int64_t blocks = t.blockCount;
    // The block range is widened by 16 blocks on both sides. Signed 64-bit arithmetic lets the
    // start go below zero near the beginning of the track, where an unsigned value would wrap, and
    // the clamp then brings it back to 0.
    const std::int64_t b0 = static_cast<std::int64_t>(secondsToBlockClamped(f.visStart, 0.0)) - 16;
    const std::int64_t b1 = static_cast<std::int64_t>(secondsToBlockClamped(f.visEnd, 0.0)) + 16;
    f.firstBlock = static_cast<std::uint32_t>(std::clamp<std::int64_t>(b0, 0, blocks));
    f.endBlock = static_cast<std::uint32_t>(std::clamp<std::int64_t>(b1, 0, blocks));
    TrackPosition position;
    initTrackPosition(position, -1);
    // From here on visStart is the time of firstBlock and can lie left of the window's edge, so
    // steps that begin at visStart agree with those that begin at firstBlock.
    f.visStart = trackBlockToSeconds(f.firstBlock, position);
}

}  // namespace

WavePaintState& wavePaintState() { return paintState; }

std::mutex& waveViewPaintMutex() {
    static std::mutex mutex;
    return mutex;
}
void resetWavePaintState() {
    // The fresh state marks the instrument names stale and holds impossible last sizes, so the
    // next paint looks the names up again and treats the window as changed.
    paintState = WavePaintState{};
    resetTrackPaneState();
}

const std::vector<PitchPaneStep>& pitchPaneOrder() {
    // Steps further down the list draw over those before them, so moving an entry changes what
    // covers what. The header columns, for example, come after the notes and hide those scrolled
    // beneath them.
    static const std::vector<PitchPaneStep> order = {
        PitchPaneStep::Background,       PitchPaneStep::RecordingTail,
        PitchPaneStep::TimeSelection,    PitchPaneStep::DiatonicStaffPositions,
        PitchPaneStep::BarAndBeatLines,  PitchPaneStep::ChromaticLines,
        PitchPaneStep::DiatonicStaffLines, PitchPaneStep::TimeCursorOrEdges,
        PitchPaneStep::HarmonicCandidates, PitchPaneStep::Notes,
        PitchPaneStep::RubberBand,       PitchPaneStep::HeaderColumns,
        PitchPaneStep::KeyboardOrStaffHeader, PitchPaneStep::TrackName,
        PitchPaneStep::BeyondTimeAxis,   PitchPaneStep::PlayCursor,
        PitchPaneStep::WaveLevelStrip,   PitchPaneStep::BannerOrFilterSlider,
        PitchPaneStep::Frame,            PitchPaneStep::ViewStrip,
        PitchPaneStep::TrackNumber,
    };
    return order;
}

int PaintFrame::x(double seconds) const {
    // Without a usable axis each time falls on the axis start, which also avoids a division by
    // zero.
    if (!(songSeconds > 0.0) || axisWidth <= 0) return timeX0;
    return truncToInt(timeX0 + seconds * axisWidth / songSeconds);
}

PaintFrame beginWaveViewPaint(const ViewRect& update) {
    WaveViewLayout& l = waveViewLayout();
    WaveViewPort* port = waveViewPort();
    PaintFrame f;
    TrackDocumentState& document = trackDocument();
    f.document = &document;
    f.track = &currentTrackRecord();
    f.measureOnly = paintState.measureOnlyPaint;
    f.client = port ? port->clientRect() : ViewRect{};
    f.update = update;
    f.boundaryY = f.client.bottom - l.trackPaneHeight - l.bottomStripHeight;
    const InputAssistantState& modes = inputAssistantState();
    f.pitchPaneNeeded = !f.measureOnly && update.top < f.boundaryY;
    f.trackPaneNeeded = (f.measureOnly || (update.bottom > f.boundaryY &&
                                           update.top < f.client.bottom - l.bottomStripHeight)) &&
                        !modes.midiInputActive && !modes.vstSession;
    // The buffer ends at the pane boundary and keeps a height of at least 1. With an update from
    // 500 to 600 and the boundary at 400 the difference is -100, and the buffer is 1 pixel high.
    f.pitchBuffer = {update.left, update.top, update.right,
                     update.top + std::max(1, std::min(update.bottom, f.boundaryY) - update.top)};
    f.trackBuffer = {update.left, f.boundaryY, update.right, f.boundaryY + std::max(1, l.trackPaneHeight)};

    // The pitch axis; the pitch row height follows it when the window
    // or the track pane changed.
    f.axis = computePitchAxis(f.client.height());
    f.axisTop = l.pitchPaneTopMargin + waveStripOffset();
    paintState.chromaticSemitoneHeight = pitchToYChromatic(64, f.axis.height, f.axis.scale, f.axis.logBase) -
                                         pitchToYChromatic(65, f.axis.height, f.axis.scale, f.axis.logBase);
    // Pitches 64 and 67 are E and G, two staff steps apart, so this is the distance between
    // neighbouring staff lines.
    const int rowHeight = pitchToYDiatonic(64, 0, 0, f.axis.height, f.axis.lowPosition, f.axis.highPosition) -
                          pitchToYDiatonic(67, 0, 0, f.axis.height, f.axis.lowPosition, f.axis.highPosition);
    const ViewRect screen = port ? port->screenRect() : ViewRect{};
    // A differing row height is taken over just when the window or the track pane changed size or
    // place. The last sizes must therefore be stored after this test, not before it.
    if (rowHeight != l.pitchRowHeight &&
        (!(screen == paintState.lastScreenRect) || l.trackPaneHeight != paintState.lastTrackPaneHeight)) {
        l.pitchRowHeight = rowHeight;
        // The zoom is refitted first, as the scroll range is worked out for the zoom in force.
        if (l.zoomToFit && port) setHorizontalZoom(fittingZoom());
        updateHorzScrollRange();
    }
    paintState.lastScreenRect = screen;
    paintState.lastTrackPaneHeight = l.trackPaneHeight;

    // The track-name column is as wide as the names the tracks have now: a
    // project, the crash backup or an undo step brings names that no rename
    // measured.
    if (measureInstrumentNamesIfChanged()) updateHorzScrollRange();

    // The instruments, time axis and line height of the frame.
    refreshTrackInstruments(f, document);
    // This follows the measuring of the names because it reads the header width and the axis
    // start.
    computeTimeAxis(f, port ? port->verticalScrollBarWidth() : 0);
    f.lineHeight = (viewModeValue() & kViewModeVivisonic) && !(viewModeValue() & kViewModeTranscription) ? 2 : 3;
    // Staff positions of the previous paint are dropped here, so that the header cannot place its
    // clefs by them.
    paintState.staffLines = StaffLineRecord{};
    // The loudness that scales the pitch traces.
    paintState.songLevelMax = measureSongLevelMax(f);
    return f;
}

void invalidateWaveViewForRepaint() {
    // The recognition looks back this far behind the end of the input.
    constexpr double kLookBackSeconds = 4.0;
    WaveViewPort* port = waveViewPort();
    if (!port) return;
    const double end = trackLengthSeconds();
    double& shown = paintState.repaintedTrackEnd;
    // A track that became shorter needs a full repaint too, since old content may remain anywhere
    // behind its new end.
    if (!isAudioInputBusy() || waveViewLayout().zoomToFit || end < shown) {
        port->invalidate();
    } else {
        updateHorzScrollRange();
        const ViewRect client = port->clientRect();
        // With 30 seconds shown last, the repaint starts at 26 seconds. The scroll position is
        // read after the range update, which may have moved it.
        const int x = static_cast<int>(timeToContentX(std::max(0.0, shown - kLookBackSeconds))) - horzScrollPos();
        if (x < client.right) port->invalidateRect({std::max(client.left, x), client.top, client.right, client.bottom});
    }
    shown = end;
}

PaintFrame beginMeasurePaint() {
    // The flag stays set until finishWaveViewPaint gets this frame; without that call the next
    // ordinary paint would measure as well. The small rectangle does not matter for the choice of
    // panes.
    paintState.measureOnlyPaint = true;
    return beginWaveViewPaint({0, 0, 16, 16});
}

std::int64_t finishWaveViewPaint(const PaintFrame& frame, std::int64_t now) {
    if (frame.measureOnly) {
        paintState.measureOnlyPaint = false;
        return -1;
    }
    WaveViewPort* port = waveViewPort();
    std::int64_t again = -1;
    // Keeps the smallest wait asked for; negative values mean that nothing is pending.
    const auto soonest = [&](std::int64_t ticks) {
        if (ticks >= 0) again = again < 0 ? ticks : std::min(again, ticks);
    };

    // The display change-overs that are due.
    if (completeViewChangeOvers(now)) {
        if (port) {
            port->invalidate();
            port->toolbarStateChanged();
        }
        updateWaveViewCaption();
        resumePlayback();
    }
    soonest(ticksUntilChangeOverDue(now));

    // One step of the scroll that follows a change of the current track.
    WavePaintState& p = paintState;
    if (p.referenceChangeCounter > 0) {
        // The whole scroll takes about 15 hundredths of a second. With 8 steps the integer
        // division gives 1 tick per step.
        const std::int64_t interval = 15 / std::max(1, p.referenceChangeSteps);
        // A late paint skips one extra step to catch up. The counter must be above 1 for this, so
        // that the regular decrement below cannot take the unsigned value past zero.
        if (p.referenceChangeCounter > 1 && now - p.lastTrackChangeStep > interval) --p.referenceChangeCounter;
        if (now - p.lastTrackChangeStep < interval) {
            soonest(p.lastTrackChangeStep + interval - now);
        } else {
            --p.referenceChangeCounter;
            p.lastTrackChangeStep = now;
            const TrackChangeScroll& s = p.trackChangeScroll;
            if (p.referenceChangeCounter > 0) {
                // The share of the way still to go, a quarter cosine that slows towards the
                // target. With 8 steps and the counter at 4, e is about 0.234, so a scroll from 0
                // to 900 stands at 689.
                const double e =
                    std::sin(p.referenceChangeCounter * 1.570795 / (p.referenceChangeSteps + 1) - 1.570795) + 1.0;
                storeHorzScrollPos(truncToInt(s.targetX - e * (s.targetX - s.startX)));
                storeTrackRowsScrollPos(truncToInt(s.targetY - e * (s.targetY - s.startY)));
                soonest(interval);
            } else {
                // The last step stores the target itself, free of rounding, and the scroll bars
                // are brought up to date just once, here.
                storeHorzScrollPos(s.targetX);
                storeTrackRowsScrollPos(s.targetY);
                if (port) {
                    port->setHorizontalScrollBar(waveViewLayout().maxHorzScroll, frame.client.width(), s.targetX);
                    updateVertScrollBars(false);
                }
            }
            if (port)
                port->invalidateRect({frame.client.left, frame.boundaryY + 1, frame.client.right,
                                      frame.client.bottom - waveViewLayout().bottomStripHeight});
        }
    }
    return again;
}

}  // namespace cx
