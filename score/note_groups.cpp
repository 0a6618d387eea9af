/*
 * Reads and edits note, rest, tie and tuplet records directly in the byte streams of the staves.
 * The central step finds the beam group around a note within its bar, averages the positions of
 * its heads and writes one direction bit into the notes and ties of the group. The edits change
 * bits in place and never a record's length, so offsets gathered in one walk stay valid while
 * records are changed.
 */
#include "score/note_groups.h"

#include <vector>

#include "score/staff_record.h"

namespace cx {

namespace {

constexpr std::size_t kMaxBarRecords = 256;
// Value codes grow with the length: code n lasts 1 << n units, so 4 is 16 units and 6 is 64.
constexpr int kLongestBeamedValue = 4;  // an eighth
constexpr int kLongestStemmedValue = 6; // a half
constexpr int kMiddleLine = 15;

bool isNote(const std::uint8_t* r) { return recordKind(r) == SymbolKind::Chord; }
// The top bit of the first byte is masked off, so 0x16 and 0x96 both count as a tie.
bool isTie(const std::uint8_t* r) { return (r[0] & 0x7F) == 0x16; }

// Whether a note of the group's voice cannot continue a beam group.
bool endsGroup(const std::uint8_t* r) { return chordValueCode(r) > kLongestBeamedValue || !chordBeamed(r); }

}  // namespace

int symbolDurationUnits(const std::uint8_t* r) {
    int code = 0;
    int dots = 0;
    switch (recordKind(r)) {
        case SymbolKind::Chord:
            code = chordValueCode(r);
            dots = chordDots(r);
            break;
        case SymbolKind::Rest:
            if (restIsMultiBar(r)) return 0;
            code = restValueCode(r);
            dots = restDots(r);
            break;
        default: return 0;
    }
    if (code > 8) return 0;
    int units = 1 << code;
    // Each dot adds half of the part before it: code 4 with one dot gives 16 + 8 = 24, with two
    // dots 28. Dots that would fall below one unit add nothing.
    for (int d = 1; d <= dots && code - d >= 0; ++d) units += 1 << (code - d);
    return units;
}

// -1 marks a record that is neither note nor rest; do not use it as a shift count.
int symbolVoice(const std::uint8_t* r) {
    switch (recordKind(r)) {
        case SymbolKind::Chord: return chordVoice(r);
        case SymbolKind::Rest: return restVoice(r);
        default: return -1;
    }
}

// offset has to be the start of a record, otherwise the walk below never meets it and nothing
// changes. Tablature staves and values longer than a half are left alone.
void rebeamNoteGroup(ScoreModel& m, int staff, int offset) {
    if (staff < 0 || staff >= kStaffSlots || m.staves.staffTabFlags[static_cast<std::size_t>(staff)] != 0) return;
    const std::span<std::uint8_t> stream = m.stream(staff);
    if (offset < 0 || static_cast<std::size_t>(offset) >= stream.size()) return;
    const std::uint8_t* note = stream.data() + offset;
    if (!isNote(note) || chordValueCode(note) > kLongestStemmedValue) return;

    // The records of the note's bar: from the record after the last kind-0
    // record before the note up to the next one (or the end of the stream).
    std::vector<std::size_t> all;
    std::size_t noteAt = 0;
    bool found = false;
    for (RecordWalker w(stream, m.scoreFileVersion); !w.atEnd(); w.next()) {
        const bool barRecord = recordKind(w.record()) == SymbolKind::Barline;
        if (w.offset() == static_cast<std::size_t>(offset)) {
            noteAt = all.size();
            found = true;
        }
        // Before the note is found, a bar record empties the list, so it only holds the current
        // bar; after that, it ends the walk.
        if (barRecord) {
            if (found) break;
            all.clear();
            continue;
        }
        all.push_back(w.offset());
    }
    if (!found) return;
    std::vector<std::size_t> bar;
    // In a bar of more than 256 records the window is moved so that it still holds the note: at
    // index 300, first is 45 and the note becomes index 255.
    std::size_t first = noteAt + 1 > kMaxBarRecords ? noteAt + 1 - kMaxBarRecords : 0;
    for (std::size_t i = first; i < all.size() && bar.size() < kMaxBarRecords; ++i) bar.push_back(all[i]);
    noteAt -= first;
    auto rec = [&](std::size_t i) { return stream.data() + bar[i]; };

    const int voice = chordVoice(note);
    // Back to the start of the group.
    std::size_t start = noteAt;
    // A note that does not continue a beam starts its own group.
    bool breakMet = chordBeamBreak(note) || endsGroup(note);
    for (std::size_t i = noteAt; i-- > 0;) {
        const std::uint8_t* r = rec(i);
        if (!isNote(r) || chordVoice(r) != voice) continue;
        // A break sits on the first note of a group. That note is still taken in, and the next
        // earlier note of the voice then stops the search.
        if (breakMet || endsGroup(r)) break;
        start = i;
        if (chordBeamBreak(r)) breakMet = true;
    }
    // Forward over the group, summing its heads.
    std::vector<std::size_t> members;
    std::size_t end = start;
    int sum = 0;
    int heads = 0;
    for (std::size_t i = start; i < bar.size(); ++i) {
        const std::uint8_t* r = rec(i);
        end = i;
        if (!isNote(r) || chordVoice(r) != voice) continue;
        // The heads test admits the first note even though it may carry a break itself or have no
        // beam.
        if (heads > 0 && (endsGroup(r) || chordBeamBreak(r))) {
            // end is the record just before the next group's first note, so ties between the two
            // are still reached when the bits are written.
            end = i - 1;
            break;
        }
        members.push_back(i);
        // Heads moved to a neighbouring staff are offset by 32 positions, so a group spread over
        // two staves is averaged on one scale.
        const int shift = chordCrossStaff(r) == 1 ? -32 : chordCrossStaff(r) == 2 ? 32 : 0;
        for (int h = 0; h < chordHeadCount(r); ++h) sum += chordHeadPosition(r, h) + shift;
        heads += chordHeadCount(r);
    }
    if (heads == 0) return;
    // The notes of the bar must all be of one voice.
    int voices = 0;
    for (std::size_t i = 0; i < bar.size(); ++i) {
        const std::uint8_t* r = rec(i);
        if (isNote(r)) voices |= 1 << chordVoice(r);
    }
    // With a second voice among these notes nothing is written and the existing directions stay.
    if (voices != (1 << voice)) return;
    // The division drops the fraction: heads at 15 and 16 give 31 / 2 = 15, which does not count
    // as above the middle line.
    const bool down = sum / heads > kMiddleLine;
    // Notes keep the direction in bit 0x20 of byte 4, ties in bit 0x80. Both are set or cleared,
    // so an old direction does not linger.
    for (std::size_t i = start; i <= end && i < bar.size(); ++i) {
        std::uint8_t* r = stream.data() + bar[i];
        if (isNote(r) && chordVoice(r) == voice)
            r[4] = static_cast<std::uint8_t>(down ? r[4] | 0x20 : r[4] & ~0x20);
        else if (isTie(r) && groupVoice(r) == voice)
            r[4] = static_cast<std::uint8_t>(down ? r[4] | 0x80 : r[4] & ~0x80);
    }
}

// Notes are collected first, then each one triggers its own group search. The first may belong to
// a group that began before offset, so earlier notes can change too. A negative offset means the
// whole staff.
void rebeamStaffFrom(ScoreModel& m, int staff, int offset) {
    if (staff < 0 || staff >= kStaffSlots) return;
    std::vector<int> notes;
    for (RecordWalker w(m.stream(staff), m.scoreFileVersion); !w.atEnd(); w.next())
        if (w.offset() >= static_cast<std::size_t>(std::max(offset, 0)) && isNote(w.record()))
            notes.push_back(static_cast<int>(w.offset()));
    for (int at : notes) rebeamNoteGroup(m, staff, at);
}

// Bit v stands for voice v, so notes in voices 0 and 2 give 5; rests do not count. The walk stops
// early once four voices are seen.
int staffVoiceMask(const ScoreModel& m, int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 0;
    int mask = 0;
    for (RecordWalker w(m.stream(staff), m.scoreFileVersion); !w.atEnd() && mask != 0x0F; w.next())
        if (isNote(w.record())) mask |= 1 << chordVoice(w.record());
    return mask;
}

int setAllTupletBrackets(ScoreModel& m, bool show) {
    int changed = 0;
    for (int staff = 0; staff < kStaffSlots; ++staff) {
        const std::span<std::uint8_t> stream = m.stream(staff);
        for (RecordWalker w(stream, m.scoreFileVersion); !w.atEnd(); w.next()) {
            std::uint8_t* r = stream.data() + w.offset();
            if ((r[0] & 0x7F) != 6 || w.length() < 5) continue;
            const std::uint8_t b = static_cast<std::uint8_t>(show ? r[3] | 0x80 : r[3] & 0x7F);
            // Only real changes are counted, so repeating the call with the same value returns 0.
            if (b != r[3]) ++changed;
            r[3] = b;
        }
    }
    return changed;
}

bool toggleRestHidden(std::uint8_t* r) {
    if (recordKind(r) != SymbolKind::Rest || restIsMultiBar(r)) return false;
    // The bit is flipped, so a second call restores the rest.
    r[1] ^= 0x20;
    return true;
}

// The state moves one step at a time through 0: a note in state 2 needs two negative steps to
// reach 1. At either end, in state 3 or with direction 0 the record is unchanged and the result is
// false.
bool moveNoteCrossStaff(std::uint8_t* r, int direction) {
    if (!isNote(r)) return false;
    const int now = chordCrossStaff(r);
    int next = now;
    if (now == 3) return false;
    if (direction < 0) next = now == 0 ? 1 : now == 2 ? 0 : now;
    else if (direction > 0) next = now == 0 ? 2 : now == 1 ? 0 : now;
    if (next == now) return false;
    // The state occupies bits 3 and 4 of byte 2, so 2 is stored as 0x10; the mask keeps the other
    // bits.
    r[2] = static_cast<std::uint8_t>((r[2] & ~0x18) | (next << 3));
    return true;
}

}  // namespace cx
