// The written rhythm of a bar: note objects (INote) and rest objects (IRest)
// with note values, dots, beam marks and tuplet marks placed on the bar's
// unit grid, and what they store into the note records of the track they are
// written to.
//
// The objects live in the bars of the bar container; the stored form (the
// note values and the rests-before lists of every note record, entries laid
// out as NoteValueEntry) is what the rest of the program reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "trackdoc/note_record.h"
#include "trackdoc/track_record.h"

namespace cx {

struct CNoteValueRef;

// Value codes of NoteValueEntry: 0 = 1/128 ... 7 = whole.
constexpr std::uint8_t kWholeValueCode = 7;
// Codes below this are an eighth or shorter (beamable).
constexpr std::uint8_t kQuarterValueCode = 5;

// Beam marks of a note value.
constexpr std::uint32_t kBeamNone = 0;
constexpr std::uint32_t kBeamBegins = 1;
constexpr std::uint32_t kBeamContinues = 2;
constexpr std::uint32_t kBeamEnds = 3;

// A stretch of grid units, or a ratio {first, second} where noted.
struct UnitRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;

    std::uint32_t end() const { return start + length; }
    bool empty() const { return length == 0; }
    bool operator==(const UnitRange&) const = default;
};

// The range from previous's end to current's start; empty when current does
// not start after previous's end.
UnitRange gapAfter(const UnitRange& current, const UnitRange& previous);

// The stretch of a bar whose grid a note or rest is measured in: the whole
// bar (1:1) or one tuplet.
struct MetricSpan {
    std::int32_t tupletNormal = 1;
    std::int32_t tupletActual = 1;
    UnitRange range;  // place in bar units
    double startTime = 0.0;
    double endTime = 0.0;
    std::int32_t outerUnits = 0;  // length in bar units
    std::int32_t units = 0;       // units of the span's own grid
    double secondsPerUnit = 0.0;
    std::int32_t closed = 1;
    UnitRange current;   // range of the last event
    UnitRange previous;  // range of the event before
    std::uint32_t bar = 0;
    std::uint32_t lastNoteIndex = 0;
    std::uint32_t tupletState = 0;  // 0 first, 1 inside, 2 last (for current)
    std::uint8_t tupletUnitCode = 0;

    bool isTuplet() const { return tupletNormal != tupletActual; }
    // 0 when the range starts at 0, else 2 when it ends at units, else 1.
    std::uint32_t stateOf(const UnitRange& r) const;
    // Sets current and the tuplet state that goes with it.
    void setCurrent(const UnitRange& r);

    // The plain bar: 1:1, range {0,0}, no units, closed.
    static MetricSpan makePlain(std::uint32_t bar);
    // The whole bar of units units over [start, end].
    static MetricSpan makeBar(std::uint32_t bar, double start, double end, std::int32_t units);
};

// One end of a note as the conversion saw it.
struct NoteEndPoint {
    UnitRange position;  // in the grid of its span
    std::uint32_t bar = 0;
    std::uint32_t noteIndex = 0;
    float time = 0.0f;
    std::int32_t isStart = 0;
    // The note goes on beyond this point: before it for a start point, after
    // it for an end point.
    std::int32_t cut = 0;
    MetricSpan span;
};

class INotation {
public:
    INotation() = default;
    INotation(const INotation&) = delete;
    INotation& operator=(const INotation&) = delete;
    virtual ~INotation() = default;

    // The note the object belongs to (a rest: the note it stands before).
    virtual bool getNoteIndex(int& out) const = 0;
    // Stores the object into the track; false when it could not be stored
    // whole.
    virtual bool writeToTrack(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar) = 0;
    virtual UnitRange getPosition() const { return position; }
    virtual int isNote() const = 0;
    virtual int getStartRef() const { return 0; }
    virtual int getEndRef() const { return 0; }
    virtual int isComplete() const { return 1; }
    virtual std::string toString() const = 0;

    UnitRange position;
};

class INote : public INotation {
public:
    static constexpr int kCapacity = kMaxNoteValues;

    // From a stored entry of a note's own values.
    explicit INote(const CNoteValueRef& ref);
    // From two end points of the conversion of a rhythm solution.
    INote(const NoteEndPoint& startPoint, const NoteEndPoint& endPoint);

    bool getNoteIndex(int& out) const override;
    bool writeToTrack(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar) override;
    int isNote() const override { return 1; }
    int getStartRef() const override { return startPoint.cut; }
    int getEndRef() const override { return endPoint.cut; }
    int isComplete() const override;
    std::string toString() const override;

    void appendPlainValues(const UnitRange& range, const MetricSpan& span);
    void appendTupletValues(const UnitRange& range, const MetricSpan& span);
    // Appends count entries after the existing values, with their positions
    // inside range. Returns false when not every entry fitted.
    bool appendValues(const NoteValueEntry* entries, std::uint32_t count, const UnitRange& range);
    // The values of a whole bar, in the plain marks of that bar.
    void appendWholeBars(const NoteValueEntry* entries, std::uint32_t count, const UnitRange& range,
                         std::uint32_t bar);
    // The values of other follow this note's values; the note then ends where
    // other ends.
    void appendContinuation(const INote& other);
    void markJoined() { joined = 1; }
    void beamWithin();
    void addOutgoingBeam(std::uint32_t valueIndex);
    void addIncomingBeam(std::uint32_t valueIndex);
    void removeTrailingBeam();
    bool firstIsShort() const;
    bool lastIsShort() const;
    bool firstIsTuplet() const;
    bool lastIsTuplet() const;
    UnitRange firstValuePosition() const;
    UnitRange lastValuePosition() const;
    // Whether every value appended so far fitted in the value array.
    bool valuesFitted() const { return overflow == 0; }

    NoteEndPoint startPoint;
    NoteEndPoint endPoint;
    std::int32_t joined = 0;
    NoteValueEntry values[kCapacity];
    std::uint32_t valueCount = 0;
    std::vector<UnitRange> valuePositions;
    std::int32_t noteIndex = 0;
    std::int32_t overflow = 0;  // values that did not fit
};

class IRest : public INotation {
public:
    static constexpr int kCapacity = kMaxExtraNoteValues;

    // From a stored entry of a note's rests.
    explicit IRest(const CNoteValueRef& ref);
    // A rest over span.current in the span's grid.
    IRest(const MetricSpan& span, float time, std::uint32_t noteIndex);
    // A rest over range in the plain grid of bar; with wholeBar a rest that
    // fills the bar.
    IRest(const UnitRange& range, float time, std::uint32_t bar, std::uint32_t noteIndex, bool wholeBar);

    bool getNoteIndex(int& out) const override;
    bool writeToTrack(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar) override;
    int isNote() const override { return 0; }
    std::string toString() const override;

    // Appends count entries (as many as fit); false when not all fitted.
    bool appendValues(const NoteValueEntry* entries, std::uint32_t count);

    float time = 0.0f;
    std::uint32_t bar = 0;
    std::uint32_t noteIndex = 0;
    NoteValueEntry values[kCapacity];
    std::uint32_t valueCount = 0;
    std::int32_t wholeBar = 0;
    std::int32_t overflow = 0;
};

// Open notes (started, not yet ended) by note index, and the finished
// notations not yet handed on.
class NoteGroup {
public:
    NoteGroup() = default;
    // Copies the open notes; finished notations are never shared.
    NoteGroup(const NoteGroup& other);
    NoteGroup& operator=(const NoteGroup& other);
    NoteGroup(NoteGroup&&) = default;
    NoteGroup& operator=(NoteGroup&&) = default;

    // A start point opens its note; an end point closes the open note of its
    // index into an INote. An end point without an open note: in a tuplet
    // the note began before it (it is built from the tuplet's start); in the
    // plain bar it is dropped.
    void addEndPoint(const NoteEndPoint& point, const MetricSpan& span);
    // Ends every open note at range (cut), building its INote.
    void closeAt(const UnitRange& range);
    // Ends one open note at range with the given time (cut); false when the
    // note is not open.
    bool closeNoteAt(std::uint32_t noteIndex, const UnitRange& range, float time);
    bool hasOpenNotes() const { return !open.empty(); }
    void pushRest(std::unique_ptr<IRest> rest);
    void pushNotation(std::unique_ptr<INotation> notation);
    // Moves the finished notations to the end of out.
    void flushInto(std::vector<std::unique_ptr<INotation>>& out);

    std::vector<std::unique_ptr<INotation>> finished;
    std::map<std::uint32_t, std::unique_ptr<NoteEndPoint>> open;
    std::uint32_t units = 0;
};

// Durations in whole notes: base x (2 - 2^-dots), base = 2^(code - 7); a
// code outside 0..7 counts 0.
double valueDuration(const NoteValueEntry& entry);
double sequenceDuration(const NoteValueEntry* entries, std::uint32_t count);

}  // namespace cx
