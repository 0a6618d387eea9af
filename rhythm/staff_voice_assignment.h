// Staves and voices of a track's notes, ahead of the per-bar fit:
// the notes of a two-staff instrument are split between an upper and a lower
// staff, the notes of one chord on one staff are grouped, and each chord
// group of a staff gets one of four voices by matching voice templates. Also
// the chain of successive non-overlapping notes that the tempo tracker reads.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "rhythm/barline_list.h"

namespace cx {

// Voice bytes of a note besides 0..3.
constexpr std::uint8_t kVoiceHidden = 253;      // hidden by the note filter
constexpr std::uint8_t kVoiceUnplaced = 254;    // could get no voice
constexpr std::uint8_t kVoiceUnassigned = 255;  // while the assignment runs
constexpr std::uint8_t kStaffUnassigned = 0xFF;

// The staff-split test of score generation: treble (2) against bass (8).
constexpr int kTrebleClef = 2;
constexpr int kBassClef = 8;
constexpr int kTwoStaffClef = 12;

// The notes of one staff that sound as one chord.
struct ChordGroupRecord {
    float start = 0.0f;  // earliest start of its notes
    float end = 0.0f;    // latest end
    std::uint8_t pitch = 0;  // mean pitch, halves to even
    std::set<std::uint32_t> notes;

    std::uint32_t firstNote() const { return *notes.begin(); }
};

struct ChordGroupOrder {
    bool operator()(const ChordGroupRecord& a, const ChordGroupRecord& b) const {
        if (a.start != b.start) return a.start < b.start;
        return a.firstNote() < b.firstNote();
    }
};

using ChordGroupSet = std::multiset<ChordGroupRecord, ChordGroupOrder>;

// One voice template: the voices of a group's records from the highest
// pitch down, and the number of voices that must be in use before it is
// considered.
struct VoiceTemplate {
    std::array<std::uint32_t, 4> voices{};
    std::uint8_t minimumVoices = 0;
};

// Tables for group sizes 1 to 4 (index size - 1).
struct VoiceTemplateSet {
    std::array<std::vector<VoiceTemplate>, 4> bySize;
};

// Set A (index 0) for instruments of polyphony class 0, set B (index 1) for
// the others.
std::array<VoiceTemplateSet, 2>& voiceTemplateSets();
void initialiseRhythmTemplates();

// The chain of successive non-overlapping valid notes of the track it was
// last built for (its first note is not in the list).
const std::vector<std::uint32_t>& noteSuccessorChain();
void buildNoteSuccessorChain(const TrackRecord& track);

// The re-analysis step over bars firstBar..lastBar of the track (the barline
// list bound to it).
void assignStavesAndVoices(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar);
// The notes of a range of the track (note indices in start order).
void assignStaves(TrackRecord& track, const std::vector<std::uint32_t>& range);
void assignVoices(TrackRecord& track, const std::vector<std::uint32_t>& range);
// The chord groups of a range, by start; same-staff members of a chord are
// merged into their head's group (rests-before count -1).
ChordGroupSet groupChordsByStaff(TrackRecord& track, const std::vector<std::uint32_t>& range);
// Resets the chord marks (rests-before -1 becomes 0) and regroups the chords
// of the whole track; score generation calls it before creating a score.
void resetNoteBarMarks(TrackRecord& track);

}  // namespace cx
