#include "trackdoc/note_tidying.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace cx {

namespace {

constexpr float kEdge = 0.0001f;
// The share of an eighth note from which a gap between two notes is a rest.
constexpr float kPlayedRestShare = 0.75f;
// The same once the notes of a MIDI track hold their written lengths (played
// full, or given back what a steady articulation took from them): a gap is
// then a rest the file writes, down to a fifth of an eighth (less than a
// thirty-second), so that the rest closing an unfinished triplet (two thirds
// of an eighth) or a sixteenth rest stays.
constexpr float kWrittenRestShare = 0.2f;

// The rules as the passes below read them.
struct Rules {
    const NoteTidyRules& given;
    bool valid(std::uint32_t i, const NoteRecord& n) const { return given.isNoteValid ? given.isNoteValid(i, n) : true; }
};

bool isHead(const NoteRecord& n, std::uint32_t i) { return n.chordId == static_cast<float>(i); }
bool headOrAlone(const NoteRecord& n, std::uint32_t i) { return n.chordId == -1.0f || isHead(n, i); }

// Moves the records [first, n) so that new place k holds the record that was
// at order[k - first]; with remapChordIds the chord ids that name a moved
// chord head follow it.
void applyOrder(TrackRecord& t, std::uint32_t first, const std::vector<std::uint32_t>& order, bool remapChordIds) {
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
}

// Orders the notes [first, n) stably by (start, end) of the times chosen
// and adds the move to `order`; nothing when they were in order already.
template <typename StartOf, typename EndOf>
void orderBy(TrackRecord& t, std::uint32_t first, StartOf startOf, EndOf endOf, bool remapChordIds, NoteOrder& moves) {
    const std::uint32_t n = t.noteCount;
    if (first + 1 >= n) return;
    const auto before = [&](const NoteRecord& a, const NoteRecord& b) {
        return startOf(b) < startOf(a) || (startOf(b) == startOf(a) && endOf(b) < endOf(a));
    };
    bool ordered = true;
    for (std::uint32_t i = first; i + 1 < n && ordered; ++i)
        if (before(t.notes[i], t.notes[i + 1])) ordered = false;
    if (ordered) return;
    std::vector<std::uint32_t> order(n - first);
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const NoteRecord& x = t.notes[a];
        const NoteRecord& y = t.notes[b];
        return startOf(x) < startOf(y) || (startOf(x) == startOf(y) && endOf(x) < endOf(y));
    });
    applyOrder(t, first, order, remapChordIds);
    // This move after the ones before it.
    if (moves.from.empty()) {
        moves.from = std::move(order);
    } else {
        for (std::uint32_t& from : order) from = moves.from[from - first];
        moves.from = std::move(order);
    }
}

// The later notes of a chord head's chord, up to the first note of another
// chord that starts at or after the head's sounding end.
template <typename StartOf, typename Fn>
void forChordMembers(TrackRecord& t, std::uint32_t head, const Rules& rules, StartOf startOf, Fn fn) {
    const NoteRecord& h = t.notes[head];
    for (std::uint32_t j = head + 1; j < t.noteCount; ++j) {
        NoteRecord& m = t.notes[j];
        if (!rules.valid(j, m)) continue;
        if (m.chordId != static_cast<float>(head)) {
            if (startOf(m) >= h.soundEnd) break;
            continue;
        }
        fn(j, m);
    }
}

// The notes of a chord start together and last their mean length.
void alignChordTimes(TrackRecord& t, std::uint32_t first, double block, const Rules& rules) {
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        NoteRecord& head = t.notes[i];
        if (!rules.valid(i, head) || !isHead(head, i)) continue;
        float s = head.soundStart;
        double lengths = static_cast<double>(head.soundEnd) - head.soundStart;
        std::vector<std::uint32_t> chord{i};
        forChordMembers(t, i, rules, [](const NoteRecord& m) { return m.soundStart; },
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

// Played MIDI lets most notes go before their written end: some players by
// about the same share of each note (nine tenths, three quarters), some by
// about the same time (a key let go 30 ms early). Where most notes of a
// track are let go clearly before the next onset, the steadier of the two
// (the one whose notes stray less from its middle value) gives every note
// back the length it was written with, at most up to the next onset: a half
// note let go at nine tenths before a rest is written as a half note and not
// as a quarter tied to a dotted eighth, and dotted quarters let go at three
// quarters are not read as quarters tied to sixteenths before rests. Tracks
// played full length, or whose notes overlap, are left as they are.
//
// A MIDI file of two voices on one staff (a brass or wind part, a melody
// over its own bass line) lets every note go at the same share or time
// too, but the next onset after a note is often the other voice's, which
// enters while the note sounds. On a track that shows a second voice the
// articulation is therefore first measured to the next onset from each
// note's release on: where that is steady, the notes that start while
// another sounds belong to another voice, and every note gets its length
// back up to the next onset of its own line. A line of one voice whose
// keys were let go a little late here and there is measured note to note,
// and so is a track played legato (keys let go a little after the next
// went down), which is not steady so measured (its notes reach past the
// next onset, not up to the one after it).
constexpr float kPlayedFullShare = 0.97f;
constexpr float kShortestArticulation = 0.6f;
constexpr std::size_t kArticulationNotes = 4;
constexpr float kClosingNoteShare = 0.1f;
// Notes let go early by times or shares that stray from their middle by
// more than half of it on the whole follow no steady articulation.
constexpr float kSteadyStray = 0.5f;
// The share of each note is taken unless the time strays clearly less.
constexpr float kStrayMargin = 0.05f;
// An onset within this much of a note's release comes after it (a note held
// its full value ends on the tick the next note of its voice starts on), in
// seconds.
constexpr float kReleaseTolerance = 0.002f;
// A length given back reaches an onset that lies within this share of it.
constexpr float kReachedShare = 0.05f;

float medianOf(std::vector<float> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// How far the values stray from their middle m, as a share of it.
float strayShare(const std::vector<float>& values, float m) {
    if (!(m > 0.0f)) return std::numeric_limits<float>::max();
    std::vector<float> off;
    off.reserve(values.size());
    for (const float v : values) off.push_back(std::fabs(v - m));
    return medianOf(std::move(off)) / m;
}

constexpr float kNoOnset = std::numeric_limits<float>::max();

// The start of the next onset after note a (a valid note that heads a chord
// or is in none) that starts later than a; with ownLine, the first that
// starts from a's release on (one that starts while a sounds is another
// voice's). kNoOnset when none follows. The notes are in order of their
// starts.
float nextOnsetAfter(const TrackRecord& t, std::uint32_t a, const Rules& rules, bool ownLine = false) {
    const NoteRecord& na = t.notes[a];
    for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
        const NoteRecord& nb = t.notes[b];
        if (!rules.valid(b, nb) || !headOrAlone(nb, b) || !(nb.start > na.start + kEdge)) continue;
        if (ownLine && nb.start < na.soundEnd - kReleaseTolerance) continue;
        return nb.start;
    }
    return kNoOnset;
}

// Whether a note starts while note a sounds: a second voice enters under it.
bool startsUnder(const NoteRecord& a, const NoteRecord& b) {
    return b.start > a.start + kEdge && b.start < a.soundEnd - kReleaseTolerance;
}

// Each head and the start of the next onset after it.
struct Onset {
    std::uint32_t note;
    float next;
};

// How a track's notes were let go, measured to the onsets given.
struct Articulation {
    enum class Kind { None, Full, Detached } kind = Kind::None;
    float share = 0.0f;  // the share of the time to the next onset each note was let go early by
    float gap = 0.0f;    // the time each note was let go early by
    bool byTime = false;
};

Articulation articulationOf(const TrackRecord& t, const std::vector<Onset>& onsets) {
    // The time and the share of the time to the next onset that each note
    // was let go early by.
    std::vector<float> gaps, shares;
    for (const Onset& o : onsets) {
        if (o.next == kNoOnset) continue;
        const NoteRecord& n = t.notes[o.note];
        const float gap = std::max(0.0f, o.next - n.end);
        gaps.push_back(gap);
        shares.push_back(gap / (o.next - n.start));
    }
    Articulation a;
    if (shares.size() < kArticulationNotes) return a;
    a.share = medianOf(shares);
    if (a.share <= 1.0f - kPlayedFullShare) {
        a.kind = Articulation::Kind::Full;
        return a;
    }
    if (a.share > 1.0f - kShortestArticulation) return a;
    a.gap = medianOf(gaps);
    const float strayTime = strayShare(gaps, a.gap);
    const float strayShareOfNote = strayShare(shares, a.share);
    if (std::min(strayTime, strayShareOfNote) > kSteadyStray) return a;
    a.byTime = strayTime + kStrayMargin < strayShareOfNote;
    a.kind = Articulation::Kind::Detached;
    return a;
}

// The nearest onset to time x after note a's release, within `within` of
// x; kNoOnset when none is.
float onsetNear(const TrackRecord& t, std::uint32_t a, float x, float within, const Rules& rules) {
    const NoteRecord& na = t.notes[a];
    float best = kNoOnset;
    for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
        const NoteRecord& nb = t.notes[b];
        if (nb.start > x + within) break;
        if (!rules.valid(b, nb) || !headOrAlone(nb, b) || nb.start < na.soundEnd - kReleaseTolerance) continue;
        if (std::fabs(nb.start - x) <= within && (best == kNoOnset || std::fabs(nb.start - x) < std::fabs(best - x)))
            best = nb.start;
    }
    return best;
}

// What the tidying knows of a MIDI track's notes once their lengths are
// looked at.
struct WrittenLengths {
    // The notes hold their written lengths: the track was played full
    // length, or its steady articulation was given back.
    bool held = false;
    // A note that starts while another sounds is a second voice: the
    // articulation is steady to the next onset of each note's own line.
    bool voices = false;
};

// An overlap of the next onset that the tidying trims away, in seconds.
constexpr float kLittleOverlap = 0.1f;
// An overlap shorter than this share of the longer of the two notes is
// trimmed away too.
constexpr float kLittleOverlapShare = 0.33f;
// The notes entering under another that show a track to hold two voices.
constexpr int kSecondVoiceEntries = 2;

// Whether a MIDI track shows a second voice on its staff: notes that enter
// in the first half of a note that still sounds (an overlap long against
// the note), or a further onset under a note that is still held (a line
// moving over a held note). A one-voice line whose keys were let go late
// here and there (slurs played legato, the overlapping notes of a keyboard
// part or a sequencer) overlaps each next note by a part of its end alone,
// and its little overlaps are trimmed as a player's. One such entry may be
// a key held too long by mistake; from two on the track is read as two
// voices. Measured on the notated times as the tidying starts from them.
bool showsSecondVoice(const TrackRecord& t, const Rules& rules) {
    int entries = 0;
    for (std::uint32_t a = 0; a < t.noteCount; ++a) {
        const NoteRecord& na = t.notes[a];
        if (!rules.valid(a, na) || !headOrAlone(na, a)) continue;
        const float middle = (na.start + na.end) / 2.0f;
        int under = 0;
        for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
            const NoteRecord& nb = t.notes[b];
            if (nb.start >= na.end - kReleaseTolerance) break;
            if (!rules.valid(b, nb) || !headOrAlone(nb, b) || !(nb.start > na.start + kEdge)) continue;
            if (++under > 1 || nb.start < middle) ++entries;
            if (entries >= kSecondVoiceEntries) return true;
        }
    }
    return false;
}

// secondVoice: the track shows a second voice (showsSecondVoice).
WrittenLengths restoreDetachedLengths(TrackRecord& t, std::uint32_t first, bool secondVoice, const Rules& rules) {
    const auto onsetsTo = [&](bool ownLine) {
        std::vector<Onset> onsets;
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            const NoteRecord& n = t.notes[i];
            if (!rules.valid(i, n) || !headOrAlone(n, i)) continue;
            onsets.push_back({i, nextOnsetAfter(t, i, rules, ownLine)});
        }
        return onsets;
    };
    WrittenLengths result;
    std::vector<Onset> onsets;
    Articulation a;
    if (secondVoice) {
        onsets = onsetsTo(true);
        a = articulationOf(t, onsets);
    }
    if (a.kind != Articulation::Kind::None) {
        result.voices = true;
    } else {
        onsets = onsetsTo(false);
        a = articulationOf(t, onsets);
    }
    if (a.kind == Articulation::Kind::None) return result;
    result.held = true;
    if (a.kind == Articulation::Kind::Full) return result;
    const auto writtenEnd = [&](const NoteRecord& n) {
        return a.byTime ? n.end + a.gap : n.start + (n.end - n.start) / (1.0f - a.share);
    };
    // A note with no onset after it is held to the last barline when its
    // length given back ends there (a closing whole note let go early);
    // otherwise it keeps its end.
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    const float lastBarline = bars > 0 ? t.barEndTimes[bars - 1] : 0.0f;
    for (const Onset& o : onsets) {
        if (o.note < first) continue;
        NoteRecord& n = t.notes[o.note];
        const float written = writtenEnd(n);
        if (result.voices) {
            // The onset the length given back reaches: the note is held to
            // it, and the onsets between its release and there are the
            // other voice's (a half note let go at four fifths while the
            // other voice's triplet goes on).
            const float reached = onsetNear(t, o.note, written, kReachedShare * (written - n.start), rules);
            if (reached != kNoOnset) {
                n.end = std::max(n.end, reached - kEdge);
                continue;
            }
        }
        if (o.next != kNoOnset) {
            n.end = std::max(n.end, std::min(written, o.next - kEdge));
        } else if (n.end < lastBarline && std::fabs(written - lastBarline) <= kClosingNoteShare * (written - n.start)) {
            n.end = lastBarline - kEdge;
        }
    }
    return result;
}

// True when the first `bars` barlines stand in time order, so that the
// passes below may look a barline up instead of walking them all.
bool barlinesInOrder(const TrackRecord& t, std::uint32_t bars) {
    for (std::uint32_t k = 1; k < bars; ++k)
        if (!(t.barEndTimes[k - 1] <= t.barEndTimes[k])) return false;
    return true;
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

// Whether the gap from note a's notated end to the next onset closes (the
// note is written held to it): the gap is short, and not most of an eighth
// of its bar (eighth; 0 when the bar is not known), which is a played rest;
// restShare is the share of the eighth from which a gap is a rest.
bool gapCloses(const NoteRecord& a, float nextStart, float eighth, float restShare = kPlayedRestShare) {
    const float gap = nextStart - a.end;
    const bool playedRest = eighth > 0.0f && gap >= restShare * eighth;
    return !playedRest && (nextStart - a.start < 0.4f || gap < 0.3f);
}

// Notated edges within half a grid step (or a quarter of the note) of a
// barline go to its side. An edge just that far away is no nearer the
// barline than the grid point before it: a MIDI file's eighth before the
// barline, on a grid of quarters, keeps its place.
//
// On a track without audio the notes come from MIDI: their edges are where
// the keys went down and up, not where a sound was heard to start and fade.
// A long note's edge is taken for one played a little off the barline only
// within half a grid step or a sixteenth of it (a long note that enters an
// eighth before the barline is a syncopation, not a downbeat played early),
// and a note's end
// is where it is written held to: a note played detached is let go before
// the next onset, so that a quarter held over the barline from the last
// eighth, let go at nine tenths of its length, is measured at that onset
// and not cut at the barline.
//
// restShare: the share of an eighth from which a gap after a note is a rest
// (a note before a rest is not held to the next onset); voices: a note that
// starts while another sounds is a second voice, and a note is held to the
// next onset of its own line.
void snapEdgesToBarlines(TrackRecord& t, std::uint32_t first, double block, float restShare, bool voices,
                         const Rules& rules) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    const TimeSignatureRecord& ts = rules.given.timeSignature;
    const int finest = rules.given.finestNoteValue;
    if (bars == 0 || ts.numerator <= 0 || finest <= 0) return;
    // With the barlines in order, a note looks only at those from its start
    // on and stops at the first beyond its end: its start only grows and its
    // end only grows at a barline it holds, so the barlines skipped are the
    // ones the full walk would pass over.
    const float* ends = t.barEndTimes;
    const bool ordered = barlinesInOrder(t, bars);
    const bool keyReleases = t.tempFileNumber == kNoTempFiles;
    const auto eighthOf = [&](double bar) { return bar * ts.denominator / (8.0 * ts.numerator); };
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        NoteRecord& n = t.notes[i];
        if (!rules.valid(i, n)) continue;
        const std::uint32_t from =
            ordered ? static_cast<std::uint32_t>(std::lower_bound(ends, ends + bars, n.start) - ends) : 0;
        for (std::uint32_t k = from; k < bars; ++k) {
            const float b = t.barEndTimes[k];
            if (ordered && b > n.end) break;
            if (!(n.start <= b && b <= n.end)) continue;
            const float p = k == 0 ? t.firstBarTime : t.barEndTimes[k - 1];
            const double g = (static_cast<double>(b) - p) * ts.denominator / (static_cast<double>(finest) * ts.numerator);
            double reach = std::max(g, (static_cast<double>(n.end) - n.start) / 2.0) * 0.5;
            if (keyReleases) reach = std::min(reach, std::max(g, eighthOf(b - p)) * 0.5);
            const double tolerance = reach - kEdge;
            if (b - n.start <= tolerance) n.start = b + kEdge;
            float heldTo = n.end;
            if (keyReleases) {
                // A note that sounds on a little into the next onset (not
                // a voice held under it) is held to it too: the overlap is
                // trimmed there.
                const float next = nextOnsetAfter(t, i, rules, voices);
                const bool overlapsALittle = !voices && next <= n.end && n.end - next <= kLittleOverlap &&
                                             next >= (n.start + n.end) / 2.0f;
                if (next != kNoOnset &&
                    (overlapsALittle || (next > n.end && gapCloses(n, next, eighthAt(t, bars, ordered, ts, n.end), restShare))))
                    heldTo = next;
            }
            if (heldTo - b <= tolerance) n.end = b - kEdge;
            if (n.end - n.start < 2.0 * block) n.end = static_cast<float>(n.start + 2.0 * block);
        }
    }
}

// The finest note value the bars are written in, and the farthest a time
// read from a MIDI file's ticks lies from the point of the bar it was
// written on (the ticks and the seconds rounded), in seconds.
constexpr int kWrittenGridValue = 32;
constexpr double kWrittenTolerance = 0.001;

// Whether time x stands on a point of the bar that holds it at which a
// note can be written: a thirty-second or a thirty-second of a triplet.
// False where no bar holds x (or the barlines are not in order).
bool onWrittenGrid(const TrackRecord& t, std::uint32_t bars, bool ordered, const TimeSignatureRecord& ts, float x) {
    if (!ordered || bars == 0 || ts.numerator <= 0 || ts.denominator <= 0) return false;
    if (x < t.firstBarTime - kWrittenTolerance) return false;
    const float* end =
        std::lower_bound(t.barEndTimes, t.barEndTimes + bars, static_cast<float>(x - kWrittenTolerance));
    if (end == t.barEndTimes + bars) return false;
    const double start = end == t.barEndTimes ? t.firstBarTime : *(end - 1);
    const double step =
        (static_cast<double>(*end) - start) * ts.denominator / (3.0 * kWrittenGridValue * ts.numerator);
    if (!(step > 0.0)) return false;
    const double steps = (x - start) / step;
    return std::fabs(steps - std::round(steps)) * step <= kWrittenTolerance;
}

// A note overlapping the next chord or note a little ends where it
// starts.
//
// On a track without audio the notes were read from keys. On a track that
// shows a second voice (secondVoice), a note whose end and the onset it
// overlaps both stand on the bar's written grid was written so: the other
// voice enters under it (two voices of one staff in a MIDI file), and the
// note keeps its length, as the voice writes it; a key let go a little
// after the next went down (legato) is let go anywhere and is trimmed.
// With voices (the track's notes let go steadily before the next onset of
// their own line, too) every note that starts while another sounds is such
// a voice, wherever the keys were let go. On a track of one voice every
// little overlap is a key let go late, on the grid or off it (a slur of a
// sequencer's melody held a thirty-second into the next note).
void trimOverlaps(TrackRecord& t, std::uint32_t first, double block, bool secondVoice, bool voices,
                  const Rules& rules) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    const bool ordered = barlinesInOrder(t, bars);
    const bool keyReleases = t.tempFileNumber == kNoTempFiles;
    const auto written = [&](float x) {
        return keyReleases && secondVoice && onWrittenGrid(t, bars, ordered, rules.given.timeSignature, x);
    };
    for (std::uint32_t a = first; a < t.noteCount; ++a) {
        NoteRecord& na = t.notes[a];
        if (!rules.valid(a, na)) continue;
        const bool endWritten = written(na.end);
        for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
            const NoteRecord& nb = t.notes[b];
            if (!rules.valid(b, nb) || !headOrAlone(nb, b)) continue;
            if (nb.start > na.end - kEdge) break;
            const float middleB = (nb.start + nb.end) / 2.0f;
            if (!(na.end + kEdge <= middleB)) continue;
            const float overlap = na.end - nb.start;
            const float longer = std::max(na.end - na.start, nb.end - nb.start);
            const float middleSoundA = (na.soundStart + na.soundEnd) / 2.0f;
            if ((overlap <= kLittleOverlap || overlap < kLittleOverlapShare * longer) && nb.start >= middleSoundA &&
                nb.start >= na.start + 2.0 * block) {
                if (endWritten && written(nb.start)) continue;
                if (voices && startsUnder(na, nb)) continue;
                na.end = nb.start - kEdge;
                break;
            }
        }
    }
}

// Short gaps close, so that a melody reads legato. Once the barlines are
// laid, a gap of most of an eighth of its bar is a played rest and stays:
// at quick tempos an eighth rest lasts less than the fixed limit, and
// closing it wrote a quarter and an eighth rest as a dotted quarter.
// restShare: the share of an eighth from which a gap is a rest; with
// writtenRests (the notes hold their written lengths) a gap before the last
// barline is such a rest too: a file's last eighth before the rests that
// end its bar stays an eighth.
void closeGaps(TrackRecord& t, std::uint32_t first, bool snapToBarlines, float restShare, bool writtenRests,
               const Rules& rules) {
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    const float* barEnds = t.barEndTimes;
    const bool ordered = barlinesInOrder(t, bars);
    const TimeSignatureRecord& ts = rules.given.timeSignature;
    for (std::uint32_t a = first; a < t.noteCount; ++a) {
        NoteRecord& na = t.notes[a];
        if (!rules.valid(a, na)) continue;
        bool changed = false;
        float nextStart = std::numeric_limits<float>::max();
        for (std::uint32_t b = a + 1; b < t.noteCount; ++b) {
            const NoteRecord& nb = t.notes[b];
            if (!rules.valid(b, nb) || !headOrAlone(nb, b) || !(nb.start > na.end - kEdge)) continue;
            nextStart = nb.start;
            const float eighth = snapToBarlines ? eighthAt(t, bars, ordered, ts, na.end) : 0.0f;
            if (gapCloses(na, nb.start, eighth, restShare)) {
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
            const float eighth = writtenRests ? eighthAt(t, bars, ordered, ts, na.end) : 0.0f;
            const bool rest = eighth > 0.0f && e - na.end >= restShare * eighth;
            if (na.end < e && nextStart >= e && !rest && (e - na.start < 0.7f || e - na.end < 0.3f)) na.end = e - kEdge;
        }
    }
}

// The notes of a chord end with their head.
void endChordsTogether(TrackRecord& t, std::uint32_t first, const Rules& rules) {
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        const NoteRecord& head = t.notes[i];
        if (!rules.valid(i, head) || !isHead(head, i)) continue;
        const float end = head.end;
        forChordMembers(t, i, rules, [](const NoteRecord& m) { return m.start; },
                        [&](std::uint32_t, NoteRecord& m) { m.end = end; });
    }
}

}  // namespace

std::vector<std::uint32_t> NoteOrder::to() const {
    std::vector<std::uint32_t> places(from.size());
    for (std::size_t k = 0; k < from.size(); ++k) places[from[k] - first] = static_cast<std::uint32_t>(first + k);
    return places;
}

NoteTidyResult tidyTrackNotes(TrackRecord& t, const NoteTidyRequest& request, const NoteTidyRules& given) {
    NoteTidyResult result;
    const std::uint32_t first = request.firstNote;
    if (t.noteCount == 0 || first >= t.noteCount) return result;
    result.order.first = first;
    const Rules rules{given};
    const double block = t.blockDuration;

    // In order of sounding time.
    orderBy(t, first, [](const NoteRecord& n) { return n.soundStart; }, [](const NoteRecord& n) { return n.soundEnd; },
            false, result.order);
    // The notated times start from the sounding times.
    for (std::uint32_t i = first; i < t.noteCount; ++i) {
        t.notes[i].start = t.notes[i].soundStart;
        t.notes[i].end = t.notes[i].soundEnd;
    }
    // Chords.
    if (given.groupChords) result.stavesChanged = given.groupChords(t, first, request.refreshStaves);
    // Chord members start together, snapped to the barlines when asked.
    alignChordTimes(t, first, block, rules);
    // Notes of a track without audio come from MIDI, played detached; their
    // written lengths are given back once the bars are laid (the tempo
    // search reads the notes as they were played).
    // Whether such a track holds two voices on its staff is read from the
    // notes as they were played.
    const bool keyReleases = t.tempFileNumber == kNoTempFiles;
    const bool secondVoice = keyReleases && showsSecondVoice(t, rules);
    const WrittenLengths written = request.snapToBarlines && keyReleases
                                       ? restoreDetachedLengths(t, first, secondVoice, rules)
                                       : WrittenLengths{};
    const float restShare = written.held ? kWrittenRestShare : kPlayedRestShare;
    if (request.snapToBarlines) snapEdgesToBarlines(t, first, block, restShare, written.voices, rules);
    // In order of notated time; chord ids follow their heads.
    orderBy(t, first, [](const NoteRecord& n) { return n.start; }, [](const NoteRecord& n) { return n.end; }, true,
            result.order);
    // Overlaps are trimmed, gaps closed and chords ended together.
    trimOverlaps(t, first, block, secondVoice, written.voices, rules);
    closeGaps(t, first, request.snapToBarlines, restShare, written.held, rules);
    endChordsTogether(t, first, rules);
    return result;
}

}  // namespace cx
