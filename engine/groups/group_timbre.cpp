/*
 * Treats a group's timbre summary as filled in once one profile or pair value is non-zero, so
 * there is no separate flag and writing a single 1 marks it.
 */
#include "engine/groups/group_timbre.h"

#include "engine/groups/harmonic_group.h"

namespace cx {

bool hasCharacteristicData(const HarmonicGroup& group) {
    const GroupTimbre& t = group.timbre;
    for (int i = 0; i < kProfileHarmonics; ++i) {
        if (t.harmonicProfileBySum[i] != 0.0f || t.harmonicProfileByMax[i] != 0.0f) return true;
    }
    for (const CharacteristicPair& p : t.characteristics) {
        if (p.mean != 0.0f || p.deviation != 0.0f) return true;
    }
    return false;
}

void markGroupCharacterised(HarmonicGroup& group) { group.timbre.harmonicProfileBySum[0] = 1.0f; }

}  // namespace cx
