// The state in force where writing a score starts: the time signature, the
// tempo and, per staff, clef, key, dynamic level, articulation and
// instrument change, collected from everything before the start offsets.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace cx {

struct ScoreModel;

constexpr int kDefaultDynamicLevel = 76;
constexpr int kDefaultTempo = 100;
constexpr int kMaxTempoMarks = 1024;

// A tempo mark at a tick from the start: a tempo in quarter notes per minute,
// or a per cent of the tempo before it.
struct TempoMark {
    int tick = 0;
    int value = 0;
    bool relative = false;
    bool operator==(const TempoMark&) const = default;
};

// Adds a mark unless the same one is there already (and while fewer than
// kMaxTempoMarks are held).
void addTempoMark(std::vector<TempoMark>& marks, const TempoMark& mark);
// Sorts the marks by tick (keeping the order of equal ticks) and gives each
// its tempo: a relative mark is the previous mark's tempo x per cent / 100,
// the first one 100 x per cent / 100.
std::vector<int> resolveTempoMarks(std::vector<TempoMark>& marks);
// The tempo of a tempo text from its metronome mark or tempo word; false when
// it has neither.
bool tempoMarkOfText(std::u16string_view text, int& value, bool& relative);

struct StaffStartState {
    int clefType = 1;
    int octaveCode = 0;
    bool keySharps = false;
    int keyCount = 0;
    int dynamicLevel = kDefaultDynamicLevel;
    int articulationPercent = 100;
    int instrumentChange = -1;  // -1 none
};

struct PerformanceStartState {
    int numerator = 4;
    int code = 5;
    int tempo = kDefaultTempo;
    // Page of the start position (1 plus the page breaks before it).
    int page = 1;
    // Index = staff (0 unused).
    std::vector<StaffStartState> staves;
};

// startOffsets: one per staff (index = staff), at least staffCount entries.
PerformanceStartState findInitialTempoAndMeter(const ScoreModel& model, std::span<const int> startOffsets);

}  // namespace cx
