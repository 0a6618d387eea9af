#include "rhythm/staff_voice_assignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "rhythm/rhythm_state.h"
#include "rhythm/tolerant_time.h"
#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "trackdoc/track_record.h"

namespace cx {

namespace {

constexpr int kWideSpan = 15;  // semitones from which notes leave one staff
constexpr float kNoNeighbour = 10000.0f;

std::vector<std::uint32_t>& successorChain() {
    static std::vector<std::uint32_t> chain;
    return chain;
}

NoteRecord& note(TrackRecord& track, std::uint32_t i) { return track.notes[i]; }
int pitchOf(TrackRecord& track, std::uint32_t i) { return track.notes[i].chordEntries[0].pitch; }

// sum / count to the nearest integer, halves to even.
int meanPitch(long sum, long count) {
    if (count <= 0) return 0;
    const long q = sum / count;
    const long r = sum % count;
    if (2 * r > count) return static_cast<int>(q + 1);
    if (2 * r == count) return static_cast<int>(q % 2 == 0 ? q : q + 1);
    return static_cast<int>(q);
}

CatalogueInstrument trackInstrument(const TrackRecord& t) {
    const char16_t* name = t.instrumentName;
    std::u16string_view view(name, std::find(name, name + kInstrumentNameLength, u'\0') - name);
    CatalogueInstrument instrument;
    findInstrumentDefinition(view, -1, &instrument);
    return instrument;
}

std::vector<std::uint32_t> validNotesByStart(const TrackRecord& track) {
    const TrackRecord& t = track;
    // The starts sit side by side while they are compared (the note records
    // are large); the order is that of CompareNoteStarts, and a track kept
    // in order by the note sort needs no sorting at all.
    struct Start {
        float time;
        std::uint32_t note;
    };
    const auto earlier = [](const Start& a, const Start& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.note < b.note;
    };
    std::vector<Start> starts;
    bool comparable = true;  // no start that is not a number
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        if (!isNoteValidForRhythm(track, i)) continue;
        const float time = t.notes[i].start;
        comparable = comparable && time == time;
        starts.push_back({time, i});
    }
    if (!comparable || !std::is_sorted(starts.begin(), starts.end(), earlier))
        std::stable_sort(starts.begin(), starts.end(), earlier);
    std::vector<std::uint32_t> out;
    out.reserve(starts.size());
    for (const Start& s : starts) out.push_back(s.note);
    return out;
}

using StartKey = std::pair<float, std::uint32_t>;

// The notes of one staff and voice by (time, note index), in order: a sorted
// array with the lookups of an ordered set, filled in one go and sorted once.
class TimeIndex {
public:
    using const_iterator = std::vector<StartKey>::const_iterator;
    void clear() { keys_.clear(); }
    void append(StartKey k) { keys_.push_back(k); }
    void sort() {
        if (!std::is_sorted(keys_.begin(), keys_.end())) std::sort(keys_.begin(), keys_.end());
    }
    void insert(StartKey k) {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), k);
        if (at == keys_.end() || k < *at) keys_.insert(at, k);
    }
    void erase(StartKey k) {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), k);
        if (at != keys_.end() && !(k < *at)) keys_.erase(at);
    }
    // Takes out the notes marked in `gone` (indexed by note) in one pass.
    void eraseMarked(const std::vector<bool>& gone) {
        keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [&](const StartKey& k) { return gone[k.second]; }),
                    keys_.end());
    }
    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }
    const_iterator lower_bound(StartKey k) const { return std::lower_bound(keys_.begin(), keys_.end(), k); }
    const_iterator upper_bound(StartKey k) const { return std::upper_bound(keys_.begin(), keys_.end(), k); }

private:
    std::vector<StartKey> keys_;
};

// What the assignment works with: the valid notes in start order, the notes
// still sounding when each starts, and the notes of every staff and voice by
// start and by end.
struct AssignmentContext {
    explicit AssignmentContext(TrackRecord& t) : track(t) {}

    TrackRecord& track;
    std::vector<std::uint32_t> byStart;
    std::vector<std::size_t> rankOf;  // note index -> place in byStart
    // The notes still sounding when each note starts, in note order: one
    // stretch of overlapData per note (empty for a note that is not valid).
    std::vector<std::uint32_t> overlapData;
    std::vector<std::pair<std::size_t, std::size_t>> overlapSpans;
    TimeIndex starts[2][4];
    TimeIndex ends[2][4];

    void build() {
        const TrackRecord& t = track;
        byStart = validNotesByStart(track);
        rankOf.assign(t.noteCount, std::numeric_limits<std::size_t>::max());
        overlapData.clear();
        overlapSpans.assign(t.noteCount, {0, 0});
        std::vector<std::uint32_t> sounding;
        for (std::size_t r = 0; r < byStart.size(); ++r) {
            const std::uint32_t c = byStart[r];
            rankOf[c] = r;
            const float s = note(track, c).start;
            sounding.erase(std::remove_if(sounding.begin(), sounding.end(),
                                          [&](std::uint32_t l) { return !(s < note(track, l).end); }),
                           sounding.end());
            const std::size_t from = overlapData.size();
            overlapData.insert(overlapData.end(), sounding.begin(), sounding.end());
            std::sort(overlapData.begin() + static_cast<std::ptrdiff_t>(from), overlapData.end());
            overlapSpans[c] = {from, sounding.size()};
            sounding.push_back(c);
        }
        fileByStaffAndVoice();
    }
    // The notes of every staff and voice afresh (after the staves changed).
    void fileByStaffAndVoice() {
        for (auto& staff : starts)
            for (auto& v : staff) v.clear();
        for (auto& staff : ends)
            for (auto& v : staff) v.clear();
        for (std::uint32_t c : byStart) {
            const NoteRecord& n = note(track, c);
            if (n.staff > 1 || n.voice > 3) continue;
            starts[n.staff][n.voice].append({n.start, c});
            ends[n.staff][n.voice].append({n.end, c});
        }
        for (auto& staff : starts)
            for (auto& v : staff) v.sort();
        for (auto& staff : ends)
            for (auto& v : staff) v.sort();
    }
    // Files a note under its staff and voice (when it has one).
    void index(std::uint32_t c) {
        const NoteRecord& n = note(track, c);
        if (n.staff > 1 || n.voice > 3) return;
        starts[n.staff][n.voice].insert({n.start, c});
        ends[n.staff][n.voice].insert({n.end, c});
    }
    void unindex(std::uint32_t c) {
        const NoteRecord& n = note(track, c);
        if (n.staff > 1 || n.voice > 3) return;
        starts[n.staff][n.voice].erase({n.start, c});
        ends[n.staff][n.voice].erase({n.end, c});
    }
    std::span<const std::uint32_t> overlaps(std::uint32_t c) const {
        const auto [from, count] = overlapSpans[c];
        return {overlapData.data() + from, count};
    }
    void setVoice(std::uint32_t c, std::uint8_t voice) {
        unindex(c);
        note(track, c).voice = voice;
        if (isNoteValidForRhythm(track, c)) index(c);
    }
    // setVoice(n, kVoiceUnassigned) for every note of the range, with one
    // pass over each index instead of one removal per note.
    void unassignVoices(const std::vector<std::uint32_t>& range) {
        std::vector<bool> gone(track.noteCount, false);
        for (std::uint32_t c : range) gone[c] = true;
        for (auto& staff : starts)
            for (auto& v : staff) v.eraseMarked(gone);
        for (auto& staff : ends)
            for (auto& v : staff) v.eraseMarked(gone);
        for (std::uint32_t c : range) note(track, c).voice = kVoiceUnassigned;
    }
    // The track's instrument, looked up once for the whole assignment.
    const CatalogueInstrument& instrument() {
        if (!instrument_) instrument_ = trackInstrument(track);
        return *instrument_;
    }

private:
    std::optional<CatalogueInstrument> instrument_;
};

// ---------------------------------------------------------------- staves

bool bassSuitsBetter(const TrackRecord& t, int pitch, const CatalogueInstrument& instrument) {
    return clefCandidateIsCentral(kTrebleClef, 0, kBassClef, 0, t.keySignature, pitch, -instrument.transposition) == 0;
}

void splitWideCluster(const AssignmentContext& ctx, const std::vector<std::uint32_t>& range,
                      const std::vector<std::uint32_t>& cluster) {
    TrackRecord& track = ctx.track;
    std::vector<std::uint32_t> byPitch = cluster;
    std::stable_sort(byPitch.begin(), byPitch.end(),
                     [&track](std::uint32_t a, std::uint32_t b) { return pitchOf(track, a) < pitchOf(track, b); });
    const std::uint32_t rangeFirst = range.front();
    const auto overlapsWith = [&](std::uint32_t n, bool higher) {
        const auto beyond = [&](std::uint32_t other) {
            return higher ? pitchOf(track, other) > pitchOf(track, n) : pitchOf(track, other) < pitchOf(track, n);
        };
        // The range is a stretch of the start order.
        auto at = range.begin() + static_cast<std::ptrdiff_t>(ctx.rankOf[n] - ctx.rankOf[range.front()]);
        if (at >= range.end() || *at != n) at = std::find(range.begin(), range.end(), n);
        for (auto it = at == range.end() ? at : at + 1; it != range.end(); ++it) {
            if (!(note(track, *it).start < note(track, n).end)) break;
            if (beyond(*it)) return true;
        }
        for (std::uint32_t l : ctx.overlaps(n))
            if (l >= rangeFirst && beyond(l)) return true;
        return false;
    };
    std::set<std::uint32_t> upper;
    std::set<std::uint32_t> lower;
    int upperBound = pitchOf(track, byPitch.back());
    int lowerBound = pitchOf(track, byPitch.front());
    int hi = static_cast<int>(byPitch.size()) - 1;
    std::size_t lo = 0;
    for (;;) {
        for (; hi >= 0 && pitchOf(track, byPitch[hi]) >= upperBound; --hi) {
            const std::uint32_t n = byPitch[hi];
            if (lower.count(n) == 0 && !overlapsWith(n, true)) upper.insert(n);
        }
        for (; lo < byPitch.size() && pitchOf(track, byPitch[lo]) <= lowerBound; ++lo) {
            const std::uint32_t n = byPitch[lo];
            if (upper.count(n) == 0 && !overlapsWith(n, false)) lower.insert(n);
        }
        if (hi < 0) break;
        --upperBound;
        ++lowerBound;
    }
    for (std::uint32_t n : upper) note(track, n).staff = 0;
    for (std::uint32_t n : lower) note(track, n).staff = 1;
    const auto nearestInLength = [&](const std::set<std::uint32_t>& set, std::uint32_t n) -> std::optional<std::uint32_t> {
        std::optional<std::uint32_t> best;
        float bestDiff = 0.0f;
        const float length = note(track, n).end - note(track, n).start;
        for (std::uint32_t m : set) {
            const float d = std::fabs((note(track, m).end - note(track, m).start) - length);
            if (!best || d < bestDiff) {
                best = m;
                bestDiff = d;
            }
        }
        return best;
    };
    for (std::uint32_t n : cluster) {
        if (upper.count(n) != 0 || lower.count(n) != 0) continue;
        const auto u = nearestInLength(upper, n);
        const auto l = nearestInLength(lower, n);
        const int toUpper = u ? std::abs(pitchOf(track, n) - pitchOf(track, *u)) : std::numeric_limits<int>::max();
        const int toLower = l ? std::abs(pitchOf(track, n) - pitchOf(track, *l)) : std::numeric_limits<int>::max();
        note(track, n).staff = (l && toLower < toUpper) ? 1 : 0;
    }
}

// ---------------------------------------------------------------- reach

// A five-line staff's lines lie at positions 12 to 20: a head from 5 to 27
// hangs on at most three ledger lines.
constexpr int kLowestNearPosition = 5;
constexpr int kHighestNearPosition = 27;
// Notes starting this close together are struck together.
constexpr float kStruckTogether = 0.05f;

struct StaffClef {
    int clef;
    int shift;
};
// The clefs score generation writes a grand staff with: treble, treble an
// octave and two octaves up, bass, bass an octave and two octaves down.
constexpr StaffClef kGrandStaffClefs[] = {{kTrebleClef, 0}, {kTrebleClef, 2}, {kTrebleClef, 4},
                                          {kBassClef, 0},   {kBassClef, 1},   {kBassClef, 3}};

// The plain clefs, each alone.
constexpr StaffClef kPlainTreble[] = {{kTrebleClef, 0}};
constexpr StaffClef kPlainBass[] = {{kBassClef, 0}};

// One of the clefs writes every note within three ledger lines of the staff.
bool oneClefReaches(TrackRecord& track, const std::vector<std::uint32_t>& notes, int transposition,
                    std::span<const StaffClef> clefs = kGrandStaffClefs) {
    for (const StaffClef& c : clefs) {
        const bool all = std::all_of(notes.begin(), notes.end(), [&](std::uint32_t n) {
            const int p = staffPositionForPitch(pitchOf(track, n) + transposition, track.keySignature, c.clef, c.shift);
            return p >= kLowestNearPosition && p <= kHighestNearPosition;
        });
        if (all) return true;
    }
    return false;
}

// A short low note struck with a higher one: it starts within this of the
// higher note's start (the onset of a low tone is found up to 80 ms after
// its attack), lies more than an octave below it, and sounds shorter than
// it and no longer than a hammer's thump. It is the thump a struck string
// knocks out of the instrument as it starts, or a short note of the left
// hand under the melody's; either way it is no part of the melody's line.
// The same holds for such a note under a higher note that sounds on through
// it: a melody note struck again can be heard as one long note, and the
// thump of its second attack then lies inside it.
constexpr float kStruckWithin = 0.08f;
constexpr int kStruckBelow = 13;
constexpr float kThumpLength = 0.3f;

// The valid notes of `notes` that are short low notes struck with a higher
// note, or under one that sounds through them, marked by note index.
std::vector<bool> lowNotesStruckWithHigher(const AssignmentContext& ctx, const std::vector<std::uint32_t>& notes) {
    TrackRecord& track = ctx.track;
    std::vector<bool> marked(track.noteCount, false);
    for (std::uint32_t n : notes) {
        if (!isNoteValidForRhythm(track, n)) continue;
        const NoteRecord& low = note(track, n);
        const float length = low.soundEnd - low.soundStart;
        if (!(length <= kThumpLength)) continue;
        const auto struckWith = [&](std::uint32_t m) {
            const NoteRecord& high = note(track, m);
            return m != n && pitchOf(track, m) - pitchOf(track, n) >= kStruckBelow &&
                   std::fabs(high.start - low.start) <= kStruckWithin && length < high.soundEnd - high.soundStart;
        };
        const auto heldOver = [&](std::uint32_t m) {
            const NoteRecord& high = note(track, m);
            return pitchOf(track, m) - pitchOf(track, n) >= kStruckBelow && !(low.end > high.end) &&
                   length < high.soundEnd - high.soundStart;
        };
        bool found = false;
        for (std::uint32_t m : ctx.overlaps(n)) found = found || struckWith(m) || heldOver(m);
        for (std::size_t r = ctx.rankOf[n] + 1; r < ctx.byStart.size() && !found; ++r) {
            const std::uint32_t m = ctx.byStart[r];
            if (note(track, m).start > low.start + kStruckWithin) break;
            found = struckWith(m);
        }
        marked[n] = found;
    }
    return marked;
}

// Two notes sound together when they are struck together or one sounds
// through at least half of the other: their heads stand side by side, and a
// clef change between them would not help the reader.
bool soundTogether(const NoteRecord& a, const NoteRecord& b) {
    if (std::fabs(a.start - b.start) <= kStruckTogether) return true;
    const float overlap = std::min(a.end, b.end) - std::max(a.start, b.start);
    const float shorter = std::min(a.end - a.start, b.end - b.start);
    return overlap > 0.0f && overlap >= 0.5f * shorter;
}

// The notes of the staff that sound together with note n (n itself when it
// is on the staff).
std::vector<std::uint32_t> soundingWith(const AssignmentContext& ctx, std::uint32_t n, int staff) {
    TrackRecord& track = ctx.track;
    const NoteRecord& own = note(track, n);
    std::vector<std::uint32_t> out;
    const auto consider = [&](std::uint32_t m) {
        if (note(track, m).staff == staff && (m == n || soundTogether(own, note(track, m)))) out.push_back(m);
    };
    for (std::uint32_t m : ctx.overlaps(n)) consider(m);
    for (std::size_t r = ctx.rankOf[n]; r < ctx.byStart.size(); ++r) {
        const std::uint32_t m = ctx.byStart[r];
        if (m != n && !(note(track, m).start < std::max(own.end, own.start + kStruckTogether))) break;
        consider(m);
    }
    return out;
}

// The staves keep their notes within reach. Notes of one staff that sound
// together are written with one clef; where no clef writes them all within
// three ledger lines of the staff (a low note of the upper staff under a
// high one, or a high note of the lower staff over a low one), the notes
// beyond reach go to the other staff when it writes them, with its own
// notes sounding there, under one clef.
void keepStavesWithinReach(AssignmentContext& ctx, const std::vector<std::uint32_t>& range) {
    TrackRecord& track = ctx.track;
    const int transposition = -ctx.instrument().transposition;
    for (std::uint32_t n : range) {
        const int staff = note(track, n).staff;
        if (staff > 1) continue;
        std::vector<std::uint32_t> group = soundingWith(ctx, n, staff);
        if (oneClefReaches(track, group, transposition)) continue;
        // From the far side inwards: the upper staff's lowest notes first,
        // the lower staff's highest.
        std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
            return staff == 0 ? pitchOf(track, a) < pitchOf(track, b) : pitchOf(track, a) > pitchOf(track, b);
        });
        std::size_t beyond = 1;
        while (beyond < group.size() &&
               !oneClefReaches(track, std::vector<std::uint32_t>(group.begin() + static_cast<std::ptrdiff_t>(beyond),
                                                                  group.end()),
                               transposition))
            ++beyond;
        if (beyond >= group.size()) continue;
        const std::vector<std::uint32_t> leaving(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(beyond));
        std::vector<std::uint32_t> there = leaving;
        for (std::uint32_t m : leaving)
            for (std::uint32_t o : soundingWith(ctx, m, 1 - staff))
                if (std::find(there.begin(), there.end(), o) == there.end()) there.push_back(o);
        if (!oneClefReaches(track, there, transposition)) continue;
        for (std::uint32_t m : leaving) note(track, m).staff = static_cast<std::uint8_t>(1 - staff);
    }
}

void assignStavesIn(AssignmentContext& ctx, const std::vector<std::uint32_t>& range) {
    TrackRecord& track = ctx.track;
    const CatalogueInstrument& instrument = ctx.instrument();
    bool twoStaves = false;
    for (int i = 0; i < std::min<int>(instrument.clefCount, 4); ++i)
        if (instrument.clefs[static_cast<std::size_t>(i)].kind == kTwoStaffClef) twoStaves = true;
    if (!twoStaves) {
        track.staffCount = 1;
        for (std::uint32_t i = 0; i < track.noteCount; ++i) track.notes[i].staff = 0;
        return;
    }
    if (range.empty()) return;
    for (std::uint32_t n : range) note(track, n).staff = kStaffUnassigned;
    const std::vector<bool> struckLow = lowNotesStruckWithHigher(ctx, ctx.byStart);
    // Notes outside the range already on the lower staff keep the track on
    // two. Short low notes struck with the melody that went there alone keep
    // the lower staff but leave the melody its own staff.
    bool lowerElsewhere = false;
    bool struckElsewhere = false;
    for (std::uint32_t i = 0; i < track.noteCount && !lowerElsewhere; ++i) {
        if (!isNoteValidForRhythm(track, i) || track.notes[i].staff != 1) continue;
        (struckLow[i] ? struckElsewhere : lowerElsewhere) = true;
    }
    std::vector<std::uint32_t> lowerList;
    bool wide = false;
    // A cluster wider than one hand spans, leaving out the low notes struck
    // with higher ones: the two hands play it.
    bool spread = false;
    bool lineKept = false;  // the melody on the upper staff, struck low notes below

    for (std::size_t i = 0; i < range.size();) {
        float latest = note(track, range[i]).end;
        std::size_t j = i + 1;
        while (j < range.size()) {
            const NoteRecord& n = note(track, range[j]);
            if (!(n.start < n.end && n.start < latest)) break;
            latest = std::max(latest, n.end);
            ++j;
        }
        if (j - i >= 2) {
            const std::vector<std::uint32_t> cluster(range.begin() + static_cast<std::ptrdiff_t>(i),
                                                     range.begin() + static_cast<std::ptrdiff_t>(j));
            int high = pitchOf(track, cluster.front());
            int low = high;
            long sum = 0;
            bool oneChord = true;
            const float chord = note(track, cluster.front()).chordId;
            std::optional<int> highAbove, lowAbove;  // without the struck low notes
            for (std::size_t k = 0; k < cluster.size(); ++k) {
                const int p = pitchOf(track, cluster[k]);
                high = std::max(high, p);
                low = std::min(low, p);
                sum += p;
                if (k > 0 && (note(track, cluster[k]).chordId == -1.0f || note(track, cluster[k]).chordId != chord))
                    oneChord = false;
                if (!struckLow[cluster[k]]) {
                    highAbove = std::max(highAbove.value_or(p), p);
                    lowAbove = std::min(lowAbove.value_or(p), p);
                }
            }
            if (highAbove && *highAbove - *lowAbove >= kWideSpan) spread = true;
            if (high - low < kWideSpan && oneChord) {
                for (std::uint32_t n : cluster) note(track, n).staff = 0;
                if (bassSuitsBetter(track, meanPitch(sum, static_cast<long>(cluster.size())), instrument))
                    lowerList.insert(lowerList.end(), cluster.begin(), cluster.end());
            } else {
                track.staffCount = 2;
                wide = true;
                splitWideCluster(ctx, range, cluster);
            }
        }
        i = j;
    }

    // Single notes, bar by bar.
    const CBarlineList& list = getBarlineList();
    std::vector<std::uint32_t> waiting;
    for (std::uint32_t n : range)
        if (note(track, n).staff == kStaffUnassigned) waiting.push_back(n);
    std::uint32_t bar = 0;
    for (std::size_t i = 0; i < waiting.size();) {
        while (bar < list.count() && !(note(track, waiting[i]).start < list.barEndTime(bar))) ++bar;
        const bool beyond = bar >= list.count();
        std::size_t j = i;
        int high = pitchOf(track, waiting[i]);
        int low = high;
        long sum = 0;
        while (j < waiting.size() && (beyond || note(track, waiting[j]).start < list.barEndTime(bar))) {
            const int p = pitchOf(track, waiting[j]);
            high = std::max(high, p);
            low = std::min(low, p);
            sum += p;
            note(track, waiting[j]).staff = 0;
            ++j;
        }
        if (high - low < kWideSpan) {
            if (bassSuitsBetter(track, meanPitch(sum, static_cast<long>(j - i)), instrument))
                lowerList.insert(lowerList.end(), waiting.begin() + static_cast<std::ptrdiff_t>(i),
                                 waiting.begin() + static_cast<std::ptrdiff_t>(j));
        } else {
            for (std::size_t k = i; k < j; ++k)
                if (bassSuitsBetter(track, pitchOf(track, waiting[k]), instrument)) lowerList.push_back(waiting[k]);
        }
        i = j;
    }

    // Music one plain clef writes within three ledger lines of its staff (a
    // melody around middle C) keeps one staff, which two staves would only
    // hand to and fro: notes overlapping as a melody's do are no reason for
    // a second staff, a chord wider than a hand is. Short low notes struck
    // with the melody's notes do not take the melody off the treble staff:
    // where the treble clef writes the rest of the music and not them, they
    // alone go to the lower staff.
    if (!lowerElsewhere && !spread) {
        std::vector<std::uint32_t> line;
        std::vector<std::uint32_t> struck;
        for (std::uint32_t n : range) (struckLow[n] ? struck : line).push_back(n);
        const int transposition = -instrument.transposition;
        bool oneStaff = false;
        if (!struckElsewhere && oneClefReaches(track, range, transposition, kPlainTreble)) {
            oneStaff = true;
        } else if (!line.empty() && oneClefReaches(track, line, transposition, kPlainTreble)) {
            for (std::uint32_t n : range) note(track, n).staff = 0;
            track.staffCount = 2;
            lowerList = struck;
            lineKept = true;
        } else if (!struckElsewhere && oneClefReaches(track, range, transposition, kPlainBass)) {
            oneStaff = true;
        }
        if (oneStaff) {
            for (std::uint32_t n : range) note(track, n).staff = 0;
            track.staffCount = 1;
            return;
        }
    }
    if (!wide && !lineKept) {
        bool anyLower = false;
        for (std::uint32_t i = 0; i < track.noteCount && !anyLower; ++i)
            anyLower = isNoteValidForRhythm(track, i) && track.notes[i].staff == 1;
        // Notes the bass clef suits beside notes the treble clef suits span
        // both staves: the piece is written on both. Music that lies in one
        // of them alone keeps one staff.
        bool anyUpper = false;
        if (!lowerList.empty()) {
            const std::set<std::uint32_t> lower(lowerList.begin(), lowerList.end());
            for (std::uint32_t i = 0; i < track.noteCount && !anyUpper; ++i)
                anyUpper = isNoteValidForRhythm(track, i) && track.notes[i].staff == 0 && lower.count(i) == 0;
        }
        if (anyUpper) {
            track.staffCount = 2;
        } else if (!anyLower) {
            track.staffCount = 1;
        }
    }
    if (track.staffCount == 2) {
        for (std::uint32_t n : lowerList) note(track, n).staff = 1;
        keepStavesWithinReach(ctx, range);
    }
}

// ---------------------------------------------------------------- chords

ChordGroupSet groupChordsIn(TrackRecord& track, const std::vector<std::uint32_t>& range) {
    ChordGroupSet result;
    for (std::size_t pos = 0; pos < range.size(); ++pos) {
        const std::uint32_t r = range[pos];
        NoteRecord& head = note(track, r);
        if (head.extraNoteValueCount == -1) continue;
        ChordGroupRecord record;
        record.notes.insert(r);
        if (head.chordId != -1.0f && head.staff < 2 && monophonicStaff(track, head.staff) == 0) {
            std::int64_t otherHead = -1;
            for (std::size_t q = pos + 1; q < range.size(); ++q) {
                const std::uint32_t i = range[q];
                NoteRecord& n = note(track, i);
                if (!(std::min(head.end, n.end) - std::max(head.start, n.start) > 0.0f)) break;
                if (n.chordId != static_cast<float>(r)) continue;
                if (n.staff == head.staff) {
                    record.notes.insert(i);
                    n.extraNoteValueCount = -1;
                } else {
                    if (otherHead < 0) otherHead = i;
                    n.chordId = static_cast<float>(otherHead);
                }
            }
        }
        long sum = 0;
        record.start = note(track, *record.notes.begin()).start;
        record.end = note(track, *record.notes.begin()).end;
        for (std::uint32_t i : record.notes) {
            record.start = std::min(record.start, note(track, i).start);
            record.end = std::max(record.end, note(track, i).end);
            sum += pitchOf(track, i);
        }
        record.pitch = static_cast<std::uint8_t>(meanPitch(sum, static_cast<long>(record.notes.size())));
        result.insert(std::move(record));
    }
    return result;
}

// ---------------------------------------------------------------- voices

struct VoiceGroup {
    std::vector<const ChordGroupRecord*> records;
    bool success = true;
};

VoiceGroup collectVoiceGroup(TrackRecord& track, const std::vector<const ChordGroupRecord*>& records,
                             std::size_t first, std::size_t k, int staff) {
    const auto eligible = [&](std::size_t i) {
        const NoteRecord& n = note(track, records[i]->firstNote());
        return n.staff == staff && n.voice == kVoiceUnassigned;
    };
    const auto nextEligible = [&](std::size_t i) {
        while (i < records.size() && !eligible(i)) ++i;
        return i;
    };
    std::vector<const ChordGroupRecord*> active;
    std::size_t earliest = 0;
    const auto findEarliest = [&] {
        earliest = 0;
        for (std::size_t a = 1; a < active.size(); ++a)
            if (active[a]->end < active[earliest]->end) earliest = a;
    };
    VoiceGroup best;
    std::size_t i = nextEligible(first);
    for (;;) {
        if (i < records.size() && (active.empty() || records[i]->start < active[earliest]->end)) {
            active.push_back(records[i]);
            if (active.size() == 1 || records[i]->end < active[earliest]->end) earliest = active.size() - 1;
            i = nextEligible(i + 1);
            continue;
        }
        if (active.size() > 4) return {active, false};
        if (active.size() > best.records.size()) {
            best.records = active;
            if (best.records.size() == k) return best;
        }
        if (active.empty()) break;
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(earliest));
        findEarliest();
        if (active.empty() && i >= records.size()) break;
    }
    return best;
}

// The number of voices in use in the bars that hold a group: the highest
// voice below 4 of a note starting in them, plus one.
int voicesInUse(const AssignmentContext& ctx, float start, float end) {
    const CBarlineList& list = getBarlineList();
    const std::uint32_t a = list.findBarAt(start);
    const std::uint32_t b = list.findBarAt(end);
    const float from = barStartTime(ctx.track, a);
    const float to = list.barEndTime(b);
    for (int v = 3; v >= 0; --v)
        for (int s = 0; s < 2; ++s) {
            const auto& set = ctx.starts[s][v];
            const auto it = set.lower_bound({CTolerantTime(from).value() - CTolerantTime::kTolerance, 0});
            if (it != set.end() && CTolerantTime(it->first).isLess(to)) return v + 1;
        }
    return 0;
}

// The cost of an entry for the group's records (highest pitch first), or none
// when a voice is already taken where a record would sound.
std::optional<float> evaluateTemplate(const AssignmentContext& ctx, int staff,
                                      const std::vector<const ChordGroupRecord*>& group, const VoiceTemplate& entry) {
    TrackRecord& track = ctx.track;
    float total = 0.0f;
    for (std::size_t p = 0; p < group.size(); ++p) {
        const ChordGroupRecord& r = *group[p];
        const std::uint32_t w = entry.voices[p];
        if (w > 3) return std::nullopt;
        const std::uint32_t f = r.firstNote();
        const auto& starts = ctx.starts[staff][w];
        const auto& ends = ctx.ends[staff][w];
        const auto after = starts.upper_bound({note(track, f).start, f});
        if (after != starts.end() && after->first < r.end) return std::nullopt;
        for (std::uint32_t l : ctx.overlaps(f)) {
            const NoteRecord& n = note(track, l);
            if (n.staff == staff && n.voice == w) return std::nullopt;
        }
        float d = kNoNeighbour;
        auto before = ends.upper_bound({r.start, std::numeric_limits<std::uint32_t>::max()});
        if (before != ends.begin()) {
            --before;
            const float dp = (static_cast<float>(r.pitch) - pitchOf(track, before->second)) / 10.0f;
            const float dt = r.start - before->first;
            d = dp * dp + dt * dt;
        }
        float a = kNoNeighbour;
        for (auto it = after; it != starts.end(); ++it) {
            if (it->first < r.start) continue;
            const float dp = (static_cast<float>(pitchOf(track, it->second)) - r.pitch) / 10.0f;
            const float dt = it->first - r.end;
            a = dp * dp + dt * dt;
            break;
        }
        float cost;
        if (d < kNoNeighbour && a < kNoNeighbour)
            cost = (d + a) / 2.0f;
        else if (d < kNoNeighbour)
            cost = d;
        else
            cost = a;
        total += cost;
    }
    return total;
}

std::optional<VoiceTemplate> chooseVoiceTemplate(const AssignmentContext& ctx, int staff,
                                                 const std::vector<const ChordGroupRecord*>& group, int set) {
    const auto& sets = voiceTemplateSets();
    const int n = static_cast<int>(group.size());
    if (n < 1) return std::nullopt;
    float start = group.front()->start;
    float end = group.front()->end;
    for (const ChordGroupRecord* r : group) {
        start = std::min(start, r->start);
        end = std::max(end, r->end);
    }
    int offset = 0;
    int current = set;
    std::optional<int> inUse;
    for (;;) {
        if (n + offset > 4) return std::nullopt;
        std::optional<VoiceTemplate> best;
        float bestCost = 0.0f;
        for (const VoiceTemplate& e : sets[static_cast<std::size_t>(current)].bySize[static_cast<std::size_t>(n - 1)]) {
            if (e.minimumVoices > n + offset) {
                if (!inUse) inUse = voicesInUse(ctx, start, end);
                if (*inUse + offset < e.minimumVoices) continue;
            }
            const std::optional<float> cost = evaluateTemplate(ctx, staff, group, e);
            if (!cost) continue;
            if (!best || *cost < bestCost) {
                best = e;
                bestCost = *cost;
            }
        }
        if (best) return best;
        if (current == 1) {
            current = 0;
        } else {
            ++offset;
            current = set;
        }
    }
}

void assignVoicesIn(AssignmentContext& ctx, const std::vector<std::uint32_t>& range) {
    TrackRecord& track = ctx.track;
    ctx.unassignVoices(range);
    for (std::uint32_t n : range)
        if (note(track, n).extraNoteValueCount == -1) note(track, n).extraNoteValueCount = 0;
    const ChordGroupSet groups = groupChordsIn(track, range);
    std::vector<const ChordGroupRecord*> records;
    for (const ChordGroupRecord& r : groups) records.push_back(&r);
    const int set = ctx.instrument().polyphony != 0 ? 1 : 0;
    for (int staff = 0; staff < 2; ++staff) {
        std::size_t k = 4;
        // A record passed over once stays passed: voices are only ever
        // given, never taken back, so each search starts at the last find.
        std::size_t searchFrom = 0;
        for (;;) {
            std::size_t first = records.size();
            for (std::size_t i = searchFrom; i < records.size(); ++i) {
                const NoteRecord& n = note(track, records[i]->firstNote());
                if (n.staff == staff && n.voice == kVoiceUnassigned) {
                    first = i;
                    break;
                }
            }
            if (first == records.size()) break;
            searchFrom = first;
            VoiceGroup g = collectVoiceGroup(track, records, first, k, staff);
            if (g.records.empty()) break;
            k = std::min<std::size_t>(g.records.size(), 4);
            std::optional<VoiceTemplate> entry;
            if (g.success) {
                std::stable_sort(g.records.begin(), g.records.end(),
                                 [](const ChordGroupRecord* a, const ChordGroupRecord* b) { return a->pitch > b->pitch; });
                entry = chooseVoiceTemplate(ctx, staff, g.records, set);
            }
            for (std::size_t p = 0; p < g.records.size(); ++p) {
                for (std::uint32_t n : g.records[p]->notes) {
                    if (entry) {
                        ctx.setVoice(n, static_cast<std::uint8_t>(entry->voices[p]));
                    } else {
                        ctx.setVoice(n, kVoiceUnplaced);
                        note(track, n).noteValueCount = 0;
                        note(track, n).extraNoteValueCount = 0;
                    }
                }
            }
        }
    }
}

std::vector<std::uint32_t> rangeOfBars(TrackRecord& track, const std::vector<std::uint32_t>& byStart,
                                       std::uint32_t firstBar, std::uint32_t lastBar) {
    const CBarlineList& list = getBarlineList();
    const float from = barStartTime(track, firstBar);
    const float to = list.barEndTime(lastBar);
    std::vector<std::uint32_t> range;
    for (std::uint32_t n : byStart) {
        const CTolerantTime s(note(track, n).start);
        if (s.isLess(from)) continue;
        if (!s.isLess(to)) break;
        range.push_back(n);
    }
    return range;
}

VoiceTemplate entry(std::initializer_list<std::uint32_t> voices, std::uint8_t minimum) {
    VoiceTemplate t;
    std::size_t i = 0;
    for (std::uint32_t v : voices) t.voices[i++] = v;
    t.minimumVoices = minimum;
    return t;
}

void fillTemplates(std::array<VoiceTemplateSet, 2>& sets) {
    VoiceTemplateSet& a = sets[0];
    a.bySize[0] = {entry({0}, 0), entry({1}, 2), entry({2}, 3), entry({3}, 4)};
    a.bySize[1] = {entry({0, 1}, 0), entry({0, 2}, 3), entry({1, 2}, 3),
                   entry({0, 3}, 4), entry({1, 3}, 4), entry({2, 3}, 4)};
    a.bySize[2] = {entry({0, 1, 2}, 0), entry({0, 1, 3}, 4), entry({0, 2, 3}, 4), entry({1, 2, 3}, 4)};
    a.bySize[3] = {entry({0, 1, 2, 3}, 0)};
    VoiceTemplateSet& b = sets[1];
    b.bySize[0] = {entry({0}, 0), entry({1}, 2)};
    b.bySize[1] = {entry({0, 1}, 0)};
    b.bySize[2] = {entry({0, 1, 2}, 0), entry({0, 2, 1}, 0), entry({2, 0, 1}, 0),
                   entry({0, 1, 3}, 4), entry({0, 3, 1}, 4), entry({3, 0, 1}, 4)};
    b.bySize[3] = {entry({0, 1, 2, 3}, 0), entry({0, 2, 1, 3}, 0), entry({0, 2, 3, 1}, 0),
                   entry({2, 0, 1, 3}, 0), entry({2, 0, 3, 1}, 0), entry({2, 3, 0, 1}, 0)};
}

}  // namespace

std::array<VoiceTemplateSet, 2>& voiceTemplateSets() {
    static std::array<VoiceTemplateSet, 2> sets = [] {
        std::array<VoiceTemplateSet, 2> s;
        fillTemplates(s);
        return s;
    }();
    return sets;
}

void initialiseRhythmTemplates() { fillTemplates(voiceTemplateSets()); }

const std::vector<std::uint32_t>& noteSuccessorChain() { return successorChain(); }

void buildNoteSuccessorChain(const TrackRecord& track) {
    std::vector<std::uint32_t>& chain = successorChain();
    chain.clear();
    const TrackRecord& t = track;
    std::uint32_t j = 0;
    while (j < t.noteCount) {
        if (!isNoteValidForRhythm(track, j)) {
            ++j;
            continue;
        }
        std::uint32_t i = j + 1;
        while (i < t.noteCount && !(isNoteValidForRhythm(track, i) && t.notes[i].start >= t.notes[j].end)) ++i;
        if (i >= t.noteCount) break;
        chain.push_back(i);
        j = i;
    }
}

void assignStavesAndVoices(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar) {
    if (track.noteCount == 0) return;
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        if (isNoteValidForRhythm(track, i)) continue;
        track.notes[i].voice = kVoiceHidden;
        track.notes[i].staff = 0;
    }
    AssignmentContext ctx(track);
    ctx.build();
    const std::vector<std::uint32_t> range = rangeOfBars(track, ctx.byStart, firstBar, lastBar);
    if (range.empty()) return;
    assignStavesIn(ctx, range);
    // The staves moved notes between the voice indexes; their times and the
    // filter are as they were.
    ctx.fileByStaffAndVoice();
    assignVoicesIn(ctx, range);
}

void assignStaves(TrackRecord& track, const std::vector<std::uint32_t>& range) {
    AssignmentContext ctx(track);
    ctx.build();
    assignStavesIn(ctx, range);
}

void assignVoices(TrackRecord& track, const std::vector<std::uint32_t>& range) {
    AssignmentContext ctx(track);
    ctx.build();
    assignVoicesIn(ctx, range);
}

ChordGroupSet groupChordsByStaff(TrackRecord& track, const std::vector<std::uint32_t>& range) {
    return groupChordsIn(track, range);
}

void resetNoteBarMarks(TrackRecord& track) {
    for (std::uint32_t i = 0; i < track.noteCount; ++i)
        if (isNoteValidForRhythm(track, i) && track.notes[i].extraNoteValueCount == -1)
            track.notes[i].extraNoteValueCount = 0;
    groupChordsIn(track, validNotesByStart(track));
}

}  // namespace cx
