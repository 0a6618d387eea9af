/*
 * Keeps one shared pointer state; a reset overwrites it in place, so references stay valid.
 */
#include "render/pointer_hover.h"

namespace cx {

PointerTrackingState& pointerTracking() {
    static PointerTrackingState state;
    return state;
}

void resetPointerTracking() { pointerTracking() = PointerTrackingState{}; }

}  // namespace cx
