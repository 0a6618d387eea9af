/*
 * Opens blank bars in tracks and writes beat notes into a span of time. insertBar saves one undo
 * step, takes a bar index from the selection, then for each track in scope inserts blank time,
 * shifts the later barlines and lays new ones; after that it either calls fillTimeWithNotes or has
 * the notes sorted and the rhythm recalculated. Both functions work through the document's shared
 * current track and bar container, so a switch to another track is undone at the end and the
 * container rebuilt for the track that returns.
 */
#include "trackview/bar_insertion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_notes.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "platform/ui_bridge.h"
#include "playback/wave_level_envelope.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_reanalysis.h"
#include "score/instrument_catalogue.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/chord_entries.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/note_order.h"
#include "trackview/note_volume.h"
#include "trackview/scroll_zoom.h"
#include "trackview/staff_lines.h"
#include "trackview/track_undo_ring.h"
#include "trackview/wave_view_layout.h"
#include "trackview/wave_view_port.h"

namespace cx {

namespace {

constexpr int kInsertingBarsText = 10667;
// An edit that keeps the last note where it is, so the whole range is
// notated again.
constexpr std::uint32_t kInsertEditFlags = 0x100;
// Clock ticks of work before a progress window may open, so short insertions run without one.
constexpr std::int64_t kProgressDelayTicks = 50;

float songLengthOf(const TrackRecord& t) { return static_cast<float>(t.blockCount * t.blockDuration); }

float snap(double t) { return static_cast<float>(snapSecondsToBlock(t)); }

// 3/4 at tempo 90 gives 3 * 4 / 4 * 60 / 90 = 2 seconds. A missing tempo or denominator gives 0,
// which the callers test for before they divide by the result.
double barLengthAt(const TimeSignatureRecord& ts, int tempo) {
    if (tempo <= 0 || ts.denominator <= 0) return 0.0;
    return ts.numerator * 4.0 / ts.denominator * 60.0 / tempo;
}

// Makes the track current and returns the one that was, for the caller to switch back to. The
// block window is freed while the old track is still current, and asking for the track already
// current does nothing.
std::uint32_t switchTo(std::uint32_t track) {
    TrackDocumentState& d = trackDocument();
    const std::uint32_t previous = d.currentTrack;
    if (track == previous) return previous;
    freeTrackBlockWindow(false);
    d.currentTrack = track;
    resetTrackView(track);
    return previous;
}

// A scope number other than the first two means all tracks. The current-track test holds
// throughout insertBar's loop because that scope does not switch tracks.
bool inScope(std::uint32_t track, int scope) {
    const TrackDocumentState& d = trackDocument();
    switch (scope) {
        case kInsertInCurrentTrack: return track == d.currentTrack;
        case kInsertInSelectedTracks: return d.trackSelected[track] != 0;
        default: return true;
    }
}

// The pitch in the middle of the staff of the track's instrument.
std::uint8_t middleStaffPitch(const TrackRecord& t) {
    // The search is bounded by the buffer length, so a name that fills the buffer without a
    // terminator is still read correctly.
    const std::u16string name(t.instrumentName,
                              std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    CatalogueInstrument found;
    findInstrumentDefinition(name, -1, &found);
    // An instrument without clefs gets the treble clef, and so do clef kinds 0 and 12 on the next
    // line.
    int clef = found.clefCount > 0 ? found.clefs[0].kind : kClefTreble;
    if (clef == 0 || clef == 12) clef = kClefTreble;
    int low = 0, high = 0;
    staffLinePitchRange(clef, found.transposition, low, high);
    // The sum is rounded up: a staff range of 64 to 77 gives (64 + 77 + 1) / 2 = 71. The clamp
    // keeps a transposed staff within 0 to 127.
    return static_cast<std::uint8_t>(std::clamp((low + high + 1) / 2, 0, 127));
}

}  // namespace

bool insertBar(int count, int scope, bool fill) {
    TrackDocumentState& d = trackDocument();
    // Bars are inserted in the transcription view, at least one and at most the limit.
    if (viewModeValue() != kViewModeTranscription || count < 1 || d.trackCount == 0) return false;
    count = std::min(count, kMaxInsertedBars);
    bool any = false;
    for (std::uint32_t i = 0; i < d.trackCount; ++i) any = any || inScope(i, scope);
    if (!any) return false;
    TimeSignatureRecord& signature = d.timing.timeSignature;
    // The bar position where the bars go, from the most barred track.
    const TrackRecord& reference = trackRecord(static_cast<std::uint32_t>(mostBarredTrack()));
    // A selection inside a bar moves on to the next barline, while one barely past a line stays
    // there: 2.5 becomes 3 and 2.005 becomes 2.
    auto p = static_cast<std::uint32_t>(std::max(0.0f, std::trunc(selectionStartBar() + 0.99f)));
    // Positions past the last bar append after it. The zero test comes first because barCount is
    // unsigned and 0 - 1 would wrap to a huge number.
    if (reference.barCount == 0 || p > reference.barCount - 1) p = reference.barCount;
    // The insertion is one undo step.
    ChangedNoteList list;
    initChangeListWithTrack(list, d.currentTrack);
    // Saved before the first track is touched, so the step holds the state before the insertion;
    // markUndoStepDone closes it at the end.
    saveUndoStep(list, false);
    const std::int64_t began = getTimeCs();
    showWaitCursor();
    bool progressShown = false;
    const std::uint32_t first = d.currentTrack;
    double inserted = 0.0;
    // Each track in scope gets the bars.
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        if (!inScope(i, scope)) continue;
        // The track's tempo gives the length of the inserted bars.
        const TrackRecord& before = trackRecord(i);
        const int tempo = (before.flags & (kTrackMetronomeClick | kTrackFollowsReferenceBars)) ? songTempoBpm()
                                                                                              : tempoBpmOfTrack(d, i);
        // The document's signature carries the tempo into the container rebuild and into
        // fillTimeWithNotes, which reads its bar length from there, so it has to be set before
        // either runs.
        signature.tempo = tempo;
        const double bar = barLengthAt(signature, tempo);
        // Written as a negation so that a NaN is skipped along with zero; bar is a divisor further
        // down.
        if (!(bar > 0.0)) continue;
        const double length = count * bar;
        inserted = length;
        // The track becomes current.
        if (scope != kInsertInCurrentTrack) switchTo(i);
        TrackRecord& t = trackRecord(i);
        // The time of the insertion point, and the gap when it lies after the song.
        const double at = barPositionToSeconds(static_cast<float>(p));
        const double songEnd = songLengthOf(t);
        // With the song ending at 20 s, the insertion point at 23 s and 4 s of bars, the gap is 3:
        // the blank time then starts at 20 s and lasts 7 s, so it joins the end of the song.
        const double gap = at > songEnd ? at - songEnd : 0.0;
        const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
        const double tail = bars > 0 ? std::max(0.0, songEnd - t.barEndTimes[bars - 1]) : songEnd;
        // Blank time is inserted.
        insertBlankTime(static_cast<float>(at - gap), static_cast<float>(gap + length), true);
        // The shift of the later barlines is measured from the track's real growth in blocks, not
        // taken from the requested length.
        const double delta = songLengthOf(t) - songEnd;
        // Barlines are laid over the inserted time.
        const auto wanted = static_cast<std::uint32_t>(count + static_cast<int>(std::trunc((tail + gap) / bar)));
        // Limits the new lines to the room left in the fixed barline arrays; a full track gets
        // none, and the block below is skipped.
        const std::uint32_t n = std::min(kMaxBarlines - bars, wanted);
        if (n >= 1) {
            std::uint32_t k = bars;
            // k becomes the index of the first new barline: 0 before the first line, otherwise the
            // first line more than a millisecond after the insertion point, or bars when there is
            // none. A line at the insertion point itself stays put.
            if (bars == 0 || at < t.barEndTimes[0] - 0.001) {
                k = 0;
            } else {
                for (std::uint32_t j = 0; j < bars; ++j) {
                    if (t.barEndTimes[j] > at + 0.001) {
                        k = j;
                        break;
                    }
                }
            }
            // Runs from the last line down, since the ranges can overlap and an upward pass would
            // overwrite lines not yet moved. With lines at 2, 4 and 6 s, one 2 s bar inserted at 2
            // s gives k = 1: 6 and 4 move to 8 and 6, and the new line lands at 4.
            for (std::uint32_t j = bars; j-- > k;) {
                t.barEndTimes[j + n] = snap(t.barEndTimes[j] + delta);
                t.barFitValues[j + n] = t.barFitValues[j];
            }
            t.barCount = bars + n;
            // Taken after the shift, which leaves the line before k alone; k = 0 has no such line
            // and starts from firstBarTime.
            const double start = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            for (std::uint32_t j = k; j < k + n; ++j) {
                t.barEndTimes[j] = snap(start + (j - k + 1) * bar);
                t.barFitValues[j] = 0.0;
            }
            // The last new barline does not cut a note: it goes to its start.
            const float lastNew = t.barEndTimes[k + n - 1];
            // Looks at the first note that ends at or after the line and then stops, which relies
            // on the notes being in time order. A line at 8.0 s with a note from 7.9 to 8.5 s
            // moves to 7.9.
            for (std::uint32_t m = 0; m < t.noteCount; ++m) {
                const NoteRecord& note = t.notes[m];
                if (note.soundEnd < lastNew) continue;
                if (note.soundStart < lastNew) t.barEndTimes[k + n - 1] = note.soundStart;
                break;
            }
        }
        // The new bars are filled with notes when asked.
        if (fill) {
            getBarContainer().rebuild(signature);
            // The barlines are already laid, so layBars is false; the track is current by now, so
            // the switch inside the call does nothing.
            fillTimeWithNotes(i, at, at + length, false);
        } else if (!sortTrackNotes(true, static_cast<int>(i), true, 0, false)) {
            getBarContainer().rebuild(signature);
            if (t.noteCount > 0)
                recalculateRhythmForEdit(
                    {static_cast<float>(std::max(at - bar, 0.0)), songLengthOf(t), kInsertEditFlags}, signature);
        }
        // Progress shows when the insertion takes long.
        if (!progressShown && getTimeCs() - began >= kProgressDelayTicks && (i + 1) * 2 <= d.trackCount) {
            // Opens only while at most half of the tracks are done: with 8 tracks, after the
            // fourth at the latest.
            uiBridge().showProgress(loadResString(kInsertingBarsText), "");
            progressShown = true;
        }
        if (progressShown) uiBridge().updateProgress(static_cast<int>(100 * (i + 1) / d.trackCount));
    }
    // The first track becomes current again.
    if (scope != kInsertInCurrentTrack) {
        switchTo(first);
        getBarContainer().rebuild(signature);
        buildWaveLevelEnvelope();
    }
    // The progress window closes and the view follows.
    if (progressShown) uiBridge().closeProgress();
    showArrowCursor();
    zoomToFitIfEnabled();
    scrollTimeIntoView(false, barPositionToSeconds(static_cast<float>(p)) + inserted,
                       barPositionToSeconds(static_cast<float>(p)) + inserted);
    setDocumentSavedState(false);
    markUndoStepDone();
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
    return true;
}

// Returns true also when there is nothing to write, as with no valid bar length or a span shorter
// than a bar; false means a bad track index or a note that could not be added.
bool fillTimeWithNotes(std::uint32_t track, double start, double end, bool layBars) {
    TrackDocumentState& d = trackDocument();
    if (track >= d.trackCount) return false;
    // The track becomes current; its time signature gives the bars.
    const std::uint32_t previous = switchTo(track);
    TrackRecord& t = trackRecord(track);
    const TimeSignatureRecord& ts = d.timing.timeSignature;
    const double bar = barLengthAt(ts, ts.tempo);
    const double songEnd = songLengthOf(t);
    const double block = t.blockDuration;
    // Each exit after the switch has to run this, or the wrong track stays current with a bar
    // container built for another.
    auto restore = [&] {
        switchTo(previous);
        getBarContainer().rebuild(ts);
    };
    if (!(bar > 0.0) || !(block > 0.0) || ts.numerator <= 0) {
        restore();
        return true;
    }
    // The bars already in the span.
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    std::uint32_t k = bars;
    for (std::uint32_t j = 0; j < bars; ++j) {
        // k is the index of the bar in which the first new note falls; the notes' bar numbers
        // count up from it. The extra block of slack passes over a line that rounding put just
        // after the start.
        if (warpTimeToReferenceBars(t.barEndTimes[j], track) > start + block + 0.001) {
            k = j;
            break;
        }
    }
    // How many bars fit in the span.
    auto n = static_cast<std::int64_t>(std::trunc((end - start + block) / bar));
    // One block was added to the span above, so a span slightly short through block rounding still
    // counts in full: 7.99 s with 0.02 s blocks and 2 s bars gives 4.
    n = std::min<std::int64_t>(n, kMaxBarlines - bars);
    if (n < 1) {
        restore();
        return true;
    }
    // One note per beat of each new bar.
    const auto beats = static_cast<std::uint32_t>(ts.numerator);
    const auto added = static_cast<std::uint32_t>(n) * beats;
    const std::uint32_t existing = t.noteCount;
    for (std::uint32_t a = 0; a < added; ++a) {
        // All the records are added before anything is moved or written, so a failure can be
        // undone by removing notes until the old count is back.
        if (!CXAddNote(track)) {
            while (trackRecord(track).noteCount > existing) CXRemoveNote(track);
            restore();
            return false;
        }
    }
    // An empty track's bars start at zero.
    if (layBars && start == 0.0 && bars == 1) {
        t.firstBarTime = 0.0f;
        t.barCount = static_cast<std::uint32_t>(n);
        for (std::uint32_t j = 0; j < t.barCount; ++j) {
            t.barEndTimes[j] = snap((j + 1) * bar);
            t.barFitValues[j] = 0.0;
        }
    }
    // The new notes stand on the middle line of the staff.
    const std::uint8_t pitch = middleStaffPitch(t);
    // The new notes go in at their place in time.
    std::uint32_t place = 0;
    while (place < existing && t.notes[place].soundStart < start - 0.001) ++place;
    // Opens a hole of added records at place. The ranges may overlap, hence memmove, and t.notes
    // is read after the adding, which may have changed it.
    std::memmove(static_cast<void*>(t.notes + place + added), t.notes + place,
                 sizeof(NoteRecord) * (existing - place));
    // The start of the note after the hole, or -1 when the new notes are the last ones.
    const float nextStart = place + added < t.noteCount ? t.notes[place + added].soundStart : -1.0f;
    // The notes, one per beat, are written.
    std::uint32_t at = place;
    float previousEnd = -1.0f;
    for (std::uint32_t b = 0; b < static_cast<std::uint32_t>(n); ++b) {
        const double u = start + b * bar;
        const double v = start + (b + 1) * bar;
        for (std::uint32_t j = 0; j < beats; ++j, ++at) {
            NoteRecord& note = t.notes[at];
            // The slot may still hold the bytes of a note that was moved up, whose pointers now
            // belong to the moved record; clearing drops the stale copy.
            std::memset(static_cast<void*>(&note), 0, sizeof note);
            // A bar from 10 to 12 s with 4 beats puts notes at 10, 10.5, 11 and 11.5 s before
            // snapping.
            float s = snap(u + j * (v - u) / beats);
            if (previousEnd >= 0.0f && s < previousEnd) s = previousEnd;
            float e = snap(u + (j + 1) * (v - u) / beats);
            if (at + 1 == place + added && nextStart >= 0.0f) e = std::min(e, nextStart);
            e = std::min(e, static_cast<float>(songEnd));
            // This clamp has to come last: after the limits of the next note and the song's end,
            // it keeps the end from falling before the start.
            e = std::max(e, s);
            note.start = note.soundStart = s;
            note.end = note.soundEnd = e;
            initNoteRecord(note, 1);
            ChordEntry& entry = note.chordEntries[0];
            entry.pitch = pitch;
            entry.frequency = pitchToFrequency(pitch, 440.0f);
            entry.amplitude = static_cast<std::int32_t>(fullVolumeAmplitude);
            NoteValueEntry& value = note.noteValues[0];
            value.valueCode = 5;
            value.dots = 0;
            value.bar = k + b;
            value.beamOrBars = 0;
            value.tupletNormal = 1;
            value.tupletActual = 1;
            note.noteValueCount = 1;
            createEntryEnvelope(note, 0);
            recomputeEntryEnvelopes(note, 0, false, kFilledNoteVelocity);
            recomputeNoteLoudness(note);
            note.staff = 0;
            note.voice = 0;
            previousEnd = e;
        }
        // Runs once per bar over the bar's whole span; at has already moved on, so at - 1 is the
        // bar's last note.
        if (!t.notes[at - 1].chordEntries[0].envelope) flushNoteRegion(t, u, v);
    }
    // The notes are sorted into place.
    if (!sortTrackNotes(true, static_cast<int>(track), true, 0, false)) {
        getBarContainer().rebuild(ts);
        if (t.noteCount > 0)
            recalculateRhythmForEdit(
                {static_cast<float>(std::max(start - bar, 0.0)), static_cast<float>(songEnd), kInsertEditFlags}, ts);
    }
    // The previous track returns and the new notes are scrolled into view.
    const float firstNew = t.notes[std::min(place, t.noteCount - 1)].soundStart;
    restore();
    // Holds only when the filled track is also the one current after the restore; otherwise the
    // view stays where it is.
    if (track == d.currentTrack) scrollTimeIntoView(false, firstNew, firstNew);
    if (WaveViewPort* port = waveViewPort()) port->invalidate();
    return true;
}

}  // namespace cx
