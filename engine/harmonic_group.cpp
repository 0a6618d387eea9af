#include "engine/harmonic_group.h"

namespace cx {

void deleteHarmonicGroup(HarmonicGroup* group) { delete group; }

}  // namespace cx
