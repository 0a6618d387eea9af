// The bars of a track as its written values have them, and the edits of
// those values that a cut of time makes as a score editor makes them.
//
// The rhythm analysis writes each note's values and the rests before it,
// every entry naming the bar it lies in. A bar's values add up to the bar:
// a bar the analysis laid holds the metre's length; a bar time was cut from
// holds what is left of it, so it may be shorter than the metre (or longer,
// where a cut across a barline joined what was left of two bars). Score
// generation and the exports read a bar's length from its values.
//
// A cut of part of a bar, or of whole bars, keeps the written values of
// every note it leaves: the values and rests of the time cut go, the bar the
// cut falls in keeps the rest of its values at their places, and the bars
// after it are counted on from it. A cut of the silence before the music
// writes that silence anew: whole bars of rest counted back from the
// music's first bar, and before them a bar as long as the silence left,
// rounded to the music's finest value (none when that rounds to nothing).
//
// Voices: staff 0 or 1, voice 0 to 3; a note of a chord after its first
// (rests count -1) shares the first's values. Other notes are left alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trackdoc/document_timing.h"
#include "trackdoc/note_record.h"
#include "trackdoc/track_record.h"

namespace cx {

// Ticks of written time: 1024 to the whole note (a 1/128 note is 8).
constexpr std::int32_t kWrittenTicksPerWhole = 1024;

// The ticks of one bar of the metre.
std::int32_t metreBarTicks(const TimeSignatureRecord& metre);

// What each bar of the track holds as written, in ticks: the sum of the
// values and rests in it of its longest voice among those that go on after
// it; 0 for a bar no such voice tells of (whole-bar rests only, or the last
// notes of every voice). One entry per bar of the barline table.
std::vector<std::int32_t> writtenBarTicks(const TrackRecord& track);

// The values of `length` ticks from `position` ticks into a bar: each as
// long as it can be while it begins on a multiple of its own length (with
// dots, a dotted value on a multiple of twice its plain length), up to a
// whole note. Pairs of value code (0 = 1/128 ... 7 = whole) and dots; a
// remainder shorter than a 1/128 is left out.
std::vector<std::array<std::uint8_t, 2>> writtenValuesFor(std::int32_t position, std::int32_t length, bool dots);

// Counts the written values of bars `fromBar` and later on by `by` bars (a
// whole-bar rest that reaches into them from before takes the bars put in
// too), as when bars are put in before them.
void shiftWrittenBars(TrackRecord& track, std::uint32_t fromBar, std::int32_t by);

// One entry of a voice: a rest, one bar of a whole-bar rest or a value of a
// note, with its bar and where in the bar it begins.
struct WrittenEvent {
    enum class Kind : std::uint8_t { Rest, BarRest, Value };
    Kind kind = Kind::Rest;
    std::uint32_t note = 0;  // the note it belongs to (a rest: the note it stands before)
    NoteValueEntry entry{};
    std::uint32_t bar = 0;
    std::int32_t tick = 0;    // ticks from the bar's start
    std::int32_t length = 0;  // ticks (a whole-bar rest: 0, it fills its bar)
    bool changed = false;     // written anew (its symbol bytes are none)
};

// The voices of a track as its written entries, in order.
struct WrittenVoices {
    static constexpr int kSlots = 8;  // staff x 4 + voice
    std::array<std::vector<WrittenEvent>, kSlots> slots;
    // Every note of the voices has values, every voice's bars come in order
    // and no bar holds more than the table has.
    bool complete = true;
    // A tuplet entry lies in the bar (one flag per bar of the table).
    std::vector<bool> tupletInBar;
};

WrittenVoices readWrittenVoices(const TrackRecord& track);

// A cut of time [start, end) from a track that keeps the written values of
// the notes it leaves. prepare() reads the voices before anything changes;
// apply() writes them after the notes and barlines were cut.
class WrittenTimeCut {
public:
    // Part of a bar, or bars, cut: the notes flagged in `removed` go and the
    // barlines inside the cut (more than `edge` seconds from its ends) go.
    // False when the values cannot be
    // kept so (a note without values, a tuplet in the bars the cut touches,
    // a chord whose first note goes while a later one stays, a cut outside
    // the bars): the caller notates the bars again.
    bool prepareCut(const TrackRecord& track, float start, float end, double edge, const std::vector<bool>& removed,
                    const TimeSignatureRecord& metre);
    // A cut of the silence before the music: the bars before bar `musicBar`
    // (which holds the first note) are silent; after the cut there are
    // `fullBars` whole bars of rest before it, and before them, when
    // `shortBarTicks` is not 0, a bar of that many ticks of rest.
    bool prepareLeadIn(const TrackRecord& track, std::uint32_t musicBar, std::uint32_t fullBars,
                       std::int32_t shortBarTicks);
    // Writes the voices into the notes; newIndex[i] is where old note i is
    // now (-1: removed). False, with the notes' values as they were, when
    // the track's barlines are not what the cut was prepared for or a note's
    // lists cannot hold its entries.
    bool apply(TrackRecord& track, const std::vector<std::int32_t>& newIndex);

    // The finest written value of the track in ticks (its smallest value,
    // or part of a dotted one), at least a 1/32; the beat when it has none.
    static std::int32_t finestTicks(const TrackRecord& track, const TimeSignatureRecord& metre);

private:
    enum class Mode { None, Cut, LeadIn };
    Mode mode_ = Mode::None;
    WrittenVoices voices_;
    TimeSignatureRecord metre_;
    std::uint32_t oldNotes_ = 0;
    std::uint32_t oldBars_ = 0;
    std::vector<bool> removed_;
    // A cut: bars first..last join into one of `joined` ticks (none when 0);
    // [cutFrom, cutTo) are the ticks cut, counted from first's start over
    // the bars first..last as written.
    std::uint32_t first_ = 0, last_ = 0;
    std::vector<std::int32_t> barStarts_;  // ticks of bars first..last from first's start
    std::int32_t cutFrom_ = 0, cutTo_ = 0, joined_ = 0;
    // A lead-in.
    std::uint32_t musicBar_ = 0, fullBars_ = 0;
    std::int32_t shortBar_ = 0;
};

}  // namespace cx
