/*
 * Turns the samples of a note slot into one harmonic template and looks for that template in the
 * peak frames of the block window. A template is the copy of one sample or the weighted mix of
 * two, cut down to its lowest harmonic in monophonic recognition. The matcher first scans how far
 * the note reaches, then measures each harmonic's duration and phase levels under several rules,
 * and writes one record per differing result. All steps read the shared block window and the
 * recognition settings, so both must be in place before a call. Durations are in seconds,
 * positions in block numbers, and block ranges exclude their end.
 */
#include "engine/notes/note_template.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/analysis/block_time_base.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/notes/note_duration_limits.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/input_feed_state.h"

namespace cx {

namespace {

bool monophonic() { return audioInputOptions().monophonicRecognition; }

// Rounds halves up and turns zero and negative values into 0, so the cast to unsigned never sees a
// negative number: 2.5 gives 3, 0.4 gives 0.
std::uint32_t roundToUint(double x) { return x <= 0.0 ? 0u : static_cast<std::uint32_t>(std::floor(x + 0.5)); }

// The weight w belongs to b. With a = 100, b = 200 and w = 0.25 the result is 125. The cap at 255
// comes before the narrowing, which would otherwise wrap.
std::uint8_t mixByte(std::uint8_t a, std::uint8_t b, double w) {
    return static_cast<std::uint8_t>(std::min(255u, roundToUint((1.0 - w) * a + w * b)));
}

// The two halves of the byte are separate values, so each is mixed on its own; mixing the whole
// byte would let one half carry into the other. 0x24 and 0x46 with w = 0.5 give 3 and 5, that is
// 0x35.
std::uint8_t mixNibbles(std::uint8_t a, std::uint8_t b, double w) {
    const std::uint32_t high = std::min(15u, roundToUint((1.0 - w) * (a >> 4) + w * (b >> 4)));
    const std::uint32_t low = std::min(15u, roundToUint((1.0 - w) * (a & 15) + w * (b & 15)));
    return static_cast<std::uint8_t>((high << 4) | low);
}

// Scales the upper half and leaves the lower half as it is: 0x84 with w = 0.5 becomes 0x44. The
// cap at 15 keeps a weight above 1 from spilling out of the byte.
std::uint8_t scaleHighNibble(std::uint8_t v, double w) {
    const std::uint32_t high = std::min(15u, roundToUint((v >> 4) * w));
    return static_cast<std::uint8_t>((high << 4) | (v & 15));
}

// Same weighting as mixByte, but for full-width levels, so there is no upper cap.
std::uint32_t mixLevel(std::uint32_t a, std::uint32_t b, double w) { return roundToUint((1.0 - w) * a + w * b); }

// The weighted mean of a harmonic of the sample with weight wa and its
// partner with weight wb = 1 - wa.
SampleHarmonic mixHarmonics(const SampleHarmonic& a, const SampleHarmonic& b, double wb) {
    // Starting from a copy means that a field not mixed below keeps the value of a.
    // buildNoteTemplate passes sample 0's harmonic as a, whichever sample it is walking through.
    SampleHarmonic h = a;
    const double wa = 1.0 - wb;
    h.frequency = static_cast<float>(wa * a.frequency + wb * b.frequency);
    h.nominalFrequency = static_cast<float>(wa * a.nominalFrequency + wb * b.nominalFrequency);
    h.amplitude = mixLevel(a.amplitude, b.amplitude, wb);
    h.startFraction = mixByte(a.startFraction, b.startFraction, wb);
    h.endFraction = mixByte(a.endFraction, b.endFraction, wb);
    h.onsetA = mixNibbles(a.onsetA, b.onsetA, wb);
    h.onsetB = mixNibbles(a.onsetB, b.onsetB, wb);
    h.attackShape = mixNibbles(a.attackShape, b.attackShape, wb);
    h.attackLevel = mixLevel(a.attackLevel, b.attackLevel, wb);
    h.tremolo = mixNibbles(a.tremolo, b.tremolo, wb);
    h.tremoloRegularity = mixNibbles(a.tremoloRegularity, b.tremoloRegularity, wb);
    h.vibrato = mixNibbles(a.vibrato, b.vibrato, wb);
    h.vibratoRegularity = mixNibbles(a.vibratoRegularity, b.vibratoRegularity, wb);
    h.sustainShape = mixNibbles(a.sustainShape, b.sustainShape, wb);
    h.sustainLevel = mixLevel(a.sustainLevel, b.sustainLevel, wb);
    h.releaseShape = mixLevel(a.releaseShape, b.releaseShape, wb);
    h.releaseLevel = mixLevel(a.releaseLevel, b.releaseLevel, wb);
    return h;
}

// A harmonic without partner keeps its frequencies, fractions and low
// nibbles; its amplitude, levels and the high nibbles of its shapes are
// scaled by its own sample's weight.
SampleHarmonic scaleHarmonic(const SampleHarmonic& a, double w) {
    SampleHarmonic h = a;
    h.amplitude = roundToUint(a.amplitude * w);
    h.attackLevel = roundToUint(a.attackLevel * w);
    h.sustainLevel = roundToUint(a.sustainLevel * w);
    h.releaseLevel = roundToUint(a.releaseLevel * w);
    h.attackShape = scaleHighNibble(a.attackShape, w);
    h.sustainShape = scaleHighNibble(a.sustainShape, w);
    return h;
}

// The stored count is limited to the size of the harmonic array, so loops that use this function
// cannot index past it.
int harmonicCount(const NoteSample& s) { return std::min<int>(s.harmonicCount, kMaxSampleHarmonics); }

// Summed amplitudes of the peaks of a block in the band of f for D.
std::uint32_t bandLevel(std::uint32_t block, float f, float divisor) {
    const PeakFrame* frame = windowBlock(block);
    // A block the window does not hold counts as silent.
    if (!frame) return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        const PeakEntry& e = frame->entries[p];
        if (e.amplitude != 0 && inFrequencyBand(e.frequency, f, divisor)) sum += e.amplitude;
    }
    return sum;
}

// Stops at the first hit; isPeakInBand ignores peaks of amplitude 0, so a cleared peak does not
// make the harmonic present.
bool blockHasBandPeak(std::uint32_t block, float f, float divisor) {
    const PeakFrame* frame = windowBlock(block);
    if (!frame) return false;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
        if (isPeakInBand(f, block, p, divisor)) return true;
    }
    return false;
}

// Indices into the template's harmonics, -1 until chosen. One harmonic can fill several of the
// roles, and in a template of a single harmonic it fills all three.
struct KeyHarmonics {
    int strongest = -1;
    int lowest = -1;
    int longest = -1;
    bool isKey(int i) const { return i == strongest || i == lowest || i == longest; }
};

// One pass picks all three. The comparisons are strict, so among equal harmonics the first in the
// template wins.
KeyHarmonics findKeyHarmonics(const NoteTemplate& tpl) {
    KeyHarmonics k;
    std::uint32_t strongestAmplitude = 0;
    float lowestFrequency = 99000.0f;
    int longestEnd = -1;
    for (int i = 0; i < harmonicCount(tpl); ++i) {
        const SampleHarmonic& h = tpl.harmonics[i];
        // The test for a negative index lets the first harmonic win even with amplitude 0, so a
        // template with at least one harmonic always yields a valid index.
        if (k.strongest < 0 || h.amplitude > strongestAmplitude) {
            k.strongest = i;
            strongestAmplitude = h.amplitude;
        }
        if (h.frequency < lowestFrequency) {
            k.lowest = i;
            lowestFrequency = h.frequency;
        }
        // The longest harmonic is judged by its end fraction in the template, not by what is
        // measured later. Starting from -1 lets an end fraction of 0 still be chosen.
        if (static_cast<int>(h.endFraction) > longestEnd) {
            k.longest = i;
            longestEnd = h.endFraction;
        }
    }
    // No frequency lay below the starting limit. Falling back to index 0 is valid only for a
    // template with harmonics; match() turns away empty ones before it calls this.
    if (k.lowest < 0) k.lowest = 0;
    return k;
}

// What one variant's measurement of the harmonics gives.
struct HarmonicMeasure {
    // Seconds from the note's start block, including any delay before the harmonic begins; 0 marks
    // a harmonic that was not found or was rejected.
    float duration = 0.0f;
    // Mean band levels of the attack, the sustain and the release, in that order.
    float levels[3] = {};
    // The flags of all peaks met in the harmonic's band, joined by OR.
    std::uint8_t peakFlags = 0;
    HarmonicExtent extent;
};

// The three level ratios of a variant: how its attack, sustain and release
// levels stand to the template's.
std::array<float, 3> levelRatios(const NoteTemplate& tpl, const std::vector<HarmonicMeasure>& m, float noteDuration) {
    // For each phase the harmonics vote with measured level divided by template level, and the
    // mean of the densest group of votes becomes the ratio. One harmonic disturbed by another
    // sound therefore does not pull the result away, as it would in a plain mean.
    std::array<float, 3> ratios{};
    for (int phase = 0; phase < 3; ++phase) {
        std::vector<float> candidates;
        for (int i = 0; i < harmonicCount(tpl); ++i) {
            const SampleHarmonic& h = tpl.harmonics[i];
            const HarmonicMeasure& hm = m[static_cast<std::size_t>(i)];
            // Only harmonics that last within 0.08 s of the whole note and sound in all three
            // phases may vote; a shorter one has its phases at other times than the note.
            if (std::fabs(hm.duration - noteDuration) > 0.08f) continue;
            if (hm.levels[0] == 0.0f || hm.levels[1] == 0.0f || hm.levels[2] == 0.0f) continue;
            const std::uint32_t templateLevel =
                phase == 0 ? h.attackLevel : (phase == 1 ? h.sustainLevel : h.releaseLevel);
            if (templateLevel == 0) continue;  // nothing to compare with
            candidates.push_back(hm.levels[phase] / static_cast<float>(templateLevel));
        }
        // Each vote gathers the votes within 25 % of itself. For 0.9, 1.0, 1.1 and 3.0, the first
        // three each gather three votes. The tie goes to 1.0, whose mean distance of about 0.067
        // is below the 0.1 of its neighbours, and the ratio becomes their mean, 1.0.
        std::size_t bestCount = 0;
        float bestDistance = 9999.0f;
        float bestMean = 0.0f;
        for (const float r : candidates) {
            std::size_t count = 0;
            double sum = 0.0;
            double distance = 0.0;
            for (const float x : candidates) {
                if (x >= r - 0.25f * r && x < r + 0.25f * r) {
                    ++count;
                    sum += x;
                    distance += std::fabs(x - r);
                }
            }
            if (count == 0) continue;
            const auto meanDistance = static_cast<float>(distance / static_cast<double>(count));
            if (count > bestCount || (count == bestCount && meanDistance < bestDistance)) {
                bestCount = count;
                bestDistance = meanDistance;
                bestMean = static_cast<float>(sum / static_cast<double>(count));
            }
        }
        float ratio = bestMean;
        // Ratios are held between 0.25 and 4. A 0 is left alone here, because it means that no
        // harmonic could vote.
        if (ratio > 0.0f && ratio < 0.25f) ratio = 0.25f;
        if (ratio > 4.0f) ratio = 4.0f;
        ratios[static_cast<std::size_t>(phase)] = ratio;
    }
    const float mean = (ratios[0] + ratios[1] + ratios[2]) / 3.0f;
    // No phase may stray more than half the mean from the mean of the three. Ratios of 0, 1 and 2
    // have the mean 1 and become 0.5, 1 and 1.5, so a phase without votes is lifted by the others.
    // Three zeros stay zero.
    for (float& r : ratios) r = std::clamp(r, mean - 0.5f * mean, mean + 0.5f * mean);
    return ratios;
}

}  // namespace

bool isPeakInBand(float f, std::uint32_t block, std::uint32_t peak, float divisor) {
    const PeakFrame* frame = windowBlock(block);
    // The index is checked against the frame here, so a caller may pass a block that is not held
    // or a peak number past the end and gets false.
    if (!frame || peak >= peakCount(*frame)) return false;
    const PeakEntry& e = frame->entries[peak];
    return e.amplitude != 0 && inFrequencyBand(e.frequency, f, divisor);
}

// The weight w is the share of sample 1, and 1 - w that of sample 0. Without sample 0 there is no
// template and the result is null; without sample 1 the weight has no effect.
std::unique_ptr<NoteTemplate> buildNoteTemplate(const NoteSlot& slot, double w) {
    const NoteSample* s0 = slot.samples[0].get();
    const NoteSample* s1 = slot.samples[1].get();
    if (!s0) return nullptr;
    auto tpl = std::make_unique<NoteTemplate>();
    if (slot.sampleCount == 1 || !s1) {
        *tpl = *s0;
        // The limit is written into the template itself, because the monophonic reduction below
        // loops over this field directly.
        tpl->harmonicCount = static_cast<std::uint8_t>(harmonicCount(*s0));
    } else {
        tpl->fundamental = static_cast<float>((1.0 - w) * s0->fundamental + w * s1->fundamental);
        tpl->totalAmplitude = mixLevel(s0->totalAmplitude, s1->totalAmplitude, w);
        tpl->harmonicCount = 0;
        const NoteSample* samples[2] = {s0, s1};
        // The first pass walks through sample 0 and pairs its harmonics with those of sample 1;
        // the second walks through sample 1 and adds the pitches not yet in the template, which
        // are chiefly harmonics without a partner.
        for (int own = 0; own < 2; ++own) {
            const NoteSample& mine = *samples[own];
            const NoteSample& other = *samples[1 - own];
            const double ownWeight = own == 0 ? 1.0 - w : w;
            for (int i = 0; i < harmonicCount(mine); ++i) {
                const SampleHarmonic& h = mine.harmonics[i];
                // A pitch gets one entry at most. Without this check a paired harmonic would be
                // added a second time when the second pass reaches the partner.
                bool held = false;
                for (int j = 0; j < tpl->harmonicCount && !held; ++j)
                    held = isSameNearestPitch(tpl->harmonics[j].frequency, h.frequency);
                if (held || tpl->harmonicCount >= kMaxSampleHarmonics) continue;
                // The first harmonic of the other sample at the same nearest pitch is the partner;
                // further ones at that pitch are not looked at.
                const SampleHarmonic* partner = nullptr;
                for (int j = 0; j < harmonicCount(other) && !partner; ++j) {
                    if (isSameNearestPitch(other.harmonics[j].frequency, h.frequency)) partner = &other.harmonics[j];
                }
                SampleHarmonic made;
                if (partner) {
                    // Always sample 0 weighted 1 - w and sample 1 weighted w.
                    made = own == 0 ? mixHarmonics(h, *partner, w) : mixHarmonics(*partner, h, w);
                } else {
                    made = scaleHarmonic(h, ownWeight);
                }
                // Harmonics that end up with amplitude 2 or less are left out. One of amplitude 20
                // without a partner, in a sample weighted 0.1, comes to 2 and is dropped.
                if (made.amplitude > 2) tpl->harmonics[tpl->harmonicCount++] = made;
            }
        }
        // The total is summed again from the harmonics that were kept, replacing the mix of the
        // samples' totals. fitScore divides by it, so a total that still counted dropped harmonics
        // would hold the score below 100 even for a perfect match.
        std::uint32_t total = 0;
        for (int j = 0; j < tpl->harmonicCount; ++j) total += tpl->harmonics[j].amplitude;
        tpl->totalAmplitude = total;
    }

    // A monophonic template keeps only its lowest harmonic, moved to index 0, where the matcher's
    // pitch check expects it, and stretched over the whole note. The total amplitude is not
    // adjusted, which has no effect on the score because fitScore returns 100 before reading it.
    if (monophonic() && tpl->harmonicCount > 0) {
        int lowest = -1;
        float lowestFrequency = 40000.0f;
        for (int i = 0; i < tpl->harmonicCount; ++i) {
            if (tpl->harmonics[i].frequency < lowestFrequency) {
                lowestFrequency = tpl->harmonics[i].frequency;
                lowest = i;
            }
        }
        if (lowest >= 0) {
            tpl->harmonics[0] = tpl->harmonics[lowest];
            tpl->harmonicCount = 1;
            tpl->harmonics[0].startFraction = 0;
            tpl->harmonics[0].endFraction = 255;
        } else {
            // With no usable frequency the template is left empty, and match() returns 0 for it.
            tpl->harmonicCount = 0;
        }
    }
    return tpl;
}

// Gives the largest number of matched harmonics in any one record, not a sum over the records;
// with no records it is 0.
std::uint32_t maxMatchedHarmonics(const MatchRecord* records, std::uint32_t count, std::uint32_t harmonics) {
    std::uint32_t best = 0;
    const std::uint32_t n = std::min<std::uint32_t>(harmonics, kMaxSampleHarmonics);
    for (std::uint32_t r = 0; r < count; ++r) {
        std::uint32_t matched = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Equal start and end mean unmatched: storeRecord puts both on the note's start block
            // for a harmonic with neither delay nor duration.
            if (records[r].extents[i].end != records[r].extents[i].start) ++matched;
        }
        best = std::max(best, matched);
    }
    return best;
}

// Cuts the blocks into attack, sustain and release and gives each the mean band level of its
// blocks. The low half of a shape byte is a length in sixteenths of the blocks available. For 32
// blocks, attackShape 0x84 and a low sustain half of 8, the attack takes 8 blocks, the sustain 12
// of the remaining 24, and the release the last 12.
void harmonicPhaseLevels(std::uint32_t start, std::uint32_t stop, const SampleHarmonic& harmonic, float levels[3],
                         float f) {
    levels[0] = levels[1] = levels[2] = 0.0f;
    if (stop <= start) return;
    const std::uint32_t n = stop - start;
    // The high half of the attack shape caps the attack in whole blocks, so a long held note does
    // not get a long attack merely because its fraction is large.
    const std::uint32_t longestAttack = harmonic.attackShape >> 4;
    std::uint32_t attack = roundToUint(static_cast<double>(n) * (harmonic.attackShape & 15) / 16.0);
    // The lower limit is applied last, so the attack has one block even when the cap is 0. The
    // next line matters only for very short ranges.
    attack = std::max(1u, std::min(attack, longestAttack));
    attack = std::min(attack, n);
    const std::uint32_t attackEnd = start + attack;
    std::uint32_t sustain = roundToUint(static_cast<double>(stop - attackEnd) * (harmonic.sustainShape & 15) / 16.0);
    // The sustain wants at least one block but cannot take more than remain. A range of one block
    // is all attack, and the other two levels stay 0, which bars the harmonic from voting in
    // levelRatios.
    sustain = std::min(std::max(1u, sustain), stop - attackEnd);
    const std::uint32_t sustainEnd = attackEnd + sustain;
    const float divisor = pitchToleranceDivisor();
    const std::uint32_t bounds[4] = {start, attackEnd, sustainEnd, stop};
    for (int phase = 0; phase < 3; ++phase) {
        const std::uint32_t a = bounds[phase];
        const std::uint32_t b = bounds[phase + 1];
        // Skipping an empty phase also avoids a division by zero below.
        if (b <= a) continue;
        double sum = 0.0;
        for (std::uint32_t block = a; block < b; ++block) sum += bandLevel(block, f, divisor);
        // Blocks in which the harmonic is silent still count in the divisor, so gaps lower the
        // level of their phase.
        levels[phase] = static_cast<float>(sum / (b - a));
    }
}

// Follows one harmonic from the note's start block until it falls silent, is struck again or the
// range ends. It remembers the first block with a peak and one past the last, and turns them into
// duration, levels and extent only at the end, where harmonics that are too short or drowned by
// neighbours are rejected. storeVariants calls it once per harmonic and variant, with flags that
// select the rules.
void measureHarmonicExtent(std::uint32_t start, std::uint32_t end, const SampleHarmonic& harmonic,
                           HarmonicExtent& extent, float& duration, float levels[3], std::uint8_t& peakFlags,
                           bool stopAtReattack, bool allowGaps, bool mustStartEarly) {
    const float f = harmonic.frequency;
    const float divisor = pitchToleranceDivisor();
    const bool mono = monophonic();
    const double d = currentBlockDuration();
    // Rises in level during the first 0.2 s belong to the attack and are not taken for a new
    // strike.
    const std::uint32_t reattackAfter = secondsToBlockIndex(0.2);
    // A harmonic that must start early has 0.05 s to appear; the others have the period from the
    // settings.
    const std::uint32_t giveUpAfter =
        secondsToBlockIndex(mustStartEarly ? 0.05 : static_cast<double>(recognitionSettings().lateHarmonicsPeriod));
    const std::uint32_t gapLimit = secondsToBlockIndex(0.1);
    end = std::min(end, windowLimitBlock());

    // The outputs are cleared first because storeVariants reuses the same measures for each
    // variant, and old values would otherwise show through.
    extent = HarmonicExtent{};
    extent.count = 1;
    peakFlags = 0;
    levels[0] = levels[1] = levels[2] = 0.0f;
    duration = 0.0f;

    bool found = false;
    // Monophonic notes are exempt from the test against neighbouring peaks, so they start out as
    // dominant.
    bool dominant = mono;
    std::uint32_t firstFound = start;
    std::uint32_t last = start;  // one past the harmonic's last block
    std::uint32_t gapStart = 0;
    std::uint32_t gapLength = 0;
    std::uint32_t levelBeforeGap = 0;
    std::uint32_t quarterToneBeforeGap = 0;
    std::uint32_t previousLevel = 0;
    std::uint32_t highestLevel = 0;
    std::uint32_t weightedFrequency = 0;
    bool ended = false;

    std::uint32_t block = start;
    for (; block < end && !ended; ++block) {
        const PeakFrame* frame = windowBlock(block);
        std::uint32_t own = 0;
        // The loudest single peak that lies within the semitone band but outside the harmonic's
        // own band.
        std::uint32_t widest = 0;
        std::uint64_t weighted = 0;
        bool wider = false;
        if (frame) {
            for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                const PeakEntry& e = frame->entries[p];
                if (e.amplitude == 0) continue;
                if (inFrequencyBand(e.frequency, f, divisor)) {
                    own += e.amplitude;
                    peakFlags |= e.peakFlags;
                    weighted += static_cast<std::uint64_t>(std::llround(static_cast<double>(e.amplitude) * e.frequency));
                } else if (inFrequencyBand(e.frequency, f, kSemitoneWidthDivisor)) {
                    wider = true;
                    widest = std::max<std::uint32_t>(widest, e.amplitude);
                    weighted += static_cast<std::uint64_t>(std::llround(static_cast<double>(e.amplitude) * e.frequency));
                }
            }
        }
        if (own > 0) weightedFrequency = static_cast<std::uint32_t>(weighted / own);
        // One block is enough for the whole run: the harmonic's level reaches that of the loudest
        // neighbour, or neither sounds. A level of 40 against a neighbour of 60 does not count, 60
        // against 60 does. A harmonic that never gets there is rejected at the end.
        if ((own == 0 && !wider) || own >= widest) dominant = true;

        if (own > 0) {
            if (!found) {
                found = true;
                firstFound = block;
            } else if (gapLength > 0 && !mono) {
                // A return after a gap at another pitch or much louder is a
                // new sound.
                const std::uint32_t quarterTone =
                    frequencyToNearestQuarterTone(static_cast<float>(weightedFrequency), 440.0f);
                // The harmonic then ends where the gap began, not where the new sound starts.
                // After a level of 20, a return at 30 still continues the harmonic, while 31 ends
                // it.
                if (quarterTone != quarterToneBeforeGap || own > levelBeforeGap * 1.5) {
                    last = gapStart;
                    ended = true;
                    break;
                }
            }
            // The rise needed depends on the tremolo of the template, so that ordinary swings are
            // not taken for strikes. A high half of 6 gives k = 9; with a highest level of 100 so
            // far, the level must rise by more than 60 over the previous block. Halves of 3 or
            // less use k = 4, which needs more than 26.
            if (stopAtReattack && block >= start + reattackAfter) {
                const std::uint32_t depth = (harmonic.tremolo >> 4) * 3 / 2;
                const std::uint32_t k = depth < 5 ? 4 : std::min(depth, 15u);
                if (own > previousLevel && own - previousLevel > k * highestLevel / 15) {
                    last = block;
                    ended = true;
                    break;
                }
            }
            // The block belongs to the harmonic: an open gap is closed, and level and pitch are
            // kept for the comparison after the next gap.
            gapLength = 0;
            highestLevel = std::max(highestLevel, own);
            levelBeforeGap = own;
            quarterToneBeforeGap = frequencyToNearestQuarterTone(static_cast<float>(weightedFrequency), 440.0f);
            last = block + 1;
        } else if (found) {
            // Where gaps are not allowed, the first silent block ends the harmonic.
            if (!allowGaps) {
                last = block;
                ended = true;
                break;
            }
            if (gapLength == 0) {
                gapStart = block;
                // Gaps are entered from pair 1 on, since pair 0 is filled at the end with the
                // delay before the harmonic begins. Times are in seconds from the note's start
                // block.
                if (extent.count < kMaxExtentPairs) {
                    extent.pairs[extent.count] = {static_cast<float>((block - start) * d),
                                                  static_cast<float>((block - start) * d)};
                    ++extent.count;
                }
            }
            ++gapLength;
            if (extent.count > 1) extent.pairs[extent.count - 1][1] = static_cast<float>((block + 1 - start) * d);
            // A silence of 0.1 s is the end of the harmonic, dated back to the first silent block.
            if (gapLength >= gapLimit) {
                last = gapStart;
                ended = true;
                break;
            }
        } else if (block - start >= giveUpAfter) {
            break;  // the harmonic never began in time
        }
        previousLevel = own;
    }
    // The range ran out during a gap that was still shorter than the limit; that silence does not
    // count as part of the harmonic.
    if (found && !ended && gapLength > 0) last = gapStart;

    // The run must span at least three blocks: with the first peak in block 10, last must be 13 or
    // more. Gaps inside the run count towards it.
    const bool lasted = found && last > firstFound + 2;
    if (lasted && dominant) {
        // The duration runs from the note's start and so includes the delay, while the phase
        // levels are taken only from the block where the harmonic first sounds.
        duration = static_cast<float>((last - start) * d);
        harmonicPhaseLevels(firstFound, last, harmonic, levels, f);
        extent.pairs[0] = {0.0f, static_cast<float>((firstFound - start) * d)};
    } else {
        // Rejected harmonics look the same as missing ones. Only peakFlags keeps what was
        // gathered, and anyUnsharedHarmonic reads it only together with a duration above 0.
        duration = 0.0f;
        levels[0] = levels[1] = levels[2] = 0.0f;
        extent = HarmonicExtent{};
        extent.count = 1;
    }
}

// Compares a lower run of a blocks and energy d with the own run of b blocks and energy c. Only
// when the lower run is both louder on average and longer does the share fall below 1. For a = 10,
// b = 5, c = 100 and d = 400 the means are 40 and 20, and the share is (0.5 * 0.5 + 0.5 * 0.5) / 2
// = 0.25.
float overlapShare(float a, float b, float c, float d) {
    // The two tests for 0 must come before the divisions. No lower run means full ownership, no
    // own run means none.
    if (a == 0.0f) return 1.0f;
    if (b == 0.0f) return 0.0f;
    const float f1 = d / a;
    const float h = c / b;
    if (f1 > h && b < a) return ((h / f1) * (b / a) + (h / f1) * (1.0f - h / f1)) * 0.5f;
    return 1.0f;
}

// Estimates how far the sound at f belongs to a note of its own rather than being an overtone of a
// lower one, from 0 (nothing sounds at f) to 1. It weighs the first run of f in the range against
// runs of lower peaks near the onset, and asks the samples of the instruments how loud an overtone
// at f such a lower note would have.
float harmonicOwnership(std::uint32_t start, std::uint32_t end, float f) {
    constexpr float kNarrow = kSemitoneWidthDivisor * 2.0f;
    end = std::min(end, windowLimitBlock());
    if (start >= end) return 0.0f;
    // Reads the saved amplitudes, where the rest of the matching reads the current ones, in a band
    // half as wide as the semitone band.
    auto savedBandLevel = [](std::uint32_t block, float freq) {
        const PeakFrame* frame = windowBlock(block);
        std::uint32_t sum = 0;
        if (!frame) return sum;
        for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
            const PeakEntry& e = frame->entries[p];
            if (e.savedAmplitude != 0 && inFrequencyBand(e.frequency, freq, kNarrow)) sum += e.savedAmplitude;
        }
        return sum;
    };

    // The note's own run.
    std::uint32_t runStart = start;
    while (runStart < end && savedBandLevel(runStart, f) == 0) ++runStart;
    // No peak at f anywhere in the range; returning here also guarantees an own run of at least
    // one block below.
    if (runStart >= end) return 0.0f;
    double ownEnergy = 0.0;
    std::uint32_t ownRun = 0;
    for (std::uint32_t b = runStart; b < end; ++b) {
        const std::uint32_t level = savedBandLevel(b, f);
        // Only the first unbroken run counts; sound at f that returns later in the range adds
        // nothing.
        if (level == 0) break;
        ownEnergy += level;
        ++ownRun;
    }

    // The loudest lower peak of the note's first 0.1 s.
    const std::uint32_t lastBlock = windowLimitBlock();
    const std::uint32_t onsetEnd = std::min(end, start + secondsToBlockIndex(0.1));
    double keptInside = 0.0;
    double keptTotal = 0.0;
    std::uint32_t keptRun = 0;
    double ratio = 0.0;
    const InstrumentDefinitionSet& defs = instrumentDefinitions();
    for (std::uint32_t b = start; b < onsetEnd; ++b) {
        const PeakFrame* frame = windowBlock(b);
        if (!frame) continue;
        for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
            const PeakEntry& e = frame->entries[p];
            // Peaks at or above f cannot have f as an overtone.
            if (e.savedAmplitude == 0 || !(e.frequency < f)) continue;
            const float lower = e.frequency;
            double inside = 0.0;
            double total = 0.0;
            std::uint32_t length = 0;
            // The lower run is followed in both directions beyond the note's own range. The total
            // takes all of it, inside only the part between start and end. This loop steps back
            // before it reads, and the next one begins at b, so block b is counted once.
            for (std::uint32_t x = b; x > windowStartBlock();) {
                --x;
                const std::uint32_t level = savedBandLevel(x, lower);
                if (level == 0) break;
                total += level;
                if (x >= start && x < end) inside += level;
                ++length;
            }
            for (std::uint32_t x = b; x < lastBlock; ++x) {
                const std::uint32_t level = savedBandLevel(x, lower);
                if (level == 0) break;
                total += level;
                if (x >= start && x < end) inside += level;
                ++length;
            }
            // The run kept for overlapShare is the one with the most energy inside the note, not
            // the one with the most in total.
            if (length > 0 && inside > keptInside) {
                keptInside = inside;
                keptTotal = total;
                keptRun = length;
            }
            // The instruments are consulted only for a lower run that outweighs the own one inside
            // the note. This also makes inside positive, so the division further down is defined.
            if (inside > ownEnergy && !defs.definitions.empty()) {
                const std::uint32_t lowerPitch = frequencyToNearestPitch(lower, 440.0f);
                const std::uint32_t ownPitch = frequencyToNearestPitch(f, 440.0f);
                for (const auto& def : defs.definitions) {
                    for (std::size_t k = 0; k < def->slots.size(); ++k) {
                        // A slot's frequency follows the instrument's own tuning. It is converted
                        // to the nearest pitch at 440 Hz, as the two measured frequencies were, so
                        // that all pitch numbers share one scale.
                        const float nominal = pitchToFrequency(def->lowestSemitone + static_cast<std::uint32_t>(k), def->middleA);
                        if (frequencyToNearestPitch(nominal, 440.0f) != lowerPitch) continue;
                        const NoteSlot& slot = def->slots[k];
                        for (int s = 0; s < 2 && s < slot.sampleCount; ++s) {
                            const NoteSample* sample = slot.samples[static_cast<std::size_t>(s)].get();
                            if (!sample) continue;
                            // The sample's loudest harmonic at the upper pitch and at the lower
                            // pitch; without the latter there is nothing to relate to.
                            std::uint32_t atOwn = 0;
                            std::uint32_t atLower = 0;
                            for (int i = 0; i < harmonicCount(*sample); ++i) {
                                const std::uint32_t pitch = frequencyToNearestPitch(sample->harmonics[i].frequency, 440.0f);
                                if (pitch == ownPitch) atOwn = std::max(atOwn, sample->harmonics[i].amplitude);
                                if (pitch == lowerPitch) atLower = std::max(atLower, sample->harmonics[i].amplitude);
                            }
                            if (atLower == 0 || ownEnergy <= 0.0) continue;
                            // Overtone level expected from the sample, divided by the level
                            // measured. A sample with 50 at the upper pitch and 100 at the lower
                            // expects 0.5; an own energy of 200 against 1000 inside gives 0.2, so
                            // r is 2.5. The largest value over all samples is kept.
                            const double r = (static_cast<double>(atOwn) / atLower) / (ownEnergy / inside);
                            ratio = std::max(ratio, r);
                        }
                    }
                }
            }
        }
    }

    // The share of the note's own run, divided by how much more the lower note owns.
    if (!(ratio > 0.0)) return 1.0f;
    // A ratio below 1 must not enlarge the share. With a share of 0.25 and a ratio of 2.5 the
    // result is 0.1, which is under the 0.3 that plausibleChordNote asks for.
    ratio = std::max(ratio, 1.0);
    return static_cast<float>(overlapShare(static_cast<float>(keptRun), static_cast<float>(ownRun),
                                           static_cast<float>(ownEnergy), static_cast<float>(keptTotal)) /
                              ratio);
}

namespace {

// Follows one note template through the blocks from a start block. The
// matcher holds what its steps share: the template's key harmonics, the
// extent the scan found, the levels met on the way, and the records written.
class TemplateMatcher {
public:
    // A matcher serves a single match: its sums and counters begin at zero here and are not
    // cleared afterwards.
    TemplateMatcher(std::uint32_t start, const NoteTemplate& tpl, MatchRecord* records)
        : tpl(tpl), records(records), count(harmonicCount(tpl)), mono(monophonic()),
          settings(recognitionSettings()), divisor(pitchToleranceDivisor()), d(currentBlockDuration()),
          limit(windowLimitBlock()), start(start) {}

    // The order of the steps matters. The key harmonics are needed by every later step, the scan
    // sets the end and the level sums, and the plausibility step sets the mean threshold and the
    // weak mark that storeVariants relies on. Any step that fails ends the match with 0 records.
    std::uint32_t match(std::uint8_t voice, std::uint8_t pitch) {
        // Must come first: for an empty template the index of the strongest harmonic would be -1.
        if (count == 0) return 0;
        // A start outside the window cannot be measured, and later steps divide by the block
        // duration.
        if (start < windowStartBlock() || start >= limit || d <= 0.0) return 0;
        key = findKeyHarmonics(tpl);
        strongest = &tpl.harmonics[key.strongest];
        if (!keyHarmonicAtStart()) return 0;
        scanExtent();
        if (!matchedThePitch()) return 0;
        // From here on the start is the moved one, so the onset test, the ownership and all
        // durations refer to the new block. The end found by the scan stays.
        if (!mono) start = fullestBlock();
        if (end <= start) return 0;
        if (!somethingBeginsAtStart()) return 0;
        if (!plausibleChordNote()) return 0;
        return storeVariants(voice, pitch);
    }

private:
    // A variant's measures of every harmonic.
    using Measures = std::vector<HarmonicMeasure>;

    // One of the key harmonics (the strongest, the lowest, the longest) has
    // a peak in the start block.
    bool keyHarmonicAtStart() const {
        return blockHasBandPeak(start, strongest->frequency, divisor) ||
               blockHasBandPeak(start, tpl.harmonics[key.lowest].frequency, divisor) ||
               blockHasBandPeak(start, tpl.harmonics[key.longest].frequency, divisor);
    }

    // The extent scan: block by block from the start, the harmonics above
    // 30 % of the strongest are looked for among the block's peaks. The note
    // ends at the next onset; a polyphonic note also ends at a block without
    // any of them or when a harmonic that had ended returns, a monophonic one
    // after a gap of a tenth of a second.
    void scanExtent() {
        // Only harmonics above 30 % of the strongest steer the scan: with a strongest amplitude of
        // 100, one of 31 takes part and one of 30 does not. The product is formed in 64 bits so
        // that it cannot overflow.
        considered.assign(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i)
            considered[i] = static_cast<std::uint64_t>(tpl.harmonics[i].amplitude) >
                            static_cast<std::uint64_t>(30) * strongest->amplitude / 100;
        std::vector<char> found(static_cast<std::size_t>(count), 0);
        std::vector<char> ended(static_cast<std::size_t>(count), 0);
        std::vector<std::uint32_t> endBlock(static_cast<std::size_t>(count), 0);
        const std::uint32_t gapLimit = std::max(1u, secondsToBlockIndex(0.1));
        std::uint32_t gap = 0;
        std::uint32_t gapFirst = 0;
        end = start;
        bool stopped = false;
        for (std::uint32_t block = start; block < limit; ++block) {
            // An onset mark on the start block itself is passed over, as it is the beginning of
            // this note.
            if (block > start && isOnsetBlock(block)) {
                end = block;
                stopped = true;
                break;
            }
            const PeakFrame* frame = windowBlock(block);
            bool matched = false;
            bool returned = false;
            std::vector<char> present(static_cast<std::size_t>(count), 0);
            for (int i = 0; i < count && !returned; ++i) {
                if (!considered[i] || !frame) continue;
                const SampleHarmonic& h = tpl.harmonics[i];
                for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
                    const PeakEntry& e = frame->entries[p];
                    if (e.amplitude == 0 || !inFrequencyBand(e.frequency, h.frequency, divisor)) continue;
                    // Only polyphonic notes treat the return of an ended harmonic as a sign of a
                    // new note; a monophonic note may fall silent briefly and go on.
                    if (!mono && ended[i]) {
                        returned = true;
                        break;
                    }
                    matched = true;
                    present[i] = 1;
                    // The levels gathered here are read after the scan: the loudest matches and
                    // the threshold mean decide in plausibleChordNote and enoughHarmonicsFound.
                    largestMatched = std::max<std::uint32_t>(largestMatched, e.amplitude);
                    if (i == key.lowest)
                        largestLowestMatched = std::max<std::uint32_t>(largestLowestMatched, e.amplitude);
                    thresholdSum += e.thresholdClass;
                    ++thresholdCount;
                    // Sums for the mean frequency weighted by amplitude, which matchedThePitch
                    // compares with the template.
                    if (mono && i == 0) {
                        weightedFrequency += static_cast<double>(e.amplitude) * e.frequency;
                        weightSum += e.amplitude;
                    }
                }
            }
            for (int i = 0; i < count; ++i) {
                if (present[i]) {
                    found[i] = 1;
                } else if (found[i] && !ended[i]) {
                    // The first block without the harmonic. The mark is never taken back during
                    // the scan, which is what makes a later return recognisable.
                    ended[i] = 1;
                    endBlock[i] = block;
                }
            }
            anyMatch = anyMatch || matched;
            if (!mono) {
                if (!matched) {
                    end = block;
                    stopped = true;
                    break;
                }
                // A returning harmonic ends the note only once all three key harmonics have
                // stopped. The end is then the latest block at which any harmonic stopped, not the
                // present block. Harmonics that are still sounding hold 0 in endBlock and do not
                // affect the maximum.
                if (returned && ended[key.lowest] && ended[key.longest] && ended[key.strongest]) {
                    end = start;
                    for (int i = 0; i < count; ++i) end = std::max(end, endBlock[i]);
                    stopped = true;
                    break;
                }
            } else if (!matched) {
                // The first silent block is remembered, because the note ends there if the silence
                // reaches the limit and goes on if it does not.
                if (gap == 0) gapFirst = block;
                if (++gap >= gapLimit) {
                    end = gapFirst;
                    stopped = true;
                    break;
                }
            } else {
                gap = 0;
            }
        }
        // The scan reached the end of the window. A monophonic note that is in a gap at that point
        // ends where the gap began.
        if (!stopped) end = (mono && gap > 0) ? gapFirst : limit;
    }

    // Some harmonic matched; a monophonic note's first harmonic, weighted by
    // its levels, lies at the template's pitch.
    bool matchedThePitch() const {
        if (!anyMatch) return false;
        if (!mono) return true;
        // Without any weight there is no mean frequency to compare, and the division would fail.
        if (weightSum <= 0.0) return false;
        const auto mean = static_cast<float>(weightedFrequency / weightSum);
        return isSameNearestPitch(mean, tpl.harmonics[0].nominalFrequency);
    }

    // A polyphonic note starts at the block of its extent where most of its
    // harmonics sound (the first such block).
    std::uint32_t fullestBlock() const {
        std::uint32_t most = 0;
        std::uint32_t best = start;
        for (std::uint32_t block = start; block < end; ++block) {
            std::uint32_t n = 0;
            for (int i = 0; i < count; ++i) {
                // The key harmonics and the first two are counted even when they are too soft to
                // have steered the scan.
                if (!(considered[i] || key.isKey(i) || i < 2)) continue;
                if (blockHasBandPeak(block, tpl.harmonics[i].frequency, divisor)) ++n;
            }
            // The strict comparison keeps the earliest of equally full blocks. If no block has
            // any, the start stays where it was.
            if (n > most) {
                most = n;
                best = block;
            }
        }
        return best;
    }

    // The new-start test: something must begin in the start block, a
    // harmonic with a peak there that the block before did not have.
    bool somethingBeginsAtStart() const {
        // The first block of the window has no predecessor to compare with, and an onset mark
        // already shows that something starts here.
        if (start <= windowStartBlock() || isOnsetBlock(start)) return true;
        const PeakFrame* previous = windowBlock(start - 1);
        bool begins = false;
        for (int i = 0; i < count && !begins; ++i) {
            const float hf = tpl.harmonics[i].frequency;
            // A harmonic that is absent from the start block cannot be what begins there.
            if (!blockHasBandPeak(start, hf, divisor)) continue;
            bool before = false;
            if (previous) {
                const float half = hf / divisor;
                for (std::uint32_t p = 0; p < peakCount(*previous) && !before; ++p) {
                    const PeakEntry& e = previous->entries[p];
                    before = e.amplitude != 0 && e.frequency >= hf - half && e.frequency < hf + half;
                }
            }
            begins = !before;
        }
        return begins;
    }

    // Plausibility of a polyphonic note: it is weak when other notes own
    // most of its key harmonics, and no note when its strong lowest harmonic
    // was met only faintly.
    bool plausibleChordNote() {
        // Mean threshold class of the matched peaks. It is set before the monophonic return and
        // before storeVariants, where enoughHarmonicsFound needs it.
        meanThreshold = thresholdCount > 0 ? static_cast<std::uint32_t>(thresholdSum / thresholdCount) : 0;
        if (mono) return true;
        // All three shares must be below 0.3. Weakness alone does not reject the note, but
        // enoughHarmonicsFound then asks for two harmonics.
        weak = harmonicOwnership(start, end, strongest->frequency) < 0.3f &&
               harmonicOwnership(start, end, tpl.harmonics[key.lowest].frequency) < 0.3f &&
               harmonicOwnership(start, end, tpl.harmonics[key.longest].frequency) < 0.3f;
        const SampleHarmonic& lowest = tpl.harmonics[key.lowest];
        // Three conditions together reject the note. For example, the template has a lowest
        // harmonic of 60 against a strongest of 100, the mean threshold is 20 and the loudest
        // match 40. If the lowest harmonic was met at 10 at most, it lies under both 12 and half
        // of 40, and the note is dropped.
        return !(lowest.amplitude * 2 >= strongest->amplitude && largestLowestMatched * 100 < meanThreshold * 60 &&
                 largestLowestMatched * 2 < largestMatched);
    }

    // The variants: the harmonics measured without and (when allowed) with
    // overlapping harmonics, and with and without gaps; each variant that
    // passes the tests becomes a record unless an equal one was stored.
    // Returns the records stored, or 0 when the pitch's own harmonic is
    // missing from a variant.
    std::uint32_t storeVariants(std::uint8_t voice, std::uint8_t pitch) {
        const float minimum = minimumNoteDuration(voice, pitch);
        const float maximum = maximumNoteDuration(voice, pitch);
        // The equal-tempered frequency of the pitch number: 69 gives 13.75 * 2^5 = 440 Hz, 57
        // gives 220 Hz.
        const float nominalOfPitch = static_cast<float>(13.75 * std::pow(2.0, (pitch - 9) / 12.0));
        const int overlapVariants = settings.allowOverlappingHarmonics ? 2 : 1;
        // A monophonic note is measured only with gaps allowed; a polyphonic one without gaps
        // first and with them only if the settings say so.
        const int gapFirstVariant = mono ? 1 : 0;
        const int gapLastVariant = (mono || settings.allowHarmonicGaps) ? 1 : 0;
        const float noteDuration = static_cast<float>((end - start) * d);
        Measures m(static_cast<std::size_t>(count));
        // Both loops check for room before each variant, and a variant stores one record at most,
        // so the record array is not overrun.
        for (int v = 0; v < overlapVariants && stored < kMaxMatchRecords; ++v) {
            for (int g = gapFirstVariant; g <= gapLastVariant && stored < kMaxMatchRecords; ++g) {
                // Each variant starts again from the scanned end, since cutAtReattack may shorten
                // it.
                std::uint32_t variantEnd = end;
                float variantDuration = noteDuration;
                for (int u = 0; u < count; ++u) {
                    HarmonicMeasure& hm = m[static_cast<std::size_t>(u)];
                    // The second overlap variant stops harmonics at a new strike, except the
                    // lowest one, which always runs through. The strongest harmonic is the one
                    // that must start early.
                    measureHarmonicExtent(start, variantEnd, tpl.harmonics[u], hm.extent, hm.duration, hm.levels,
                                          hm.peakFlags, v == 1 && u != key.lowest, g == 1, u == key.strongest);
                }
                if (!keyDurationInRange(m, minimum, maximum)) continue;
                if (!anyUnsharedHarmonic(m)) continue;
                // The cut comes after the measuring. Durations are then capped to the shortened
                // note, while the phase levels remain those of the uncut run.
                if (!mono) cutAtReattack(variantEnd, variantDuration);
                for (HarmonicMeasure& hm : m) hm.duration = std::min(hm.duration, variantDuration);
                if (!mono && !enoughHarmonicsFound(m)) continue;
                // The comparison is exact, so it applies only to a harmonic whose nominal
                // frequency is the very same float. If that harmonic was not found, the whole
                // match yields 0, and records already written for earlier variants no longer
                // count.
                for (int i = 0; i < count; ++i) {
                    if (tpl.harmonics[i].nominalFrequency == nominalOfPitch &&
                        m[static_cast<std::size_t>(i)].duration == 0.0f)
                        return 0;
                }
                storeRecord(m, fitScore(m), recordDuration(m), levelRatios(tpl, m, variantDuration));
            }
        }
        return stored;
    }

    // Some key harmonic lasts at least the shortest note and some at most
    // the longest.
    bool keyDurationInRange(const Measures& m, float minimum, float maximum) const {
        const int keys[3] = {key.strongest, key.lowest, key.longest};
        // The two limits may be met by different key harmonics. A harmonic that was not found has
        // duration 0 and therefore always meets a maximum that is not negative.
        bool longEnough = false;
        bool shortEnough = false;
        for (const int k : keys) {
            longEnough = longEnough || m[static_cast<std::size_t>(k)].duration >= minimum;
            shortEnough = shortEnough || m[static_cast<std::size_t>(k)].duration <= maximum;
        }
        return longEnough && shortEnough;
    }

    // Some harmonic sounds without a tail shared with another note.
    static bool anyUnsharedHarmonic(const Measures& m) {
        // The flags are joined over the whole run, so a single peak with a shared tail marks its
        // harmonic as shared.
        bool unshared = false;
        for (const HarmonicMeasure& hm : m) unshared = unshared || (hm.duration > 0.0f && !(hm.peakFlags & kPeakSharedTail));
        return unshared;
    }

    // A polyphonic note ends where one of its strongest harmonics (above
    // 89 % of the strongest) stops and sounds again: the note is struck
    // again there.
    void cutAtReattack(std::uint32_t& variantEnd, float& variantDuration) const {
        // The earliest strike over all strong harmonics wins. For each harmonic only its first
        // silence followed by a return counts; a silence that lasts to the end is no new strike.
        std::uint32_t reattack = variantEnd;
        for (int i = 0; i < count; ++i) {
            const SampleHarmonic& h = tpl.harmonics[i];
            // With a strongest amplitude of 100, a harmonic of 90 is examined and one of 89 is
            // not. The divisor is at least 1, so a silent template does no harm.
            if (static_cast<std::uint64_t>(h.amplitude) * 100 / std::max(1u, strongest->amplitude) <= 89) continue;
            bool seen = false;
            std::uint32_t missing = 0;
            bool gapOpen = false;
            for (std::uint32_t block = start; block < variantEnd; ++block) {
                const bool here = blockHasBandPeak(block, h.frequency, divisor);
                if (!seen) {
                    seen = here;
                } else if (!here && !gapOpen) {
                    gapOpen = true;
                    missing = block;
                } else if (here && gapOpen) {
                    // The cut lies at the start of the silence, not at the return, so the gap
                    // belongs to neither note.
                    reattack = std::min(reattack, missing);
                    break;
                }
            }
        }
        if (reattack < variantEnd && reattack > start) {
            variantEnd = reattack;
            variantDuration = static_cast<float>((variantEnd - start) * d);
        }
    }

    // A polyphonic variant keeps a harmonic found among those loud enough to
    // be seen (when there are any), and a weak note at least two found.
    bool enoughHarmonicsFound(const Measures& m) const {
        bool anyVisible = false;
        bool visibleFound = false;
        std::uint32_t foundCount = 0;
        const std::uint32_t referenceLevel = strongest->attackLevel;
        for (int i = 0; i < count; ++i) {
            const HarmonicMeasure& hm = m[static_cast<std::size_t>(i)];
            const bool wasFound = hm.duration > 0.0f && (hm.levels[0] + hm.levels[1] + hm.levels[2]) > 0.0f;
            if (wasFound) ++foundCount;
            // Without a reference attack level no expectation can be formed, and only the rule for
            // weak notes remains.
            if (referenceLevel == 0) continue;
            // The template's attack level scaled to the loudness heard. With 50 against a
            // reference of 100 and a loudest match of 60 the harmonic is expected at 30; a mean
            // threshold of 20 asks for 30, so it should be visible.
            const std::uint64_t expected =
                static_cast<std::uint64_t>(tpl.harmonics[i].attackLevel) * largestMatched / referenceLevel;
            if (expected >= static_cast<std::uint64_t>(meanThreshold) * 3 / 2) {
                anyVisible = true;
                visibleFound = visibleFound || wasFound;
            }
        }
        if (anyVisible && !visibleFound) return false;
        return !(weak && foundCount < 2);
    }

    // How well the measured levels fit the template's, in percent of its
    // amplitude (a monophonic note always fits).
    float fitScore(const Measures& m) const {
        if (mono) return 100.0f;
        double sum = 0.0;
        // Each harmonic adds its amplitude times the smaller level sum over the larger, so too
        // loud costs as much as too soft. Amplitude 60 with sums of 90 and 45 adds 30, amplitude
        // 40 with equal sums adds 40; out of a total of 100 the score is 70.
        for (int i = 0; i < count; ++i) {
            const SampleHarmonic& h = tpl.harmonics[i];
            const HarmonicMeasure& hm = m[static_cast<std::size_t>(i)];
            const double e = static_cast<double>(h.attackLevel) + h.sustainLevel + h.releaseLevel;
            const double o = static_cast<double>(hm.levels[0]) + hm.levels[1] + hm.levels[2];
            const double hi = std::max(e, o);
            if (hi > 0.0) sum += static_cast<double>(h.amplitude) * std::min(e, o) / hi;
        }
        return tpl.totalAmplitude > 0 ? static_cast<float>(sum / tpl.totalAmplitude * 100.0) : 0.0f;
    }

    // The record's duration: the longest harmonic, or their mean.
    float recordDuration(const Measures& m) const {
        if (settings.useLongestHarmonicDuration) {
            float longest = 0.0f;
            for (const HarmonicMeasure& hm : m) longest = std::max(longest, hm.duration);
            return longest;
        }
        // Harmonics that were not found are left out of the mean, since their zeros would shorten
        // the note.
        double sum = 0.0;
        int n = 0;
        for (const HarmonicMeasure& hm : m) {
            if (hm.duration > 0.0f) {
                sum += hm.duration;
                ++n;
            }
        }
        return n > 0 ? static_cast<float>(sum / n) : 0.0f;
    }

    // A record of the variant, unless one with the same level ratios and
    // duration is stored already.
    void storeRecord(const Measures& m, float fit, float duration, const std::array<float, 3>& ratios) {
        // Exact comparison is enough, because variants that measured the same values computed them
        // in the same way. The fit is not compared: the record stored first keeps its own.
        for (std::uint32_t r = 0; r < stored; ++r) {
            if (records[r].attackRatio == ratios[0] && records[r].sustainRatio == ratios[1] &&
                records[r].releaseRatio == ratios[2] && records[r].duration == duration)
                return;
        }
        MatchRecord& rec = records[stored++];
        rec = MatchRecord{};
        rec.attackRatio = ratios[0];
        rec.sustainRatio = ratios[1];
        rec.releaseRatio = ratios[2];
        rec.duration = duration;
        rec.duration2 = duration;
        rec.fitScore = fit;
        for (int i = 0; i < count; ++i) {
            const HarmonicMeasure& hm = m[static_cast<std::size_t>(i)];
            // Seconds are turned back into blocks by rounding, since the float division can land
            // just beside a whole number. The start is moved on by the harmonic's delay, while the
            // end counts from the note's start because the duration includes that delay.
            rec.extents[i].start = start + roundToUint(hm.extent.pairs[0][1] / d);
            rec.extents[i].end = start + roundToUint(std::max(0.0f, hm.duration) / d);
        }
    }

    const NoteTemplate& tpl;
    // Owned by the caller; it needs room for kMaxMatchRecords entries.
    MatchRecord* records;
    const int count;
    const bool mono;
    const RecognitionSettings& settings;
    const float divisor;
    const double d;  // a block's duration in seconds
    // One past the last block of the window.
    const std::uint32_t limit;
    // The start passed in, until match() moves it for a polyphonic note.
    std::uint32_t start;
    // One past the note's last block, set by scanExtent.
    std::uint32_t end = 0;
    KeyHarmonics key;
    const SampleHarmonic* strongest = nullptr;
    // One mark per harmonic, nonzero for those that steer the extent scan.
    std::vector<char> considered;
    // The loudest single peak the scan matched, over all considered harmonics; the next field is
    // the same for the lowest harmonic alone.
    std::uint32_t largestMatched = 0;
    std::uint32_t largestLowestMatched = 0;
    std::uint64_t thresholdSum = 0;
    std::uint32_t thresholdCount = 0;
    double weightedFrequency = 0.0;
    double weightSum = 0.0;
    bool anyMatch = false;
    std::uint32_t meanThreshold = 0;
    bool weak = false;
    std::uint32_t stored = 0;
};

}  // namespace

// Each call uses a fresh matcher, so calls do not influence one another. Only as many records as
// the returned count are valid; on 0 the contents of the array mean nothing.
std::uint32_t matchTemplateOverBlocks(std::uint32_t start, const NoteTemplate& tpl, MatchRecord* records,
                                      std::uint8_t voice, std::uint8_t pitch) {
    return TemplateMatcher(start, tpl, records).match(voice, pitch);
}

}  // namespace cx
