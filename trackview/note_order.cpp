/*
 * Keeps note indices, note times and barlines consistent while a track is edited. The hover state
 * and the selection hold notes by index, so they have to be renumbered whenever a sort moves
 * notes. The clamp functions write straight into the track record: the note's sounding times, a
 * barline or the first bar's start, while the notated times are left as they are. The
 * whole-document pass makes each track current in turn, sorts it, then analyses it, and restores
 * the current track and the tempo afterwards. Several searches stop early, so they count on notes
 * ordered by start and barlines in rising order.
 */
#include "trackview/note_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "engine/analysis/block_time_base.h"
#include "platform/ui_bridge.h"
#include "rhythm/bar_container.h"
#include "rhythm/barline_list.h"
#include "rhythm/note_ordering.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/bar_grid.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/editor_state.h"
#include "trackview/view_mouse.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

// Tolerance in seconds, so that a note merely touching the edge of a range or bar does not count
// as lying inside it.
constexpr float kEdge = 0.0001f;
constexpr int kRecalculatingRhythmText = 10661;

// The note filter of the view, as the chord grouping, the rhythm analysis
// and score generation apply it.
bool valid(std::uint32_t i, const NoteRecord& n) {
    // With no filter installed, each note counts as valid.
    const auto& isValid = rhythmServices().isNoteValid;
    return isValid ? isValid(i, n) : true;
}
float endOfAudio(const TrackRecord& t) { return static_cast<float>(t.blockCount * t.blockDuration); }

}  // namespace

// The order's table starts at order.first and holds new indices of the whole track, not offsets.
// With first 4 and a table of {5, 4}, index 4 becomes 5 and 5 becomes 4, while 3 and 6 stay as
// they are.
void followNoteOrder(const NoteOrder& order) {
    if (!order.moved()) return;
    const std::vector<std::uint32_t> to = order.to();
    const auto follow = [&](std::int32_t& index) {
        // The signed comparison comes first so that a negative index, meaning no note, is left
        // alone and never reaches the unsigned subtraction.
        if (index >= static_cast<std::int32_t>(order.first) &&
            static_cast<std::uint32_t>(index) - order.first < to.size())
            index = static_cast<std::int32_t>(to[static_cast<std::uint32_t>(index) - order.first]);
    };
    follow(waveViewPointerState().hoverNote.note);
    // The touching neighbour of the hovered edge is the second hovered note.
    follow(waveViewHover().joinedNote);
    auto& selection = editorState().noteSelection;
    if (!selection.empty()) {
        for (NoteSelectionEntry& e : selection) follow(e.note);
        // Renumbering can put the entries out of sequence, so the order by note and then by chord
        // entry is restored.
        std::sort(selection.begin(), selection.end(), [](const NoteSelectionEntry& a, const NoteSelectionEntry& b) {
            return a.note != b.note ? a.note < b.note : a.entry < b.entry;
        });
    }
}

bool sortTrackNotes(bool refreshStaves, int track, bool snapToBarlines, std::uint32_t first, bool keepLiveIndices) {
    TrackDocumentState& d = trackDocument();
    const std::uint32_t index = track < 0 ? d.currentTrack : static_cast<std::uint32_t>(track);
    return orderTrackNotes(index,
                           {.firstNote = first, .refreshStaves = refreshStaves, .snapToBarlines = snapToBarlines},
                           keepLiveIndices, d.timing.timeSignature)
        .stavesChanged;
}

// The helpers called here work on the current track or on the shared time signature, so both are
// changed during the loop and must be put back before returning.
bool recalculateRhythm(bool useTrackFlags, bool showProgress, const std::vector<int>& playedTempi) {
    TrackDocumentState& d = trackDocument();
    const int documentTempo = d.timing.timeSignature.tempo;
    const std::string text = loadResString(kRecalculatingRhythmText);
    const std::int64_t began = getTimeCs();
    showWaitCursor();
    freeTrackBlockWindow(false);
    const std::uint32_t saved = d.currentTrack;
    bool progressShown = false;
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        d.currentTrack = i;
        resetTrackView(i);
        getBarContainer().rebuild({trackRecord(i), d.timing.timeSignature});
        // The bar container has just been rebuilt for this track, and the sort has to precede the
        // analysis, which reads the notes in their new order.
        sortTrackNotes(false, static_cast<int>(i), true, 0, false);
        TrackRecord& t = trackRecord(i);
        if (useTrackFlags) {
            // The track's bars are laid at the tempo it was played at.
            d.timing.timeSignature.tempo = i < playedTempi.size() && playedTempi[i] > 0 ? playedTempi[i] : documentTempo;
            std::uint32_t flags = kRhythmReset;
            if ((t.flags & kTrackMetronomeClick) && !(t.flags & kTrackFollowsReferenceBars)) flags |= kRhythmClickMode;
            recalculateRhythmFrom(0.0f, flags, {t, d.timing.timeSignature});
        } else {
            recalculateRhythmForEdit({0.0f, endOfAudio(t), kRhythmEditWithoutBars | kRhythmClickMode},
                {t, d.timing.timeSignature});
        }
        freeTrackBlockWindow(false);
        if (showProgress) {
            // Times are in hundredths of a second, so 50 is half a second. The window opens only
            // while at most half of the tracks are done: with 4 tracks it can open after the first
            // or second, but not after the third. Once open, it is updated after each track.
            if (!progressShown && getTimeCs() - began >= 50 && (i + 1) * 2 <= d.trackCount) {
                uiBridge().showProgress(text, "");
                progressShown = true;
            }
            if (progressShown) uiBridge().updateProgress(static_cast<int>((i + 1) * 100 / d.trackCount));
        }
    }
    d.timing.timeSignature.tempo = documentTempo;
    // The saved index is held to the last track, and is 0 for a document without tracks, before
    // the view and the bars are rebuilt for it.
    d.currentTrack = d.trackCount == 0 ? 0 : std::min(saved, d.trackCount - 1);
    resetTrackView(d.currentTrack);
    getBarContainer().rebuild({trackRecord(d.currentTrack), d.timing.timeSignature});
    if (progressShown) uiBridge().closeProgress();
    showArrowCursor();
    return true;
}

// The edges are first held to the audio, then snapped to a barline, then to the beat grid, and
// finally stored. The order matters: the grid pass starts from the values the barline pass left,
// and the closing length test sees the final times.
bool clampNoteBounds(TrackRecord& t, const TimeSignatureRecord& signature, std::uint32_t noteIndex,
                     bool keepBeforeFirstBar, int which, bool noSnap) {
    if (noteIndex >= t.noteCount) return false;
    NoteRecord& note = t.notes[noteIndex];
    const bool doStart = which != kClampEnd;
    const bool doEnd = which != kClampStart;
    const double block = t.blockDuration;
    // The end of the audio is rounded to a block as well, so an end held to it lies on the same
    // raster as the snapped times.
    const float audioEnd = static_cast<float>(snapSecondsToBlock(endOfAudio(t)));
    float start = note.soundStart;
    float end = note.soundEnd;
    // The times stay within the audio.
    if (doStart && start < 0.0f) start = 0.0f;
    if (doEnd && end > audioEnd) end = audioEnd;
    // The times snap to nearby notes and barlines.
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (!noSnap && t.noteCount > 0) {
        const double quantum = quantumLengthAt(t, (start + end) / 2.0, signature);
        // The snapping reach is two thirds of the quantum at the note's middle, rounded to a
        // block: a quantum of 0.12 s gives about 0.08 s.
        const float h = static_cast<float>(snapSecondsToBlock(quantum / 1.5));
        for (std::uint32_t k = 0; k < bars; ++k) {
            const float b = t.barEndTimes[k];
            if (b > end + h) break;
            // Barlines too far before the note are passed over. The first one within reach of the
            // note's span is the only one tried, whether or not an edge snaps to it.
            if (!(b > start - h)) continue;
            if (doStart && std::fabs(b - start) <= h) start = std::max(0.0f, b);
            if (doEnd && std::fabs(b - end) <= h) end = std::min(audioEnd, b);
            break;
        }
        const std::vector<BarGridLine> grid =
            buildBarGrid(signature.numerator, signature.denominator, horizontalZoom());
        for (std::uint32_t k = 0; k < bars; ++k) {
            const float barStart = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            const float length = t.barEndTimes[k] - barStart;
            bool beyond = false;
            for (const BarGridLine& line : grid) {
                // Grid positions are fractions of the bar: in a bar from 2.0 to 4.0, position 0.25
                // gives 2.5 before rounding to a block.
                const float v = static_cast<float>(snapSecondsToBlock(barStart + length * line.position));
                if (v > end + h) {
                    beyond = true;
                    break;
                }
                // The edge is compared as already snapped, so a later grid line within reach
                // replaces an earlier one.
                if (doStart && std::fabs(v - start) <= h) start = v <= 0.0f ? 0.0f : v;
                if (doEnd && std::fabs(v - end) <= h) end = std::min(v, audioEnd);
            }
            if (beyond || t.barEndTimes[k] > note.end + h) break;
        }
        if (doStart && !keepBeforeFirstBar && bars > 0 && start < t.firstBarTime) start = t.firstBarTime;
    }
    // The note takes the times.
    start = std::max(start, 0.0f);
    end = std::max(end, 0.0f);
    note.soundStart = start;
    note.soundEnd = end;
    // The times have been stored even when this is false, so a caller that rejects the note has to
    // restore it. With blocks of 0.02 s the shortest accepted length is 0.03 s, and an end before
    // the start fails too.
    return !(end - start > 18.0f || end - start < 1.5 * block);
}

bool clampBarlineToNotes(TrackRecord& t, const TimeSignatureRecord& signature, std::uint32_t barline,
                         bool followingMoves) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (barline >= bars) return true;
    // A reference into the track: each step below moves the barline itself.
    float& b = t.barEndTimes[barline];
    // The barline snaps to a nearby note edge.
    if (t.noteCount > 0) {
        const double quantum = quantumLengthAt(t, b, signature);
        const float h = static_cast<float>(snapSecondsToBlock(quantum / 1.5));
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            if (!valid(i, n)) continue;
            // Notes are ordered by start, so nothing from here on can contain the barline.
            if (n.soundStart >= b) break;
            // Notes ending at or before the barline are skipped. The first one that spans it
            // decides: the barline goes to its start if that is within reach, and otherwise stays.
            if (n.soundEnd <= b) continue;
            if (b > n.soundStart && b - n.soundStart <= h) b = n.soundStart;
            break;
        }
    }
    // It keeps its distance from the first bar and the barlines beside it.
    b = std::max(b, static_cast<float>(snapSecondsToBlock(t.firstBarTime + 0.3001)));
    if (barline > 0) b = std::max(b, static_cast<float>(snapSecondsToBlock(t.barEndTimes[barline - 1] + 0.3001)));
    // Applied after the lower limits, so it prevails when the neighbours leave too little room for
    // both.
    if (followingMoves && barline + 1 < bars) b = std::min(b, t.barEndTimes[barline + 1] - 0.3001f);
    // It stays within the audio.
    b = std::clamp(b, 0.0f, std::max(0.0f, endOfAudio(t)));
    return true;
}

// The limits are applied in sequence, and the first note comes last, so it can still pull the
// start earlier than the previous steps left it.
bool clampSongStart() {
    TrackDocumentState& d = trackDocument();
    TrackRecord& t = currentTrackRecord();
    const float before = t.firstBarTime;
    float& start = t.firstBarTime;
    if (t.barCount > 0) {
        // Leaves the first bar at least about 0.3 s long, measured back from its closing barline.
        const float limit = static_cast<float>(snapSecondsToBlock(t.barEndTimes[0] - 0.3001));
        if (start > limit) start = limit;
    }
    // A piece that starts with a pick-up has bar 0 laid by the analysis so
    // that it ends at the first downbeat: it may begin before the track does.
    // Such a start is kept where the analysis or a stored project put it
    // (raised to 0, every barline would be laid again from there, off the
    // downbeats); any other start before the track is raised to 0.
    if (start < 0.0f && start != t.laidFirstBarTime) start = 0.0f;
    if (start > endOfAudio(t)) start = endOfAudio(t);
    // Gives the notated start of the first note that passes the filter; without one it returns
    // false and leaves the output untouched.
    const auto firstValidStart = [](const TrackRecord& track, float& at) {
        for (std::uint32_t i = 0; i < track.noteCount; ++i)
            if (valid(i, track.notes[i])) {
                at = track.notes[i].start;
                return true;
            }
        return false;
    };
    float at = 0.0f;
    if (t.flags & kTrackFollowsReferenceBars) {
        for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
            const TrackRecord& other = trackRecord(i);
            // Lowers the start to the earliest first note among these tracks: first notes at 1.2
            // and 0.8 turn a start of 1.0 into 0.8.
            if ((other.flags & kTrackFollowsReferenceBars) && firstValidStart(other, at) && at < start) start = at;
        }
    } else if (firstValidStart(t, at) && at < start) {
        start = at;
    }
    return start != before;
}

void expandRangeToNotes(const TrackRecord& t, float& start, float& end) {
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!valid(i, n)) continue;
        // The range grows while the notes are read, so later notes are tested against the widened
        // start. A range of 1.5 to 3.0 over a note from 1.0 to 2.0 starts at 1.0 afterwards; a
        // start at 2.0 would stay.
        if (start + kEdge <= n.soundEnd && start > n.soundStart) start = n.soundStart;
        if (end - kEdge > n.soundStart && end < n.soundEnd) end = n.soundEnd;
    }
}

int countNotesInBar(const TrackRecord& t, std::uint32_t bar) {
    if (t.noteCount == 0 || bar >= std::min(t.barCount, kMaxBarlines)) return 0;
    const float a = bar == 0 ? t.firstBarTime : t.barEndTimes[bar - 1];
    const float e = t.barEndTimes[bar];
    int count = 0;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!valid(i, n)) continue;
        if (n.start >= e - kEdge) break;
        // A note held over from an earlier bar counts, but one ending on the bar's start does not:
        // for a bar from 2.0 to 4.0, a note from 1.5 to 2.5 counts and one from 1.5 to 2.0 does
        // not.
        if (n.end > a + kEdge) ++count;
    }
    return count;
}

int nextNoteAfterNextBarline(const TrackDocumentState& d, const TrackRecord& t, int note) {
    if (t.noteCount == 0) return 0;
    const int last = static_cast<int>(t.noteCount) - 1;
    // An index outside the track, negative ones included, leads to the last note.
    if (note < 0 || note > last) return last;
    const double block = t.blockDuration;
    const NoteRecord& from = t.notes[note];
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t k = 0; k < bars; ++k) {
        // The barline is converted to the reference bars' time before it is compared with sounding
        // times.
        const float b = warpTimeToReferenceBars(t.barEndTimes[k], d.currentTrack);
        // The barline must lie more than a block after the note's end. With blocks of 0.1 s and an
        // end at 1.95, a barline at 2.0 is passed over and the next one is used.
        if (!(b > from.soundEnd - 0.001 + block + 0.001)) continue;
        for (int i = note + 1; i <= last; ++i)
            if (valid(static_cast<std::uint32_t>(i), t.notes[i]) && t.notes[i].soundStart >= b - 0.001f) return i;
        break;
    }
    // This fallback is not filtered, so it can be a note the view does not show.
    return last;
}

int prevNoteBeforePrevBarline(const TrackDocumentState& d, const TrackRecord& t, int note) {
    if (t.noteCount == 0 || note < 0 || note >= static_cast<int>(t.noteCount)) return 0;
    const double block = t.blockDuration;
    const NoteRecord& from = t.notes[note];
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t k = 0; k < bars; ++k) {
        const float b = warpTimeToReferenceBars(t.barEndTimes[k], d.currentTrack);
        // Finds the barline that closes the note's bar. A note starting less than about a block
        // before a barline is counted with the bar after it.
        if (!(b > from.soundStart + 0.001 + block + 0.001)) continue;
        const float before = warpTimeToReferenceBars(k == 0 ? t.firstBarTime : t.barEndTimes[k - 1], d.currentTrack);
        // Searches backwards from the note for one that has ended by the start of that bar, with a
        // millisecond of tolerance.
        for (int i = note - 1; i >= 0; --i)
            if (valid(static_cast<std::uint32_t>(i), t.notes[i]) && t.notes[i].soundEnd <= before + 0.001f) return i;
        break;
    }
    return 0;
}

}  // namespace cx
