// The barlines of a track as the rhythm engine lays and reads them: a working
// view over the track's barline table with the operations the fitting passes
// need, the bar time queries, the search for clean bars at which a
// re-analysis may start or end, the collection of a bar's stored note values
// and the grouping of simultaneous notes into chords.
#pragma once

#include <cstdint>
#include <vector>

#include "rhythm/note_value_ref.h"
#include "rhythm/time_signature.h"
#include "rhythm/tolerant_time.h"
#include "trackdoc/track_record.h"

namespace cx {

class CBarlineList {
public:
    // Bound to no track; no limit armed.
    CBarlineList() = default;

    // Binds to the track (again): every analysis binds the list to the track
    // it works on before it reads or lays a barline.
    void refresh(TrackRecord& track);
    // Writes the working count into the bound track's table.
    void storeCount();
    // Lays barline i at t snapped to the block grid; the count becomes i + 1.
    // Returns 1, or 0 (nothing laid) for an index beyond the table.
    int setBarline(std::uint32_t i, float t);
    // Zeroes the barlines after i; the count becomes i + 1 (never more than
    // it was).
    void truncateAfter(std::uint32_t i);
    // Zeroes every barline; the count becomes 0.
    void clearBarlines();
    // The note at min(i, last note); the track must have notes.
    const NoteRecord& note(std::uint32_t i) const;
    // The first barline not before t (within 1e-4), the last when none; 0
    // without barlines.
    std::uint32_t findBarAt(float t) const;
    float barEndTime(std::uint32_t i) const;
    // The barlines reach the end of the notes, or the armed limit is reached.
    bool isComplete();
    bool containsRange(CTolerantTime start, CTolerantTime end) const;
    float lastNoteEnd() const;
    // Arms the analysis limit: a minimum run time, the barline count at which
    // the limit applies (-1 or 0: none) and whether it waits for the tempo
    // model's tempo to be established.
    void startLimit(float seconds, std::int32_t maxBarCount, int waitForTempoFlag);
    // -1 when the barlines reached the end of the notes, else count - 1.
    std::int32_t lastBarIndex() const;
    // Writes the working count into the bound track (the times are laid in
    // its table directly).
    void commit();
    std::uint32_t barOfNote(std::uint32_t i) const;
    // Moves bar back (forward) to a bar where every voice in use is in step.
    void findCleanStartBar(std::uint32_t& bar) const;
    void findCleanEndBar(std::uint32_t& bar) const;
    // As findCleanStartBar, where a voice none of whose notes starts before
    // the end of a bar also counts as in step in that bar: the bar a
    // re-analysis could start at if the bars before it needed nothing but the
    // whole-bar rests of the voices that begin later.
    void findStartBarOfBegunVoices(std::uint32_t& bar) const;

    std::uint32_t count() const { return count_; }
    float firstBarStart() const { return firstBarStart_; }
    // Sets the start of bar 0 in the bound track and in this view; the track
    // keeps it as the start the analysis laid.
    void setFirstBarStart(float t);
    std::uint8_t staffCount() const { return staffCount_; }

    static void deleteInstance();

private:
    void usedVoices(int out[2]) const;
    // The start bar search; lateVoicesInStep: a voice that has not begun by
    // the end of a bar counts as in step in it.
    void findStartBar(std::uint32_t& bar, bool lateVoicesInStep) const;
    const TrackRecord* track() const { return track_; }

    TrackRecord* track_ = nullptr;
    float* barTimes_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t noteCount_ = 0;
    std::uint8_t staffCount_ = 1;
    float firstBarStart_ = 0.0f;
    float limitStart_ = 0.0f;
    float limitSeconds_ = 0.0f;
    std::int32_t waitForTempo_ = 0;
    std::int32_t reachedEnd_ = 0;
    std::int32_t maxBar_ = -1;
};

CBarlineList& getBarlineList();

// Bar queries on a track.
float barStartTime(const TrackRecord& track, std::uint32_t bar);
std::uint32_t previousBarIndex(std::uint32_t bar);
// The time from t to the next multiple of barLen (barLen itself on one).
float timeToNextBarline(float t, float barLen);
// The length of a thirty-second note in the bar that holds t; 0 without
// barlines.
double quantumLengthAt(const TrackRecord& track, double t, const TimeSignatureRecord& metre);
// 60 / tempo x beats per bar.
double barLengthAtTempo(const CTimeSignature& timeSignature, double tempo);

// The stored note values and rests of a bar, for every shown note in note
// order: its rests first, then its own values.
void collectNoteValueRefs(TrackRecord& track, std::uint32_t bar, std::vector<CNoteValueRef>& list);

// The per-staff flag of the track record that marks a staff whose
// instrument plays one note at a time (the two 32-bit words after the staff
// count; staff 0 and staff 1).
std::int32_t& monophonicStaff(TrackRecord& track, int staff);
// Sets the flags from the instrument's polyphony class; true when one changed.
bool updateStaffPolyphonyFlags(TrackRecord& track);
// Joins overlapping notes from first on into chords (the notes must be in
// start order); true when the staff flags changed.
bool groupNotesIntoChords(TrackRecord& track, std::uint32_t first, bool refreshStaves);

// Strict weak orders of note indices of a track.
struct CompareNoteStarts {
    const TrackRecord* track;
    bool operator()(std::uint32_t a, std::uint32_t b) const;
};
struct CompareNoteEnds {
    const TrackRecord* track;
    bool operator()(std::uint32_t a, std::uint32_t b) const;
};
struct CompareNotePitches {
    const TrackRecord* track;
    bool operator()(std::uint32_t a, std::uint32_t b) const;
};

}  // namespace cx
