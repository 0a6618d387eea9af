// The performance instructions a score carries as text: the built-in table
// of performance terms (tempo words, dynamics, articulations, instruments)
// and its matching rule, metronome marks, reading the text of text records,
// the accidentals of a key signature and the pitch of a staff position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cx {

// Kinds of the performance terms.
enum PerformanceTermKind : int {
    kTermDynamicLevel = 1,     // per cent of 127
    kTermDynamicChange = 2,    // per cent of 127
    kTermAccent = 3,           // per cent of 127
    kTermArticulation = 4,     // per cent of the sounding length
    kTermTempo = 5,            // quarter notes per minute
    kTermRelativeTempo = 6,    // per cent
    kTermInstrument = 7,       // General MIDI program 0..127, -1 the staff's own
    kTermRhythmicFeel = 8,     // recognised, no effect
};

struct PerformanceTerm {
    const char16_t* name;
    bool wholeWord;  // false: matches where the text continues with the name
    int kind;
    int value;
};
constexpr int kPerformanceTermCount = 127;
// The rows, searched in order (the first match wins).
const std::array<PerformanceTerm, kPerformanceTermCount>& performanceTermTable();

// Finds a performance term in a text; true with its kind and value.
bool parseTempoWord(std::u16string_view text, int& kind, int& value);

// Reads a metronome mark (a note-value word and a number 10..999). Without
// noteValueState: value = quarter notes per minute. With it: the note-value
// state (0 half, 1 quarter, 2 eighth, 3 dotted whole, 4 dotted half, 5 dotted
// quarter) and value = the number as written.
bool parseMetronomeMark(std::u16string_view text, int& value, int* noteValueState = nullptr);

// The text of a text record with the note-value codes 1..7 replaced by their
// words, at most 255 characters; available is the number of bytes readable
// from the record (the record's length is checked against it).
std::u16string readTextRecordExpanded(const std::uint8_t* record, std::size_t available, int version);
// The text of a page-text record as stored.
std::u16string readTextRecordPlain(const std::uint8_t* record, std::size_t available, int version);

}  // namespace cx
