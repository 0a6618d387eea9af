/*
 * Turns the start and end points of notes, and the spans of rests, into written values and stores
 * them in the value lists of a track's notes. NoteGroup pairs the two points of a note, or cuts
 * the note at a given range, and builds an INote from them. The constructors fetch values from the
 * process-wide notation builder, which must already be set up for the time signature, and then
 * mark bar and tuplet on them. The builder reads the object's position, so that is set before each
 * such call. writeToTrack() finally inserts the values in bar order.
 */
#include "rhythm/notation_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rhythm/notation_builder.h"
#include "rhythm/note_value_lists.h"
#include "rhythm/note_value_ref.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/tolerant_time.h"
#include "trackdoc/track_record.h"

namespace cx {

namespace {

// A ratio of 1:1, as setPlainMarks() writes it, means no tuplet.
bool inTuplet(const NoteValueEntry& e) { return e.tupletNormal != e.tupletActual; }

void setPlainMarks(NoteValueEntry& e, std::uint32_t bar) {
    e.bar = bar;
    e.tupletNormal = 1;
    e.tupletActual = 1;
    e.tupletPosition = 0;
    e.tupletUnitCode = 0;
}

// Leaves tupletPosition alone: it depends on the value's place among its neighbours, so callers
// set it afterwards.
void setSpanMarks(NoteValueEntry& e, const MetricSpan& span) {
    e.bar = span.bar;
    e.tupletNormal = static_cast<std::uint8_t>(span.tupletNormal);
    e.tupletActual = static_cast<std::uint8_t>(span.tupletActual);
    e.tupletUnitCode = span.tupletUnitCode;
}

// Where the i-th of a note's or rest's count values stands in its tuplet
// group, the event standing in the group as state says (0 first, 1 inside,
// 2 last): the first value of a first event starts the group, the last
// value of a last event ends it, every other value is inside. Readers count
// a group's time once, at the value that ends it.
std::uint8_t groupPosition(std::uint32_t i, std::uint32_t count, std::uint32_t state) {
    // Tested first, so a lone value of a first event gets 0. Three values of a last event get 1,
    // 1, 2; three of a first event get 0, 1, 1.
    if (i == 0 && state == 0) return 0;
    return (i + 1 == count && state == 2) ? 2 : 1;
}

// Nearest integer, halves up, never below 0.
std::uint32_t roundUnits(double x) { return x <= 0.0 ? 0u : static_cast<std::uint32_t>(std::floor(x + 0.5)); }

// A stored value not marked as its note's first or last becomes a cut point, which lets
// isComplete() tell a fragment from a whole note.
NoteEndPoint pointFromRef(const CNoteValueRef& ref, bool start) {
    NoteEndPoint p;
    p.bar = ref.bar;
    p.noteIndex = ref.noteIndex;
    p.time = start ? ref.startTime() : *ref.endTimePointer();
    p.isStart = start ? 1 : 0;
    p.cut = start ? ref.notFirst : ref.notLast;
    p.span = MetricSpan::makePlain(ref.bar);
    return p;
}

// Who takes entries that leave or enter a list during this call.
class LedgerScope {
public:
    // Uses the ledger already active, if there is one, so that entries moved by several calls end
    // up in one place. Otherwise a local ledger serves this call and ends with it.
    LedgerScope() : active_(activeAttachmentLedger()) {}
    AttachmentLedger& ledger() { return active_ != nullptr ? *active_ : local_; }

private:
    AttachmentLedger* active_;
    AttachmentLedger local_;
};

// Indexed by valueCode, so the order must follow the codes: 0 is a 128th and 7 a whole.
const char* const kValueTexts[] = {"128", "064", "032", "016", "008", "004", "002", "001"};
const char* const kDotTexts[] = {"   ", ".  ", ".. ", "..."};
const char* const kBeamTexts[] = {"", "<_", "_", "_>"};
const char* const kRestTexts[] = {"%128%", "%064%", "%032%", "%016%", "%008%", "%004%", "%002%", "%001%"};

std::string positionText(const UnitRange& r) {
    return " <" + std::to_string(r.start) + "," + std::to_string(r.length) + ">  ";
}

}  // namespace

// Overlapping or touching ranges give an empty gap at the previous end; without that test the
// unsigned subtraction would wrap. A current start of 10 after the range from 4 to 8 gives start
// 8, length 2.
UnitRange gapAfter(const UnitRange& current, const UnitRange& previous) {
    if (current.start <= previous.end()) return {previous.end(), 0};
    return {previous.end(), current.start - previous.end()};
}

// The start is tested first, so an event that fills the whole group counts as first, not last.
// Negative units can match no end and must not reach the cast.
std::uint32_t MetricSpan::stateOf(const UnitRange& r) const {
    if (r.start == 0) return 0;
    if (units >= 0 && r.end() == static_cast<std::uint32_t>(units)) return 2;
    return 1;
}

// Sets range and state together so that they cannot drift apart; outside a tuplet the state is 0.
void MetricSpan::setCurrent(const UnitRange& r) {
    current = r;
    tupletState = isTuplet() ? stateOf(r) : 0;
}

MetricSpan MetricSpan::makePlain(std::uint32_t bar) {
    MetricSpan s;
    s.bar = bar;
    return s;
}

MetricSpan MetricSpan::makeBar(std::uint32_t bar, double start, double end, std::int32_t units) {
    MetricSpan s;
    s.bar = bar;
    s.startTime = start;
    s.endTime = end;
    s.units = units;
    s.outerUnits = units;
    s.range = {0, static_cast<std::uint32_t>(std::max(units, 0))};
    // A bar of 2 seconds with 16 units gives 0.125 seconds a unit. With no units the rate is 0 and
    // the range empty, which avoids a division by zero.
    s.secondsPerUnit = units > 0 ? (end - start) / units : 0.0;
    return s;
}

// ---------------------------------------------------------------- INote

INote::INote(const CNoteValueRef& ref)
    : startPoint(pointFromRef(ref, true)), endPoint(pointFromRef(ref, false)), joined(1), valueCount(1) {
    values[0] = *ref.entryPointer();
    noteIndex = static_cast<std::int32_t>(ref.noteIndex);
}

INote::INote(const NoteEndPoint& start, const NoteEndPoint& end) : startPoint(start), endPoint(end) {
    for (NoteValueEntry& v : values) v = emptyValueEntry();
    // A cut start may have been made up or carried over, so the index then comes from the end
    // point.
    noteIndex = static_cast<std::int32_t>(start.cut != 0 ? end.noteIndex : start.noteIndex);
    const bool startTuplet = start.span.isTuplet();
    const bool endTuplet = end.span.isTuplet();
    if (startTuplet && endTuplet) {
        // Equal ranges mean the same tuplet group, so the note is written as one stretch from
        // start to end. The end's marks are used when it closes the group, as the value that
        // closes it carries the group's time.
        if (start.span.range == end.span.range) {
            const MetricSpan& marks = end.span.tupletState == 2 ? end.span : start.span;
            const std::uint32_t e = std::max(end.position.end(), start.position.start);
            appendTupletValues({start.position.start, e - start.position.start}, marks);
        } else {
            // Two different groups cannot share a value, so each end is written in its own group.
            appendTupletValues(start.position, start.span);
            appendTupletValues(end.position, end.span);
        }
    } else if (!startTuplet && !endTuplet) {
        // The max keeps the length from wrapping when the end lies before the start.
        const std::uint32_t e = std::max(end.position.end(), start.position.start);
        // Across a tuplet border each end point's own position is the stretch written on its side,
        // in time order: the start's values go in first.
        appendPlainValues({start.position.start, e - start.position.start}, end.span);
    } else if (startTuplet) {
        appendTupletValues(start.position, start.span);
        appendPlainValues(end.position, end.span);
    } else {
        appendPlainValues(start.position, start.span);
        appendTupletValues(end.position, end.span);
    }
}

bool INote::getNoteIndex(int& out) const {
    out = static_cast<int>(startPoint.cut != 0 ? endPoint.noteIndex : startPoint.noteIndex);
    return true;
}

// joined matters only for a note cut at either end; a note with both true ends is complete.
int INote::isComplete() const { return (startPoint.cut != 0 || endPoint.cut != 0) ? joined : 1; }

// Values that do not fit are counted in overflow, which later makes writeToTrack() report failure
// even though the rest is stored.
bool INote::appendValues(const NoteValueEntry* entries, std::uint32_t count, const UnitRange& range) {
    const std::uint32_t room = kCapacity - valueCount;
    const std::uint32_t n = std::min(count, room);
    for (std::uint32_t i = 0; i < n; ++i) values[valueCount + i] = entries[i];
    valueCount += n;
    // One position per value: an empty sequence adds none.
    if (count == 1) {
        valuePositions.push_back(range);
    } else if (count >= 2) {
        // Shares the range out by written duration. A quarter and a sixteenth over 5 units have
        // durations 0.25 and 0.0625 of a total 0.3125, so they get 4 units and 1 unit. A total of
        // 0 gives zero lengths instead of a division by zero.
        const double total = sequenceDuration(entries, count);
        std::uint32_t at = position.start;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t length =
                total > 0.0 ? roundUnits(valueDuration(entries[i]) / total * range.length) : 0;
            valuePositions.push_back({at, length});
            at += length;
        }
    }
    if (n < count) {
        overflow += static_cast<std::int32_t>(count - n);
        return false;
    }
    return true;
}

// Lets the builder split the range at metric boundaries, then marks just the values added here, so
// those from an earlier stretch keep their own bar and tuplet. Without a builder nothing is added.
void INote::appendPlainValues(const UnitRange& range, const MetricSpan& span) {
    position = range;
    const std::uint32_t first = valueCount;
    if (CNotationBuilder* builder = getNotationBuilder()) builder->addNoteValues(*this);
    for (std::uint32_t i = first; i < valueCount; ++i) {
        setSpanMarks(values[i], span);
        values[i].tupletPosition = span.tupletState;
    }
}

// Positions in a tuplet count from the start of the group, so the bar's metric levels do not
// apply. The length goes straight to the value table, without splitting.
void INote::appendTupletValues(const UnitRange& range, const MetricSpan& span) {
    position = range;
    CNotationBuilder* builder = getNotationBuilder();
    if (builder == nullptr) return;
    const NoteValueSequence seq = builder->noteValuesFor(range.length);
    const std::uint32_t first = valueCount;
    appendValues(seq.entries, seq.count, range);
    for (std::uint32_t i = first; i < valueCount; ++i) {
        setSpanMarks(values[i], span);
        values[i].tupletPosition = groupPosition(i - first, valueCount - first, span.tupletState);
    }
}

// Takes ready-made values and marks them as plain ones of the given bar; the caller decides what
// they are.
void INote::appendWholeBars(const NoteValueEntry* entries, std::uint32_t count, const UnitRange& range,
                            std::uint32_t bar) {
    const std::uint32_t first = valueCount;
    appendValues(entries, count, range);
    for (std::uint32_t i = first; i < valueCount; ++i) setPlainMarks(values[i], bar);
}

// The copied values keep their own bars, tuplet marks and positions. Setting joined makes
// isComplete() true even though a cut flag may still be set, and the other note's overflow is
// carried along so that the loss is still reported.
void INote::appendContinuation(const INote& other) {
    const std::uint32_t room = kCapacity - valueCount;
    const std::uint32_t n = std::min(other.valueCount, room);
    for (std::uint32_t i = 0; i < n; ++i) values[valueCount + i] = other.values[i];
    valueCount += n;
    overflow += static_cast<std::int32_t>(other.valueCount - n) + other.overflow;
    valuePositions.insert(valuePositions.end(), other.valuePositions.begin(), other.valuePositions.end());
    // The joined note ends where its continuation ends.
    endPoint = other.endPoint;
    joined = 1;
}

// A value with an incoming beam changes from ends to continues; one without becomes a beginning.
// Any other content of beamOrBars is left as it is, since rests keep a bar count in the same
// field.
void INote::addOutgoingBeam(std::uint32_t i) {
    if (i >= valueCount) return;
    std::uint32_t& b = values[i].beamOrBars;
    if (b == kBeamNone || b == kBeamBegins)
        b = kBeamBegins;
    else if (b == kBeamContinues || b == kBeamEnds)
        b = kBeamContinues;
}

void INote::addIncomingBeam(std::uint32_t i) {
    if (i >= valueCount) return;
    std::uint32_t& b = values[i].beamOrBars;
    // A continuing value goes back to ending here, so for a value in the middle the incoming beam
    // has to be added before the outgoing one.
    if (b == kBeamNone || b == kBeamContinues || b == kBeamEnds)
        b = kBeamEnds;
    else if (b == kBeamBegins)
        b = kBeamContinues;
}

// Works from left to right, so each value gets its incoming beam before its outgoing one. With
// three short values the first step gives begins, ends; the second turns the middle one into
// continues and the last into ends.
void INote::beamWithin() {
    CNotationBuilder* builder = getNotationBuilder();
    for (std::uint32_t i = 1; i < valueCount; ++i) {
        const NoteValueEntry& a = values[i - 1];
        const NoteValueEntry& b = values[i];
        // Beams do not join a tuplet value to a plain one, nor a quarter or longer to anything.
        // Tuplet pairs skip the beat test below, because their positions count from the group and
        // not from the bar.
        if (inTuplet(a) != inTuplet(b)) continue;
        if (a.valueCode >= kQuarterValueCode || b.valueCode >= kQuarterValueCode) continue;
        if (!inTuplet(a)) {
            if (builder == nullptr || i >= valuePositions.size()) continue;
            if (!builder->isWithinBeat(valuePositions[i - 1], valuePositions[i])) continue;
        }
        addOutgoingBeam(i - 1);
        addIncomingBeam(i);
    }
}

// Undoes an outgoing beam on the last value while keeping an incoming one: begins becomes none,
// continues becomes ends.
void INote::removeTrailingBeam() {
    if (valueCount == 0) return;
    std::uint32_t& b = values[valueCount - 1].beamOrBars;
    if (b == kBeamBegins)
        b = kBeamNone;
    else if (b == kBeamContinues)
        b = kBeamEnds;
}

// Codes rise with length, so anything below the quarter code is an eighth or shorter.
bool INote::firstIsShort() const { return valueCount > 0 && values[0].valueCode < kQuarterValueCode; }
bool INote::lastIsShort() const { return valueCount > 0 && values[valueCount - 1].valueCode < kQuarterValueCode; }
bool INote::firstIsTuplet() const { return valueCount > 0 && inTuplet(values[0]); }
bool INote::lastIsTuplet() const { return valueCount > 0 && inTuplet(values[valueCount - 1]); }
UnitRange INote::firstValuePosition() const { return valuePositions.empty() ? position : valuePositions.front(); }
UnitRange INote::lastValuePosition() const { return valuePositions.empty() ? position : valuePositions.back(); }

bool INote::writeToTrack(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar) {
    (void)firstBar;
    if (noteIndex < 0 || static_cast<std::uint32_t>(noteIndex) >= track.noteCount) return false;
    // Relies on the values being in bar order: the first one past lastBar drops all after it. The
    // cut is lasting, as valueCount itself is lowered.
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        if (values[i].bar > lastBar) {
            valueCount = i;
            break;
        }
    }
    // One scope covers the insertion and the chord copies, so all entries they displace go to the
    // same ledger.
    LedgerScope scope;
    NoteRecord& note = track.notes[noteIndex];
    const ValueList list = noteValueList(note);
    const int stored = list.size();
    bool whole = overflow == 0;
    if (valueCount == 0) {
        *list.count = stored;
    } else {
        // New values go before the first stored entry of a later bar and after those of their own
        // bar, which keeps the list ordered by bar.
        int at = stored;
        for (int k = 0; k < stored; ++k) {
            if (list.entries[k].bar > values[0].bar) {
                at = k;
                break;
            }
        }
        if (insertEntries(list, at, values, static_cast<int>(valueCount), scope.ledger()) <
            static_cast<int>(valueCount))
            whole = false;
    }
    // The members of a chord show the head's values.
    if (note.chordId == static_cast<float>(noteIndex)) {
        for (std::uint32_t j = static_cast<std::uint32_t>(noteIndex) + 1; j < track.noteCount; ++j) {
            if (!isNoteValidForRhythm(track, j)) continue;
            NoteRecord& member = track.notes[j];
            // Ends the scan at the first valid note starting at or after the head's end; this
            // counts on the track's notes being ordered by start.
            if (member.start >= note.end) break;
            if (member.chordId == note.chordId) copyListInto(noteValueList(member), list, scope.ledger());
        }
    }
    return whole;
}

// Ties show as a caret between values, and one more at the end marks a note that still waits for
// its continuation. Codes, dots and beams outside the text tables are printed as numbers, so the
// arrays are never read past their end.
std::string INote::toString() const {
    std::string out;
    char buf[32];
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        const NoteValueEntry& v = values[i];
        if (v.valueCode <= 7) {
            out += kValueTexts[v.valueCode];
        } else {
            std::snprintf(buf, sizeof buf, "0??%d??", v.valueCode);
            out += buf;
        }
        if (v.dots <= 3) {
            out += kDotTexts[v.dots];
        } else {
            std::snprintf(buf, sizeof buf, ".??%d??", v.dots);
            out += buf;
        }
        if (v.beamOrBars <= 3) {
            out += kBeamTexts[v.beamOrBars];
        } else {
            std::snprintf(buf, sizeof buf, "_??%u??", v.beamOrBars);
            out += buf;
        }
        if (i + 1 < valueCount) out += "^";
        out += positionText(i < valuePositions.size() ? valuePositions[i] : position);
    }
    if (isComplete() == 0) out += "^";
    return out;
}

// ---------------------------------------------------------------- IRest

IRest::IRest(const CNoteValueRef& ref)
    : time(ref.startTime()),
      bar(ref.bar),
      noteIndex(ref.noteIndex),
      valueCount(1),
      wholeBar(ref.entryPointer()->beamOrBars != 0 ? 1 : 0) {
    values[0] = *ref.entryPointer();
    // A stored run of whole bars is read back bar by bar: this rest stands
    // for its first bar (storing counts it as one), and the bars after it
    // are rebuilt as whole-bar rests of their own.
    if (wholeBar != 0) values[0].beamOrBars = 0;
}

// In a tuplet the length is looked up directly and each value is placed in the group. Outside one
// the builder splits the range by metre, and the values get plain marks.
IRest::IRest(const MetricSpan& span, float t, std::uint32_t note) : time(t), bar(span.bar), noteIndex(note) {
    for (NoteValueEntry& v : values) v = emptyValueEntry();
    position = span.current;
    CNotationBuilder* builder = getNotationBuilder();
    if (builder == nullptr) return;
    if (span.isTuplet()) {
        const RestValueSequence seq = builder->restValuesFor(span.current.length);
        appendValues(seq.entries, seq.count);
        // A rest of several values (a quarter and a thirty-second of the
        // group) ends the group with its last value only.
        for (std::uint32_t i = 0; i < valueCount; ++i) {
            setSpanMarks(values[i], span);
            values[i].tupletPosition = groupPosition(i, valueCount, span.tupletState);
        }
    } else {
        builder->addRestValues(*this);
        for (std::uint32_t i = 0; i < valueCount; ++i) setPlainMarks(values[i], span.bar);
    }
}

IRest::IRest(const UnitRange& range, float t, std::uint32_t b, std::uint32_t note, bool whole)
    : time(t), bar(b), noteIndex(note), wholeBar(whole ? 1 : 0) {
    for (NoteValueEntry& v : values) v = emptyValueEntry();
    position = range;
    CNotationBuilder* builder = getNotationBuilder();
    if (builder == nullptr) return;
    if (whole) {
        // Uses the table entry of a full bar and not the given range, so the values do not depend
        // on where the range lies.
        const RestValueSequence seq = builder->restValuesFor(builder->unitsPerBar());
        appendValues(seq.entries, seq.count);
    } else {
        builder->addRestValues(*this);
    }
    for (std::uint32_t i = 0; i < valueCount; ++i) setPlainMarks(values[i], b);
}

// Works like the method of INote but records no positions, as rests are not beamed.
bool IRest::appendValues(const NoteValueEntry* entries, std::uint32_t count) {
    const std::uint32_t n = std::min(count, kCapacity - valueCount);
    for (std::uint32_t i = 0; i < n; ++i) values[valueCount + i] = entries[i];
    valueCount += n;
    if (n < count) {
        overflow += static_cast<std::int32_t>(count - n);
        return false;
    }
    return true;
}

bool IRest::getNoteIndex(int& out) const {
    out = static_cast<int>(noteIndex);
    return true;
}

bool IRest::writeToTrack(TrackRecord& track, std::uint32_t, std::uint32_t) {
    if (noteIndex >= track.noteCount) return false;
    NoteRecord& note = track.notes[noteIndex];
    if (note.extraNoteValueCount == -1) return false;
    // An empty rest has nothing to store and counts as success, unless values were lost to
    // overflow.
    if (valueCount == 0) return overflow == 0;
    LedgerScope scope;
    const ValueList list = restList(note);
    const int stored = list.size();
    int inserted = 0;
    const auto insertAt = [&](int at) {
        inserted = insertEntries(list, at, values, static_cast<int>(valueCount), scope.ledger());
        return inserted == static_cast<int>(valueCount) && overflow == 0;
    };
    // Whole-bar rests share one entry whose beamOrBars counts the bars. Rests for bars 4, 5 and 6
    // give one entry with count 1, then 2, then 3, whose bar stays at 4, the smallest.
    if (wholeBar != 0) {
        int at = stored;
        for (int k = 0; k < stored; ++k) {
            NoteValueEntry& e = list.entries[k];
            if (e.beamOrBars != 0) {
                e.beamOrBars += 1;
                e.bar = std::min(e.bar, values[valueCount - 1].bar);
                return true;
            }
            // A later bar met before any run ends the search, and a new entry is inserted ahead of
            // it.
            if (e.bar > values[0].bar) {
                at = k;
                break;
            }
        }
        const bool whole = insertAt(at);
        // Starts the count at 1 for a fresh entry. If nothing was inserted, the slot at this index
        // belongs to another entry or to none and must not be changed.
        if (inserted > 0) list.entries[at].beamOrBars += 1;
        return whole;
    }
    // A rest is kept in the list of the note it precedes, so one that begins after that note's
    // start, beyond the tolerance, is refused.
    if (!CTolerantTime(time).isLessOrEqual(note.start)) return false;
    int at = stored;
    for (int k = 0; k < stored; ++k) {
        if (list.entries[k].bar > values[0].bar) {
            at = k;
            break;
        }
    }
    return insertAt(at);
}

std::string IRest::toString() const {
    std::string out;
    char buf[32];
    for (std::uint32_t i = 0; i < valueCount; ++i) {
        const NoteValueEntry& v = values[i];
        if (v.valueCode <= 7) {
            out += kRestTexts[v.valueCode];
        } else {
            std::snprintf(buf, sizeof buf, "%%??%d??#", v.valueCode);
            out += buf;
        }
        out += positionText(position);
    }
    return out;
}

// ---------------------------------------------------------------- NoteGroup

NoteGroup::NoteGroup(const NoteGroup& other) : units(other.units) {
    for (const auto& [index, point] : other.open) open.emplace(index, std::make_unique<NoteEndPoint>(*point));
}

NoteGroup& NoteGroup::operator=(const NoteGroup& other) {
    if (this == &other) return *this;
    // The copy is made before anything here changes, so a failed allocation leaves this group as
    // it was. Finished notations held here are dropped.
    NoteGroup copy(other);
    finished.clear();
    open = std::move(copy.open);
    units = copy.units;
    return *this;
}

// A start waits under its note index until its end arrives; a second start for the same index
// replaces the first. Outside a tuplet, an end without a start is ignored.
void NoteGroup::addEndPoint(const NoteEndPoint& point, const MetricSpan& span) {
    if (point.isStart != 0) {
        open[point.noteIndex] = std::make_unique<NoteEndPoint>(point);
        return;
    }
    const auto it = open.find(point.noteIndex);
    if (it != open.end()) {
        finished.push_back(std::make_unique<INote>(*it->second, point));
        open.erase(it);
        return;
    }
    if (!span.isTuplet()) return;
    // The note began before the tuplet: it is written from the tuplet's start.
    NoteEndPoint start = point;
    start.position = {0, 0};
    start.span = span;
    // State 0 with the position at 0 makes the value open the group, and the cut flag makes INote
    // take its index from the end point.
    start.span.tupletState = 0;
    start.isStart = 1;
    start.cut = 1;
    finished.push_back(std::make_unique<INote>(start, point));
}

// Ends all open notes at the given range. The end is a copy of the start, so it keeps the same
// bar, span and time, and both are written as one stretch. The cut flag leaves the note incomplete
// until appendContinuation() joins the next part.
void NoteGroup::closeAt(const UnitRange& range) {
    for (auto& [index, start] : open) {
        NoteEndPoint end = *start;
        end.position = range;
        end.isStart = 0;
        end.cut = 1;
        finished.push_back(std::make_unique<INote>(*start, end));
    }
    open.clear();
}

// Does the same for one note but sets the time of the cut as well. The other notes stay open, and
// false means the note was not open.
bool NoteGroup::closeNoteAt(std::uint32_t noteIndex, const UnitRange& range, float time) {
    const auto it = open.find(noteIndex);
    if (it == open.end()) return false;
    NoteEndPoint end = *it->second;
    end.position = range;
    end.time = time;
    end.isStart = 0;
    end.cut = 1;
    finished.push_back(std::make_unique<INote>(*it->second, end));
    open.erase(it);
    return true;
}

void NoteGroup::pushRest(std::unique_ptr<IRest> rest) { finished.push_back(std::move(rest)); }

void NoteGroup::pushNotation(std::unique_ptr<INotation> notation) { finished.push_back(std::move(notation)); }

// Hands over the notations in the order they were finished. Open notes remain, so the group can go
// on collecting.
void NoteGroup::flushInto(std::vector<std::unique_ptr<INotation>>& out) {
    for (auto& n : finished) out.push_back(std::move(n));
    finished.clear();
}

// Gives the written length as a fraction of a whole, without any tuplet ratio. A dotted quarter
// has code 5: 2^-2 = 0.25, times 2 - 0.5 = 1.5, makes 0.375. Codes above 7 count as 0.
double valueDuration(const NoteValueEntry& entry) {
    if (entry.valueCode > 7) return 0.0;
    const double base = std::ldexp(1.0, static_cast<int>(entry.valueCode) - 7);
    return base * (2.0 - std::ldexp(1.0, -static_cast<int>(entry.dots)));
}

double sequenceDuration(const NoteValueEntry* entries, std::uint32_t count) {
    double sum = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) sum += valueDuration(entries[i]);
    return sum;
}

}  // namespace cx
