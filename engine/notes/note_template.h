// Harmonic note templates and template matching: a template is built for
// one semitone of an instrument definition (interpolating between the slot's
// two recorded notes), each of its harmonics is followed through the
// frequency-table blocks of the current track to find where the note starts
// and ends, and the outcome becomes up to 32 match records, each a candidate
// note with its duration, its level ratios and a harmonic-fit score.
//
// A frequency f lies in the band of a peak frequency x for the divisor D when
// f - f/D <= x <= f + f/D; D is pitchToleranceDivisor() unless named.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/instruments/instrument_definition.h"

namespace cx {

// A template has the layout of a recorded note; the caller owns it.
using NoteTemplate = NoteSample;

constexpr int kMaxMatchRecords = 32;
constexpr int kMaxExtentPairs = 16;

struct BlockSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

struct MatchRecord {
    float attackRatio = 0.0f;
    float sustainRatio = 0.0f;
    float releaseRatio = 0.0f;
    float duration = 0.0f;  // seconds
    float duration2 = 0.0f;
    float fitScore = 0.0f;  // 0..100
    // Per template harmonic, in template order: its start and end block.
    std::array<BlockSpan, kMaxSampleHarmonics> extents{};
};

struct HarmonicExtent {
    // Seconds from the note's first block. Pair 0 holds (0, the offset at
    // which the harmonic was first found); further pairs mark gaps.
    std::array<std::array<float, 2>, kMaxExtentPairs> pairs{};
    std::uint32_t count = 0;
};

// Peak `peak` of block `block` has a non-zero amplitude and lies in the band
// of f for D.
bool isPeakInBand(float f, std::uint32_t block, std::uint32_t peak, float divisor);

// The template of a slot at weight w (0: the first sample, 1: the second);
// null for a slot without samples.
std::unique_ptr<NoteTemplate> buildNoteTemplate(const NoteSlot& slot, double w);

// Follows the template from block `start` and writes up to 32 records;
// returns how many.
std::uint32_t matchTemplateOverBlocks(std::uint32_t start, const NoteTemplate& tpl, MatchRecord* records,
                                      std::uint8_t voice, std::uint8_t pitch);

// The largest number, over the records, of harmonics whose end block differs
// from their start block.
std::uint32_t maxMatchedHarmonics(const MatchRecord* records, std::uint32_t count, std::uint32_t harmonics);

// Measures one harmonic over blocks start..end: its duration in seconds, its
// attack, sustain and release levels, the flags of its peaks and its extent.
void measureHarmonicExtent(std::uint32_t start, std::uint32_t end, const SampleHarmonic& harmonic,
                           HarmonicExtent& extent, float& duration, float levels[3], std::uint8_t& peakFlags,
                           bool stopAtReattack, bool allowGaps, bool mustStartEarly);

// The mean band level of f over the attack, sustain and release of blocks
// start..stop, the phases shaped by the harmonic.
void harmonicPhaseLevels(std::uint32_t start, std::uint32_t stop, const SampleHarmonic& harmonic, float levels[3],
                         float f);

// The share of a harmonic's energy over blocks start..end that belongs to
// this note rather than to a lower note (1: all of it).
float harmonicOwnership(std::uint32_t start, std::uint32_t end, float f);

// 1 when a = 0, 0 when b = 0; otherwise the overlap share of two runs of
// lengths a and b with energies d and c.
float overlapShare(float a, float b, float c, float d);

}  // namespace cx
