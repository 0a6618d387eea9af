// Process-wide state of score generation: what one Create Score run keeps
// from system to system and page to page.
#pragma once

#include <array>
#include <cstdint>

#include "scoregen/placement.h"
#include "scoregen/staff_geometry.h"

namespace cx {

struct ScoreGenerationState {
    // Set by Create Score and never cleared: the emission writes the
    // generated-score form.
    bool generatedScoreFlag = false;
    // Recursion depth of findClefChangePoint.
    std::uint32_t clefSearchDepth = 0;
    // Per stream (0..64): the clef in force, its type (clef code 1..11) and
    // its record's second byte.
    std::array<int, kSystemStaffSlots> currentClefType{};
    std::array<int, kSystemStaffSlots> currentClefByte{};
    // Boxes of the records written on the current page.
    SymbolBoxTable symbolBoxes;
    // The page record the staff line lookups of the emission use while a
    // scanned page is current; null: straight staves.
    PageRecord* pageRecord = nullptr;
};

ScoreGenerationState& scoreGenerationState();
void resetScoreGenerationState();

}  // namespace cx
