#include "rhythm/bar_container.h"

namespace cx {

// The bars are not modelled yet: the container stays empty, so there is
// nothing to rebuild or to ask about.
int CBarContainer::rebuild() { return 0; }

int CBarContainer::setBarFromSolution(std::uint32_t, int, int, const CRhythmSolution&) { return 0; }

std::uint32_t CBarContainer::barCount() const { return 0; }

bool CBarContainer::hasNotation(std::uint32_t, int, int) const { return false; }

bool CBarContainer::hasNote(std::uint32_t, int, int) const { return false; }

bool CBarContainer::lastNotationIsNote(std::uint32_t, int, int) const { return false; }

CBarContainer& getBarContainer() {
    static CBarContainer container;
    return container;
}

}  // namespace cx
