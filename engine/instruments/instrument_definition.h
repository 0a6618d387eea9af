// Instrument definitions: for each semitone of an instrument's range up to
// two recorded notes (samples), each described by its harmonics. The note
// recognition builds its harmonic templates from them.
//
// The definitions are loaded at start-up into the one process-wide set
// below (at most 256). Until the definitions file is read, the set holds
// the built-in default definition (engine/default_instrument_definition.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

constexpr int kMaxSampleHarmonics = 32;
constexpr std::size_t kMaxInstrumentDefinitions = 256;

// One harmonic of a recorded note. The nibble pairs hold small measures from
// 0 to 15 (engine/match_scoring.h measures them).
struct SampleHarmonic {
    float frequency = 0.0f;         // Hz
    float nominalFrequency = 0.0f;  // Hz, the semitone the harmonic belongs to
    std::uint32_t amplitude = 0;
    std::uint8_t startFraction = 0;  // 255ths of the note's duration
    std::uint8_t endFraction = 255;
    std::uint8_t reserved1[2] = {};
    // A high: upward spread; A low: time to peak; B high: lower energy;
    // B low: downward spread.
    std::uint8_t onsetA = 0;
    std::uint8_t onsetB = 0;
    // High nibble: the longest attack in blocks; low nibble: the attack's
    // share of the note in sixteenths.
    std::uint8_t attackShape = 0;
    std::uint8_t reserved2 = 0;
    std::uint32_t attackLevel = 0;
    std::uint8_t tremolo = 0;            // high nibble depth, low nibble rate
    std::uint8_t tremoloRegularity = 0;  // low nibble
    std::uint8_t vibrato = 0;            // high nibble depth, low nibble rate
    std::uint8_t vibratoRegularity = 0;  // low nibble
    std::uint8_t sustainShape = 0;       // low nibble: the sustain's share of the rest, in sixteenths
    std::uint8_t reserved3[3] = {};
    std::uint32_t sustainLevel = 0;
    std::uint32_t releaseShape = 0;  // low byte: the release shape
    std::uint32_t releaseLevel = 0;
};

// One recorded note. A note template has the same layout.
struct NoteSample {
    float fundamental = 0.0f;  // Hz in a template; a recorded note's duration in seconds in a definition
    std::uint32_t totalAmplitude = 0;
    std::uint8_t harmonicCount = 0;  // at most kMaxSampleHarmonics
    std::array<SampleHarmonic, kMaxSampleHarmonics> harmonics{};
};

// The recordings of one semitone; only the first two are used.
struct NoteSlot {
    std::array<std::unique_ptr<NoteSample>, 2> samples;
    std::uint8_t sampleCount = 0;
};

struct InstrumentDefinition {
    std::u16string name;
    std::u16string family;
    std::u16string description;
    std::uint8_t midiVoice = 0;  // General MIDI program number
    std::uint8_t maxChordNotes = 1;
    // Per cent; the first rejects note candidates whose onset score is lower.
    std::array<float, 3> scoreThresholds{};
    float middleA = 440.0f;  // Hz
    std::uint8_t lowestSemitone = 0;
    std::uint8_t highestSemitone = 0;
    // One slot per semitone from lowestSemitone to highestSemitone.
    std::vector<NoteSlot> slots;
};

struct InstrumentDefinitionSet {
    std::vector<std::unique_ptr<InstrumentDefinition>> definitions;
    std::size_t count() const { return definitions.size(); }
};

InstrumentDefinitionSet& instrumentDefinitions();
void freeInstrumentDefinitions();

// The lowest harmonic of a sample whose amplitude is at least minPercent of
// the sample's strongest (amplitude x 100 / strongest >= minPercent, in
// integers); only a strictly lower frequency replaces, starting from `from`
// Hz. Null when none qualifies.
const SampleHarmonic* lowestStrongHarmonic(const NoteSample& sample, std::uint32_t minPercent, float from);
// The largest harmonic amplitude of a sample.
std::uint32_t strongestAmplitude(const NoteSample& sample);

}  // namespace cx
