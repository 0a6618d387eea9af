// The bar container: the bars of the current track with their notated
// contents, one instance for the process.
#pragma once

#include <cstdint>

namespace cx {

class CRhythmSolution;

class CBarContainer {
public:
    // Rebuilds the bars from the current track's barlines; returns the number
    // of bars.
    int rebuild();
    // Makes the notation of a bar from the merged rhythm solution of its
    // voices; returns 0.
    int setBarFromSolution(std::uint32_t bar, int numerator, int denominator, const CRhythmSolution& solution);

    std::uint32_t barCount() const;
    // Queries of one staff and voice of a bar (false for a bar the container
    // does not hold): whether it has any notation, whether that includes a
    // note (not only rests), and whether its last notation is a note.
    bool hasNotation(std::uint32_t bar, int staff, int voice) const;
    bool hasNote(std::uint32_t bar, int staff, int voice) const;
    bool lastNotationIsNote(std::uint32_t bar, int staff, int voice) const;
};

CBarContainer& getBarContainer();

}  // namespace cx
