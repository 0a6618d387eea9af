// Writing the score as a Standard MIDI File: a conductor track with the
// tempo and time-signature map, then one track per staff (or per voice of a
// staff), walked in performance order with the notated rhythm at 256 ticks
// to the quarter note, the sounding pitches and the performance terms and
// articulations applied. Used for export, score playback and rendering the
// score to a wave file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace cx {

struct ScoreModel;

// When each bar of the last file written for playback ends.
struct BarTimeEntry {
    double endTime = 0.0;  // seconds from the start of the file
    int bar = 0;           // within its system
    int system = 0;        // within its page
    int page = 0;
};
constexpr int kMaxBarTimeEntries = 65536;

struct ScoreMidiState {
    // Filled by playback calls (at most kMaxBarTimeEntries rows); emptied at
    // the start of every call.
    std::vector<BarTimeEntry> barTimeTable;
    // The reverb setting: whether part tracks carry the reverb depth, and its
    // level 0..127.
    bool useReverb = true;
    int reverbLevel = 60;
    // The stored duration (seconds at 100 quarter notes per minute, 0 for
    // none) of the note or rest at a staff's stream offset on the current
    // page, where the page layout holds one; unset: none.
    std::function<float(int staff, int offset)> storedDuration;
};
ScoreMidiState& scoreMidiState();
void resetScoreMidiState();

// Writes the score to path. startOffsets, endOffsets: per staff
// (index = staff), where writing starts and stops; null means each stream's
// start and end. staffEnabled: per staff, non-zero to write it; null means
// every staff. forPlayback: playback and wave rendering (repeats by the
// "Playback Ignores repeats" setting, notes shaped, the bar times recorded);
// otherwise an export. True when the whole file was written and put in
// place; on failure a message is shown and an earlier file stays untouched.
bool writeScoreMidiFile(const ScoreModel& model, const std::filesystem::path& path, const int* startOffsets,
                        const int* endOffsets, const std::uint8_t* staffEnabled, bool forPlayback);

// Ticks to take off a note's length: dotArticulation is byte 2 >> 5 of the
// note record (5 half, 6 a 3.6th), articulationBits byte 3 (bit 3 shortens
// by a 1.23rd); otherwise, when shaped, a 128th of the length when slurred or
// a tenth, at most 50.
int articulationGap(int length, int dotArticulation, int articulationBits, bool shaped, bool slurred);

// ---------------------------------------------------------------------------
// The pending events of one part track within one bar. In a namespace of
// their own: the instrument definitions have a NoteSlot too, and the two
// must not meet in one program under one name.
namespace score_midi {

enum MidiEventKind : int {
    kEventNoteOff = 0,
    kEventNoteOn = 1,
    kEventText = 2,
    kEventTempo = 3,
    kEventProgram = 4,
};

struct MidiEventItem {
    int kind = 0;
    int value = 0;      // note slot, text index, microseconds per quarter, program
    int tick = 0;       // from the start of the bar
    int extra = 0;      // notes: the sounding length in ticks
    int voiceMask = 15;
};

// A note sounding in the current bar.
struct NoteSlot {
    std::vector<int> pitches;  // at most 32
    int velocityBase = 0;
    int velocityAdjust = 0;
    bool notStarted = false;   // its note-on fell beyond the bar: no note-off
};

class MidiEventList {
public:
    static constexpr std::size_t kCapacity = 4096;

    const std::vector<MidiEventItem>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    void clear() { items_.clear(); }

    // After every item whose tick is not later. False when the list is full.
    bool insertAfter(int voiceMask, int tick, int value, int kind, int extra);
    // Before every item whose tick is the same or later; a program change
    // replaces the program of one already at that tick.
    bool insertBefore(int voiceMask, int tick, int value, int kind, int extra);
    // Every note-on at tick takes the level as its velocity base.
    void setVelocityAt(std::vector<NoteSlot>& slots, int tick, int level) const;
    // The note-off of every note-on at tick moves to its start + length x
    // percent / 100, keeping the list in tick order.
    void scaleNoteOffAt(int tick, int percent);

private:
    std::vector<MidiEventItem> items_;
};

}  // namespace score_midi

}  // namespace cx
