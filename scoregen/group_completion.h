// Completion of the slur and tie records of a page. The chord path writes
// each slur or tie as a group record that only counts the chords it spans;
// once the page is written, the count becomes the duration its notes span
// (128ths of a whole) with its voice, groups never closed are dropped, and a
// group that joins two successive notes with the same heads becomes a tie.
// Also the time signature in force at a system of a page, the evening-out of
// voice lengths in a full bar, and the time placeholders of the status bar.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cx {

struct ScoreModel;

// Completes the groups of every work stream 1..staffCount - 1 of the model's
// staves. Returns 1.
int repairStaffRhythms(const ScoreModel& model);
// Completes the group records between from and end of a stream.
void fillGroupDurations(std::span<std::uint8_t> stream, int from, int end, int version);
// Turns groups that join two notes with the same heads into ties; tablature
// compares strings instead of positions.
void convertTieGroups(std::span<std::uint8_t> stream, int from, int to, bool tablature, int version);

// The time signature in force at system k of the current page (k = 0: before
// the first barline of the page). valueCode = the denominator's code,
// barTicks = numerator x 8 x 2^code.
bool findTimeSignatureInStaves(int systemIndex, int& numerator, int& valueCode, int& barTicks,
                               bool useWorkStreams);
// When voice 0 fills the bar and no other voice exceeds it, every other voice
// with content is counted as filling it too.
void evenVoiceDurations(std::array<int, 4>& lengths, int barTicks);

// The status bar's time part shows that no time is known ("--m --s") and
// its text part the string-table text textId. True: both were set.
bool setStatusTimePlaceholders(int textId);

}  // namespace cx
