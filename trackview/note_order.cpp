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

namespace cx {

namespace {

constexpr float kEdge = 0.0001f;
// The share of an eighth note from which a gap between two notes is a rest.
constexpr float kPlayedRestShare = 0.75f;
constexpr int kRecalculatingRhythmText = 10661;

// The note filter of the view, as the chord grouping, the rhythm analysis
// and score generation apply it.
bool valid(std::uint32_t i, const NoteRecord& n) {
    const auto& isValid = rhythmServices().isNoteValid;
    return isValid ? isValid(i, n) : true;
}
bool isHead(const NoteRecord& n, std::uint32_t i) { return n.chordId == static_cast<float>(i); }
bool headOrAlone(const NoteRecord& n, std::uint32_t i) { return n.chordId == -1.0f || isHead(n, i); }

// Moves the records [first, n) so that new place k holds the record that was
// at order[k - first]; selection and hovered notes of the current track
// follow their notes, and with remapChordIds so do the chord ids that name a
// moved chord head.
void applyOrder(TrackRecord& t, std::uint32_t trackIndex, std::uint32_t first, const std::vector<std::uint32_t>& order,
                bool remapChordIds) {
    const std::uint32_t n = t.noteCount;
    std::vector<std::uint32_t> newIndex(n);
    std::iota(newIndex.begin(), newIndex.end(), 0u);
    for (std::uint32_t k = first; k < n; ++k) newIndex[order[k - first]] = k;

    std::vector<bool> wasHead;
    if (remapChordIds) {
        wasHead.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) wasHead[i] = isHead(t.notes[i], i);
    }

    // The records, cycle by cycle, with one spare record.
    std::vector<bool> placed(n - first, false);
    NoteRecord spare;
    for (std::uint32_t k = first; k < n; ++k) {
        if (placed[k - first] || order[k - first] == k) continue;
        spare = t.notes[k];
        std::uint32_t j = k;
        for (;;) {
            placed[j - first] = true;
            const std::uint32_t from = order[j - first];
            if (from == k) {
                t.notes[j] = spare;
                break;
            }
            t.notes[j] = t.notes[from];
            j = from;
        }
    }

    if (remapChordIds) {
        for (std::uint32_t i = 0; i < n; ++i) {
            NoteRecord& note = t.notes[i];
            const float c = note.chordId;
            if (!(c >= 0.0f) || c != std::floor(c) || c >= static_cast<float>(n)) continue;
            const auto head = static_cast<std::uint32_t>(c);
            if (wasHead[head]) note.chordId = static_cast<float>(newIndex[head]);
        }
    }

    if (trackIndex != trackDocument().currentTrack) return;
    const auto follow = [&](std::int32_t& index) {
        if (index >= 0 && static_cast<std::uint32_t>(index) < n)
            index = static_cast<std::int32_t>(newIndex[static_cast<std::uint32_t>(index)]);
    };
    follow(waveViewPointerState().hoverNote.note);
    // The touching neighbour of the hovered edge is the second hovered note.
    follow(waveViewHover().joinedNote);
    auto& selection = editorState().noteSelection;
    if (!selection.empty()) {
        for (NoteSelectionEntry& e : selection) follow(e.note);
        std::sort(selection.begin(), selection.end(), [](const NoteSelectionEntry& a, const NoteSelectionEntry& b) {
            return a.note != b.note ? a.note < b.note : a.entry < b.entry;
        });
    }
}

// Orders the notes [first, n) stably by (start, end) of the times chosen;
// false when they were in order already.
template <typename StartOf, typename EndOf>
bool orderBy(TrackRecord& t, std::uint32_t trackIndex, std::uint32_t first, StartOf startOf, EndOf endOf,
             bool remapChordIds, bool keepLiveIndices) {
    const std::uint32_t n = t.noteCount;
    if (first + 1 >= n) return false;
    const auto before = [&](const NoteRecord& a, const NoteRecord& b) {
        return startOf(b) < startOf(a) || (startOf(b) == startOf(a) && endOf(b) < endOf(a));
    };
    bool ordered = true;
    for (std::uint32_t i = first; i + 1 < n && ordered; ++i)
        if (before(t.notes[i], t.notes[i + 1])) ordered = false;
    if (ordered) return false;
    std::vector<std::uint32_t> order(n - first);
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const NoteRecord& x = t.notes[a];
        const NoteRecord& y = t.notes[b];
        return startOf(x) < startOf(y) || (startOf(x) == startOf(y) && endOf(x) < endOf(y));
    });
    applyOrder(t, trackIndex, first, order, remapChordIds);
    // A MIDI keyboard recording into the track keeps its notes' indices.
    if (keepLiveIndices) renumberLiveNotesAfterReorder(trackIndex, first, order);
    return true;
}

// The later notes of a chord head's chord, up to the first note of another
// chord that starts at or after the head's sounding end.
template <typename StartOf, typename Fn>
void forChordMembers(TrackRecord& t, std::uint32_t head, StartOf startOf, Fn fn) {
    const NoteRecord& h = t.notes[head];
    for (std::uint32_t j = head + 1; j < t.noteCount; ++j) {
        NoteRecord& m = t.notes[j];
        if (!valid(j, m)) continue;
        if (m.chordId != static_cast<float>(head)) {
            if (startOf(m) >= h.soundEnd) break;
            continue;
        }
        fn(j, m);
    }
}

// The notes of a chord start together and last their mean length.
void alignChordTimes(TrackRecord& t, std::uint32_t first, double block) {
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        NoteRecord& head = t.notes[i];
        if (!valid(i, head) || !isHead(head, i)) continue;
        float s = head.soundStart;
        double lengths = static_cast<double>(head.soundEnd) - head.soundStart;
        std::vector<std::uint32_t> chord{i};
        forChordMembers(t, i, [](const NoteRecord& m) { return m.soundStart; },
                        [&](std::uint32_t j, NoteRecord& m) {
                            s = std::min(s, m.soundStart);
                            lengths += static_cast<double>(m.soundEnd) - m.soundStart;
                            chord.push_back(j);
                        });
        if (chord.size() < 2) continue;
        double m = lengths / static_cast<double>(chord.size());
        if (m < 1.5 * block) m = 2.0 * block;
        for (std::uint32_t j : chord) {
            t.notes[j].start = s;
            t.notes[j].end = static_cast<float>(s + m);
        }
    }
}

// True when the first `bars` barlines stand in time order, so that the
// passes below may look a barline up instead of walking them all.
bool barlinesInOrder(const TrackRecord& t, std::uint32_t bars) {
    for (std::uint32_t k = 1; k < bars; ++k)
        if (!(t.barEndTimes[k - 1] <= t.barEndTimes[k])) return false;
    return true;
}

// Notated edges within half a grid step (or a quarter of the note) of a
// barline go to its side. An edge just that far away is no nearer the
// barline than the grid point before it: a MIDI file's eighth before the
// barline, on a grid of quarters, keeps its place.
void snapEdgesToBarlines(TrackRecord& t, std::uint32_t first, double block) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    const int finest = rhythmState().finestNoteValue;
    if (bars == 0 || ts.numerator <= 0 || finest <= 0) return;
    // With the barlines in order, a note looks only at those from its start
    // on and stops at the first beyond its end: its start only grows and its
    // end only grows at a barline it holds, so the barlines skipped are the
    // ones the full walk would pass over.
    const float* ends = t.barEndTimes;
    const bool ordered = barlinesInOrder(t, bars);
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        NoteRecord& n = t.notes[i];
        if (!valid(i, n)) continue;
        const std::uint32_t from =
            ordered ? static_cast<std::uint32_t>(std::lower_bound(ends, ends + bars, n.start) - ends) : 0;
        for (std::uint32_t k = from; k < bars; ++k) {
            const float b = t.barEndTimes[k];
            if (ordered && b > n.end) break;
            if (!(n.start <= b && b <= n.end)) continue;
            const float p = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            const double g = (static_cast<double>(b) - p) * ts.denominator / (static_cast<double>(finest) * ts.numerator);
            const double tolerance = std::max(g, (static_cast<double>(n.end) - n.start) / 2.0) * 0.5 - kEdge;
            if (b - n.start <= tolerance) n.start = b + kEdge;
            if (n.end - b <= tolerance) n.end = b - kEdge;
            if (n.end - n.start < 2.0 * block) n.end = static_cast<float>(n.start + 2.0 * block);
        }
    }
}

// A note overlapping the next chord or note a little ends where it
// starts.
void trimOverlaps(TrackRecord& t, std::uint32_t first, double block) {
    for (std::uint32_t a = first; a < t.noteCount; ++a) {
        NoteRecord& na = t.notes[a];
        if (!valid(a, na)) continue;
        for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
            const NoteRecord& nb = t.notes[b];
            if (!valid(b, nb) || !headOrAlone(nb, b)) continue;
            if (nb.start > na.end - kEdge) break;
            const float middleB = (nb.start + nb.end) / 2.0f;
            if (!(na.end + kEdge <= middleB)) continue;
            const float overlap = na.end - nb.start;
            const float longer = std::max(na.end - na.start, nb.end - nb.start);
            const float middleSoundA = (na.soundStart + na.soundEnd) / 2.0f;
            if ((overlap <= 0.1f || overlap < 0.33f * longer) && nb.start >= middleSoundA &&
                nb.start >= na.start + 2.0 * block) {
                na.end = nb.start - kEdge;
                break;
            }
        }
    }
}

// The length of an eighth note in the bar that holds time x, or 0 when
// no bar holds it.
float eighthAt(const TrackRecord& t, std::uint32_t bars, bool ordered, const TimeSignatureRecord& ts, float x) {
    if (!ordered || bars == 0 || ts.numerator <= 0 || ts.denominator <= 0 || x < t.firstBarTime) return 0.0f;
    const float* end = std::lower_bound(t.barEndTimes, t.barEndTimes + bars, x);
    if (end == t.barEndTimes + bars) return 0.0f;
    const float start = end == t.barEndTimes ? t.firstBarTime : *(end - 1);
    return (*end - start) * static_cast<float>(ts.denominator) / (8.0f * static_cast<float>(ts.numerator));
}

// Short gaps close, so that a melody reads legato. Once the barlines are
// laid, a gap of most of an eighth of its bar is a played rest and stays:
// at quick tempos an eighth rest lasts less than the fixed limit, and
// closing it wrote a quarter and an eighth rest as a dotted quarter.
void closeGaps(TrackRecord& t, std::uint32_t first, bool snapToBarlines) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    const float* barEnds = t.barEndTimes;
    const bool ordered = barlinesInOrder(t, bars);
    const TimeSignatureRecord& ts = documentTiming().timeSignature;
    for (std::uint32_t a = first; a < t.noteCount; ++a) {
        NoteRecord& na = t.notes[a];
        if (!valid(a, na)) continue;
        bool changed = false;
        float nextStart = std::numeric_limits<float>::max();
        for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
            const NoteRecord& nb = t.notes[b];
            if (!valid(b, nb) || !headOrAlone(nb, b) || !(nb.start > na.end - kEdge)) continue;
            nextStart = nb.start;
            const float gap = nb.start - na.end;
            const float eighth = snapToBarlines ? eighthAt(t, bars, ordered, ts, na.end) : 0.0f;
            const bool playedRest = eighth > 0.0f && gap >= kPlayedRestShare * eighth;
            if (!playedRest && (nb.start - na.start < 0.4f || gap < 0.3f)) {
                float end = nb.start - kEdge;
                if (snapToBarlines && ordered) {
                    // The first barline from the note's end on, when it comes
                    // before the next note.
                    const float* x = std::lower_bound(barEnds, barEnds + bars, na.end - kEdge);
                    if (x != barEnds + bars && *x < nb.start) end = *x - kEdge;
                } else if (snapToBarlines) {
                    for (std::uint32_t k = 0; k < bars; ++k) {
                        const float x = t.barEndTimes[k];
                        if (x < nb.start && x >= na.end - kEdge) {
                            end = x - kEdge;
                            break;
                        }
                    }
                }
                na.end = end;
                changed = true;
            }
            break;
        }
        // A note near the last barline is held to it, unless a further note
        // comes first (after a gap kept as a rest): held on, it would run
        // over that note.
        if (!changed && snapToBarlines && bars > 0) {
            const float e = t.barEndTimes[bars - 1];
            if (na.end < e && nextStart >= e && (e - na.start < 0.7f || e - na.end < 0.3f)) na.end = e - kEdge;
        }
    }
}

// The notes of a chord end with their head.
void endChordsTogether(TrackRecord& t, std::uint32_t first) {
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        const NoteRecord& head = t.notes[i];
        if (!valid(i, head) || !isHead(head, i)) continue;
        const float end = head.end;
        forChordMembers(t, i, [](const NoteRecord& m) { return m.start; },
                        [&](std::uint32_t, NoteRecord& m) { m.end = end; });
    }
}

float endOfAudio(const TrackRecord& t) { return static_cast<float>(t.blockCount * t.blockDuration); }

}  // namespace

bool sortTrackNotes(bool refreshStaves, int track, bool snapToBarlines, std::uint32_t first, bool keepLiveIndices) {
    TrackDocumentState& d = trackDocument();
    const std::uint32_t index = track < 0 ? d.currentTrack : static_cast<std::uint32_t>(track);
    if (index >= kMaxTracks) return false;
    TrackRecord& t = trackRecord(index);
    if (t.noteCount == 0 || first >= t.noteCount) return false;
    const double block = t.blockDuration;

    // In order of sounding time.
    orderBy(t, index, first, [](const NoteRecord& n) { return n.soundStart; },
            [](const NoteRecord& n) { return n.soundEnd; }, false, keepLiveIndices);
    // The notated times start from the sounding times.
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        t.notes[i].start = t.notes[i].soundStart;
        t.notes[i].end = t.notes[i].soundEnd;
    }
    // Chords.
    const bool stavesChanged = groupNotesIntoChords(t, first, refreshStaves);
    // Chord members start together, snapped to the barlines when asked.
    alignChordTimes(t, first, block);
    if (snapToBarlines) snapEdgesToBarlines(t, first, block);
    // In order of notated time; chord ids follow their heads.
    orderBy(t, index, first, [](const NoteRecord& n) { return n.start; }, [](const NoteRecord& n) { return n.end; },
            true, keepLiveIndices);
    // Overlaps are trimmed, gaps closed and chords ended together.
    trimOverlaps(t, first, block);
    closeGaps(t, first, snapToBarlines);
    endChordsTogether(t, first);

    // Changed staves: the track's rhythm from the start.
    if (stavesChanged) {
        const std::uint32_t saved = d.currentTrack;
        d.currentTrack = index;
        getBarContainer().rebuild(documentTiming().timeSignature);
        recalculateRhythmForEdit({0.0f, endOfAudio(t), kRhythmEditWithoutBars}, documentTiming().timeSignature);
        d.currentTrack = saved;
        getBarContainer().rebuild(documentTiming().timeSignature);
    }
    return stavesChanged;
}

bool recalculateRhythm(bool useTrackFlags, bool showProgress) {
    TrackDocumentState& d = trackDocument();
    const std::string text = loadResString(kRecalculatingRhythmText);
    const std::int64_t began = getTimeCs();
    showWaitCursor();
    freeTrackBlockWindow(false);
    const std::uint32_t saved = d.currentTrack;
    bool progressShown = false;
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        d.currentTrack = i;
        resetTrackView(i);
        getBarContainer().rebuild(documentTiming().timeSignature);
        sortTrackNotes(false, static_cast<int>(i), true, 0, false);
        TrackRecord& t = trackRecord(i);
        if (useTrackFlags) {
            std::uint32_t flags = kRhythmReset;
            if ((t.flags & kTrackMetronomeClick) && !(t.flags & kTrackFollowsReferenceBars)) flags |= kRhythmClickMode;
            recalculateRhythmFrom(0.0f, flags, documentTiming().timeSignature);
        } else {
            recalculateRhythmForEdit({0.0f, endOfAudio(t), kRhythmEditWithoutBars | kRhythmClickMode},
                documentTiming().timeSignature);
        }
        freeTrackBlockWindow(false);
        if (showProgress) {
            if (!progressShown && getTimeCs() - began >= 50 && (i + 1) * 2 <= d.trackCount) {
                uiBridge().showProgress(text, "");
                progressShown = true;
            }
            if (progressShown) uiBridge().updateProgress(static_cast<int>((i + 1) * 100 / d.trackCount));
        }
    }
    d.currentTrack = d.trackCount == 0 ? 0 : std::min(saved, d.trackCount - 1);
    resetTrackView(d.currentTrack);
    getBarContainer().rebuild(documentTiming().timeSignature);
    if (progressShown) uiBridge().closeProgress();
    showArrowCursor();
    return true;
}

bool clampNoteBounds(std::uint32_t noteIndex, bool keepBeforeFirstBar, int which, bool noSnap) {
    TrackRecord& t = currentTrackRecord();
    if (noteIndex >= t.noteCount) return false;
    NoteRecord& note = t.notes[noteIndex];
    const bool doStart = which != kClampEnd;
    const bool doEnd = which != kClampStart;
    const double block = t.blockDuration;
    const float audioEnd = static_cast<float>(snapSecondsToBlock(endOfAudio(t)));
    float start = note.soundStart;
    float end = note.soundEnd;
    // The times stay within the audio.
    if (doStart && start < 0.0f) start = 0.0f;
    if (doEnd && end > audioEnd) end = audioEnd;
    // The times snap to nearby notes and barlines.
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (!noSnap && t.noteCount > 0) {
        const double quantum = quantumLengthAt((start + end) / 2.0, documentTiming().timeSignature);
        const float h = static_cast<float>(snapSecondsToBlock(quantum / 1.5));
        for (std::uint32_t k = 0; k < bars; ++k) {
            const float b = t.barEndTimes[k];
            if (b > end + h) break;
            if (!(b > start - h)) continue;
            if (doStart && std::fabs(b - start) <= h) start = std::max(0.0f, b);
            if (doEnd && std::fabs(b - end) <= h) end = std::min(audioEnd, b);
            break;
        }
        const std::vector<BarGridLine> grid = buildBarGrid();
        for (std::uint32_t k = 0; k < bars; ++k) {
            const float barStart = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            const float length = t.barEndTimes[k] - barStart;
            bool beyond = false;
            for (const BarGridLine& line : grid) {
                const float v = static_cast<float>(snapSecondsToBlock(barStart + length * line.position));
                if (v > end + h) {
                    beyond = true;
                    break;
                }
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
    return !(end - start > 18.0f || end - start < 1.5 * block);
}

bool clampBarlineToNotes(std::uint32_t barline, bool followingMoves) {
    TrackRecord& t = currentTrackRecord();
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    if (barline >= bars) return true;
    float& b = t.barEndTimes[barline];
    // The barline snaps to a nearby note edge.
    if (t.noteCount > 0) {
        const double quantum = quantumLengthAt(b, documentTiming().timeSignature);
        const float h = static_cast<float>(snapSecondsToBlock(quantum / 1.5));
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            if (!valid(i, n)) continue;
            if (n.soundStart >= b) break;
            if (n.soundEnd <= b) continue;
            if (b > n.soundStart && b - n.soundStart <= h) b = n.soundStart;
            break;
        }
    }
    // It keeps its distance from the first bar and the barlines beside it.
    b = std::max(b, static_cast<float>(snapSecondsToBlock(t.firstBarTime + 0.3001)));
    if (barline > 0) b = std::max(b, static_cast<float>(snapSecondsToBlock(t.barEndTimes[barline - 1] + 0.3001)));
    if (followingMoves && barline + 1 < bars) b = std::min(b, t.barEndTimes[barline + 1] - 0.3001f);
    // It stays within the audio.
    b = std::clamp(b, 0.0f, std::max(0.0f, endOfAudio(t)));
    return true;
}

bool clampSongStart() {
    TrackDocumentState& d = trackDocument();
    TrackRecord& t = currentTrackRecord();
    const float before = t.firstBarTime;
    float& start = t.firstBarTime;
    if (t.barCount > 0) {
        const float limit = static_cast<float>(snapSecondsToBlock(t.barEndTimes[0] - 0.3001));
        if (start > limit) start = limit;
    }
    if (start < 0.0f) start = 0.0f;
    if (start > endOfAudio(t)) start = endOfAudio(t);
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
            if ((other.flags & kTrackFollowsReferenceBars) && firstValidStart(other, at) && at < start) start = at;
        }
    } else if (firstValidStart(t, at) && at < start) {
        start = at;
    }
    return start != before;
}

void expandRangeToNotes(float& start, float& end) {
    const TrackRecord& t = currentTrackRecord();
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!valid(i, n)) continue;
        if (start + kEdge <= n.soundEnd && start > n.soundStart) start = n.soundStart;
        if (end - kEdge > n.soundStart && end < n.soundEnd) end = n.soundEnd;
    }
}

int countNotesInBar(std::uint32_t bar) {
    const TrackRecord& t = currentTrackRecord();
    if (t.noteCount == 0 || bar >= std::min(t.barCount, kMaxBarlines)) return 0;
    const float a = bar == 0 ? t.firstBarTime : t.barEndTimes[bar - 1];
    const float e = t.barEndTimes[bar];
    int count = 0;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        const NoteRecord& n = t.notes[i];
        if (!valid(i, n)) continue;
        if (n.start >= e - kEdge) break;
        if (n.end > a + kEdge) ++count;
    }
    return count;
}

int nextNoteAfterNextBarline(int note) {
    const TrackDocumentState& d = trackDocument();
    const TrackRecord& t = currentTrackRecord();
    if (t.noteCount == 0) return 0;
    const int last = static_cast<int>(t.noteCount) - 1;
    if (note < 0 || note > last) return last;
    const double block = t.blockDuration;
    const NoteRecord& from = t.notes[note];
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t k = 0; k < bars; ++k) {
        const float b = warpTimeToReferenceBars(t.barEndTimes[k], d.currentTrack);
        if (!(b > from.soundEnd - 0.001 + block + 0.001)) continue;
        for (int i = note + 1; i <= last; ++i)
            if (valid(static_cast<std::uint32_t>(i), t.notes[i]) && t.notes[i].soundStart >= b - 0.001f) return i;
        break;
    }
    return last;
}

int prevNoteBeforePrevBarline(int note) {
    const TrackDocumentState& d = trackDocument();
    const TrackRecord& t = currentTrackRecord();
    if (t.noteCount == 0 || note < 0 || note >= static_cast<int>(t.noteCount)) return 0;
    const double block = t.blockDuration;
    const NoteRecord& from = t.notes[note];
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    for (std::uint32_t k = 0; k < bars; ++k) {
        const float b = warpTimeToReferenceBars(t.barEndTimes[k], d.currentTrack);
        if (!(b > from.soundStart + 0.001 + block + 0.001)) continue;
        const float before = warpTimeToReferenceBars(k == 0 ? t.firstBarTime : t.barEndTimes[k - 1], d.currentTrack);
        for (int i = note - 1; i >= 0; --i)
            if (valid(static_cast<std::uint32_t>(i), t.notes[i]) && t.notes[i].soundEnd <= before + 0.001f) return i;
        break;
    }
    return 0;
}

}  // namespace cx
