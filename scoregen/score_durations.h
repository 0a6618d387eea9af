// Written durations of score generation: 1024 ticks to the whole note. A value
// code n (0..8) lasts 8 x 2^n ticks (0 = 1/128, 5 = quarter, 7 = whole, 8 =
// breve). Also the conversion of ticks to seconds at the song tempo, the room
// a duration gets in a system, and the readers of the staff symbol bytes that
// a note value entry carries.
//
// A NoteValueEntry is read here as: valueCode, dots, beamOrBars (the bar-rest
// count of an entry of the rests list, the beam mark of a note's own value:
// non-zero beamed, 1 the beam breaks here), displayFlag (the stem flag of a
// note's value, the chosen-voice flag of a rest), tupletNormal and
// tupletActual (both 1 outside tuplets), tupletPosition (0 first, 1 inside,
// 2 last of its group), tupletUnitCode and the owned symbol bytes.
#pragma once

#include <cstdint>

#include "trackdoc/note_record.h"

namespace cx {

struct TrackRecord;

constexpr std::uint32_t kTicksPerWhole = 1024;

// 8 x 2^code.
std::uint32_t valueCodeTicks(int code);

// Ticks of the entry: a tuplet member its share of the group (the group's
// last member, with group set, the whole group and the others 0); otherwise
// the value with its dots.
std::uint32_t scoreEventTicks(const NoteValueEntry& entry, bool group);

// The largest value that starts at position (ticks from the bar start) and
// fits span without crossing a beat group of the metre (beats to the bar, beat
// value code); written into the entry (no tuplet, no bar rest). Returns its
// ticks.
std::uint32_t noteValueForSpan(NoteValueEntry& entry, std::uint32_t position, std::uint32_t span, int beats,
                               int beatCode);

// Seconds of ticks at the song tempo (beats of 1/denominator per minute).
float ticksToSeconds(std::int32_t ticks, std::int32_t denominator);
// Seconds of an entry; with useBarRest a bar rest of k bars lasts k bars.
float scoreEventSeconds(const NoteValueEntry& entry, std::int32_t beats, std::int32_t denominator, bool useBarRest,
                        bool group);

// ticks as a fraction over the denominator of the time signature, reduced
// no further than that denominator (256 ticks in 4/4: 1/4).
void reduceTickFraction(std::int32_t ticks, std::int32_t denominator, std::int32_t& numeratorOut,
                        std::int32_t& denominatorOut);

// The horizontal room of the entry's duration in layout units: 2 x quarter
// notes (at most 4) x factor, at least 0.5.
double durationSpacing(const NoteValueEntry& entry, double factor);

// The next note after noteIndex that is shown, starts a chord (rests list
// count not -1) and lies on the staff and in the voice; the note count when
// there is none.
std::uint32_t nextNoteInVoice(std::uint32_t noteIndex, const TrackRecord& track, int staff, int voice);

// Readers of the entry's symbol bytes; where several records qualify the
// last one wins.
// The tie record (kind 6, subtype 2) that stands before the note a tie
// starts from: count = byte 3 (the curvature), value = byte 4 (the vertical
// offset, bits 0-6, negative with bit 7).
bool findTupletMark(const NoteValueEntry& entry, int& count, int& value);
// A slur record (kind 6, subtype 1): its span in ticks, count = byte 3,
// value = byte 4 (bits 0-6, negative with bit 7).
bool findLineMark(const NoteValueEntry& entry, int& position, int& count, int& value);
// A rest record's style (byte 1 bits 2-3). Returns the length of the last
// record walked (0 when the entry has no bytes).
int findRestStyle(const NoteValueEntry& entry, int& style);

// The fields of a note record's first head and header bits.
struct NoteHeadFields {
    int position = 0;       // byte 5 bits 0-4
    int accidental = 0;     // byte 5 bits 5-7
    int crossStaff = 0;     // byte 2 bits 3-4
    int articulation = 0;   // byte 2 bits 5-7
    int marks = 0;          // byte 3 bits 0-6
    bool cue = false;       // byte 3 bit 7
    int headShape = 0;      // byte 4 bits 0-1
    bool grace = false;     // byte 4 bit 2
    bool stemDown = false;  // byte 4 bit 5
    bool beamed = false;    // byte 4 bit 6
    bool beamBreak = false; // byte 4 bit 7
};
// The last note record of the entry's bytes; false when there is none. A
// record without heads leaves the head fields 0.
bool readNoteHead(const NoteValueEntry& entry, NoteHeadFields& out);

}  // namespace cx
