/*
 * Learns instrument definitions from recordings whose file names state the instrument, the pitches
 * and the sample number. The name picks or prepares a definition, the recording is analysed into a
 * new track, and the track is cut into one region per note at its silent blocks. For each region,
 * AnalyseNote repeatedly picks the most persistent unexplained frequency, measures it as a
 * harmonic, and stops when no candidate is left or a limit is reached. The peak data comes through
 * a shared window of blocks, which must hold the region before peaks are read.
 */
#include "engine/instruments/instrument_learning.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "engine/analysis/block_file_loader.h"
#include "engine/analysis/ft_block_window.h"
#include "engine/notes/match_scoring.h"
#include "engine/notes/note_template.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {

constexpr int kTableFullText = 12302;
constexpr int kNoReplacementText = 12304;
constexpr int kNoFiltersText = 12305;
constexpr int kNotOneNoteText = 12306;
constexpr int kNoteCountText = 12307;
constexpr int kTooManyHarmonicsText = 12308;
constexpr int kTooManyIgnoredText = 12309;
constexpr int kBadPitchText = 12310;
constexpr int kTooManyFieldsText = 12311;
constexpr int kTooFewFieldsText = 12312;

constexpr int kRegionMinimumPeakSum = 64;
constexpr double kRegionMinimumSeconds = 0.08;

std::string narrow(const std::u16string& text) { return utf16ToUtf8(text); }

// Separators next to each other give an empty field, so n underscores always make n + 1 fields.
// That lets a name leave a field blank without shifting the ones after it.
std::vector<std::u16string> splitFields(const std::u16string& stem) {
    std::vector<std::u16string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = stem.find(u'_', start);
        fields.push_back(stem.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
        if (bar == std::u16string::npos) break;
        start = bar + 1;
    }
    return fields;
}

// Parses the fields of a stem: the three texts, reference A, `pitches`
// pitch fields and the sample number.
bool parseFields(const std::u16string& stem, int pitches, LearningFileFields& out) {
    const std::vector<std::u16string> fields = splitFields(stem);
    // Four leading fields, the pitches and the sample number: 7 fields with two pitches, 6 with
    // one. A name such as Flute_Wood_Studio_440_C4_C5_0 has 7. An underscore inside a text would
    // count as a separator and is reported as too many fields.
    const std::size_t wanted = 4u + static_cast<std::size_t>(pitches) + 1u;
    if (fields.size() > wanted) {
        showInfoMessage(kTooManyFieldsText, narrow(stem));
        return false;
    }
    if (fields.size() < wanted) {
        showInfoMessage(kTooFewFieldsText, narrow(stem));
        return false;
    }
    // Cleared here, so an empty reference field leaves the default of LearningFileFields in place.
    // The result is complete only when the function returns true, as a bad pitch or sample number
    // leaves it partly filled.
    out = LearningFileFields{};
    out.name = fields[0];
    out.kind = fields[1];
    out.origin = fields[2];
    if (!fields[3].empty()) out.referenceA = static_cast<float>(std::atof(narrow(fields[3]).c_str()));
    std::uint8_t pitch[2] = {0, 0};
    for (int p = 0; p < pitches; ++p) {
        // parsePitchName reports a bad pitch itself; 0 is free to mean failure because the lowest
        // pitch it can produce is 12.
        pitch[p] = parsePitchName(fields[4 + static_cast<std::size_t>(p)], true);
        if (pitch[p] == 0) return false;
    }
    out.firstPitch = pitch[0];
    out.lastPitch = pitches == 2 ? pitch[1] : pitch[0];
    const long sample = std::strtol(narrow(fields[wanted - 1]).c_str(), nullptr, 10);
    // The number is used as an index into a slot's two samples, so 0 and 1 are the permitted
    // values. Other numbers are refused without a message.
    if (sample < 0 || sample > 1) return false;
    out.sampleNumber = static_cast<std::uint8_t>(sample);
    return true;
}

// Keeps the blocks [first, end) in the track's window, reading them from the
// block files when the window holds other blocks.
void holdBlocks(std::uint32_t first, std::uint32_t end) {
    // Tests just the first and last block, relying on the window holding one unbroken stretch. The
    // caller must pass first < end.
    if (windowBlock(first) && (end <= first + 1 || windowBlock(end - 1))) return;
    loadFTBlockWindow(first, end);
}

// The sum of the levels of the block's peaks (0 for a block not held).
std::uint32_t blockLevelSum(std::uint32_t block) {
    // The 0 for a block that is not held looks the same as silence, so findNoteRegions calls
    // holdBlocks before asking.
    const PeakFrame* frame = windowBlock(block);
    if (!frame) return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p) sum += frame->entries[p].amplitude;
    return sum;
}

// The sum of the levels of the block's peaks within f +- f / divisor.
std::uint32_t matchedLevelSum(std::uint32_t block, float f, float divisor) {
    const PeakFrame* frame = windowBlock(block);
    if (!frame) return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t p = 0; p < peakCount(*frame); ++p)
        if (isPeakInBand(f, block, p, divisor)) sum += frame->entries[p].amplitude;
    return sum;
}

// The learned window of a harmonic: [f - (lower step + 2) f/T, f + (upper
// step + 2) f/T] with T the learning window's divisor.
bool insideLearnedWindow(const SampleHarmonic& h, float x) {
    // A record with 1 upper and 5 lower steps covers f - 7 steps to f + 3 steps. The two added
    // steps keep the window open on both sides even when both nibbles are 0. The nibbles are the
    // ones learnHarmonic packs into the onset bytes.
    const float step = h.frequency / kLearningWindowDivisor;
    const int upper = (h.onsetA >> 4) & 0x0F;
    const int lower = h.onsetB & 0x0F;
    return x >= h.frequency - static_cast<float>(lower + 2) * step &&
           x <= h.frequency + static_cast<float>(upper + 2) * step;
}

bool nearIgnored(const std::vector<float>& ignored, float x) {
    return std::any_of(ignored.begin(), ignored.end(), [x](float g) { return inFrequencyBand(x, g, kSemitoneDivisor); });
}

// i x 255 / n rounded half up, at most 255.
std::uint8_t position255(std::uint32_t i, std::uint32_t n) {
    if (n == 0) return 0;
    // Adding n before dividing by 2n does the rounding: block 10 of 40 is 63.75 and gives 64. The
    // 64-bit arithmetic keeps the product from overflowing for large block numbers.
    const std::uint64_t v = (std::uint64_t{i} * 255 * 2 + n) / (std::uint64_t{n} * 2);
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255));
}

// Larger values become 15 instead of spilling into the other half of the byte.
std::uint8_t nibble(std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 15)); }

// The candidate of one pass of AnalyseNote: the frequency of the block best
// whose band holds the most peaks over the region, and the mean frequency
// of those peaks (0 when there is none).
struct Candidate {
    float own = 0.0f;
    float mean = 0.0f;
};

// For each block, takes the loudest peak that is not masked, ignored or already covered by a
// harmonic, then counts the peaks within a semitone band of it over the whole region. The block
// with the highest count wins, and the earliest one on a tie. Frequencies that last are thus
// preferred to loud but short ones. The region is scanned again for each such block, so the time
// grows with the square of its length.
Candidate findCandidate(const NoteRegion& region, const NoteSample& entry, const std::vector<float>& ignored) {
    Candidate c;
    std::uint32_t bestCount = 0;
    for (std::uint32_t b = region.firstBlock; b < region.endBlock; ++b) {
        const PeakFrame* frame = windowBlock(b);
        if (!frame || peakCount(*frame) == 0) continue;
        const PeakFrame* next = b + 1 < region.endBlock ? windowBlock(b + 1) : nullptr;
        int best = -1;
        std::uint8_t bestLevel = 0;
        for (std::uint32_t p = 0; p < peakCount(*frame); ++p) {
            const PeakEntry& e = frame->entries[p];
            // Skips quieter peaks before the costly tests. Equal levels go on, so the last of
            // several equally loud peaks is taken.
            if (e.amplitude == 0 || e.amplitude < bestLevel) continue;
            const float f = e.frequency;
            bool louder = false;
            // A peak is passed over when a strictly louder one lies close to it in the same block
            // or the next, as it is then taken for the flank of that louder peak. The next block
            // is consulted only inside the region.
            for (const PeakFrame* other : {frame, next}) {
                if (!other) continue;
                for (std::uint32_t q = 0; q < peakCount(*other) && !louder; ++q)
                    louder = other->entries[q].amplitude > e.amplitude &&
                             inFrequencyBand(other->entries[q].frequency, f, kLearningWindowDivisor);
            }
            if (louder || nearIgnored(ignored, f)) continue;
            bool learned = false;
            for (int h = 0; h < entry.harmonicCount && !learned; ++h) learned = insideLearnedWindow(entry.harmonics[h], f);
            if (learned) continue;
            best = static_cast<int>(p);
            bestLevel = e.amplitude;
        }
        if (best < 0) continue;
        // The bar is a tenth of the level of the block's first peak, cut to a whole number: 57
        // gives 5, so a level of 6 passes and 5 does not.
        const auto threshold = static_cast<std::uint32_t>(0.1 * frame->entries[0].amplitude);
        if (bestLevel <= threshold) continue;
        const float bf = frame->entries[best].frequency;
        std::uint32_t count = 0;
        double sum = 0.0;
        for (std::uint32_t r = region.firstBlock; r < region.endBlock; ++r) {
            const PeakFrame* rf = windowBlock(r);
            if (!rf) continue;
            for (std::uint32_t q = 0; q < peakCount(*rf); ++q) {
                if (!isPeakInBand(bf, r, q, kSemitoneDivisor)) continue;
                ++count;
                sum += rf->entries[q].frequency;
            }
        }
        if (count > bestCount) {
            // Both frequencies belong to the same block's peak: own is needed to rule out exactly
            // this peak later, mean is the value to measure the harmonic at.
            bestCount = count;
            c.own = bf;
            c.mean = static_cast<float>(sum / count);
        }
    }
    return c;
}

// The last steps of AnalyseNote: positions relative to the strongest
// harmonic's start, the records ordered by length x level, the level total.
void finishEntry(NoteSample& entry) {
    const int n = entry.harmonicCount;
    // Without this return, the code below would read the first record as the strongest although
    // none was learned.
    if (n == 0) {
        entry.totalAmplitude = 0;
        return;
    }
    int strongest = 0;
    for (int h = 1; h < n; ++h)
        if (entry.harmonics[h].amplitude > entry.harmonics[strongest].amplitude) strongest = h;
    // Copied before the loop, because the loop also moves the strongest harmonic's own start to 0.
    const std::uint32_t s0 = entry.harmonics[strongest].startFraction;
    // A start of 0 needs no shift, and 255 would make the divisor 0.
    if (s0 >= 1 && s0 <= 254) {
        for (int h = 0; h < n; ++h) {
            for (std::uint8_t* p : {&entry.harmonics[h].startFraction, &entry.harmonics[h].endFraction}) {
                // Stretches what follows the new origin back to 0 to 255. With an origin of 51,
                // position 153 becomes 102 x 255 / 204 = 127 and 255 stays 255. Positions before
                // the origin become 0.
                const std::uint32_t moved = (*p > s0 ? *p - s0 : 0u) * 255u / (255u - s0);
                *p = static_cast<std::uint8_t>(std::min<std::uint32_t>(moved, 255));
            }
        }
    }
    auto weight = [](const SampleHarmonic& h) {
        const int span = static_cast<int>(h.endFraction) - static_cast<int>(h.startFraction);
        return static_cast<std::int64_t>(span) * h.amplitude;
    };
    // Has to follow the shift, since the weights use the moved positions, and a harmonic that
    // ended before the origin now weighs 0. The stable sort keeps the order of discovery for equal
    // weights.
    std::stable_sort(entry.harmonics.begin(), entry.harmonics.begin() + n,
                     [&](const SampleHarmonic& a, const SampleHarmonic& b) { return weight(a) > weight(b); });
    std::uint32_t total = 0;
    for (int h = 0; h < n; ++h) total += entry.harmonics[h].amplitude;
    entry.totalAmplitude = total;
}

// Analyses a wave file into a new track's frequency-table blocks without
// recognising notes in it. False when the file could not be opened.
bool analyseWaveIntoNewTrack(const std::filesystem::path& path) {
    // The wave is analysed only if the new track could be prepared, so a failure there does not
    // write into another track.
    return prepareBlocksTrack(true) && analyseWaveBlocks(path);
}

// The file name's texts are cut in the same way as makeEmptyDefinition cuts them; otherwise a long
// name would not match its own definition. The reference is compared exactly, which works because
// both sides hold the same float parsed from the name.
bool sameTexts(const InstrumentDefinition& d, const LearningFileFields& f) {
    return d.name == f.name.substr(0, kDefinitionTextLength - 1) &&
           d.family == f.kind.substr(0, kDefinitionTextLength - 1) &&
           d.description == f.origin.substr(0, kDefinitionTextLength - 1) && d.middleA == f.referenceA;
}

}  // namespace

// Uses the first letter A to G, the first accidental after it and the first digit 0 to 8, and
// skips other characters. Pitches count from C in octave -1: C4 is 60, A4 is 69 and Bb4 is 70.
// Results run from 12 for C0 to 119 for B8, so 0 can stand for a text that is not a pitch.
std::uint8_t parsePitchName(const std::u16string& text, bool report) {
    std::size_t letterAt = std::u16string::npos;
    for (std::size_t i = 0; i < text.size() && letterAt == std::u16string::npos; ++i) {
        const char16_t c = text[i];
        if ((c >= u'A' && c <= u'G') || (c >= u'a' && c <= u'g')) letterAt = i;
    }
    int accidental = 0;
    int octave = -1;
    if (letterAt != std::u16string::npos) {
        // Starts after the letter, because a small b can be the note itself: in bb4 the first b is
        // the note and the second the flat.
        for (std::size_t i = letterAt + 1; i < text.size() && accidental == 0; ++i) {
            if (text[i] == u'#') accidental = 1;
            else if (text[i] == u'b') accidental = -1;
        }
    }
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'8') {
            octave = c - u'0';
            break;
        }
    }
    if (letterAt == std::u16string::npos || octave < 0) {
        if (report) showInfoMessage(kBadPitchText, narrow(text));
        return 0;
    }
    static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    const char16_t letter = text[letterAt] >= u'a' ? static_cast<char16_t>(text[letterAt] - 32) : text[letterAt];
    const int base = kSemitones[letter - u'A'];
    // These four have no black key in that direction, and the accidental is dropped: E#4 gives 64,
    // the same as E4.
    if ((accidental > 0 && (letter == u'E' || letter == u'B')) || (accidental < 0 && (letter == u'C' || letter == u'F')))
        accidental = 0;
    return static_cast<std::uint8_t>(12 * (octave + 1) + base + accidental);
}

bool parseLearningFileName(const std::u16string& stem, LearningFileFields& out) { return parseFields(stem, 2, out); }

// With one pitch field, lastPitch is set equal to firstPitch.
bool parseReplacementFileName(const std::u16string& stem, LearningFileFields& out) {
    return parseFields(stem, 1, out);
}

// Splits the track into runs of blocks with a non-zero level sum; a region's end is the silent
// block after it and is not part of it. Runs that are too faint or too short are dropped, and the
// search stops at kMaxNoteRegions. Blocks are loaded one at a time as the scan moves on.
std::size_t findNoteRegions(const TrackRecord& t, std::vector<NoteRegion>& regions) {
    regions.clear();
    const double d = t.blockDuration;
    const std::uint32_t blocks = t.blockCount;
    std::uint32_t runStart = 0;
    std::uint32_t runPeak = 0;  // the largest block sum after the run's first block
    bool inRun = false;
    auto close = [&](std::uint32_t end) {
        const std::uint32_t length = end - runStart;
        // Both comparisons are strict. With blocks of 0.01 seconds, a run of 8 blocks is refused
        // and one of 9 is accepted.
        if (runPeak > kRegionMinimumPeakSum && length * d > kRegionMinimumSeconds) regions.push_back({runStart, end});
    };
    for (std::uint32_t b = 0; b < blocks && regions.size() < kMaxNoteRegions; ++b) {
        holdBlocks(b, b + 1);
        const std::uint32_t sum = blockLevelSum(b);
        if (sum != 0) {
            if (!inRun) {
                inRun = true;
                runStart = b;
                // The first block's sum is left out of the peak, so a run of a single block has a
                // peak of 0 and cannot pass.
                runPeak = 0;
            } else {
                runPeak = std::max(runPeak, sum);
            }
            continue;
        }
        if (inRun) close(b);
        inRun = false;
    }
    // A run that reaches the last block has no silent block: the last block
    // is left out of it.
    if (inRun && regions.size() < kMaxNoteRegions && blocks > 0 && blocks - 1 > runStart) close(blocks - 1);
    return regions.size();
}

// Packs the length of the falling tail into the low four bits, with the top bit set: 15 for a tail
// that is short against the run, 0 when the level falls or stays level throughout. The blocks must
// already be held, since a missing block reads as level 0.
std::uint8_t harmonicDecayByte(std::uint32_t start, std::uint32_t end, float f) {
    if (end <= start) return 0x80;
    // The tail: the blocks at the end of the run whose level never rises.
    std::int64_t i = static_cast<std::int64_t>(start) - 1;
    // Walks back from the end to the last rise. Signed 64-bit counters let j pass below a start of
    // 0 and let i be -1.
    for (std::int64_t j = static_cast<std::int64_t>(end) - 2; j >= static_cast<std::int64_t>(start); --j) {
        if (matchedLevelSum(static_cast<std::uint32_t>(j), f, kLearningWindowDivisor) <
            matchedLevelSum(static_cast<std::uint32_t>(j + 1), f, kLearningWindowDivisor)) {
            i = j;
            break;
        }
    }
    // For a run from 100 to 130 whose last rise is from 117 to 118, the tail is 12 blocks; 12 x 15
    // / 30 = 6, and the byte is 0x89.
    const auto tail = static_cast<std::uint32_t>(static_cast<std::int64_t>(end) - i - 1);
    return static_cast<std::uint8_t>(0x80 | (15 - tail * 15 / (end - start)));
}

// Measures one harmonic at f from the first unbroken run of blocks with a peak in its band; s is
// stored as the semitone frequency. When it returns false, record has not been touched. The onset,
// tremolo, vibrato and phase measures all work on the run found here.
bool learnHarmonic(const TrackRecord& track, const NoteRegion& region, SampleHarmonic& record, float f, float s) {
    const std::uint32_t length = region.endBlock - region.firstBlock;
    if (length == 0) return false;
    holdBlocks(region.firstBlock, region.endBlock);
    std::uint32_t runStart = 0;
    std::uint32_t runEnd = 0;
    std::uint64_t level = 0;
    bool inRun = false;
    for (std::uint32_t b = region.firstBlock; b < region.endBlock; ++b) {
        const std::uint32_t matched = matchedLevelSum(b, f, kHarmonicMatchDivisor);
        // The run depends on a peak being present and not on the matched sum, so a matching peak
        // of level 0 does not break it.
        bool any = false;
        if (const PeakFrame* frame = windowBlock(b))
            for (std::uint32_t p = 0; p < peakCount(*frame) && !any; ++p) any = isPeakInBand(f, b, p, kHarmonicMatchDivisor);
        if (any) {
            if (!inRun) runStart = b;
            inRun = true;
            runEnd = b + 1;
            level += matched;
        } else if (inRun) {
            // Ends at the first gap; a later return of the same frequency is not measured.
            break;
        }
    }
    // One or two blocks are too few to be kept as a harmonic; AnalyseNote then puts the frequency
    // on its ignored list.
    if (!inRun || runEnd - runStart <= 2) return false;

    const double d = track.blockDuration;
    record = SampleHarmonic{};
    record.frequency = f;
    record.nominalFrequency = s;
    // Averaged over the whole region and not over the run, so a short harmonic comes out weaker: a
    // level sum of 3000 in a region of 50 blocks gives 60 even if the run has 30.
    record.amplitude = static_cast<std::uint32_t>(level / length);
    // For region 100 to 150 and run 110 to 140, the positions are 51 and 204.
    record.startFraction = position255(runStart - region.firstBlock, length);
    record.endFraction = position255(runEnd - region.firstBlock, length);
    std::uint8_t timeToPeak = 0, upward = 0, downward = 0, lowerEnergy = 0;
    harmonicOnsetMeasures(runStart, f, timeToPeak, upward, downward, lowerEnergy);
    // The upward steps go into the high half here and the downward steps into the low half of the
    // next byte. insideLearnedWindow depends on this packing.
    record.onsetA = static_cast<std::uint8_t>((nibble(upward) << 4) | nibble(timeToPeak));
    record.onsetB = static_cast<std::uint8_t>((nibble(lowerEnergy) << 4) | nibble(downward));
    // The longest attack is 0.04 seconds in whole blocks, but at least 2: blocks of 0.012 seconds
    // give 3 and the byte 0x35. A duration of 0 also gives 2 and avoids the division.
    const auto longestAttack = std::max<std::uint32_t>(2, d > 0.0 ? static_cast<std::uint32_t>(0.04 / d) : 2);
    record.attackShape = static_cast<std::uint8_t>((nibble(longestAttack) << 4) | 5);
    std::uint8_t rate = 0, depth = 0, regularity = 0;
    const bool tremolo = tremoloMeasures(runStart, runEnd, f, rate, depth, regularity);
    record.tremolo = static_cast<std::uint8_t>((nibble(depth) << 4) | nibble(rate));
    // The 0x10 bit records whether the measurement succeeded, which tells a regularity of 0 apart
    // from one that could not be measured.
    record.tremoloRegularity = static_cast<std::uint8_t>((tremolo ? 0x10 : 0) | nibble(regularity));
    // Cleared so that tremolo values cannot end up in the vibrato bytes if the next call leaves
    // its outputs alone.
    rate = depth = regularity = 0;
    const bool vibrato = vibratoMeasures(runStart, runEnd, f, rate, depth, regularity);
    record.vibrato = static_cast<std::uint8_t>((nibble(depth) << 4) | nibble(rate));
    record.vibratoRegularity = static_cast<std::uint8_t>((vibrato ? 0x10 : 0) | nibble(regularity));
    record.sustainShape = 8;
    float levels[3] = {0.0f, 0.0f, 0.0f};
    // Receives the record as filled so far, so the onset, attack and sustain bytes have to be set
    // before this call.
    harmonicPhaseLevels(runStart, runEnd, record, levels, f);
    // Negative levels are raised to 0 first, because converting a negative float to an unsigned
    // integer is undefined.
    record.attackLevel = static_cast<std::uint32_t>(std::max(0.0f, levels[0]));
    record.sustainLevel = static_cast<std::uint32_t>(std::max(0.0f, levels[1]));
    record.releaseLevel = static_cast<std::uint32_t>(std::max(0.0f, levels[2]));
    record.releaseShape = harmonicDecayByte(runStart, runEnd, f);
    return true;
}

// Rebuilds the entry from nothing, so it serves new samples and replacements alike. Each pass adds
// either a harmonic or an ignored frequency, and both have a limit, so the loop ends. False means
// that a limit was reached; the entry is then still finished and usable with what was learned.
bool AnalyseNote(const TrackRecord& track, const NoteRegion& region, NoteSample& entry, float referenceA) {
    const double d = track.blockDuration;
    holdBlocks(region.firstBlock, region.endBlock);
    entry.fundamental = static_cast<float>((region.endBlock - region.firstBlock) * d);
    entry.harmonicCount = 0;
    entry.totalAmplitude = 0;
    std::vector<float> ignored;
    bool completed = true;
    for (;;) {
        const Candidate c = findCandidate(region, entry, ignored);
        if (c.mean == 0.0f) break;
        const float s = nearestSemitoneFrequency(c.mean, referenceA);
        SampleHarmonic record;
        if (!learnHarmonic(track, region, record, c.mean, s)) {
            ignored.push_back(s);
        } else {
            // The mean can fall inside a window already learned although the peak that led to it
            // lies outside. Adding such a record would count the same harmonic twice.
            bool clash = nearIgnored(ignored, record.frequency);
            for (int h = 0; h < entry.harmonicCount && !clash; ++h)
                clash = insideLearnedWindow(entry.harmonics[h], record.frequency);
            if (clash) {
                // Ignores the peak's own frequency and not the mean: the next search tests peaks
                // by their own frequency, so this is what keeps the same one from being picked
                // again.
                ignored.push_back(c.own);
            } else {
                entry.harmonics[entry.harmonicCount++] = record;
                if (entry.harmonicCount >= kMaxHarmonicsLearned) {
                    showInfoMessage(kTooManyHarmonicsText);
                    completed = false;
                    break;
                }
            }
        }
        if (ignored.size() >= kMaxIgnoredFrequencies) {
            showInfoMessage(kTooManyIgnoredText);
            completed = false;
            break;
        }
    }
    // Runs on each way out of the loop, so positions, order and total are also consistent for an
    // entry cut short by a limit.
    finishEntry(entry);
    return completed;
}

// Learns one recording. The checks run from the cheap ones on the name to the analysis, and the
// table is not changed until the number of notes found fits. True means that every note was
// analysed within the limits.
bool learnInstrumentNotes(const std::filesystem::path& path, bool replace) {
    InstrumentDefinitionSet& set = instrumentDefinitions();
    if (set.count() >= kMaxInstrumentDefinitions) {
        showInfoMessage(kTableFullText);
        return false;
    }
    const std::u16string stem = utf8ToUtf16(path.stem().string());
    LearningFileFields fields;
    if (!(replace ? parseReplacementFileName(stem, fields) : parseLearningFileName(stem, fields))) return false;

    InstrumentDefinition* target = nullptr;
    std::unique_ptr<InstrumentDefinition> created;
    if (replace) {
        for (const auto& d : set.definitions) {
            if (!sameTexts(*d, fields) || fields.firstPitch < d->lowestSemitone || fields.firstPitch > d->highestSemitone)
                continue;
            const std::size_t k = fields.firstPitch - d->lowestSemitone;
            // The sample to be replaced has to exist already. This also proves the slot index and
            // pointer used further down, where they are not tested again.
            if (k < d->slots.size() && d->slots[k].sampleCount > fields.sampleNumber &&
                d->slots[k].samples[fields.sampleNumber]) {
                target = d.get();
                break;
            }
        }
        if (!target) {
            showInfoMessage(kNoReplacementText, path.string());
            return false;
        }
    } else {
        for (const auto& d : set.definitions) {
            if (sameTexts(*d, fields) && d->lowestSemitone == fields.firstPitch && d->highestSemitone == fields.lastPitch) {
                target = d.get();
                break;
            }
        }
        if (!target) {
            std::uint8_t first = fields.firstPitch;
            std::uint8_t last = fields.lastPitch;
            if (last < first || last - first + 1u > kMaxDefinitionPitches) {
                showInfoMessage(kNoteCountText, 0, path.string(), static_cast<int>(last) - first + 1);
                return false;
            }
            // Kept outside the table for now, so a recording that fails leaves no empty definition
            // behind.
            created = makeEmptyDefinition(fields.name, fields.kind, fields.origin, fields.referenceA, first, last);
            target = created.get();
        }
    }

    // The recording's frequency-table blocks in a new track.
    RecognitionSettings& settings = recognitionSettings();
    const bool wasLearning = settings.instrumentLearning;
    // Switched on just for the analysis and put back below before the first return that follows.
    settings.instrumentLearning = true;
    const TrackDocumentState& doc = trackDocument();
    const std::uint32_t tracksBefore = doc.trackCount;
    std::string extension = path.extension().string();
    // Lower case lets .FTB match as well. The unsigned char parameter matters because tolower is
    // undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool analysed = false;
    if (extension == ".ftb") {
        loadFTBlockFile(path);
        // The loader's outcome is judged by its effect: a track must have been added and must hold
        // blocks. doc is a reference, so trackCount is the value after loading.
        analysed = doc.trackCount > tracksBefore && currentTrackRecord().blockCount > 0;
    } else {
        analysed = analyseWaveIntoNewTrack(path);
    }
    settings.instrumentLearning = wasLearning;
    if (!analysed) return false;
    // The new track holds the recording.
    const TrackRecord& learned = currentTrackRecord();
    // findNoteRegions separates notes only at blocks with no level at all, so a recording made
    // without low amplitude removal is turned down before the search.
    if (learned.lowAmplitudeRemoval == 0) {
        showInfoMessage(kNoFiltersText, path.string());
        return false;
    }

    std::vector<NoteRegion> regions;
    const std::size_t found = findNoteRegions(learned, regions);
    if (replace) {
        if (found != 1) {
            showInfoMessage(kNotOneNoteText, path.string(), static_cast<int>(found));
            return false;
        }
        NoteSlot& slot = target->slots[fields.firstPitch - target->lowestSemitone];
        // Overwrites the existing sample in place; the definition's reference A is used, which
        // sameTexts found equal to the one in the name.
        return AnalyseNote(learned, regions[0], *slot.samples[fields.sampleNumber], target->middleA);
    }
    // Notes are matched to pitches by order alone: region k becomes pitch firstPitch + k. A name
    // with pitches 60 to 72 therefore needs a recording of exactly 13 notes, going upwards.
    const std::size_t wanted = fields.lastPitch - fields.firstPitch + 1u;
    if (found != wanted) {
        showInfoMessage(kNoteCountText, static_cast<int>(found), path.string(), static_cast<int>(wanted));
        return false;
    }
    // Moving the pointer into the table does not move the definition, so target stays valid.
    if (created) set.definitions.push_back(std::move(created));
    bool completed = true;
    for (std::size_t k = 0; k < wanted && completed; ++k) {
        NoteSlot& slot = target->slots[k];
        // Creates the missing samples up to the wanted number. Learning sample 1 into an empty
        // slot also creates an empty sample 0, so the slot has no gap and
        // writeInstrumentDefinitions, which stops at the first empty pointer, still reaches sample
        // 1.
        while (slot.sampleCount <= fields.sampleNumber) {
            slot.samples[slot.sampleCount] = std::make_unique<NoteSample>();
            ++slot.sampleCount;
        }
        // The loop stops after the first note that hits a limit. Notes learned before it stay in
        // the definition, and later pitches keep what they had.
        completed = AnalyseNote(learned, regions[k], *slot.samples[fields.sampleNumber], target->middleA);
    }
    return completed;
}

// A file that fails does not stop the rest, and the result counts the ones that completed. The
// table is saved once at the end, even if no file completed, because an unfinished file may still
// have changed it. The last definition becomes the shown one, also after a replacement.
std::size_t learnInstrumentFromFiles(const std::vector<std::filesystem::path>& paths, bool replace) {
    std::size_t learned = 0;
    for (const std::filesystem::path& p : paths)
        if (learnInstrumentNotes(p, replace)) ++learned;
    saveInstrumentDefinitions();
    const std::size_t count = instrumentDefinitions().count();
    instrumentDefinitionsState().shownIndex = count > 0 ? count - 1 : 0;
    return learned;
}


}  // namespace cx
