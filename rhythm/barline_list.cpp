/*
 * Keeps a working view of one track's barlines: refresh points it at the track's own time table
 * and copies the counts, the laying methods then write times straight into that table, and commit
 * or storeCount hands the new count back. Because times and count travel separately, the free
 * functions that read the track's stored count see a newly laid bar only after that store. The
 * searches for a start or end bar combine these times with the notation held by the bar container.
 * The remaining functions work on a track directly, measuring bars, gathering a bar's note values
 * and grouping overlapping notes into chords.
 */
#include "rhythm/barline_list.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <memory>
#include <string_view>

#include "rhythm/bar_container.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tempo_model.h"
#include "score/instrument_catalogue.h"

namespace cx {

namespace {

// Built on the first getBarlineList call. After deleteInstance, references handed out earlier
// dangle, and the next call builds a new list that must be bound with refresh before use.
std::unique_ptr<CBarlineList> instance;

// The time snapped to the track's block grid: blockDuration x trunc(t /
// blockDuration + 0.5), never below 0 (0 for a track without blocks).
double snapToBlock(double t, double blockDuration) {
    // Written as a negated test so that a block duration that is not a number also gives 0.
    if (!(blockDuration > 0.0)) return 0.0;
    // With blocks of 0.02 s, t = 0.049 gives trunc(2.45 + 0.5) = 2 blocks, so 0.04.
    const double snapped = blockDuration * std::trunc(t / blockDuration + 0.5);
    return snapped > 0.0 ? snapped : 0.0;
}

float clockSeconds() { return static_cast<float>(static_cast<double>(rhythmClockCs()) / 100.0); }

// Counts of stored lists are trusted only up to their capacity.
int storedCount(std::int32_t count, int capacity) { return std::clamp<std::int32_t>(count, 0, capacity); }

}  // namespace

// Note and staff counts are copies, so notes added later stay unseen until the next refresh. The
// armed limit and reachedEnd_ are left as they were; startLimit resets those.
void CBarlineList::refresh(TrackRecord& t) {
    track_ = &t;
    barTimes_ = t.barEndTimes;
    count_ = std::min(t.barCount, kMaxBarlines);
    noteCount_ = t.noteCount;
    staffCount_ = t.staffCount;
    firstBarStart_ = t.firstBarTime;
}

void CBarlineList::storeCount() {
    if (track_ != nullptr) track_->barCount = count_;
}

void CBarlineList::setFirstBarStart(float t) {
    // Unlike the barlines, this start is stored as given, not snapped to the block grid, and may
    // be negative.
    firstBarStart_ = t;
    track_->firstBarTime = t;
    track_->laidFirstBarTime = t;
}

int CBarlineList::setBarline(std::uint32_t i, float t) {
    if (i >= kMaxBarlines) return 0;
    barTimes_[i] = static_cast<float>(snapToBlock(t, track_->blockDuration));
    // The count follows i even downwards: laying barline 3 in a list of 10 leaves 4 counted, while
    // the times at 4 to 9 stay in the table uncounted.
    count_ = i + 1;
    return 1;
}

void CBarlineList::truncateAfter(std::uint32_t i) {
    if (count_ == 0 || i + 1 >= count_) return;
    for (std::uint32_t k = i + 1; k < count_; ++k) barTimes_[k] = 0.0f;
    count_ = i + 1;
}

void CBarlineList::clearBarlines() {
    for (std::uint32_t k = 0; k < count_; ++k) barTimes_[k] = 0.0f;
    count_ = 0;
}

const NoteRecord& CBarlineList::note(std::uint32_t i) const {
    return track_->notes[std::min(i, noteCount_ - 1)];
}

// A barline closes its bar, so a time on it belongs to the bar that ends there: with barlines at
// 2, 4 and 6, t = 2 gives bar 0, t = 2.5 gives bar 1 and t = 7 gives bar 2.
std::uint32_t CBarlineList::findBarAt(float t) const {
    if (count_ == 0) return 0;
    const CTolerantTime time(t);
    for (std::uint32_t i = 0; i < count_; ++i)
        if (time.isLessOrEqual(barTimes_[i])) return i;
    return count_ - 1;
}

float CBarlineList::barEndTime(std::uint32_t i) const {
    if (count_ == 0) return 0.0f;
    // The index is capped by the table size, not by the count, so an index past the last barline
    // reads whatever the table holds there, which is 0 after truncateAfter or clearBarlines.
    return barTimes_[std::min(i, kMaxBarlines - 1)];
}

// Besides answering, this records in reachedEnd_ that the notes were covered, which lastBarIndex
// reports, so call it first. A stop by the limit, or a track without notes, leaves the mark unset.
bool CBarlineList::isComplete() {
    if (count_ == 0) return false;
    if (noteCount_ == 0) return true;
    if (CTolerantTime(barTimes_[count_ - 1]).isGreaterOrEqual(lastNoteEnd())) {
        reachedEnd_ = 1;
        return true;
    }
    if (!(limitSeconds_ > 0.0f || maxBar_ > 0)) return false;
    // From here every condition must hold: after startLimit(2.0, 8, 0), eight barlines at 1.5 s
    // are not enough, but at 2 s they are. The signed comparison lets a maxBar_ of -1 pass instead
    // of turning into a huge unsigned number.
    if (static_cast<std::int64_t>(count_) < maxBar_) return false;
    if (waitForTempo_ != 0 && getTempoModel().tempoEstablished == 0) return false;
    return limitSeconds_ <= clockSeconds() - limitStart_;
}

bool CBarlineList::containsRange(CTolerantTime start, CTolerantTime end) const {
    if (noteCount_ == 0) return false;
    const NoteRecord& last = note(noteCount_ - 1);
    // Only the last note is compared, and sharing either its start or its end is enough.
    return start.isEqual(last.start) || end.isEqual(last.end);
}

float CBarlineList::lastNoteEnd() const { return noteCount_ == 0 ? 0.0f : note(noteCount_ - 1).end; }

void CBarlineList::startLimit(float seconds, std::int32_t maxBarCount, int waitForTempoFlag) {
    limitStart_ = clockSeconds();
    limitSeconds_ = seconds;
    maxBar_ = maxBarCount;
    waitForTempo_ = waitForTempoFlag;
    reachedEnd_ = 0;
}

std::int32_t CBarlineList::lastBarIndex() const {
    // An empty list also gives -1, so this value alone does not tell "reached the end" from
    // "nothing laid".
    return reachedEnd_ != 0 ? -1 : static_cast<std::int32_t>(count_) - 1;
}

void CBarlineList::commit() { storeCount(); }

std::uint32_t CBarlineList::barOfNote(std::uint32_t i) const {
    if (noteCount_ == 0) return 0;
    return findBarAt(note(i).start);
}

void CBarlineList::usedVoices(int out[2]) const {
    out[0] = out[1] = 0;
    for (std::uint32_t i = 0; i < noteCount_; ++i) {
        const NoteRecord& n = track_->notes[i];
        // Stores the highest voice index plus one, not the number of distinct voices: a staff with
        // notes in voice 2 alone gives 3, and the searches then test voices 0 and 1 as well. The
        // bounds also keep the indices inside the fixed arrays.
        if (n.staff < 2 && n.voice < 4) out[n.staff] = std::max(out[n.staff], n.voice + 1);
    }
}

namespace {

// The last end of the notes of each voice in use: staff s, voice v at
// 4 * s + v; minus infinity for a voice without notes.
std::array<float, 8> lastEndOfVoices(const TrackRecord& track, std::uint32_t noteCount) {
    std::array<float, 8> lastEnd;
    lastEnd.fill(-std::numeric_limits<float>::infinity());
    for (std::uint32_t i = 0; i < noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        if (n.staff >= 2 || n.voice >= 4) continue;
        // A time that is not a number keeps the voice in the walk to the end.
        const float end = n.end == n.end ? std::max(n.end, n.soundEnd) : std::numeric_limits<float>::infinity();
        // Staff 1, voice 2 lands in slot 6.
        float& last = lastEnd[4 * std::size_t(n.staff) + n.voice];
        last = std::max(last, end);
    }
    return lastEnd;
}

// The earliest start of the notes of each voice in use (as lastEndOfVoices);
// plus infinity for a voice without notes, minus infinity when a start is not
// a number.
std::array<float, 8> firstStartOfVoices(const TrackRecord& track, std::uint32_t noteCount) {
    std::array<float, 8> firstStart;
    firstStart.fill(std::numeric_limits<float>::infinity());
    for (std::uint32_t i = 0; i < noteCount; ++i) {
        const NoteRecord& n = track.notes[i];
        if (n.staff >= 2 || n.voice >= 4) continue;
        // Minus infinity makes such a voice look already begun, so findStartBar cannot excuse it
        // as late.
        const float start = n.start == n.start ? n.start : -std::numeric_limits<float>::infinity();
        float& first = firstStart[4 * std::size_t(n.staff) + n.voice];
        first = std::min(first, start);
    }
    return firstStart;
}

}  // namespace

void CBarlineList::findStartBar(std::uint32_t& bar, bool lateVoicesInStep) const {
    int used[2];
    usedVoices(used);
    const CBarContainer& bars = getBarContainer();
    const int staves = std::min<int>(staffCount_, 2);
    std::array<float, 8> firstStart;
    // With every start at minus infinity the lateness test below fails for each voice, so the
    // clean variant demands a note from all of them. Real starts are filled in only when late
    // voices are allowed.
    firstStart.fill(-std::numeric_limits<float>::infinity());
    if (lateVoicesInStep) firstStart = firstStartOfVoices(*track_, noteCount_);
    const auto inStep = [&](std::uint32_t b) {
        for (int s = 0; s < staves; ++s)
            for (int v = 0; v < used[s]; ++v)
                if ((!bars.hasNotation(b, s, v) || !bars.hasNote(b, s, v)) &&
                    !(firstStart[std::size_t(4 * s + v)] >= barEndTime(b)))
                    return false;
        return true;
    };
    while (bar > 0) {
        // Both this bar and the one before must be in step: if bars 2 and 3 are but bar 4 is not,
        // a search from 5 stops at 3. Indices beyond the container or the count are stepped over,
        // and bar 0 is accepted untested.
        if (bar < bars.barCount() && bar < count_ && inStep(bar) && inStep(bar - 1)) return;
        --bar;
    }
}

void CBarlineList::findCleanStartBar(std::uint32_t& bar) const { findStartBar(bar, false); }

void CBarlineList::findStartBarOfBegunVoices(std::uint32_t& bar) const { findStartBar(bar, true); }

void CBarlineList::findCleanEndBar(std::uint32_t& bar) const {
    int used[2];
    usedVoices(used);
    const CBarContainer& bars = getBarContainer();
    const int staves = std::min<int>(staffCount_, 2);
    // A voice whose notes all end before the bar ahead of b begins has
    // nothing in b or after it that a later bar could carry on: it ends in
    // step there. (Otherwise a voice with notes in a few bars only would walk
    // the search to the last bar of the song.)
    const std::array<float, 8> lastEnd = lastEndOfVoices(*track_, noteCount_);
    const auto over = [&](std::uint32_t b, int s, int v) {
        if (b < 1 || count_ == 0) return false;
        // The start of bar b - 1 is the end of bar b - 2, or the first bar's start when b is 1.
        // With barlines at 2, 4, 6 and 8 and b = 3, a voice is over if its notes end by 4.
        const float previousStart = b == 1 ? firstBarStart_ : barEndTime(b - 2);
        return lastEnd[std::size_t(4 * s + v)] <= previousStart;
    };
    const auto endsInStep = [&](std::uint32_t b) {
        for (int s = 0; s < staves; ++s)
            for (int v = 0; v < used[s]; ++v)
                if ((!bars.hasNotation(b, s, v) || !bars.lastNotationIsNote(b, s, v)) && !over(b, s, v)) return false;
        return true;
    };
    // The last bar is accepted untested, and a bar at or past the count is left unchanged. The
    // first test also stops bar + 1 from wrapping to 0 for the largest index.
    while (bar < count_ && bar + 1 < count_) {
        if (endsInStep(bar)) return;
        ++bar;
    }
}

void CBarlineList::deleteInstance() { instance.reset(); }

CBarlineList& getBarlineList() {
    if (!instance) instance = std::make_unique<CBarlineList>();
    return *instance;
}

float barStartTime(const TrackRecord& t, std::uint32_t bar) {
    if (bar == 0) return t.firstBarTime;
    return t.barEndTimes[std::min(bar - 1, kMaxBarlines - 1)];
}

std::uint32_t previousBarIndex(std::uint32_t bar) { return bar == 0 ? 0 : bar - 1; }

// For t = 5 and barLen = 2 this gives 2 - (5 - 4) = 1. Using floor keeps it right before zero: t =
// -0.5 gives 0.5. barLen must not be 0.
float timeToNextBarline(float t, float barLen) { return barLen - (t - barLen * std::floor(t / barLen)); }

double quantumLengthAt(const TrackRecord& track, double t, const TimeSignatureRecord& metre) {
    const std::uint32_t count = std::min(track.barCount, kMaxBarlines);
    if (count == 0) return 0.0;
    // Times past the last note are pulled back to its end, and if no barline reaches even that,
    // the last bar is measured.
    if (track.noteCount > 0) t = std::min(t, static_cast<double>(track.notes[track.noteCount - 1].end));
    std::uint32_t bar = count - 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!(track.barEndTimes[i] < t)) {
            bar = i;
            break;
        }
    }
    const double start = bar == 0 ? track.firstBarTime : track.barEndTimes[bar - 1];
    const double end = track.barEndTimes[bar];
    const CTimeSignature ts = timeSignatureOf(metre);
    // A 4/4 bar holds 32 quanta and a 6/8 bar 24, so a 4/4 bar lasting 2 s gives 0.0625 s.
    const double quanta = 4.0 / ts.denominator * ts.numerator * 32.0 * 0.25;
    return (end - start) / quanta;
}

double barLengthAtTempo(const CTimeSignature& ts, double tempo) { return 60.0 / tempo * ts.beatsPerBar(); }

// Appends to the list without clearing it. The references are built from pointers into the track's
// own records, so those records must stay in place while they are used.
void collectNoteValueRefs(TrackRecord& track, std::uint32_t bar, std::vector<CNoteValueRef>& list) {
    for (std::uint32_t i = 0; i < track.noteCount; ++i) {
        if (!isNoteValidForRhythm(track, i)) continue;
        NoteRecord& n = track.notes[i];
        if (n.extraNoteValueCount != -1 && n.extraNoteValueCount != 0) {
            const int rests = storedCount(n.extraNoteValueCount, kMaxExtraNoteValues);
            for (int k = 0; k < rests; ++k)
                if (n.extraNoteValues[k].bar == bar)
                    list.emplace_back(&n, i, &n.extraNoteValues[k], false, true, true);
        }
        if (n.noteValueCount != -1) {
            const int values = storedCount(n.noteValueCount, kMaxNoteValues);
            // First and last are judged over the note's whole list, not this bar: when only the
            // middle one of three tied values falls in the bar, both flags are false.
            for (int k = 0; k < values; ++k)
                if (n.noteValues[k].bar == bar)
                    list.emplace_back(&n, i, &n.noteValues[k], true, k == 0, k + 1 == values);
        }
    }
}

// These two fields hold the flags despite their names, so storing anything else in them changes
// how chords are grouped.
std::int32_t& monophonicStaff(TrackRecord& track, int staff) {
    return staff == 0 ? track.nextChordId : track.reserved;
}

bool updateStaffPolyphonyFlags(TrackRecord& track) {
    // The search for the terminator is bounded, so a name that fills the whole field is read
    // without running past it.
    std::u16string_view name(track.instrumentName,
                             std::find(track.instrumentName, track.instrumentName + kInstrumentNameLength, u'\0') -
                                 track.instrumentName);
    CatalogueInstrument instrument;
    findInstrumentDefinition(name, -1, &instrument);
    bool changed = false;
    const int staves = std::min<int>(track.staffCount, 2);
    for (int s = 0; s < staves; ++s) {
        const std::int32_t flag = instrument.polyphony == 0 ? 1 : 0;
        if (monophonicStaff(track, s) != flag) changed = true;
        monophonicStaff(track, s) = flag;
    }
    return changed;
}

bool groupNotesIntoChords(TrackRecord& track, std::uint32_t first, bool refreshStaves) {
    bool changed = false;
    if (refreshStaves) {
        changed = updateStaffPolyphonyFlags(track);
        // Chords before first were formed under the old flags, so a change regroups the whole
        // track.
        if (changed) first = 0;
    }
    const auto valid = [&](std::uint32_t i) {
        const auto& isValid = rhythmServices().isNoteValid;
        return isValid ? isValid(i, track.notes[i]) : true;
    };
    // -1 marks a note in no chord, and a note that finds no partner keeps it. Notes before first
    // keep their ids.
    for (std::uint32_t i = first; i < track.noteCount; ++i) track.notes[i].chordId = -1.0f;
    for (std::uint32_t a = first; a < track.noteCount; ++a) {
        NoteRecord& na = track.notes[a];
        if (!valid(a) || na.chordId != -1.0f) continue;
        if (na.staff < 2 && monophonicStaff(track, na.staff) != 0) continue;
        for (std::uint32_t i = a + 1; i < track.noteCount; ++i) {
            NoteRecord& ni = track.notes[i];
            if (!valid(i) || ni.chordId != -1.0f) continue;
            const float overlap = std::min(na.end, ni.end) - std::max(na.start, ni.start);
            // In start order, once a note begins at or after the end of na, all later ones do too.
            if (overlap <= 0.0f) break;
            const float longer = std::max(na.end - na.start, ni.end - ni.start);
            const float near = std::min(0.33f * longer, 0.2f);
            // Two ways to join: notes at 0 to 1.0 and 0.2 to 1.0 overlap by 0.8 of the longer;
            // notes at 0 to 0.30 and 0.09 to 0.28 miss the 0.66 share, but both ends differ by
            // less than 0.099.
            if (overlap >= 0.66f * longer ||
                (std::fabs(na.start - ni.start) < near && std::fabs(na.end - ni.end) < near)) {
                // The id is the index of the chord's earliest note, and each member is matched
                // against that note, not against the others.
                na.chordId = static_cast<float>(a);
                ni.chordId = static_cast<float>(a);
            }
        }
    }
    return changed;
}

bool CompareNoteStarts::operator()(std::uint32_t a, std::uint32_t b) const {
    const NoteRecord* n = track->notes;
    if (n[a].start != n[b].start) return n[a].start < n[b].start;
    // Falling back to the index keeps notes with equal starts in a fixed order whichever sort is
    // used.
    return a < b;
}

bool CompareNoteEnds::operator()(std::uint32_t a, std::uint32_t b) const {
    const NoteRecord* n = track->notes;
    if (n[a].end != n[b].end) return n[a].end < n[b].end;
    return a < b;
}

bool CompareNotePitches::operator()(std::uint32_t a, std::uint32_t b) const {
    const NoteRecord* n = track->notes;
    if (n[a].chordEntries[0].pitch != n[b].chordEntries[0].pitch)
        return n[a].chordEntries[0].pitch < n[b].chordEntries[0].pitch;
    return a < b;
}

}  // namespace cx
