#include "engine/instruments/instrument_definition.h"

namespace cx {

InstrumentDefinitionSet& instrumentDefinitions() {
    static InstrumentDefinitionSet set;
    return set;
}

void freeInstrumentDefinitions() { instrumentDefinitions().definitions.clear(); }

std::uint32_t strongestAmplitude(const NoteSample& sample) {
    std::uint32_t strongest = 0;
    const int count = std::min<int>(sample.harmonicCount, kMaxSampleHarmonics);
    for (int i = 0; i < count; ++i) strongest = std::max(strongest, sample.harmonics[i].amplitude);
    return strongest;
}

const SampleHarmonic* lowestStrongHarmonic(const NoteSample& sample, std::uint32_t minPercent, float from) {
    const std::uint32_t strongest = strongestAmplitude(sample);
    if (strongest == 0) return nullptr;
    const SampleHarmonic* lowest = nullptr;
    float lowestFrequency = from;
    const int count = std::min<int>(sample.harmonicCount, kMaxSampleHarmonics);
    for (int i = 0; i < count; ++i) {
        const SampleHarmonic& h = sample.harmonics[i];
        if (static_cast<std::uint64_t>(h.amplitude) * 100 / strongest < minPercent) continue;
        if (h.frequency < lowestFrequency) {
            lowestFrequency = h.frequency;
            lowest = &h;
        }
    }
    return lowest;
}

}  // namespace cx
