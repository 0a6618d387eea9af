// The tempo model shared by the barline fitting passes and the barline list:
// the time signature it was last given and whether a tempo has been
// established. One instance, created on first use.
#pragma once

#include "rhythm/time_signature.h"

namespace cx {

class CTempoModel {
public:
    static void deleteInstance();

    CTimeSignature timeSignature;
    int tempoEstablished = 0;
    // 1 while the tempo tracker lays the bars, 0 for the click tracker.
    int trackingMode = 1;
};

CTempoModel& getTempoModel();

}  // namespace cx
