#include "engine/instruments/default_instrument_definition.h"

#include "engine/analysis/pitch_arithmetic.h"

namespace cx {

namespace {

constexpr std::uint8_t kLowestSemitone = 21;
constexpr std::uint8_t kHighestSemitone = 108;
constexpr std::uint8_t kVoiceOohs = 53;
// Levels of the amplitude bytes of a clear note in the frequency table.
constexpr std::uint32_t kPhaseLevel = 128;

}  // namespace

std::unique_ptr<InstrumentDefinition> makeDefaultInstrumentDefinition() {
    auto d = std::make_unique<InstrumentDefinition>();
    d->name = u"Default";
    d->family = u"Voice";
    d->description = u"Single harmonic";
    d->midiVoice = kVoiceOohs;
    d->maxChordNotes = 6;
    d->scoreThresholds = {50.0f, 50.0f, 50.0f};
    d->middleA = 440.0f;
    d->lowestSemitone = kLowestSemitone;
    d->highestSemitone = kHighestSemitone;
    d->slots.resize(kHighestSemitone - kLowestSemitone + 1u);
    for (std::uint32_t k = 0; k < d->slots.size(); ++k) {
        auto sample = std::make_unique<NoteSample>();
        const float f = pitchToFrequency(kLowestSemitone + k, d->middleA);
        SampleHarmonic& h = sample->harmonics[0];
        h.frequency = f;
        h.nominalFrequency = f;
        h.amplitude = 100;
        h.startFraction = 0;
        h.endFraction = 255;
        h.attackShape = 0x22;  // at most 2 blocks, 2/16 of the note
        h.sustainShape = 0x08;  // half of the rest
        h.attackLevel = kPhaseLevel;
        h.sustainLevel = kPhaseLevel;
        h.releaseLevel = kPhaseLevel;
        sample->fundamental = f;
        sample->totalAmplitude = h.amplitude;
        sample->harmonicCount = 1;
        d->slots[k].samples[0] = std::move(sample);
        d->slots[k].sampleCount = 1;
    }
    return d;
}

void installDefaultInstrumentDefinitions() {
    InstrumentDefinitionSet& set = instrumentDefinitions();
    if (set.definitions.empty()) set.definitions.push_back(makeDefaultInstrumentDefinition());
}

}  // namespace cx
