/*
 * Holds the program's one analysis state; resetting assigns fresh values, so references to it stay
 * valid.
 */
#include "engine/analysis/ft_analysis_state.h"

namespace cx {

namespace {
FTAnalysisState analysisState;
}

FTAnalysisState& ftAnalysisState() { return analysisState; }
void resetFTAnalysisState() { analysisState = FTAnalysisState{}; }

}  // namespace cx
