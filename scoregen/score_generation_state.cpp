/*
 * Owns the one process-wide state, built at first use; a reset replaces the object, so references
 * taken earlier then dangle.
 */
#include "scoregen/score_generation_state.h"

#include <memory>

namespace cx {

namespace {
std::unique_ptr<ScoreGenerationState>& stateSlot() {
    static std::unique_ptr<ScoreGenerationState> state = std::make_unique<ScoreGenerationState>();
    return state;
}
}  // namespace

ScoreGenerationState& scoreGenerationState() { return *stateSlot(); }

void resetScoreGenerationState() { stateSlot() = std::make_unique<ScoreGenerationState>(); }

}  // namespace cx
