#include "rhythm/rhythm_engine.h"

namespace cx {

// No rhythm model is kept yet, so there is nothing to destroy.
void shutdownRhythmEngine() {}

}  // namespace cx
