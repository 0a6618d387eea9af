/*
 * Holds one program-wide set of callbacks; installing replaces the whole set, so a step left empty
 * becomes unset.
 */
#include "trackdoc/wave_input_steps.h"

#include <utility>

namespace cx {

namespace {
WaveInputSteps& installed() {
    // Built on first use, so it exists even for calls during static initialisation.
    static WaveInputSteps steps;
    return steps;
}
}  // namespace

const WaveInputSteps& waveInputSteps() { return installed(); }

void installWaveInputSteps(WaveInputSteps steps) { installed() = std::move(steps); }

bool prepareImportTrack() {
    const auto& prepare = installed().prepareNewInputTrack;
    return prepare ? prepare(true) : true;
}

void openImportedWave(const std::filesystem::path& wave) {
    const auto& open = installed().openWaveFile;
    if (open) open(wave);
}

}  // namespace cx
