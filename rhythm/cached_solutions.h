// Precomputed rhythm solutions of the set time signature, consulted by the
// solution search before it searches a hypothesis itself. While no solution
// file is loaded every lookup finds nothing and the search does all the work.
#pragma once

#include <cstdint>

namespace cx {

class CHypothesis;
class CRhythmSolution;

class CCachedSolutions {
public:
    // Adds the cheapest stored solution for h to solution; false when none
    // matches.
    bool findBestSolution(const CHypothesis& h, CRhythmSolution& solution);
    std::uint32_t count() const { return count_; }

    static void deleteInstance();

private:
    std::uint32_t count_ = 0;
};

CCachedSolutions& getCachedSolutions();

}  // namespace cx
