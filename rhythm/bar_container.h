// The bar container: the rhythm notation of a track, one
// CBarNotation per bar, each owning the notes and rests of its bar. Bars come
// from a rhythm solution right after a bar has been analysed, or are rebuilt
// from the value lists stored in the note records. After a re-analysis the
// container writes the new notation back into the note records, joins notes
// that cross barlines into one object and gives empty voices their whole-bar
// rests. One container exists per process; it describes the track it was
// last rebuilt or updated for, which every call names.
//
// Other subsystems never read the objects: they ask the container to rebuild
// (or run a re-analysis) and then read the noteValues and rests-before lists
// of the note records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rhythm/notation_model.h"
#include "rhythm/rhythm_analysis_input.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/track_record.h"

namespace cx {

class CRhythmSolution;
class CBarConversion;

// One bar's place in time.
struct BarSpan {
    double startTime = 0.0;  // the previous barline (the first-bar start for bar 0)
    double endTime = 0.0;    // the bar's own barline
    std::uint32_t previousBar = 0;
    std::uint32_t bar = 0;
    std::uint32_t barAgain = 0;
};

// The span of a bar of the track (its end from the barline list bound to it).
BarSpan barSpanOf(const TrackRecord& track, std::uint32_t bar);

class CBarNotation {
public:
    // From the values stored in the track's note records for the bar.
    CBarNotation(TrackRecord& track, const BarSpan& span);
    // From a rhythm solution, through a conversion context of the bar.
    CBarNotation(const CRhythmSolution& solution, CBarConversion& conversion, std::uint32_t bar);
    CBarNotation(const CBarNotation&) = delete;
    CBarNotation& operator=(const CBarNotation&) = delete;

    void append(std::unique_ptr<INotation> notation);
    // Stores every notation into the track; false (and written cleared) when
    // one could not be stored.
    bool writeToTrack(TrackRecord& track, std::uint32_t firstBar, std::uint32_t lastBar);

    // Queries per staff and voice.
    bool hasNotation(int staff, int voice) const;
    bool hasNote(int staff, int voice) const;
    INotation* firstNotation(int staff, int voice) const;
    INotation* lastNotation(int staff, int voice) const;
    INote* lastNote(int staff, int voice) const;
    bool firstIsCarriedNote(int staff, int voice) const;
    bool lastIsCarriedOn(int staff, int voice) const;
    bool lastNoteIsComplete(int staff, int voice) const;
    void removeFirstNotation(int staff, int voice);
    // The smallest note index of the bar's notations; -1 when it has none.
    int lowestNoteIndex() const;

    // A rest that fills the bar, standing before the note.
    void addWholeBarRest(std::uint32_t noteIndex);
    // Joins this bar's last note of the voice with the first notation of the
    // voice in a later bar, filling the bars between with whole-bar values.
    void carryNoteInto(CBarNotation& nextBar, int staff, int voice);

    std::vector<std::unique_ptr<INotation>> notations;
    int finestValue = 0;
    std::uint32_t unitsPerBar = 0;
    std::int32_t written = 1;
    std::uint32_t bar = 0;
    double startTime = 0.0;
    double endTime = 0.0;

private:
    bool belongsTo(const INotation& n, int staff, int voice) const;

    // The track whose notes the notations stand for.
    const TrackRecord* track_;
};

class CBarContainer {
public:
    CBarContainer() = default;
    CBarContainer(const CBarContainer&) = delete;
    CBarContainer& operator=(const CBarContainer&) = delete;

    // Rebuilds every bar of the input's track from the stored lists in its
    // time signature and tempo; returns the number of bars.
    int rebuild(const RhythmAnalysisInput& input);
    // Makes the notation of a bar of the track from the merged rhythm
    // solution of its voices; the solution is read only during the call.
    // Returns 0.
    int setBarFromSolution(TrackRecord& track, std::uint32_t bar, int numerator, int denominator,
                           const CRhythmSolution& solution);
    // Joins carried notes and gives empty voices whole-bar rests, then stores
    // the bar of the track at its index (appended when the index is beyond
    // the bars).
    void setBar(const TrackRecord& track, std::unique_ptr<CBarNotation> barNotation, std::uint32_t bar);
    // Writes bars firstBar..lastBar back into the note records after a
    // re-analysis of them; limited when that analysis was limited to a number
    // of bars; input: the track and the time signature and tempo of the
    // analysis. Returns 0.
    int updateBars(std::uint32_t firstBar, std::uint32_t lastBar, bool limited, const RhythmAnalysisInput& input);
    // Ahead of notating bars from..to again after an edit of bars edited..to,
    // with the staves and voices already assigned (slotsBefore: each note's
    // staff x 256 + voice before that): keeps the leading bars whose notation
    // a fresh pass would give back unchanged but for the whole-bar rests of
    // voices that begin after them, and sets those rests right in the bars.
    // Returns the first bar to notate afresh (from itself when no bar can be
    // kept).
    std::uint32_t keepLeadingBars(std::uint32_t from, std::uint32_t edited, std::uint32_t to,
                                  const std::vector<std::uint16_t>& slotsBefore, const RhythmAnalysisInput& input);
    // After updateBars of the bars notated afresh: writes the kept bars'
    // whole-bar rests of the notes whose rests there changed into the track,
    // as storing those bars would.
    void writeKeptBars(TrackRecord& track);
    void clear();

    std::uint32_t barCount() const { return static_cast<std::uint32_t>(bars_.size()); }
    CBarNotation* bar(std::uint32_t index) const;
    // Queries of one staff and voice of a bar (false for a bar the container
    // does not hold).
    bool hasNotation(std::uint32_t bar, int staff, int voice) const;
    bool hasNote(std::uint32_t bar, int staff, int voice) const;
    bool lastNotationIsNote(std::uint32_t bar, int staff, int voice) const;

    const std::vector<std::uint32_t>& barsToUpdate() const { return barsToUpdate_; }
    std::int32_t firstTouchedNote() const { return firstTouchedNote_; }
    std::int32_t lastTouchedNote() const { return lastTouchedNote_; }

    static void deleteInstance();

    // Staff-voice slots (staff x 4 + voice, two staves) that some note of the
    // track holds; set while the notes' staves and voices stand still
    // (StaffVoiceSlotsInUse), so that setBar looks back through earlier bars
    // only for slots that can have notations there.
    std::array<bool, 8> slotsInUse{};
    int slotsInUseDepth = 0;
    // Taken at the same time: the notes of each slot that carry rests (not
    // chord continuations), in note order, and every note's times and slot
    // side by side, so that the passes of each bar need not visit the large
    // note records one by one.
    struct NoteSpan {
        float start = 0.0f, end = 0.0f;
        std::uint8_t staff = 0, voice = 0;
        bool continuesChord = false;
    };
    std::array<std::vector<std::uint32_t>, 8> notesOfSlot;
    std::vector<NoteSpan> noteSpans;
    // The spans stand in order of their starts (all times numbers), and the
    // longest lasts this long: the notes of a stretch of time can then be
    // looked up instead of walked.
    bool spansInStartOrder = false;
    float longestSpan = 0.0f;

private:
    void trimValueLists(TrackRecord& track, std::uint32_t firstNote, std::uint32_t lastNote, std::uint32_t firstBar,
                        std::uint32_t lastBar, bool limited);
    void mergeWholeBarRests(TrackRecord& track, std::uint32_t firstNote, std::uint32_t lastNote);

    std::vector<std::unique_ptr<CBarNotation>> bars_;
    std::vector<std::uint32_t> barsToUpdate_;
    // The kept bars first..end-1 of keepLeadingBars, the notes that received
    // new whole-bar rests there and every whole-bar rest of those notes in
    // the kept bars, in bar order.
    struct KeptBars {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        std::vector<std::uint32_t> notes;
        std::vector<IRest*> rests;
    };
    KeptBars kept_;
    // While the slots are known: for bar `bar`, the latest earlier bar with
    // a notation of each slot (setBar keeps it for the bar after the one it
    // stores, so that bars stored in order need not walk back).
    static constexpr std::uint32_t kNoBar = 0xFFFFFFFFu;
    struct EarlierBars {
        std::uint32_t bar = kNoBar;
        std::vector<CBarNotation*> latest;
    };
    EarlierBars earlierBars_;
    friend class StaffVoiceSlotsInUse;
    std::int32_t firstTouchedNote_ = 0;
    std::int32_t lastTouchedNote_ = 0;
};

// The process-wide container, created empty on first use.
CBarContainer& getBarContainer();

// While one lives, bars are notated one after another and nothing changes
// the staff or voice of a note: the container takes note of the slots in use
// once instead of searching every earlier bar for slots no note holds.
class StaffVoiceSlotsInUse {
public:
    // Takes note of the slots the track's notes hold.
    explicit StaffVoiceSlotsInUse(const TrackRecord& track);
    ~StaffVoiceSlotsInUse();
    StaffVoiceSlotsInUse(const StaffVoiceSlotsInUse&) = delete;
    StaffVoiceSlotsInUse& operator=(const StaffVoiceSlotsInUse&) = delete;
};

}  // namespace cx
