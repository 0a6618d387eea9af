/*
 * Turns pointer movement and presses in the wave view into hover state, selections and the start
 * of drags. A movement works out what lies under the pointer and stores it in the hover state; a
 * press refreshes that state at its own position and then acts on it. Depending on the button code
 * the press changes the selection, opens a menu or dialog, pastes, or registers callbacks that
 * carry on a drag. While a drag runs the hover state mostly stands still and new presses are
 * refused, until clearWaveViewDragFlags ends it.
 */
#include "trackview/view_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/app_settings.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "interface/press_hold.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/groups/group_playback.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/instruments/training_window.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "playback/playback_state.h"
#include "rhythm/rhythm_reanalysis.h"
#include "engine/percussion/percussion_events.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/percussion_event.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackview/barline_propagation.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/edit_commands.h"
#include "trackview/editor_state.h"
#include "trackview/group_display.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/paint_frame.h"
#include "trackview/pitch_pane_notes.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_commands.h"
#include "trackview/track_pane_rows.h"
#include "trackview/track_undo_ring.h"
#include "trackview/track_editor_hooks.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/view_input_services.h"
#include "trackview/view_labels.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// Rewritten by movePointer and read by the press code, which therefore has to run after it.
WaveViewHover hover;
// Holds the running drag and the values from its start that are needed to take it back.
WaveViewDrag drag;

// A note one pixel away still counts as touching.
constexpr float kTimeTolerance = 0.0001f;
// The start of a note created by a Ctrl-drag lies this many blocks before
// the song's end at the latest.
constexpr int kCreateLimitBlocks = 3;
// Used when no neighbouring note can lend its amplitude to a created note.
constexpr std::int32_t kCreatedNoteAmplitude = 262144;
// The menu commands of the time and key signature dialogs of the track view.
constexpr int kTimeSignatureDialogCommand = 40081;
constexpr int kKeySignatureDialogCommand = 40050;
// "Track " and "Bar " of the read-out.
constexpr int kTrackWordText = 10656;
constexpr int kBarWordText = 10657;
// Selection direction of the Shift-extended selections: 1 forward, -1 back.
int selectionDirection = 1;

bool groupDisplayShown() { return harmonicGroupDisplayShown(); }

bool anyLabelHovered() {
    return hover.overInstrumentLabel || hover.overTimeSignatureLabel || hover.overKeySignatureLabel;
}

// Clears the copies in the pointer state too, because painting works from those; a drag in
// progress is not touched.
void clearHover() {
    hover = WaveViewHover{};
    WaveViewPointerState& p = waveViewPointerState();
    p.hoverNote = HoverItem{};
    p.hoverBarline = -1;
    p.hoverFirstBar = false;
    p.trackNameHighlight = false;
}

// Detail and values go with the old label, otherwise the pitch or time of the last hovered item
// would stand beside the new title.
void setTitle(const std::string& title) {
    PointerInfoTexts& info = waveViewPointerState().info;
    info.label = title;
    info.detail.clear();
    info.values = {};
}

}  // namespace

// Does nothing while the training window is hidden. In training mode the pitch filter is left
// alone even when the caller asks for it, and only the redraw takes place.
void refreshTrainingForGroupSelection(bool pitchFilterFromSelection) {
    if (!trainingWindowState().visible) return;
    if (pitchFilterFromSelection && !harmonicGroupLists().trainingMode) setTrainingPitchFilterFromSelection(-1);
    if (const auto& redraw = trainingWindowServices().redrawTrainingWindow) redraw();
}

// ---------------------------------------------------------------- geometry

ViewGeometryNow viewGeometryNow() {
    // A snapshot of sizes, scroll-dependent edges and song length. It goes out of date when the
    // view scrolls or is laid out again, so callers take it after such a step and not before.
    ViewGeometryNow g;
    const WaveViewLayout& l = waveViewLayout();
    WaveViewPort* port = waveViewPort();
    g.client = port ? port->clientRect() : ViewRect{};
    // The track pane and the bottom strip are stacked up from the lower edge. With a client bottom
    // of 800, a pane of 250 and a strip of 30, the note area ends at 520 and the track rows at
    // 770.
    g.boundaryY = g.client.bottom - l.trackPaneHeight - l.bottomStripHeight;
    g.trackBottom = g.client.bottom - l.bottomStripHeight;
    g.noteTop = waveStripOffset();
    g.axisLeft = timeAxisStart();
    g.axisRight = g.client.right - l.rightMargin - (port ? port->verticalScrollBarWidth() : 0);
    g.song = trackLengthSeconds();
    g.width = axisWidth();
    // Time scale times zoom is pixels per second, and px is its inverse, the seconds in one pixel:
    // 100 times 2 gives 0.005 s. The hit zones below are given in pixels and turned into times
    // with it. A scale of zero gives 0 instead of a division by zero.
    const double scale = static_cast<double>(l.timeScale) * horizontalZoom();
    g.px = scale > 0.0 ? 1.0 / scale : 0.0;
    g.axis = computePitchAxis(g.client.height());
    g.key = currentTrackRecord().keySignature;
    g.k = wavePaintState().spellingOffset;
    return g;
}

// Takes an x that includes the horizontal scroll. With a song of 10 s, a width of 1000 and the
// axis at 50, x = 549 gives 10 * 500 / 1000 = 5 s. Nothing is clamped: left of the axis the time
// is negative, and past its end it is longer than the song.
double ViewGeometryNow::timeAt(int contentX) const {
    if (width <= 0) return 0.0;
    return song * (contentX - axisLeft + 1) / width;
}

// The vertical scroll is added first, because the pitch axis counts from the top of the whole
// content and not of the visible part.
float ViewGeometryNow::frequencyAt(int clientY) const {
    return yToFrequency(clientY + waveViewLayout().pitchScrollPos, key, k, axis);
}

// The bottom edge is exclusive, so the divider's first pixel is not part of the note area, while
// the right edge is inclusive.
bool ViewGeometryNow::inNoteArea(int clientX, int clientY) const {
    return clientY >= noteTop && clientY < boundaryY && clientX >= axisLeft && clientX <= axisRight;
}

// Gives the vertical extent of one entry in client pixels, with top not below bottom. In
// transcription view the box depends on the pitch alone; otherwise it is the entry's extent at
// time t, so it can differ along the note.
bool entryBoxAt(const ViewGeometryNow& g, const NoteRecord& note, int entry, double t, int& top, int& bottom) {
    const std::uint32_t mode = viewModeValue();
    const int scroll = waveViewLayout().pitchScrollPos;
    if (mode & kViewModeTranscription) {
        noteEntryBox(pitchLayoutValue(), note.chordEntries[entry].pitch, g.key, g.k, g.axis, bottom, top);
    } else {
        // The same time goes in as both ends, which asks for the extent at one moment only.
        noteEntryVerticalExtent(note, entry, static_cast<float>(t), static_cast<float>(t), bottom, top, g.key, g.k,
                                g.axis);
    }
    // The helpers may return the two edges in either order, and the hit tests rely on top being
    // the smaller one.
    if (top > bottom) std::swap(top, bottom);
    top -= scroll;
    bottom -= scroll;
    return true;
}

// A band is half a semitone wide, and band 18 lies at 13.75 Hz. Band 42 is 24 half semitones
// higher, one octave, and so lies at 27.5 Hz. The result is in client pixels like that of
// entryBoxAt.
void percussionBandExtent(const ViewGeometryNow& g, const PercussionEvent& e, int& top, int& bottom) {
    const auto bandFrequency = [](int band) {
        return static_cast<float>(13.75 * std::pow(2.0, (band / 2.0 - 9.0) / 12.0));
    };
    const int scroll = waveViewLayout().pitchScrollPos;
    top = frequencyToY(bandFrequency(e.highBand), g.key, g.k, g.axis) - scroll;
    bottom = frequencyToY(bandFrequency(e.lowBand), g.key, g.k, g.axis) - scroll;
    if (top > bottom) std::swap(top, bottom);
}

// ---------------------------------------------------------------- state

WaveViewHover& waveViewHover() { return hover; }
WaveViewDrag& waveViewDrag() { return drag; }

// Direction 1 means that a later Shift press moves the end of a span and keeps its start.
void resetWaveViewMouse() {
    hover = WaveViewHover{};
    drag = WaveViewDrag{};
    selectionDirection = 1;
}

// Scrolling by hand and the rubber band leave the drag mode at 0 and have flags of their own, so
// all three have to be asked.
bool waveViewDragRunning() { return drag.dragMode != 0 || drag.handScrolling || drag.rubberBanding; }

// The one arrow code is split in two for painting: 1 and 2 point to tracks above and below, 3 and
// 4 to notes on the left and right of the current row. Must follow a change of the hover state, or
// the paint shows the old item.
void syncPointerHover() {
    WaveViewPointerState& p = waveViewPointerState();
    p.hoverTrackArrow = hover.scrollArrow == 1 || hover.scrollArrow == 2 ? hover.scrollArrow : 0;
    p.hoverRowArrow = hover.scrollArrow == 3 || hover.scrollArrow == 4 ? hover.scrollArrow : 0;
    p.hoverNote.note = hover.hoverNote;
    p.hoverNote.entry = hover.hoverEntry;
    p.hoverNote.eventId = hover.hoverPercussion;
    p.hoverBarline = hover.hoverBarline;
    p.hoverFirstBar = hover.hoverFirstBar;
    // The instrument name lights while the pointer is over it.
    p.trackNameHighlight = hover.overInstrumentLabel;
}

// ---------------------------------------------------------------- hover

namespace {

// Stores the first valid note, in track order, whose sound covers t and one of whose entries
// covers y. It also records whether the pointer is near an edge and whether that edge is shared
// with a neighbour.
void hitTestNotes(const ViewGeometryNow& g, const TrackRecord& tr, double t, int y) {
    for (std::uint32_t i = 0; i < tr.noteCount; ++i) {
        const NoteRecord& n = tr.notes[i];
        if (!isNoteValid(n)) continue;
        // The tolerance applies at the start while the end is exclusive, so a pointer exactly on
        // the edge between two touching notes belongs to the later one.
        if (!(n.soundStart - kTimeTolerance < t && t < n.soundEnd)) continue;
        int found = -1;
        for (int e = 0; e < n.chordEntryCount; ++e) {
            int top = 0, bottom = 0;
            entryBoxAt(g, n, e, t, top, bottom);
            // The loop goes on after a hit, so where boxes overlap the entry with the higher index
            // is taken.
            if (y >= top && y <= bottom) found = e;
        }
        if (found < 0) continue;
        hover.hoverNote = static_cast<std::int32_t>(i);
        hover.hoverEntry = found;
        // Edge zones: a third of the note, at least a pixel, at most seven.
        const double w = std::min(7.0 * g.px, std::max(g.px, (n.soundEnd - n.soundStart) / 3.0));
        // With 0.005 s to the pixel, a note of 0.06 s has edge zones of 0.02 s, a third of it,
        // while a note of 0.3 s is held to seven pixels, 0.035 s. The start is tested first and so
        // wins where a very short note's zones overlap.
        if (n.soundStart - kTimeTolerance <= t && t < n.soundStart + w) {
            hover.nearStartEdge = true;
            // Only the half of the zone next to the edge looks for a joined neighbour. In the
            // other half the note's own edge is taken alone, so the user can still part two
            // touching notes.
            if (t < n.soundStart + w / 2) {
                // The search goes outwards from the note and stops after 16 neighbours, which
                // bounds the work done on each pointer movement.
                for (int j = static_cast<int>(i) - 1, k = 0; j >= 0 && k < 16; --j, ++k) {
                    const NoteRecord& o = tr.notes[j];
                    // Two notes count as joined when their edges meet within the tolerance and
                    // their first entries are at most one semitone apart.
                    if (std::fabs(o.soundEnd - n.soundStart) < kTimeTolerance && o.chordEntryCount > 0 &&
                        std::abs(o.chordEntries[0].pitch - n.chordEntries[0].pitch) < 2) {
                        hover.joinedNote = j;
                        hover.edgeJoined = true;
                        break;
                    }
                }
            }
        } else if (n.soundEnd - kTimeTolerance - w < t && t < n.soundEnd) {
            hover.nearEndEdge = true;
            // The mirror of the start edge: the outer half of the zone searches the following
            // notes for one that begins where this one ends.
            if (t > n.soundEnd - w / 2) {
                for (std::uint32_t j = i + 1, k = 0; j < tr.noteCount && k < 16; ++j, ++k) {
                    const NoteRecord& o = tr.notes[j];
                    if (std::fabs(o.soundStart - n.soundEnd) < kTimeTolerance && o.chordEntryCount > 0 &&
                        std::abs(o.chordEntries[0].pitch - n.chordEntries[0].pitch) < 2) {
                        hover.joinedNote = static_cast<std::int32_t>(j);
                        hover.edgeJoined = true;
                        break;
                    }
                }
            }
        }
        return;
    }
}

// Percussion events are stored by block and not by second, so the time is turned into a block
// number first; the first event under the pointer is taken.
void hitTestPercussion(const ViewGeometryNow& g, const TrackRecord& tr, double t, int y) {
    if (!tr.percussionEvents || tr.blockDuration <= 0.0) return;
    // Rounds down for the positive times of the note area: with blocks of 0.01 s, 1.237 s falls in
    // block 123.
    const auto block = static_cast<std::int32_t>(t / tr.blockDuration);
    for (std::uint32_t i = 0; i < tr.percussionEventCount; ++i) {
        const PercussionEvent& e = tr.percussionEvents[i];
        if ((e.flags & 1) != 0) continue;
        // The event covers its start frame and frameCount frames in all, so the block right after
        // it is outside.
        if (block < e.startFrame || block >= e.startFrame + e.frameCount) continue;
        int top = 0, bottom = 0;
        percussionBandExtent(g, e, top, bottom);
        if (y >= top && y <= bottom) {
            hover.hoverPercussion = e.id;
            return;
        }
    }
}

void hitTestBarlines(const ViewGeometryNow& g, const TrackRecord& tr, double t, int y) {
    if (!(viewModeValue() & kViewModeTranscription) || groupDisplayShown()) return;
    // In the Diatonic layout only the band of the bar numbers at the top of
    // the note area takes barlines (the staff lines fill the rest).
    const bool chromatic = (pitchLayoutValue() & kLayoutChromatic) != 0;
    if (!chromatic && y >= g.noteTop + waveViewLayout().pitchPaneTopMargin + kBarNumberBandHeight) return;
    const std::uint32_t bars = std::min(tr.barCount, kMaxBarlines);
    // The end of the last bar is left out here. It cannot be grabbed as a barline, and the
    // read-out gives it as the notation's end instead. Writing i + 1 < bars also keeps a count of
    // zero from wrapping round.
    for (std::uint32_t i = 0; i + 1 < bars; ++i) {
        const double b = tr.barEndTimes[i];
        // Reaches from seven pixels before the line to six after it. Where the zones of two close
        // barlines overlap, the earlier one wins.
        if (b - 7 * g.px < t && t < b + 6 * g.px) {
            hover.hoverBarline = static_cast<std::int32_t>(i);
            return;
        }
    }
    // Reached only if no barline took the pointer, so a barline close to the start goes first.
    if (bars > 0 && tr.firstBarTime - 7 * g.px < t && t < tr.firstBarTime + 6 * g.px) hover.hoverFirstBar = true;
}

std::string numbered(const std::string& prefix, int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%d", prefix.c_str(), number);
    return text;
}

// The conditions form one chain and the first that holds sets the text, so their order is the
// priority. Items that lie on top, such as the divider and the arrows, come before the note area
// in general, and a note comes before the selection that covers it.
void writeReadOut(const ViewGeometryNow& g, const TrackRecord& tr, double t, int y) {
    WaveViewPointerState& p = waveViewPointerState();
    // While playback writes the read-out itself, pointer movement must not overwrite it.
    if (p.infoFromPlayback) return;
    PointerInfoTexts& info = p.info;
    const TimeSelection& ts = editorState().timeSelection;
    const bool transcription = (viewModeValue() & kViewModeTranscription) != 0;
    const std::string trackWord = loadResString(kTrackWordText);
    const std::string barWord = loadResString(kBarWordText);
    // Leaves the fields empty when the position has no frequency. The pitch is limited to 255 so
    // that it fits the byte of the pointer state.
    const auto pitchAtPointer = [&] {
        const float f = g.frequencyAt(y);
        if (!(f > 0.0f)) return;
        const std::uint32_t pitch = frequencyToNearestPitch(f, 440.0f);
        info.values[2] = pitchNoteName(static_cast<int>(pitch), g.k, true, kSpellingTable.data());
        char text[32];
        std::snprintf(text, sizeof text, "%.0fHz", static_cast<double>(f));
        info.detail = text;
        p.pointerFrequency = f;
        p.pointerPitch = static_cast<std::uint8_t>(std::min<std::uint32_t>(pitch, 255));
    };
    // Gives the entry's stored pitch and frequency, not those at the pointer's height. A hovered
    // entry of -1 is read as the first.
    const auto entryPitch = [&](const NoteRecord& n) {
        const ChordEntry& e = n.chordEntries[std::max(0, hover.hoverEntry)];
        info.values[2] = pitchNoteName(e.pitch, g.k, true, kSpellingTable.data());
        char text[32];
        std::snprintf(text, sizeof text, "%.0fHz", static_cast<double>(e.frequency));
        info.detail = text;
        p.pointerFrequency = e.frequency;
        p.pointerPitch = e.pitch;
    };
    const bool inSelection = ts.active && !ts.rangeMode && ts.start >= 0.0f && t >= ts.start && t <= ts.end;
    // Kept before the reset, because the branch for a time selection carries the last shown pitch
    // over.
    const PointerInfoTexts previous = info;
    info = PointerInfoTexts{};
    p.pointerFrequency = 0.0f;
    p.pointerPitch = 0;
    const std::uint32_t bars = std::min(tr.barCount, kMaxBarlines);
    if (hover.overDivider) {
        info.label = "WINDOW DIVIDER";
    } else if (hover.overEnvelopeStrip && !isPlaybackActive(false)) {
        info.label = "ORIGINAL AUDIO";
    } else if (hover.scrollArrow == 3 || hover.scrollArrow == 4) {
        info.label = "SHOW:";
        info.values[0] = numbered(trackWord, hover.hoverRow + 1);
        const TrackPaneState& pane = trackPaneState();
        const std::int32_t note = hover.scrollArrow == 3 ? pane.offscreenNoteLeft : pane.offscreenNoteRight;
        if (note >= 0 && static_cast<std::uint32_t>(note) < tr.noteCount) {
            // An arrow to the left leads to the end of the hidden note and one to the right to its
            // start, the edge that comes into view first.
            const double time = hover.scrollArrow == 3 ? tr.notes[note].soundEnd : tr.notes[note].soundStart;
            if (transcription) {
                // Counts the barlines at or before the time plus one block and a millisecond, so a
                // note that begins a hair before a barline is given the bar after it. With bar
                // ends at 2 s and 4 s and blocks of 0.02 s, 3.99 s passes both, and bar 3 is
                // shown.
                std::uint32_t bar = 0;
                while (bar < bars && tr.barEndTimes[bar] <= time + tr.blockDuration + 0.001) ++bar;
                info.values[1] = numbered(barWord, static_cast<int>(bar) + 1);
            } else if (time >= 0.0 && time < g.song) {
                info.values[1] = formatMinSec(time);
            }
        }
    } else if (hover.scrollArrow == 1 || hover.scrollArrow == 2) {
        const TrackPaneState& pane = trackPaneState();
        info.label = "SHOW:";
        info.values[0] =
            numbered(trackWord, (hover.scrollArrow == 1 ? pane.offscreenTrackAbove : pane.offscreenTrackBelow) + 1);
    } else if (hover.hoverRow >= 0 && static_cast<std::uint32_t>(hover.hoverRow) < trackDocument().trackCount) {
        if (ts.rangeMode && ts.active && t >= ts.start && t <= ts.end) {
            info.label = "TIME SELECTION";
            info.values[0] = formatMinSec(ts.start);
            info.values[1] = formatMinSec(ts.end);
        } else {
            info.label = hover.overHeaderColumn ? "TRACK SELECTOR" : transcription ? "SCORE PREVIEW" : "SEQUENCER";
            info.values[0] = numbered(trackWord, hover.hoverRow + 1);
            if (transcription) {
                if (hover.hoverBar >= 0) info.values[1] = numbered(barWord, hover.hoverBar + 1);
            } else if (t > 0.0 && t < g.song) {
                info.values[1] = formatMinSec(t);
            }
        }
    } else if (hover.hoverNote >= 0 && static_cast<std::uint32_t>(hover.hoverNote) < tr.noteCount) {
        const NoteRecord& n = tr.notes[hover.hoverNote];
        if (inSelection) {
            info.label = "TIME SELECTION";
            info.values[0] = formatMinSec(ts.start);
            info.values[1] = formatMinSec(ts.end);
        } else {
            info.label = "NOTE";
            info.values[0] = formatMinSec(n.soundStart);
            info.values[1] = formatMinSec(n.soundEnd);
        }
        entryPitch(n);
    } else if (hover.hoverBarline >= 0) {
        info.label = "BARLINE";
        info.values[0] = formatMinSec(tr.barEndTimes[hover.hoverBarline]);
    } else if (hover.hoverFirstBar) {
        info.label = "SCORE START";
        info.values[0] = formatMinSec(tr.firstBarTime);
    } else if (hover.overNoteArea && transcription && bars > 0 &&
               std::fabs(t - (tr.barEndTimes[bars - 1] + 5 * g.px)) < 5 * g.px) {
        // The condition holds from the last bar's end up to ten pixels to its right, being centred
        // five pixels after it.
        info.label = "NOTATION END";
        info.values[0] = formatMinSec(tr.barEndTimes[bars - 1]);
    } else if (hover.overNoteArea && t > g.song - 7 * g.px) {
        info.label = "RECORDING END";
        info.values[0] = formatMinSec(g.song);
    } else if (inSelection && !drag.rubberBanding) {
        info.label = "TIME SELECTION";
        info.values[0] = formatMinSec(ts.start);
        info.values[1] = formatMinSec(ts.end);
        info.values[2] = previous.values[2];
        info.detail = previous.detail;
    } else if (drag.rubberBanding) {
        info.label = isTimeSelectionActive() ? "TIME SELECTION" : "NOTE SELECTION";
        // An unset edge is -1 and is shown as the start of the song.
        info.values[0] = formatMinSec(std::max(0.0f, ts.start));
        info.values[1] = formatMinSec(std::max(0.0f, ts.end));
        pitchAtPointer();
    } else if (hover.overNoteArea) {
        info.label = "PERFORMANCE";
        info.values[0] = formatMinSec(std::clamp(t, 0.0, g.song));
        pitchAtPointer();
    }
}

}  // namespace

namespace {

// The pointer moved over the view showing the track.
void movePointer(const TrackRecord& track, int contentX, int y) {
    WaveViewPort* port = waveViewPort();
    // Nothing is hovered while scrolling by hand or with a modal window open.
    if (drag.handScrolling || !port || port->modalUiOpen()) return;
    // When the rows of the track pane changed (a track or a staff more or
    // less), the view goes back to the current track.
    if (updateVertScrollBars(true)) scrollToTimeAndTrack(static_cast<int>(trackDocument().currentTrack), -1.0, false);
    // Taken after the scrolling above, which would have made an earlier snapshot wrong.
    const ViewGeometryNow g = viewGeometryNow();
    const WaveViewLayout& l = waveViewLayout();
    const int clientX = contentX - horzScrollPos();
    // During a drag the hover fields that name an item stay as they were at the press, so the drag
    // keeps its item even when the pointer leaves it.
    const bool dragging = waveViewDragRunning();
    // Compared at the end, so that the view is redrawn only when something it highlights has
    // changed.
    const WaveViewHover before = hover;
    // Whether the pointer is over the divider or the envelope strip.
    if (!dragging) hover.overDivider = y >= g.boundaryY && y < g.boundaryY + l.trackPaneHeaderHeight;
    hover.overEnvelopeStrip = y >= 0 && y < g.noteTop;
    // Nothing is hovered while input or unbounded playback runs.
    if (isAudioInputBusy() || unboundedPlaybackRunning()) {
        clearHover();
        updateWaveViewCursor();
        return;
    }
    // Outside the time axis or over the divider nothing else is hovered.
    if (!dragging && (clientX < l.timeAxisLeftMargin || clientX > g.axisRight || hover.overDivider)) {
        const bool divider = hover.overDivider;
        clearHover();
        hover.overDivider = divider;
        setTitle(divider ? "WINDOW DIVIDER" : "");
        updateWaveViewCursor();
        // Moving about in the margin changes nothing on screen, so a redraw is due only when the
        // divider's state changed or a lit label has to go dark.
        if (before.overDivider != divider || before.overInstrumentLabel) port->invalidate();
        return;
    }
    // The time under the pointer and what lies there.
    const double t = g.timeAt(contentX);
    if (!dragging) {
        const bool keepDivider = hover.overDivider;
        hover = WaveViewHover{};
        hover.overDivider = keepDivider;
        hover.overEnvelopeStrip = y >= 0 && y < g.noteTop;
        // The instrument name beside the note area and the key and time
        // signature at the start of the notation rows.
        const auto& strip = waveViewInputServices().overButtonStrip;
        // Without a button strip service the point counts as not on the strip.
        const LabelHover labels = labelHoverAt(labelAreasNow(), clientX, y, strip && strip(clientX, y));
        hover.overInstrumentLabel = labels.instrument;
        hover.overTimeSignatureLabel = labels.timeSignature;
        hover.overKeySignatureLabel = labels.keySignature;
        const int rowsTop = g.boundaryY + l.trackPaneHeaderHeight;
        if (y >= rowsTop && y < g.trackBottom) {
            // The offset from the top of the rows plus their scroll position gives the pixel that
            // is looked up as a row.
            hover.hoverRow = trackAtRowPixel(y - rowsTop + trackRowsScrollPos());
            hover.overHeaderColumn = clientX < g.axisLeft;
            // The arrows to tracks and notes out of view, as the paint left
            // them.
            const TrackPaneState& pane = trackPaneState();
            if (hover.overHeaderColumn) {
                // The upper arrow takes 64 pixels below the top of the rows and the lower one the
                // last 32. In a pane so low that they overlap the upper one wins.
                if (pane.offscreenTrackAbove >= 0 && y < rowsTop + 64) hover.scrollArrow = 1;
                else if (pane.offscreenTrackBelow >= 0 && y >= g.trackBottom - 32) hover.scrollArrow = 2;
            } else if (static_cast<std::uint32_t>(hover.hoverRow) != trackDocument().currentTrack) {
                if (viewModeValue() & kViewModeTranscription) {
                    float barStart = -1.0f, barEnd = -1.0f;
                    // The bar is stored only when it has a length, so the fraction below never
                    // divides by zero. The fraction is the pointer's place in the bar, 0 at its
                    // start and 1 at its end.
                    const int bar = barIndexAtTime(static_cast<float>(t), &barStart, &barEnd, true);
                    if (barStart >= 0.0f && barEnd > barStart) {
                        hover.hoverBar = bar;
                        hover.hoverBarFraction = static_cast<float>((t - barStart) / (barEnd - barStart));
                    }
                }
            } else {
                // In transcription view the zone of the right arrow is set 24 pixels further in.
                // With a client right of 1000 it covers 928 to 975.
                const int right = g.client.right - ((viewModeValue() & kViewModeTranscription) ? 24 : 0);
                if (pane.offscreenNoteLeft >= 0 && clientX < g.axisLeft + 32) hover.scrollArrow = 3;
                else if (pane.offscreenNoteRight >= 0 && clientX >= right - 48 && clientX < right) hover.scrollArrow = 4;
            }
        }
        // The note under the pointer in the note area.
        hover.overNoteArea = g.inNoteArea(clientX, y) && contentX <= g.axisLeft + g.width + 15;
        // Notes go before percussion events, and those before barlines. Each later test runs only
        // if the earlier ones found nothing, so at most one kind of item is hovered.
        if (hover.overNoteArea) {
            hitTestNotes(g, track, t, y);
            if (hover.hoverNote < 0) hitTestPercussion(g, track, t, y);
            if (hover.hoverNote < 0 && hover.hoverPercussion < 0) hitTestBarlines(g, track, t, y);
        }
        // The pointer state must be current before the view is invalidated, because the paint
        // takes the highlights from there.
        syncPointerHover();
        if (before.scrollArrow != hover.scrollArrow || before.hoverNote != hover.hoverNote ||
            before.hoverEntry != hover.hoverEntry ||
            before.hoverBarline != hover.hoverBarline || before.hoverFirstBar != hover.hoverFirstBar ||
            before.overInstrumentLabel != hover.overInstrumentLabel)
            port->invalidate();
    }
    // The read-out and the cursor follow the pointer.
    writeReadOut(g, track, t, y);
    updateWaveViewCursor();
}

}  // namespace

void waveViewMouseMove(int contentX, int y) { movePointer(currentTrackRecord(), contentX, y); }

// The first condition that holds decides. Running drags and a pending paste are asked before the
// hover state, which is not kept up to date during a drag.
ViewCursor waveViewHoverCursor() {
    if (drag.dragMode == kDragNoteFilterSlider || drag.dragMode == kDragZoomSlider) return ViewCursor::Standard;
    if (waveEditState().pastePending != 0) return ViewCursor::PastePending;
    if (drag.rubberBanding) return isTimeSelectionActive() ? ViewCursor::Text : ViewCursor::Standard;
    if (drag.dragMode == kDragBarline || drag.dragMode == kDragFirstBarStart) return ViewCursor::Move;
    if (drag.dragMode == kDragStart || drag.dragMode == kDragEnd)
        return hover.edgeJoined ? ViewCursor::JoinedEdge : ViewCursor::Move;
    if (hover.scrollArrow != 0) return ViewCursor::Standard;
    if (hover.hoverBarline >= 0 || hover.hoverFirstBar) return ViewCursor::Move;
    if (hover.hoverNote >= 0) {
        // Asked before the plain edges, because a joined edge is also marked as near the start or
        // the end.
        if (hover.edgeJoined) return ViewCursor::JoinedEdge;
        if (hover.nearStartEdge || hover.nearEndEdge) return ViewCursor::Move;
        return ViewCursor::Standard;
    }
    if (anyLabelHovered()) return ViewCursor::Standard;
    if (hover.overNoteArea) return ViewCursor::Text;
    if (hover.hoverRow >= 0 && static_cast<std::uint32_t>(hover.hoverRow) < trackDocument().trackCount) {
        if (hover.overHeaderColumn) return ViewCursor::TrackHeader;
        if (static_cast<std::uint32_t>(hover.hoverRow) == trackDocument().currentTrack) return ViewCursor::Text;
    }
    return ViewCursor::Standard;
}

// ---------------------------------------------------------------- presses

namespace {

void invalidateView() {
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
}

// An unset time of -1 is passed on as an unset bar position instead of being converted. Code that
// changes start or end by hand calls this afterwards to keep the two pairs in step.
void setBarPositionsFromTimes(TimeSelection& ts) {
    ts.startBar = ts.start >= 0.0f ? secondsToBarPosition(ts.start) : -1.0f;
    ts.endBar = ts.end >= 0.0f ? secondsToBarPosition(ts.end) : -1.0f;
}

// Shift on a track header: the rows between it and the block of selected
// tracks join the block; a row inside the block cuts the block back to it
// from the nearer end.
void selectTrackRangeTo(std::uint32_t row) {
    // With rows 2 to 8 selected, row 10 adds 9 and 10. Row 4 is nearer the top, as 2 * 4 is less
    // than 2 + 8, so rows 2 and 3 are dropped and 4 to 8 stay. Row 6 is nearer the bottom and
    // leaves 2 to 6. The clicked row is selected in each case but may already have been.
    TrackDocumentState& doc = trackDocument();
    int lowest = -1, highest = -1;
    for (std::uint32_t i = 0; i < doc.trackCount && i < kMaxTracks; ++i) {
        if (!doc.trackSelected[i]) continue;
        if (lowest < 0) lowest = static_cast<int>(i);
        highest = static_cast<int>(i);
    }
    const int r = static_cast<int>(row);
    const auto set = [&](int from, int to, std::uint8_t value) {
        for (int i = from; i <= to; ++i) doc.trackSelected[i] = value;
    };
    if (lowest < 0) set(r, r, 1);
    else if (r > highest) set(highest + 1, r, 1);
    else if (r < lowest) set(r, lowest - 1, 1);
    else if (2 * r < lowest + highest) set(lowest, r - 1, 0);
    else set(r + 1, highest, 0);
}

// A press in the group display: the hit group or harmonic is selected,
// Ctrl adds to the selection, Alt takes every group of the same instrument.
void selectHarmonicsAt(const ViewGeometryNow& g, int clientX, int clientY, bool shift, bool ctrl, bool alt) {
    // The display is placed for the present geometry first, so that the hit test works with
    // current positions.
    placeGroupDisplay(g);
    int group = -1, harmonic = -1;
    hitTestHarmonics(clientX, clientY, group, harmonic, false);
    if (group < 0) {
        // Ctrl on an empty spot keeps the selection, so a missed click does not lose what was
        // gathered.
        if (!ctrl) deselectAllHarmonics();
    } else {
        if (!ctrl) deselectAllHarmonics();
        HarmonicGroup& hit = activeGroupList()[static_cast<std::size_t>(group)];
        if (alt) {
            selectGroupsMatchingFilter(group);
        } else if (groupDisplayMode() < 2 || shift) {
            // The first harmonic stands for the whole group. Without Ctrl everything has just been
            // deselected, so the group always gets selected here; only with Ctrl can a second
            // press take it off again.
            if (hit.harmonicCount > 0 && hit.harmonics[0] && hit.harmonics[0]->selected) {
                deselectGroupHarmonics(&hit);
            } else {
                selectGroupHarmonics(&hit);
                playSelectedGroups();
            }
        } else if (harmonic >= 0 && harmonic < hit.harmonicCount && hit.harmonics[harmonic]) {
            // In the other display modes single harmonics are chosen: Ctrl toggles the one under
            // the pointer, a plain press selects it.
            GroupHarmonic& h = *hit.harmonics[harmonic];
            h.selected = ctrl ? static_cast<std::uint8_t>(!h.selected) : 1;
        }
    }
    refreshTrainingForGroupSelection(true);
}

// The steps build on each other. The old time selection is switched off, then the item under the
// pointer is selected, and the barline and row branches may switch a point selection on again. The
// last part uses that to decide whether the press also sets or extends a time span.
void selectionRules(const ViewGeometryNow& g, const TrackRecord& tr, double t, bool inNote, int clientX, int clientY) {
    WaveViewEditorState& es = editorState();
    TimeSelection& ts = es.timeSelection;
    TrackDocumentState& doc = trackDocument();
    const bool shift = isKeyDown(kKeyShift);
    const bool ctrl = isKeyDown(kKeyControl);
    // A press away from the divider and the labels ends the time selection.
    if (!hover.overDivider && !hover.overHeaderColumn && !hover.overInstrumentLabel) {
        // Only the flags are cleared. The start and end stay in place, so that a Shift press can
        // still extend the span from them further down.
        ts.active = false;
        ts.rangeMode = false;
    }
    // A press in the note area selects the note or percussion event under it.
    if (inNote) {
        if (hover.hoverNote < 0 && hover.hoverPercussion >= 0) {
            if (!shift && !ctrl) deselectPercussionEvents();
            if (PercussionEvent* e = findPercussionEvent(hover.hoverPercussion)) e->selected = 1;
        } else if (hover.hoverNote < 0) {
            if (!hover.overInstrumentLabel) clearNoteSelection();
        } else if (shift && !es.noteSelection.empty() && !ts.active) {
            // Shift works in two ways. If the clicked note is the only one selected, the entries
            // between the selected pitches and the clicked one are added: with 60 selected in a
            // chord of 60, 64 and 67, a press on 67 selects all three. Otherwise the range of
            // notes is extended.
            std::int32_t lowest = 0, highest = 0;
            getSelectedNoteRange(lowest, highest);
            if (lowest == highest && lowest == hover.hoverNote) {
                int low = 0, high = 0;
                getSelectedPitchRange(tr, hover.hoverNote, low, high);
                const int clicked = tr.notes[hover.hoverNote].chordEntries[hover.hoverEntry].pitch;
                const int from = std::min(low, clicked), to = std::max(high, clicked);
                const NoteRecord& n = tr.notes[hover.hoverNote];
                for (int e = 0; e < n.chordEntryCount; ++e)
                    if (n.chordEntries[e].pitch >= from && n.chordEntries[e].pitch <= to)
                        selectNoteEntry(tr, hover.hoverNote, e);
            } else {
                // With notes 4 to 6 selected, a press on 9 gives 4 to 9, one on 2 gives 2 to 6,
                // and one on 5 gives 4 to 5. The selection is cleared before it is filled again,
                // which is what lets it shrink.
                std::int32_t from = lowest, to = hover.hoverNote;
                if (hover.hoverNote < lowest) {
                    from = hover.hoverNote;
                    to = highest;
                    selectionDirection = -1;
                } else {
                    selectionDirection = 1;
                }
                clearNoteSelection();
                for (std::int32_t i = from; i <= to; ++i)
                    if (isNoteValid(tr.notes[i])) selectNoteChord(tr, i);
            }
        } else if (ctrl && !es.noteSelection.empty()) {
            toggleNoteEntry(tr, hover.hoverNote, hover.hoverEntry);
        } else {
            clearNoteSelection();
            selectNoteEntry(tr, hover.hoverNote, hover.hoverEntry);
            // A plain press forgets the old span, while Shift leaves its times as an anchor for a
            // later press.
            if (!shift) ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
            selectionDirection = 1;
        }
    }
    // With the group display shown, the harmonics under the press are selected.
    if (groupDisplayShown()) selectHarmonicsAt(g, clientX, clientY, shift, ctrl, isKeyDown(kKeyAlt));
    // A press on a barline selects it.
    if (inNote && hover.hoverBarline >= 0) {
        // Without Shift the barline becomes a point selection. With Shift the barline selection is
        // dropped and the line instead serves as the new edge of the time span further down.
        if (!shift) {
            es.barlineSelection = {hover.hoverBarline};
            ts.start = ts.end = tr.barEndTimes[hover.hoverBarline];
            setBarPositionsFromTimes(ts);
            ts.active = true;
            ts.rangeMode = false;
            selectionDirection = 1;
        } else {
            es.barlineSelection.clear();
        }
    } else if (inNote && hover.hoverFirstBar && !shift) {
        // The first bar begins at bar position 0, so no conversion is needed.
        ts.start = ts.end = tr.firstBarTime;
        ts.startBar = ts.endBar = 0.0f;
        ts.active = true;
    }
    // A label is selected by the click and tells what its double click
    // does.
    es.headerSelection = {hover.overInstrumentLabel, hover.overTimeSignatureLabel, hover.overKeySignatureLabel};
    if (hover.overInstrumentLabel) setStatusText(kInstrumentLabelTip);
    else if (hover.overTimeSignatureLabel) setStatusText(kTimeSignatureLabelTip);
    else if (hover.overKeySignatureLabel) setStatusText(kKeySignatureLabelTip);
    // A press on a track row outside the note area selects the track.
    const bool validRow = hover.hoverRow >= 0 && static_cast<std::uint32_t>(hover.hoverRow) < doc.trackCount;
    // Rows count only outside the note area. The header column changes which tracks are selected,
    // and the rest of a row sets a time or makes its track current.
    if (hover.hoverRow >= 0 && !inNote) {
        if (validRow && hover.overHeaderColumn) {
            const auto row = static_cast<std::uint32_t>(hover.hoverRow);
            if (ctrl) {
                doc.trackSelected[row] = !doc.trackSelected[row];
            } else if (shift) {
                selectTrackRangeTo(row);
            } else {
                // If other tracks are selected, a plain press selects this one alone. If there are
                // none, it toggles this track, so a second press on a single selected header
                // clears it.
                bool other = false;
                for (std::uint32_t i = 0; i < doc.trackCount; ++i) other = other || (i != row && doc.trackSelected[i]);
                if (other) {
                    std::fill(std::begin(doc.trackSelected), std::end(doc.trackSelected), 0);
                    doc.trackSelected[row] = 1;
                } else {
                    doc.trackSelected[row] = !doc.trackSelected[row];
                }
            }
            invalidateView();
        } else if (validRow && static_cast<std::uint32_t>(hover.hoverRow) == doc.currentTrack) {
            if (!shift) {
                if (!ts.rangeMode) {
                    ts.active = true;
                    // A press at or past the end of the song leaves the point unset.
                    ts.start = ts.end = t >= g.song ? -1.0f : static_cast<float>(t);
                    setBarPositionsFromTimes(ts);
                }
                es.barlineSelection.clear();
                clearNoteSelection();
                es.headerSelection = {};
                // The pointer's time stays in view.
                if (t > 0.0) scrollTimeIntoView(false, t, t);
            }
        } else if (validRow) {
            selectTrack(static_cast<std::uint32_t>(hover.hoverRow), false);
            // The rest is skipped, because the track record passed in still belongs to the track
            // that was current before.
            return;
        } else {
            // A press in the pane that meets no track row deselects the tracks.
            std::fill(std::begin(doc.trackSelected), std::end(doc.trackSelected), 0);
        }
    }
    // The time selection by click.
    const bool rowGesture = validRow && !hover.overHeaderColumn && !inNote && t > 0.0;
    // A press on a note stays out of here: the time selection was switched off above, and
    // hoverNote is not negative. Empty places, barlines, the first bar and the rows get in.
    if (!hover.overInstrumentLabel && (inNote || rowGesture) && (ts.active || hover.hoverNote < 0) &&
        !hover.overTimeSignatureLabel && !hover.overKeySignatureLabel) {
        // A span begun on a row covers the tracks and not notes, so the note selection is cleared
        // with it.
        ts.rangeMode = !inNote;
        ts.active = true;
        if (ts.rangeMode) clearNoteSelection();
        const bool nothingHovered = hover.hoverNote < 0 && hover.hoverBarline < 0 && !hover.hoverFirstBar;
        if (!shift && nothingHovered) {
            // A plain press on an empty place sets a point, held between 0 and the song's end. It
            // is the anchor for a following Shift press.
            ts.start = ts.end = static_cast<float>(std::min(g.song, std::max(0.0, t)));
        } else if (shift) {
            double edge = std::max(0.0, t);
            if (hover.hoverBarline >= 0) edge = tr.barEndTimes[hover.hoverBarline];
            else if (hover.hoverFirstBar) edge = tr.firstBarTime;
            // Without an earlier span there is nothing to extend, so the press becomes the anchor
            // itself.
            if (ts.start < 0.0f || ts.end < 0.0f) {
                ts.start = ts.end = static_cast<float>(edge);
            } else {
                const float anchor = selectionDirection == 1 ? ts.start : ts.end;
                if (hover.hoverNote >= 0) {
                    const NoteRecord& n = tr.notes[hover.hoverNote];
                    edge = edge < anchor ? n.soundStart : n.soundEnd;
                }
                // The direction says which edge moves. Starting from 2 to 4 s with direction 1,
                // Shift at 6 s gives 2 to 6 s. Shift at 1 s then puts the end before the start;
                // the two are swapped to 1 to 2 s, and the direction turns to -1, so 2 s remains
                // the fixed edge.
                if (selectionDirection == 1) {
                    ts.end = static_cast<float>(edge);
                    if (ts.end < ts.start) {
                        std::swap(ts.start, ts.end);
                        selectionDirection = -1;
                    }
                } else {
                    ts.start = static_cast<float>(edge);
                    if (ts.start > ts.end) {
                        std::swap(ts.start, ts.end);
                        selectionDirection = 1;
                    }
                }
            }
        }
        // A mere point selects no notes; only a span with a length does.
        if (ts.active && ts.end > ts.start) selectNotesInTimeSelection(tr, false);
        setBarPositionsFromTimes(ts);
    }
    invalidateView();
}

// Handles double clicks and right presses. Both select the whole chord of the hovered note where a
// single press takes one entry, and both open what belongs to a label.
void pressRules(double t, bool inNote, bool rightPress) {
    WaveViewEditorState& es = editorState();
    TimeSelection& ts = es.timeSelection;
    // The press's own selection may have made another track current.
    const TrackRecord& track = currentTrackRecord();
    // A right press shows the Notes menu, or over the track pane the
    // Composition menu (its row selected first).
    if (rightPress && !anyLabelHovered() && track.blockCount > 0) {
        TrackDocumentState& doc = trackDocument();
        // The row's press decides the menu: over the note area it is the one for notes, over a row
        // the one for the composition.
        const bool composition = !inNote && hover.hoverRow >= 0;
        if (composition && static_cast<std::uint32_t>(hover.hoverRow) < doc.trackCount &&
            !doc.trackSelected[hover.hoverRow]) {
            std::fill(std::begin(doc.trackSelected), std::end(doc.trackSelected), 0);
            doc.trackSelected[hover.hoverRow] = 1;
            // Painted at once, so the row already shows as selected when the menu opens over it.
            if (WaveViewPort* port = waveViewPort()) port->paintNow();
        }
        if (const auto& show = waveViewInputServices().showPopupMenu) show(composition);
        return;
    }
    // The double click acts on the hovered note.
    if (!hover.overInstrumentLabel) ts.active = false;
    if (hover.hoverNote >= 0) {
        // With Ctrl the chord joins or leaves the selection instead of replacing it.
        if (isKeyDown(kKeyControl) && !es.noteSelection.empty()) {
            toggleNoteChord(track, hover.hoverNote);
        } else {
            clearNoteSelection();
            selectNoteChord(track, hover.hoverNote);
        }
        if (!isKeyDown(kKeyShift)) ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
        selectionDirection = 1;
    }
    // The labels' dialogs; the key signature's right press shows the
    // menu of keys instead.
    if (hover.overInstrumentLabel) {
        invalidateView();
        if (const auto& choose = trackEditorHooks().chooseTrackInstrument) choose();
        return;
    }
    if (hover.overTimeSignatureLabel) {
        invalidateView();
        if (const auto& send = waveViewInputServices().sendFrameCommand) send(kTimeSignatureDialogCommand);
        return;
    }
    if (hover.overKeySignatureLabel) {
        invalidateView();
        if (rightPress) {
            if (const auto& show = waveViewInputServices().showKeySignatureMenu) show();
        } else if (const auto& send = waveViewInputServices().sendFrameCommand) {
            send(kKeySignatureDialogCommand);
        }
        return;
    }
    // A double-click on the empty note area, or on a track's row, selects
    // the bar; on a row it selects the bar's time on the tracks (range mode).
    const bool onRow = !inNote && hover.hoverRow >= 0 &&
                       static_cast<std::uint32_t>(hover.hoverRow) < trackDocument().trackCount &&
                       !hover.overHeaderColumn;
    if (!rightPress && (viewModeValue() & kViewModeTranscription) && (inNote || onRow) && hover.hoverNote < 0 &&
        hover.hoverBarline < 0 && !hover.hoverFirstBar && !anyLabelHovered()) {
        // The -1 values stay when no bar holds the time, and the selection is then left as it is.
        float start = -1.0f, end = -1.0f;
        barIndexAtTime(static_cast<float>(t), &start, &end, false);
        if (start >= 0.0f && end > start) {
            ts.start = start;
            ts.end = end;
            ts.active = true;
            ts.rangeMode = !inNote;
            if (ts.rangeMode) clearNoteSelection();
            setBarPositionsFromTimes(ts);
            selectNotesInTimeSelection(track, false);
        }
    }
    invalidateView();
}

// Makes a note of two blocks at the press with one entry at the pointer's
// pitch; true when it was made (it is then the hovered note with its end
// edge).
bool createNoteAt(const ViewGeometryNow& g, TrackDocumentState& doc, TrackRecord& tr, double t, float frequency) {
    const std::uint32_t track = doc.currentTrack;
    const double block = tr.blockDuration;
    // With 1000 blocks of 0.01 s the press must lie before 9.97 s, which leaves room for the two
    // blocks of the note.
    if (!(t < (static_cast<double>(tr.blockCount) - kCreateLimitBlocks) * block)) return false;
    // Finds the place in the list: the first note that starts at or after the press, or the end of
    // the list.
    std::uint32_t at = 0;
    while (at < tr.noteCount && tr.notes[at].soundStart < t) ++at;
    // Saved before the note is added, so that undo brings back the track without it.
    saveUndoStep({}, false);
    if (!CXAddNote(track)) return false;
    // The count already includes the new slot at the end, and the later notes move up one place to
    // free the slot at the insertion index. With five notes and index 2, notes 2 to 4 go to 3 to
    // 5. It works from the back because source and target overlap.
    std::move_backward(tr.notes + at, tr.notes + tr.noteCount - 1, tr.notes + tr.noteCount);
    NoteRecord& n = tr.notes[at];
    // The slot still holds a copy of the note that moved up: nothing of it
    // (its groups, its value buffers) may stay with the new note.
    n = NoteRecord{};
    initNoteRecord(n, 1);
    // Near the end the start is pulled back so that two whole blocks fit, and both edges are
    // snapped to the block grid like other times.
    const float start = static_cast<float>(snapSecondsToBlock(std::min(g.song - 2 * block, t)));
    const float end = static_cast<float>(snapSecondsToBlock(std::min(g.song, t + 2 * block)));
    n.start = n.soundStart = start;
    n.end = n.soundEnd = end;
    ChordEntry& e = n.chordEntries[0];
    const std::uint32_t pitch = frequencyToNearestPitch(frequency, 440.0f);
    // The pitch is capped at 127. With Alt the exact frequency under the pointer is kept,
    // otherwise the frequency of the rounded pitch is used.
    e.pitch = static_cast<std::uint8_t>(std::min<std::uint32_t>(pitch, 127));
    e.frequency = isKeyDown(kKeyAlt) ? frequency : pitchToFrequency(e.pitch, 440.0f);
    std::int64_t sum = 0;
    int count = 0;
    // The note after is searched from one past the new slot, because the list has already moved
    // up. The amplitude is the mean of the neighbours found: 200000 and 300000 give 250000, and a
    // single neighbour gives its own value.
    const int before = prevValidNote(track, static_cast<int>(at) - 1);
    const int after = nextValidNote(track, static_cast<int>(at) + 1);
    if (before >= 0 && tr.notes[before].chordEntryCount > 0) {
        sum += tr.notes[before].chordEntries[0].amplitude;
        ++count;
    }
    if (after >= 0 && static_cast<std::uint32_t>(after) < tr.noteCount && tr.notes[after].chordEntryCount > 0) {
        sum += tr.notes[after].chordEntries[0].amplitude;
        ++count;
    }
    e.amplitude = count ? static_cast<std::int32_t>(sum / count) : kCreatedNoteAmplitude;
    createEntryEnvelope(n, 0);
    clearNoteSelection();
    selectNoteEntry(tr, static_cast<std::int32_t>(at), 0);
    // The new note is presented as hovered at its end edge, so that startNoteDrag picks the end
    // drag and the same movement goes on to set its length.
    hover.hoverNote = static_cast<std::int32_t>(at);
    hover.hoverEntry = 0;
    hover.nearEndEdge = true;
    hover.nearStartEdge = false;
    hover.edgeJoined = false;
    hover.joinedNote = -1;
    // Tells startNoteDrag that the undo step already exists; a second one would make the user undo
    // twice.
    drag.noteJustCreated = true;
    // The index goes into the pointer state before the sort and is read back after it, because
    // sorting can move the note. The same is done once more after the rhythm calculation.
    syncPointerHover();
    sortTrackNotes(false, static_cast<int>(track), true, 0, false);
    hover.hoverNote = waveViewPointerState().hoverNote.note;
    if (!editorInBackEndMode()) {
        // If the song's start did not have to be moved, recalculating around the new note is
        // enough. If it moved, the rhythm is worked out again from time 0, as the bars behind it
        // are affected too.
        if (!clampSongStart()) {
            recalculateRhythmForNote(static_cast<std::uint32_t>(hover.hoverNote), 0x1, {tr, doc.timing.timeSignature});
        } else {
            // The click mode is used for a track with its own metronome click; one that follows
            // the reference bars has it left out.
            const bool click = (tr.flags & kTrackMetronomeClick) && !(tr.flags & kTrackFollowsReferenceBars);
            recalculateRhythmFrom(0.0f, 0x80000 | (click ? kRhythmClickMode : 0u), {tr, doc.timing.timeSignature});
            // The tracks that follow the reference bars take the moved start.
            if (tr.flags & kTrackFollowsReferenceBars) propagateBarlines(track, -1);
        }
        hover.hoverNote = waveViewPointerState().hoverNote.note;
    }
    return true;
}

void registerItemDrag() {
    // The drag mode must be set before this call, because it is copied to the pointer state here.
    // dragWaveViewItem then carries the drag on and finishWaveViewDrag ends it.
    drag.dragCancelled = false;
    setPressHoldCallbacks(dragWaveViewItem, finishWaveViewDrag);
    waveViewPointerState().dragMode = drag.dragMode;
}

// Saves the undo step, picks the kind of drag from the edge under the pointer and keeps copies of
// the note. All of it happens before anything moves, so a cancelled drag can be taken back.
void startNoteDrag(TrackRecord& tr) {
    const std::uint32_t track = trackDocument().currentTrack;
    // A note just made by createNoteAt already has its undo step.
    if (!drag.noteJustCreated) {
        ChangedNoteList list;
        // A shared edge moves both notes: the step keeps them both.
        initChangeListWithNote(list, track, hover.hoverNote);
        if (hover.edgeJoined && hover.joinedNote >= 0)
            addNoteRangeToChangeList(list, track, hover.joinedNote, hover.joinedNote);
        saveUndoStep(list, false);
    }
    drag.timeAxisLocked = drag.pitchAxisLocked = false;
    // The start edge goes before the end edge, and away from both the whole note is moved.
    drag.dragMode = hover.nearStartEdge ? kDragStart : hover.nearEndEdge ? kDragEnd : kDragNoteMove;
    // In the spectrum view the body of a note takes a drawn pitch curve.
    if (viewModeValue() == kViewModeVivisonic && drag.dragMode == kDragNoteMove) {
        drag.dragMode = kDragPitchCurve;
        drag.lastPitchBlock = -1;
    }
    if (!isKeyDown(kKeyAlt) && drag.dragMode == kDragNoteMove && viewModeValue() == kViewModeTranscription)
        setStatusText("Tip: Hold Alt while dragging a note vertically for fine pitch adjustment");
    drag.dragNote = hover.hoverNote;
    drag.dragEntry = std::max(0, hover.hoverEntry);
    const NoteRecord& n = tr.notes[hover.hoverNote];
    // The snapshot is what cancelDrag writes back if there is no undo step to return to.
    drag.noteSnapshot = drag.lastValidNote = n;
    drag.snapshotStart = n.soundStart;
    drag.snapshotEnd = n.soundEnd;
    drag.lastReanalysisResult = -1;
    drag.pitchChangedByDrag = false;
    // Backed up with the same pair of -1 values with which cancelDrag later restores it.
    backupNoteRegion(tr, static_cast<std::uint32_t>(hover.hoverNote), -1.0, -1.0);
    WaveViewPointerState& p = waveViewPointerState();
    p.draggedNoteValid = true;
    p.draggedNote = n;
    registerItemDrag();
    invalidateView();
    setDocumentSavedState(false);
}

// The x positions include the scroll while the y positions are client pixels. A press left of the
// axis starts the band at the axis, so it never begins before the song.
void startRubberBand(int contentX, int clientY, const ViewGeometryNow& g) {
    drag.rubberStartX = std::max(contentX, g.axisLeft + horzScrollPos());
    drag.rubberStartY = clientY;
    drag.rubberLastX = drag.rubberStartX;
    drag.rubberLastY = clientY;
    drag.rubberBanding = true;
    // Drawing a new range gives up a paste that was still waiting for its click.
    waveEditState().pastePending = 0;
    drag.dragCancelled = false;
    setPressHoldCallbacks(dragTimeSelection, endMarkerDrag);
}

void dragStartRules(int clientX, int clientY, double t, bool inNote, float frequency, const ViewGeometryNow& g,
                    TrackRecord& tr) {
    const int contentX = clientX + horzScrollPos();
    const bool ctrl = isKeyDown(kKeyControl);
    // Shift drags the view by hand, or the other way round by the setting.
    const bool hand = isKeyDown(kKeyShift) != (appSettings().outputDragMode == 0);
    TrackDocumentState& doc = trackDocument();
    const auto ctrlTip = [] {
        if (noteDisplayStyleValue() & 1)
            setStatusText("Tip: Hold Ctrl while dragging horizontally to create a new note");
    };
    // The drag starts where the press was.
    drag.dragStartX = contentX;
    // The start x includes the horizontal scroll and the last pointer x does not, so the two must
    // not be subtracted from each other directly.
    drag.dragStartY = clientY;
    drag.lastPointerX = clientX;
    drag.lastPointerY = clientY;
    // In the group display a press on a selected harmonic holds it; any
    // other press draws a rubber band over the groups.
    if (groupDisplayShown()) {
        int group = -1, harmonic = -1;
        findSelectedHarmonic(group, harmonic);
        if (group >= 0) {
            drag.dragMode = kDragHarmonic;
            // The time and height of the press are kept as the reference from which the harmonic
            // is dragged.
            drag.harmonicPressTime = t;
            drag.harmonicPressY = clientY;
            registerItemDrag();
        } else {
            startRubberBand(contentX, clientY, g);
        }
        return;
    }
    // A drag over nothing selects a time span. A row's header, its name
    // included, is where the row is dragged to another place.
    const bool onRowHeader = hover.overHeaderColumn && hover.hoverRow >= 0 &&
                             static_cast<std::uint32_t>(hover.hoverRow) < doc.trackCount &&
                             !hover.overTimeSignatureLabel && !hover.overKeySignatureLabel;
    // A label normally stops a drag, but on a row's header the name is part of the handle for
    // moving the row, so it counts as nothing there.
    const bool nothing = hover.hoverNote < 0 && hover.hoverBarline < 0 && !hover.hoverFirstBar &&
                         (!anyLabelHovered() || onRowHeader) && !hover.overDivider;
    if (nothing) {
        if (t < 0.0) t = 0.0;
        const bool validRow = hover.hoverRow >= 0 && static_cast<std::uint32_t>(hover.hoverRow) < doc.trackCount;
        // With Ctrl held neither scrolling, moving a row nor a rubber band starts; Ctrl is kept
        // for making a note.
        if (!ctrl && hand) {
            drag.handScrolling = true;
            drag.dragCancelled = false;
            setPressHoldCallbacks(panWithPointer, endHandScroll);
            ctrlTip();
            return;
        }
        if (!ctrl && validRow && hover.overHeaderColumn) {
            // No undo step is saved here, which is why cancelDrag does not undo for this mode.
            // Source and target begin as the same row, so a drag that goes nowhere moves nothing.
            drag.dragMode = kDragTrackRow;
            drag.dragSourceTrack = drag.dragTargetTrack = hover.hoverRow;
            trackDocument().trackSelected[hover.hoverRow] = 1;
            trackRowDrag() = {hover.hoverRow, hover.hoverRow};
            registerItemDrag();
            invalidateView();
            return;
        }
        if (!ctrl) {
            // A band in the note area selects in time on the current track. One on a row goes into
            // range mode, where the note selection has no place.
            if (inNote) {
                editorState().timeSelection.rangeMode = false;
            } else if (validRow && !hover.overHeaderColumn) {
                editorState().timeSelection.rangeMode = true;
                clearNoteSelection();
            } else {
                return;
            }
            startRubberBand(contentX, clientY, g);
            ctrlTip();
            return;
        }
        // A note is made only inside the note area and within the range of the pitch axis.
        const float low = g.axis.lowest, high = g.axis.highest;
        if (!(inNote && frequency >= low && frequency <= high)) return;
        // The result needs no test here: a failed attempt leaves hoverNote negative, and the
        // function returns a few lines below. On success the note is hovered, and the code falls
        // through to the note drag.
        createNoteAt(g, doc, tr, t, frequency);
        TimeSelection& ts = editorState().timeSelection;
        ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
        ts.active = false;
        editorState().barlineSelection.clear();
        editorState().headerSelection = {};
        invalidateView();
        setDocumentSavedState(false);
        if (hover.hoverNote < 0) return;
    }
    // A drag on a note moves it.
    if (inNote && hover.hoverNote >= 0 && !groupDisplayShown()) {
        const double block = tr.blockDuration;
        const bool spectrum = viewModeValue() == kViewModeVivisonic;
        // In the spectrum view the press has to lie on the pitch axis and within the song, one
        // block before its end at the latest.
        if (spectrum && !(frequency >= g.axis.lowest && frequency <= g.axis.highest && t >= 0.0 &&
                          t < g.song - block))
            return;
        if (spectrum || viewModeValue() == kViewModeTranscription) startNoteDrag(tr);
        return;
    }
    // A drag on a barline moves it, as one undo step.
    if (hover.hoverBarline >= 0) {
        saveUndoStep({}, false);
        drag.dragMode = kDragBarline;
        drag.dragBarline = hover.hoverBarline;
        // The old time is kept for cancelDrag, which puts it back if nothing can be undone.
        drag.barlineAtPress = tr.barEndTimes[hover.hoverBarline];
        // The state of Ctrl is taken at the start, so pressing or releasing it later can be told
        // from how the drag began.
        drag.ctrlAtDragStart = ctrl;
        drag.lastReanalysisResult = -1;
        waveViewPointerState().dragBarIndex = hover.hoverBarline;
        TimeSelection& ts = editorState().timeSelection;
        ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
        ts.active = false;
        registerItemDrag();
        return;
    }
    // A drag on the first bar moves the bars.
    if (hover.hoverFirstBar &&
        ((tr.flags & kTrackFollowsReferenceBars) || !(tr.flags & kTrackMetronomeClick))) {
        // Reached only by a track without a metronome click or by one that follows the reference
        // bars; the bars of other tracks with a click stay where they are.
        saveUndoStep({}, false);
        drag.dragMode = kDragFirstBarStart;
        drag.firstBarAtPress = tr.firstBarTime;
        drag.ctrlAtDragStart = ctrl;
        TimeSelection& ts = editorState().timeSelection;
        ts.start = ts.end = ts.startBar = ts.endBar = -1.0f;
        ts.active = false;
        registerItemDrag();
        return;
    }
    // A drag on the divider resizes the panes.
    if (hover.overDivider) {
        // Only the layout changes, so there is no undo step and the document's saved state is left
        // alone.
        drag.dragMode = kDragDivider;
        registerItemDrag();
    }
}

}  // namespace

// A false result means that the arrow's target is gone; waveViewMouseDown then goes on and treats
// the press as an ordinary one.
bool clickScrollArrow(const TrackRecord& t) {
    const TrackPaneState& pane = trackPaneState();
    const double px = viewGeometryNow().px;
    switch (hover.scrollArrow) {
        case 1:
        case 2: {
            const int track = hover.scrollArrow == 1 ? pane.offscreenTrackAbove : pane.offscreenTrackBelow;
            if (track < 0) return false;
            scrollToTimeAndTrack(track, -1.0, false);
            return true;
        }
        case 3:
            if (pane.offscreenNoteLeft < 0 || static_cast<std::uint32_t>(pane.offscreenNoteLeft) >= t.noteCount)
                return false;
            // The margin of 64 pixels is turned into seconds, so it looks the same at each zoom:
            // at 0.005 s to the pixel it is 0.32 s. It keeps the note clear of the view's edge.
            scrollToTimeAndTrack(-1, t.notes[pane.offscreenNoteLeft].soundEnd + 64 * px, true);
            return true;
        case 4:
            if (pane.offscreenNoteRight < 0 || static_cast<std::uint32_t>(pane.offscreenNoteRight) >= t.noteCount)
                return false;
            // The margin may not push the time before the start of the song.
            scrollToTimeAndTrack(-1, std::max(0.0, t.notes[pane.offscreenNoteRight].soundStart - 64 * px), false);
            return true;
        default: return true;
    }
}

// The order matters. Arrows and paused playback come first, then the hover state is refreshed,
// then copying and pasting get their chance, and only after those do the selection, double click
// and drag rules run. The result is true only if a scroll arrow took the press.
bool waveViewMouseDown(int clientX, int clientY, int buttonCode) {
    // No press while a drag runs or without a track.
    if (waveViewDragRunning()) return false;
    if (trackDocument().trackCount == 0) return false;
    TrackRecord& track = currentTrackRecord();
    // A press on a scroll arrow scrolls.
    if (hover.scrollArrow != 0 && buttonCode == kLeftPressCode && clickScrollArrow(track)) return true;
    // A press ends a paused playback.
    if (isPlaybackPaused()) {
        stopMidiPlayback();
        stopWavePlayback();
    }
    // The last movement may have been elsewhere, so the hover state is worked out for the press's
    // own position. The geometry is read after it, because this call can scroll.
    movePointer(track, clientX + horzScrollPos(), clientY);
    const ViewGeometryNow g = viewGeometryNow();
    const WaveViewLayout& l = waveViewLayout();
    if (!hover.overDivider && (clientX < l.timeAxisLeftMargin || clientX > g.axisRight)) return false;
    // The time under the press, within the song.
    double t = g.timeAt(clientX + horzScrollPos());
    // Left of the axis the time is -1, which the rules below treat as no time; past the end it is
    // the song's length, and in between it is snapped to the block grid.
    if (clientX < g.axisLeft) t = -1.0;
    else if (t > g.song) t = g.song;
    else t = snapSecondsToBlock(t);
    const bool inNote = g.inNoteArea(clientX, clientY);
    const float frequency = inNote ? g.frequencyAt(clientY) : 0.0f;
    // The envelope strip at the top and the last four pixels of the track pane take no press.
    if (!hover.overDivider && (clientY < g.noteTop || clientY >= g.trackBottom - 4)) return false;
    const bool left = buttonCode == kLeftPressCode || buttonCode == kAltPressCode;
    // A left press is where a drag would start.
    if (left) {
        drag.mouseDownX = clientX;
        drag.mouseDownY = clientY;
        stopRangePlayback();
        // Cleared on each left press, so an offset from an earlier copy is not carried over; an
        // Alt press sets it again below.
        timeClipboard().clipboardPitchOffset = 0.0f;
    }
    int code = buttonCode;
    // An Alt or middle press copies the edit range's audio for a later paste.
    WaveEditState& edit = waveEditState();
    if (code == kAltPressCode && edit.pastePending == 0 && hover.hoverBarline < 0 && !hover.hoverFirstBar &&
        !anyLabelHovered() && !isKeyDown(kKeyControl)) {
        if (!editorState().barlineSelection.empty()) {
            // With a barline selected the Alt press is handled by pressRules like a double click,
            // and nothing is copied.
            code = kDoubleClickCode;
        } else {
            double start = -1.0, end = -1.0;
            const int kind = getEditTimeRange(start, end);
            // The range has to be longer than half a block, 5 ms with blocks of 10 ms, so a mere
            // point is not copied. The clipboard gets the start and the length, not the end.
            if (start >= 0.0 && end - start > track.blockDuration / 2.0) {
                copyTimeToClipboard({static_cast<float>(start), static_cast<float>(end - start), false});
                edit.pastePending = kind;
                timeClipboard().clipboardPitchOffset =
                    inNote ? static_cast<float>(frequencyToNearestPitch(frequency, 440.0f)) : 0.0f;
                updateWaveViewCursor();
                // Returns before the selection rules, which would otherwise replace the very range
                // that was copied.
                return false;
            }
        }
    }
    // A pending paste goes where the click is.
    if (edit.pastePending != 0 && t > 0.0) {
        // Any other button code, the start of a drag included, leaves the paste waiting.
        if (!left) return false;
        bool pasted = false;
        ChangedNoteList list;
        initChangeListWithTrack(list, trackDocument().currentTrack);
        if (inNote && hover.hoverNote >= 0) {
            // The step is saved before the audio changes. On a note the paste gets the note's own
            // span, on an empty place it gets the time of the click and no length.
            saveUndoStep(list, false);
            const NoteRecord& n = track.notes[hover.hoverNote];
            pasteTimeFromClipboard({n.soundStart, n.soundEnd - n.soundStart, 0.0f, false});
            pasted = true;
        } else if (hover.hoverNote < 0 && hover.hoverBarline < 0 && !hover.hoverFirstBar && !anyLabelHovered()) {
            saveUndoStep(list, false);
            pasteTimeFromClipboard({static_cast<float>(t), 0.0f, 0.0f, false});
            pasted = true;
        }
        if (pasted) {
            markUndoStepDone();
            // A plain press keeps the paste pending, so the same range can be placed several
            // times; an Alt press places it and ends the series.
            if (code == kAltPressCode) edit.pastePending = 0;
            invalidateView();
            setDocumentSavedState(false);
        }
        updateWaveViewCursor();
        return false;
    }
    // A right press on a selected note, percussion event or barline keeps
    // the selection.
    const bool right = code == kRightPressCode;
    // Without this a right press meant for a whole selection would first reduce it to the one item
    // under the pointer.
    const bool onSelected =
        (hover.hoverNote >= 0 && isNoteEntrySelectedInCurrentTrack(hover.hoverNote, hover.hoverEntry)) ||
        (hover.hoverNote < 0 && hover.hoverPercussion >= 0 && [] {
            const PercussionEvent* e = findPercussionEvent(hover.hoverPercussion);
            return e && e->selected;
        }()) ||
        (hover.hoverBarline >= 0 && [] {
            std::size_t at = 0;
            return findSelectedBarline(hover.hoverBarline, at);
        }());
    // A double click does not pass through here, as pressRules makes its own selection.
    if (code == kLeftPressCode || code == kAltPressCode || (right && !onSelected))
        selectionRules(g, track, t, inNote, clientX, clientY);
    // Double clicks and right presses.
    if (code == kDoubleClickCode || code == kAltDoubleClickCode || right) pressRules(t, inNote, right);
    // The start of a drag.
    if (code == kDragStartCode || code == kAltDragStartCode)
        dragStartRules(clientX, clientY, t, inNote, frequency, g, track);
    // The cursor follows what the press changed.
    updateWaveViewCursor();
    return false;
}

// Ends each kind of drag in both the drag record and the pointer state, so that hovering works
// again and nothing is painted as dragged. The copies from the press stay in the drag record, so
// restoring from them has to come first, as in cancelDrag.
void clearWaveViewDragFlags() {
    drag.handScrolling = false;
    drag.rubberBanding = false;
    drag.dragMode = 0;
    drag.dragTargetTrack = -1;
    trackRowDrag() = TrackRowDrag{};
    WaveViewPointerState& p = waveViewPointerState();
    p.dragMode = 0;
    p.rubberBand.active = false;
    p.draggedNoteValid = false;
    p.dragBarIndex = -1;
}

}  // namespace cx
