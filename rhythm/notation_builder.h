// The notation builder: turns lengths on a bar's unit grid into written note
// and rest values for the set time signature. It keeps the unit grid, the
// metric grid levels, the beat grid and two tables that give, for every
// length from 0 to one bar, the note values (and rest values) that write it;
// it splits a note's or rest's range at metric boundaries, merges pieces back
// where the metre allows, and tells whether two values lie within one beat.
// One builder exists per process.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "rhythm/notation_model.h"

namespace cx {

struct NoteValueSequence {
    static constexpr std::uint32_t kCapacity = 64;
    NoteValueEntry entries[kCapacity];
    std::uint32_t count = 0;

    NoteValueSequence() { reset(); }
    // Clears every entry, marks each with display flag 2, count 0.
    void reset();
    // Clears every entry and the count.
    void clear();
    // Appends one value (code and dots) into the next slot, keeping the
    // slot's other fields; false when the sequence is full.
    bool push(std::uint8_t code, std::uint8_t dots);
    // Appends the entries of another sequence (as many as fit); false when
    // not all fitted.
    bool append(const NoteValueEntry* source, std::uint32_t n);
};

struct RestValueSequence {
    static constexpr std::uint32_t kCapacity = 16;
    NoteValueEntry entries[kCapacity];
    std::uint32_t count = 0;

    RestValueSequence() { reset(); }
    void reset();
    bool push(std::uint8_t code, std::uint8_t dots);
    bool append(const NoteValueEntry* source, std::uint32_t n);
};

// One metric level of the bar grid: it owns the lengths L with
// minLength <= L < maxLength.
struct GridLevel {
    std::vector<UnitRange> cells;
    std::int32_t minLength = 0;
    std::int32_t maxLength = 0;
    std::int32_t cellLength = 0;
};

// Whether range crosses the grid: the end of the cell it starts in lies
// strictly inside it.
bool rangeCrossesGrid(const UnitRange& range, const GridLevel& level);

class CNotationBuilder {
public:
    static constexpr int kMaxLevels = 16;
    static constexpr int kDefaultDepth = 4;

    // Stores the signature, sets the depth to 4 and rebuilds.
    void resetForTimeSignature(int numerator, int denominator);
    // The depth becomes the larger of the stored and the given one; rebuilds
    // for the signature after creation or when the depth grew.
    void prepare(int numerator, int denominator, int depth);

    int finestValue() const { return finestValue_; }
    std::uint32_t unitsPerBar() const { return unitsPerBar_; }
    int depth() const { return depth_; }
    const std::vector<GridLevel>& levels() const { return levels_; }
    const GridLevel& beatGrid() const { return beatGrid_; }

    // The table entry of a length; an absent length is inserted as an empty
    // reset sequence.
    const NoteValueSequence& noteSequence(std::uint32_t length);
    const RestValueSequence& restSequence(std::uint32_t length);
    // The written values of any length, also longer than a bar (whole-bar
    // sequences, then the remainder; as many as the sequence holds).
    NoteValueSequence noteValuesFor(std::uint32_t length);
    RestValueSequence restValuesFor(std::uint32_t length);

    // Append the values for the object's position.
    void addNoteValues(INote& note);
    void addRestValues(IRest& rest);

    // The stretch from a's start to b's end does not cross a beat.
    bool isWithinBeat(const UnitRange& a, const UnitRange& b) const;
    // Beams a's last value to b's first value when a's last value is in a
    // tuplet or the two lie within one beat. Returns 1.
    int beamNotes(INote& a, INote& b) const;
    // Whether a length is one dotted value, and its dots.
    bool dotsFor(std::uint32_t length, int& dots) const;

    // The pieces of a range split at metric boundaries (sorted by end when
    // there are two or more); split tells whether it was divided.
    std::vector<UnitRange> splitIntoPieces(const UnitRange& range, bool& split) const;
    // Merges the first aligned stretch of a run of halving lengths.
    void mergeDottedRun(std::vector<UnitRange>& pieces) const;
    // Merges the first pair of equal neighbours whose joined range is allowed.
    void mergeEqualPair(std::vector<UnitRange>& pieces) const;

    static void deleteInstance();

private:
    void rebuild(int numerator, int denominator);
    void buildLevels(int groups, int subdivision);
    void buildBeatGrid(int numerator, int denominator);
    void buildNoteTable();
    void buildRestTable(bool compound);
    // Appends the value of a length that divides the finest value, or its
    // dotted value; false when it is neither.
    template <class Sequence>
    bool pushSingleValue(Sequence& s, std::uint32_t length) const;
    template <class Sequence>
    void pushValueOfLength(Sequence& s, std::uint32_t length) const;
    template <class Sequence>
    void fillGreedy(std::map<std::uint32_t, Sequence>& table, Sequence& work, std::uint32_t n) const;
    template <class Sequence>
    void fillBeyondFinest(std::map<std::uint32_t, Sequence>& table, Sequence& work, std::uint32_t n) const;
    // The level whose [minLength, maxLength) holds length, or null.
    const GridLevel* levelHolding(std::int64_t length) const;

    std::map<std::uint32_t, NoteValueSequence> noteSequences_;
    std::map<std::uint32_t, RestValueSequence> restSequences_;
    std::vector<GridLevel> levels_;
    GridLevel beatGrid_;
    int finestValue_ = 0;
    std::uint32_t unitsPerBar_ = 0;
    int depth_ = kDefaultDepth;
    int needsRebuild_ = 1;
    int numerator_ = 4;
    int denominator_ = 4;
};

// The process-wide builder, created on first use; null when it cannot be
// allocated.
CNotationBuilder* getNotationBuilder();

// The value code of a value denominator (1 whole ... 128), or -1 for a
// denominator that is not a written value.
int valueCodeForDenominator(int denominator);

}  // namespace cx
