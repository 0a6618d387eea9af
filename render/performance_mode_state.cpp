/*
 * Holds the one performance mode state, created on the first call.
 */
#include "render/performance_mode_state.h"

namespace cx {

PerformanceModeState& performanceModeState() {
    static PerformanceModeState state;
    return state;
}

}  // namespace cx
