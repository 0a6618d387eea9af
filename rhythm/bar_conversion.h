// The conversion of one bar's rhythm solution into notes and rests. It walks
// the solution's hypotheses and their note starts and ends in order, keeps
// for every staff and voice the stretch of the bar it is writing in (the
// plain bar or a tuplet), makes notes from matching starts and ends, fills
// gaps with rests attached to the next note of the voice, cuts notes that
// sound across a tuplet boundary or the barline into pieces, and sets beam
// marks. The bar container then joins the pieces across barlines.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "rhythm/bar_container.h"
#include "rhythm/notation_model.h"

namespace cx {

class CEvent;
class CHypothesis;

// Slots of a bar: voice + 4 x staff, two staves of four voices.
constexpr int kConversionSlots = 8;

// The span a slot writes in, with the notes open in it.
struct SlotSpan {
    MetricSpan span;
    NoteGroup group;
};

// The notes written on the plain bar of a slot.
struct PlainGroup {
    std::uint32_t bar = 0;
    std::uint32_t unitsPerBar = 0;
    NoteGroup group;
};

class CBarConversion {
public:
    // Converts solutions of a bar of the track's notes.
    CBarConversion(const TrackRecord& track, const BarSpan& span, int numerator, int denominator, int finestValue);
    CBarConversion(const CBarConversion&) = delete;
    CBarConversion& operator=(const CBarConversion&) = delete;

    // Converts the solution into the bar's notations.
    void fillFromSolution(const CRhythmSolution& solution, CBarNotation& bar);

    const TrackRecord& track;
    int numerator;
    int denominator;
    BarSpan span;
    double startTime;
    double endTime;
    int finestValue;
    std::uint32_t unitsPerBar;
    double secondsPerUnit;
    std::array<SlotSpan, kConversionSlots> previousSpan;
    std::array<SlotSpan, kConversionSlots> currentSpan;
    std::array<PlainGroup, kConversionSlots> plainGroup;
    std::vector<std::unique_ptr<INotation>> pending;

private:
    using VoiceKey = std::pair<int, int>;  // staff, voice

    void handleEvent(const CEvent& event, const CHypothesis& hypothesis, int slot);
    // The span the event opens, or none when it stays in the slot's tuplet.
    std::optional<SlotSpan> computeSpan(const CEvent& event, const CHypothesis& hypothesis, int slot);
    void placeEvent(SlotSpan& target, const CEvent& event, const CHypothesis& hypothesis);
    void transition(const CEvent& event, int slot);
    void addEvent(const CEvent& event, const CHypothesis& hypothesis, int slot);
    void closeTuplet(SlotSpan& target, bool silent, float time, std::uint32_t noteIndex);
    void finishBar(CBarNotation& bar);
    void closeVoices();
    void flushPending(CBarNotation& bar);
    // A rest over a non-empty range of the plain bar, attached to a note.
    void pushPlainRest(const UnitRange& range, float time, std::uint32_t noteIndex);
    // A piece of the ending note on the plain bar, cut at both ends.
    void pushPlainPiece(const UnitRange& range, float time, std::uint32_t noteIndex);

    std::map<VoiceKey, const CEvent*> lastEvent_;
    std::map<VoiceKey, std::vector<std::uint32_t>> soundingNotes_;
};

}  // namespace cx
