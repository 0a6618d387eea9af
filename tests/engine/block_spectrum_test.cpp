/*
 * Checks the spectra that createFTBlocks leaves in the analysis state, mostly against slow,
 * independent calculations. Samples reach the analysis either directly, through useChunk and a
 * call of createFTBlocks, or as a whole recording through feedRecording, whose callback looks at
 * each window. referenceLevelRow recomputes one row of a level from the samples, while
 * referenceCombinedCell takes the level spectra as given and recomputes only their combination.
 * Other tests cover thread counts, peak positions, silence, the sliding block window and a failed
 * set-up. Track and engine state is global, so tests that loop over configurations reset both
 * before each one.
 */
#include "engine/analysis/block_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "common/app_state.h"
#include "tests/engine/ft_analysis_feed.h"
#include "tests/engine/ft_analysis_fixture.h"

namespace cx::test {
namespace {

// The power spectrum of one level row computed independently: the frame
// taken from the buffer, the centred Hann window, a plain double-precision
// DFT, |X_k|^2 / n for k = 1..n-1, then the valley filling.
std::vector<double> referenceLevelRow(const std::vector<std::int16_t>& buffer, std::int64_t leadIn, std::uint32_t n,
                                      std::uint32_t row, bool lastLevel) {
    // A frame is twice as long as the row's own stretch of n samples, but the window covers only g
    // of it. For n = 1024, g = trunc(1024 + 731.4) = 1755 and offset = (2048 - 1755) / 2 = 146, so
    // samples 146 to 1900 count.
    const std::uint32_t length = 2 * n;
    const auto g = static_cast<std::uint32_t>(std::trunc(n + 2.0 * n / 2.8));
    const std::uint32_t offset = (length - g) / 2;
    std::vector<double> x(length, 0.0);
    double own = 0.0;
    for (std::uint32_t j = 0; j < length; ++j) {
        // The row's own samples sit in the middle of the frame, which therefore starts n / 2
        // earlier. Row 0 reaches before track sample 0, and indexes outside the buffer read as 0.
        const std::int64_t h = j + std::int64_t{row} * n - n / 2 + leadIn;
        const double s = h >= 0 && h < static_cast<std::int64_t>(buffer.size()) ? buffer[h] : 0.0;
        // Sums the energy of the row's own n samples only, before windowing.
        if (j >= n / 2 && j < n / 2 + n) own += s * s;
        const double w = j >= offset && j < offset + g
                             ? 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (j - offset) / (g - 1.0)))
                             : 0.0;
        x[j] = s * w;
    }
    std::vector<double> power(n, 0.0);
    // A row whose own samples are all zero stays zero, even if the overlapping parts of its frame
    // hold sound.
    if (own == 0.0) return power;
    std::vector<double> c(length), s(length);
    for (std::uint32_t m = 0; m < length; ++m) {
        c[m] = std::cos(2.0 * std::numbers::pi * m / length);
        s[m] = std::sin(2.0 * std::numbers::pi * m / length);
    }
    for (std::uint32_t k = 1; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (std::uint32_t j = 0; j < length; ++j) {
            // The phase repeats after length steps, so j * k modulo length finds the cosine and
            // sine in the tables. Bin k thus lies at k * rate / (2n) Hz.
            const std::uint32_t m = static_cast<std::uint32_t>((std::uint64_t{j} * k) % length);
            re += x[j] * c[m];
            im -= x[j] * s[m];
        }
        power[k] = (re * re + im * im) / n;
    }
    // A bin below both neighbours is raised from the smaller one. With powers 4, 1, 5 the middle
    // becomes (1 + 2 * 4) / 1.25 = 7.2, or 9 / 1.5 = 6 on the last level.
    const double lift = 1.0 + 2.0 * (lastLevel ? 0.25 : 0.125);
    std::vector<double> filled = power;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Compares the unfilled powers, so one filled bin can't affect the next. The end bins have
        // a single neighbour; bin 0 has no power of its own and is filled from bin 1 alone.
        const double neighbour = k == 0 ? power[1] : k + 1 == n ? power[k - 1] : std::min(power[k - 1], power[k + 1]);
        if (neighbour > power[k]) filled[k] = (power[k] + 2.0 * neighbour) / lift;
    }
    return filled;
}

// One combined cell by the rule, from the level spectra of the state.
double referenceCombinedCell(std::uint32_t block, std::uint32_t fineBin) {
    const FTAnalysisState& s = ftAnalysisState();
    const TrackRecord& t = currentTrackRecord();
    const int levels = static_cast<int>(s.levelCount);
    const int span = s.levelSpan;
    const int blockSize = static_cast<int>(t.blockSize);
    // A fine bin splits into a coarse bin b and a sub-bin u: with a span of 8, fine bin 19 is b =
    // 2, u = 3.
    const int b = static_cast<int>(fineBin) / span;
    const int u = static_cast<int>(fineBin) % span;
    // m is the width of a level-0 bin in Hz, and g is how many fine steps the grid's base lies
    // below it; g is negative when the base lies above.
    const float m = t.waveFormat.samplesPerSec / 2.0f / blockSize;
    const int g = static_cast<int>(std::trunc((m - t.binBaseFrequency) / t.binStep + 0.5f));
    const float frequency = t.binBaseFrequency * (b + 1);
    // Finds the first level fine enough for this frequency. At m / 2 level 0 fails, as m / 2 < 2m
    // / 3, but level 1 passes with m. If no level passes, the cell is 0.
    int i = 0;
    while (i < levels && frequency * static_cast<float>(1 << i) < 2.0f * m / 3.0f) ++i;
    if (i >= levels) return 0.0;
    auto cell = [&](int j, int row, std::int64_t column) -> double {
        // A level j row is 2^j times as wide as a level-0 row, and there are 2^j times fewer of
        // them, so each level takes span * blockSize values. Columns beyond the row read as 0.
        const std::int64_t width = std::int64_t{blockSize} << j;
        if (column < 0 || column >= width) return 0.0;
        return s.levelSpectra[std::size_t(j) * span * blockSize + std::size_t(row) * width + column];
    };
    // If the whole coarse bin is zero in all rows of one of the levels used, the cell is zero. The
    // right shift rounds negative offsets down, so x - g = -1 falls in the column below, not in
    // column 0.
    for (int j = i; j < levels; ++j) {
        bool any = false;
        for (int x = 0; x < span; ++x)
            for (int row = 0; row < (span >> j); ++row)
                any = any || cell(j, row, (std::int64_t{b + 1} << j) + ((x - g) >> (levels - 1 - j))) != 0.0;
        if (!any) return 0.0;
    }
    const double w = span >> i;
    const int timeRow = static_cast<int>(block) >> i;
    const float upper = (t.flags & kTrackNoHiresData) ? t.maxFrequency : s.upperAnalysisFrequency;
    double value;
    // Above the upper frequency the finer levels are not used: the cell is the level-0 value
    // alone.
    if (upper < frequency) {
        value = cell(0, timeRow, ((u - g) >> (levels - 1)) + b + 1) / w;
    } else {
        value = 1.0;
        for (int j = i; j < levels; ++j) {
            const std::int64_t column = (std::int64_t{b + 1} << j) + ((u - g) >> (levels - 1 - j));
            const int row = timeRow >> (j - i);
            const double c = cell(j, row, column);
            if (j + 1 < levels) {
                // Two neighbouring rows cover the time of one row on the next level. The cell's
                // share of their sum places the power in time: rows of 3 and 1 give 0.75 and 0.25.
                // An empty pair gives 0 instead of 0 / 0.
                const double pair = cell(j, row & ~1, column) + cell(j, row | 1, column);
                value *= pair == 0.0 ? 0.0 : (c / w) / pair;
            } else {
                value *= c / w;
            }
        }
        // Cancels the divisions by w. With span 4, three levels and i = 0, w is 4 and is divided
        // out three times, which is 64 = 2^(3 * 2). What remains is the last level's power times
        // the shares of the levels before it.
        value *= std::pow(2.0, (levels - i) * (levels - i - 1));
    }
    // A level i row lasts 2^i blocks, so each block gets an equal part of it.
    return value / (1 << i);
}

class BlockSpectrum : public FTAnalysisTest {
protected:
    // Points the chunk buffer at samples that begin one lead-in before track
    // sample 0.
    void useChunk(const std::vector<std::int16_t>& samples) {
        // The chunk buffer holds only a pointer, so the samples are kept in the fixture; replacing
        // chunk_ without going through here would leave that pointer stale.
        chunk_ = samples;
        ChunkSampleBuffer& c = chunkSampleBuffer();
        c.samples16 = chunk_.data();
        c.length = static_cast<std::uint32_t>(chunk_.size());
        c.chunkStartSample = 0;
    }
    // Lead-in of silence, then the samples.
    static std::vector<std::int16_t> withLeadIn(const std::vector<std::int16_t>& samples) {
        std::vector<std::int16_t> out(analysisLeadInSamples(), 0);
        out.insert(out.end(), samples.begin(), samples.end());
        return out;
    }
    // Returns the bin's index within the row, not within the searched range [from, to); the first
    // one wins a tie.
    static std::uint32_t peakBin(std::uint32_t row, std::uint32_t from, std::uint32_t to) {
        const FTAnalysisState& s = ftAnalysisState();
        const double* r = s.combinedSpectrum.data() + std::size_t{row} * s.fineBinCount;
        return static_cast<std::uint32_t>(std::max_element(r + from, r + to) - r);
    }
    std::vector<std::int16_t> chunk_;
};

// Noise is added to the tones so that bins far from them hold power to compare too.
TEST_F(BlockSpectrum, LevelSpectraAgreeWithADoublePrecisionDft) {
    TrackRecord& t = harmonicGroupTrack(44100);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    auto tone = synthesise(44100, 1.0, {{440.0, 0.4}, {1234.5, 0.2}});
    // Clamping comes before the cast, because converting an out-of-range double to int16 is
    // undefined.
    for (auto& s : tone) s = static_cast<std::int16_t>(std::clamp(s + noise(random) * 32767.0, -32768.0, 32767.0));
    useChunk(withLeadIn(tone));
    ASSERT_GE(createFTBlocks(currentTrackRecord(), 0), 0);

    const FTAnalysisState& a = ftAnalysisState();
    const std::int64_t leadIn = analysisLeadInSamples();
    struct Row {
        std::uint32_t level, row;
    };
    // The reference takes about 2n * n steps a row, so only a few rows are compared: the first, a
    // later one on the same level, and one on a coarser time grid.
    for (const Row r : {Row{0, 0}, Row{0, 5}, Row{2, 1}}) {
        SCOPED_TRACE(testing::Message() << "level " << r.level << " row " << r.row);
        const std::uint32_t n = t.blockSize << r.level;
        const auto expected = referenceLevelRow(chunk_, leadIn, n, r.row, r.level + 1 == a.levelCount);
        const double* ours = a.levelSpectra.data() + std::size_t{r.level} * a.levelSpan * t.blockSize + std::size_t{r.row} * n;
        const double largest = *std::max_element(expected.begin(), expected.end());
        ASSERT_GT(largest, 0.0);
        // The tolerance is relative to the row's largest bin, as rounding errors in a transform
        // scale with the strongest content and not with each bin.
        for (std::uint32_t k = 0; k < n; ++k) ASSERT_NEAR(ours[k], expected[k], 2e-6 * largest) << "bin " << k;
    }
}

TEST_F(BlockSpectrum, CombinedCellsFollowTheLevelRule) {
    // 40 kHz puts the fine grid's base one level-0 bin above the level-0
    // width, so the sub-bins are offset; 44.1 kHz monophonic splits the bins
    // at the 5 kHz upper analysis frequency.
    struct Case {
        std::uint32_t rate;
        bool monophonic;
    };
    for (const Case c : {Case{44100, false}, Case{40000, false}, Case{44100, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.monophonic ? " monophonic" : ""));
        resetTrackDocument();
        resetEngine();
        if (c.monophonic) monophonicTrack(c.rate, 40.0f, 8000.0f);
        else harmonicGroupTrack(c.rate);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 0.02);
        auto tone = synthesise(c.rate, 3.0, {{220.0, 0.3}, {2500.0, 0.1}, {7000.0, 0.05}});
        for (auto& s : tone) s = static_cast<std::int16_t>(std::clamp(s + noise(random) * 32767.0, -32768.0, 32767.0));
        useChunk(withLeadIn(tone));
        ASSERT_GE(createFTBlocks(currentTrackRecord(), 0), 0);
        const FTAnalysisState& a = ftAnalysisState();
        std::uniform_int_distribution<std::uint32_t> blockOf(0, a.windowBlocks - 1);
        std::uniform_int_distribution<std::uint32_t> binOf(0, a.fineBinCount - 1);
        int nonZero = 0;
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t block = blockOf(random);
            const std::uint32_t bin = i < 200 ? static_cast<std::uint32_t>(i) : binOf(random);  // the lowest bins too
            const double expected = referenceCombinedCell(block, bin);
            const double ours = a.combinedSpectrum[std::size_t{block} * a.fineBinCount + bin];
            // The tolerance shrinks with the expected value, so where the rule gives 0 the cell
            // must be exactly 0.
            ASSERT_NEAR(ours, expected, 1e-12 * std::abs(expected)) << "block " << block << " bin " << bin;
            nonZero += expected != 0.0;
        }
        // Guards against a comparison that passes because nearly all the cells are zero.
        EXPECT_GT(nonZero, 2000);
    }
}

TEST_F(BlockSpectrum, AnyNumberOfCoresGivesTheSameWindow) {
    // The rows of the levels, the combined bins and the magnitude rows are
    // shared out over threads: every cell must come out bit for bit as one
    // thread makes it.
    const int cores = appState().processorCoreCount;
    for (const bool monophonic : {false, true}) {
        SCOPED_TRACE(monophonic ? "monophonic" : "harmonic groups");
        std::vector<double> levels[2], combined[2];
        for (const int run : {0, 1}) {
            // Set before the resets, so that the whole run, track set-up included, sees this core
            // count.
            appState().processorCoreCount = run == 0 ? 1 : 4;
            resetTrackDocument();
            resetEngine();
            if (monophonic) monophonicTrack(44100, 40.0f, 8000.0f);
            else harmonicGroupTrack(44100);
            // Seeded anew in each run: both must analyse identical samples for an exact comparison
            // to make sense.
            std::mt19937 random(5);
            std::normal_distribution<double> noise(0.0, 0.02);
            auto tone = synthesise(44100, 3.0, {{110.0, 0.2}, {660.0, 0.2}, {3300.0, 0.05}});
            for (auto& v : tone) v = static_cast<std::int16_t>(std::clamp(v + noise(random) * 32767.0, -32768.0, 32767.0));
            useChunk(withLeadIn(tone));
            ASSERT_GE(createFTBlocks(currentTrackRecord(), 0), 0);
            // Copies, because the next run resets the state these spectra live in.
            levels[run] = ftAnalysisState().levelSpectra;
            combined[run] = ftAnalysisState().combinedSpectrum;
        }
        EXPECT_TRUE(levels[0] == levels[1]);
        EXPECT_TRUE(combined[0] == combined[1]);
        // Two all-zero results would also be equal, so some cell must hold power.
        EXPECT_TRUE(std::any_of(combined[0].begin(), combined[0].end(), [](double v) { return v > 0.0; }));
    }
    appState().processorCoreCount = cores;
}

TEST_F(BlockSpectrum, SineAndHarmonicTonePeakAtTheirFineBins) {
    struct Case {
        std::uint32_t rate;
        bool monophonic;
        std::vector<double> harmonics;  // multiples of the fundamental
    };
    const Case cases[] = {
        {44100, false, {1}},
        {44100, false, {1, 2, 3}},
        {48000, false, {1, 2, 3, 4}},
        {44100, true, {1}},
        {22050, true, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.monophonic ? " monophonic, " : ", ") << c.harmonics.size()
                                        << " partials");
        resetTrackDocument();
        resetEngine();
        TrackRecord& t = c.monophonic ? monophonicTrack(c.rate, 40.0f, 4000.0f) : harmonicGroupTrack(c.rate);
        const FTAnalysisState& a = ftAnalysisState();
        // The fundamental on a bin of the finest level, near 330 Hz.
        const auto column = static_cast<std::uint32_t>(std::lround(330.0 / t.binStep));
        const double f0 = column * static_cast<double>(t.binStep);
        std::vector<Partial> partials;
        // The amplitudes add up to 0.5 however many partials there are, so the sum can't clip.
        for (double h : c.harmonics) partials.push_back({h * f0, 0.5 / c.harmonics.size()});

        int windows = 0;
        FeedOptions options;
        options.afterWindow = [&](std::uint32_t start) {
            if (start < analysisWindowSamples()) return;  // the first window starts in silence
            ++windows;
            for (std::uint32_t row = 0; row < a.windowBlocks; ++row) {
                for (double h : c.harmonics) {
                    // The fine bin of the finest-level column m is m - levelSpan.
                    const auto expected = static_cast<std::uint32_t>(std::lround(h * column)) - a.levelSpan;
                    // Searches 20 bins to each side, since with several partials only one can be
                    // the peak of the whole row.
                    EXPECT_EQ(peakBin(row, expected - 20, expected + 21), expected) << "harmonic " << h << " row " << row;
                }
                if (c.harmonics.size() == 1) {
                    // A lone sine must also be the strongest bin of the entire row.
                    EXPECT_EQ(peakBin(row, 0, a.fineBinCount), column - a.levelSpan);
                }
            }
        };
        ASSERT_TRUE(feedRecording(synthesise(c.rate, 4.0, partials), options));
        // The checks run inside the callback, so without a window past the first the test would
        // prove nothing.
        EXPECT_GT(windows, 0);
    }
}

// Zeros must be exact here, so noise from rounding or from the valley filling would show.
TEST_F(BlockSpectrum, SilenceGivesZeros) {
    for (const bool monophonic : {false, true}) {
        SCOPED_TRACE(monophonic ? "monophonic" : "harmonic groups");
        resetTrackDocument();
        resetEngine();
        TrackRecord& t = monophonic ? monophonicTrack(44100) : harmonicGroupTrack(44100);
        const FTAnalysisState& a = ftAnalysisState();
        FeedOptions options;
        options.afterWindow = [&](std::uint32_t) {
            EXPECT_TRUE(std::all_of(a.levelSpectra.begin(), a.levelSpectra.end(), [](double v) { return v == 0.0; }));
            EXPECT_TRUE(std::all_of(a.combinedSpectrum.begin(), a.combinedSpectrum.end(), [](double v) { return v == 0.0; }));
        };
        ASSERT_TRUE(feedRecording(std::vector<std::int16_t>(44100 * 3, 0), options));
        // The 132300 samples make 129 whole blocks of 1024, less the blocks that the lead-in takes
        // up.
        EXPECT_EQ(t.blockCount, 44100u * 3 / 1024 - analysisLeadInSamples() / 1024);
        if (monophonic) {
            for (std::uint32_t b = 0; b < t.windowEndBlock - t.windowFirstBlock; ++b) {
                EXPECT_EQ(t.windowData[b].nEntries, 0);
                EXPECT_EQ(t.windowOrig[b].nEntries, 0);
                EXPECT_EQ(t.windowData[b].level, 0);
            }
        }
    }
}

TEST_F(BlockSpectrum, OneLevelCopiesTheLevelZeroBins) {
    // 2 divisions and an 800 Hz floor: the first level already resolves it.
    TrackRecord& t = monophonicTrack(44100, 800.0f, 4000.0f);
    const FTAnalysisState& a = ftAnalysisState();
    ASSERT_EQ(a.levelCount, 1u);
    ASSERT_EQ(a.windowBlocks, 1u);  // a window of one block, not of none
    useChunk(withLeadIn(synthesise(44100, 0.2, {{1000.0, 0.5}, {3000.0, 0.2}})));
    ASSERT_GE(createFTBlocks(currentTrackRecord(), 0), 0);
    // With one level there is nothing to share out or rescale, so the values are equal to the last
    // bit. Fine bin b is column b + 1, because column 0 is left out.
    for (std::uint32_t b = 0; b + 1 < t.blockSize; ++b) {
        ASSERT_EQ(a.combinedSpectrum[b], a.levelSpectra[b + 1]) << b;
    }
    // The last fine bin would need column blockSize, one past the end of the row.
    EXPECT_EQ(a.combinedSpectrum[t.blockSize - 1], 0.0);
}

TEST_F(BlockSpectrum, WindowBeforeTheFirstSampleReadsSilence) {
    // A window at the very start: its frames reach before the buffer.
    harmonicGroupTrack(44100);
    const auto tone = synthesise(44100, 0.5, {{440.0, 0.5}});
    useChunk(tone);  // no lead-in: buffer index 0 is track sample 0
    // Moves the buffer's start forward by the lead-in that useChunk assumed, so it must follow
    // that call. Both runs then describe the same track, once with the silence missing and once
    // with it stored.
    chunkSampleBuffer().chunkStartSample = analysisLeadInSamples();
    ASSERT_GE(createFTBlocks(currentTrackRecord(), 0), 0);
    const std::vector<double> first = ftAnalysisState().levelSpectra;
    useChunk(withLeadIn(tone));
    // Takes the track back to no blocks, so that the second call starts from the same state as the
    // first.
    currentTrackRecord().blockCount = 0;
    ASSERT_GE(createFTBlocks(currentTrackRecord(), 0), 0);
    EXPECT_EQ(ftAnalysisState().levelSpectra, first);
}

TEST_F(BlockSpectrum, BlockWindowKeepsTheNewestBlocks) {
    // Must be set before the track is, as the window size is worked out during set-up: 3 s * 44100
    // / 1024 = 129.2, so 129 blocks.
    recognitionSettings().ftMemorySeconds = 3.0f;
    TrackRecord& t = monophonicTrack(44100);
    const FTAnalysisState& a = ftAnalysisState();
    ASSERT_EQ(a.ftWindowBlocks, 129u);
    std::vector<std::int32_t> positions;
    useChunk(withLeadIn(synthesise(44100, 12.0, {{440.0, 0.5}})));
    // Each call returns the position at which the next one starts. A negative result ends the test
    // before it can be used as a position.
    for (std::uint32_t p = 0; positions.size() < 4; p = static_cast<std::uint32_t>(positions.back())) {
        positions.push_back(createFTBlocks(currentTrackRecord(), p));
        ASSERT_GE(positions.back(), 0);
    }
    // Each window advances 65536 samples, or 64 blocks of 1024, so four of them make 256 blocks.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{65536, 131072, 196608, 262144}));
    EXPECT_EQ(t.blockCount, 256u);
    EXPECT_EQ(t.windowEndBlock, 256u);
    // Of the 256 blocks only the last 129 are held, so the window starts at block 127.
    EXPECT_EQ(t.windowFirstBlock, 256u - 129u);
    EXPECT_EQ(t.windowCapacity, 129u);
    ASSERT_GE(t.columnTimeCount, 256u);
    // A column time is the length of that one block, not the time since the start of the track.
    EXPECT_EQ(t.columnTimes[255], t.blockDuration);
    // Every held block has its peak lists; the newest block is the last slot.
    for (std::uint32_t slot = 0; slot < 129; ++slot) EXPECT_GT(t.windowOrig[slot].nEntries, 0) << slot;
    EXPECT_EQ(t.windowDetected[128].nEntries, 10);
}

TEST_F(BlockSpectrum, WindowLargerThanTheBlockWindowIsCut) {
    // 0.1 s * 44100 / 1024 = 4.3, so the block window holds only 4 blocks.
    recognitionSettings().ftMemorySeconds = 0.1f;
    TrackRecord& t = monophonicTrack(44100);
    ASSERT_EQ(ftAnalysisState().ftWindowBlocks, 4u);
    useChunk(withLeadIn(synthesise(44100, 2.0, {{440.0, 0.5}})));
    // Only four blocks fit: the reached position is theirs.
    EXPECT_EQ(createFTBlocks(currentTrackRecord(), 0), 4096);
    EXPECT_EQ(t.blockCount, 4u);
    EXPECT_EQ(t.windowEndBlock, 4u);
    EXPECT_GT(t.windowData[3].nEntries, 0);
}

// The lowest and highest frequency are equal, which leaves no range to analyse. The call must
// report -1 and leave the track without blocks.
TEST_F(BlockSpectrum, NoWorkBuffersNoAnalysis) {
    monophonicTrack(44100, 300.0f, 300.0f);  // a failed set-up
    useChunk(withLeadIn(synthesise(44100, 0.5, {{440.0, 0.5}})));
    EXPECT_EQ(createFTBlocks(currentTrackRecord(), 0), -1);
    EXPECT_EQ(currentTrackRecord().blockCount, 0u);
}

}  // namespace
}  // namespace cx::test
