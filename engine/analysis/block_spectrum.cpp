#include "engine/analysis/block_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <new>
#include <utility>
#include <vector>

#include "common/debug_stream.h"
#include "common/message_boxes.h"
#include "engine/analysis/block_time_base.h"
#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_amplitudes.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/ft_analysis_state.h"
#include "engine/analysis/ft_data_lifecycle.h"
#include "engine/groups/work_team.h"
#include "platform/fft.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kNoMemoryMessage = 10401;

// The transform and window of one frame length, kept between windows.
struct FrameWork {
    std::uint32_t n = 0;            // frame length; the transform is 2n long
    std::unique_ptr<RealFft> fft;
    std::vector<float> window;      // 2n weights, the Hann window centred
    std::vector<double> rowCopy;    // one row before valley filling
};

// Sub-bins [begin, end) that read column `column` of a level, counted from
// the column of sub-bin 0.
struct SubBinRun {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t column;
};

// The scratch of one bin's combination; each member of the team that
// shares the bins has its own.
struct CombineScratch {
    std::vector<double> factors;
    std::vector<std::size_t> factorStart;
    std::vector<std::size_t> factorColumns;
    std::vector<double> product;
    std::vector<double> parentProduct;
};

struct SpectrumWork {
    // Per member of the feed thread's team, per level.
    std::vector<std::vector<FrameWork>> levels;
    // Buffer index (relative to the chunk's analysis start) of block 0 of
    // the window being computed.
    std::int64_t bufferOffset = 0;
    std::vector<SubBinRun> levelZeroRuns;
    std::vector<CombineScratch> combine;  // per member of the team
    std::vector<std::pair<std::uint32_t, std::uint32_t>> levelRows;  // (level, row) of each piece
};

SpectrumWork& work() {
    static SpectrumWork w;
    return w;
}

// The frame work of a level for one member of the team; the members'
// arrays must exist before the team shares rows out (see createFTBlocks).
FrameWork& frameWork(std::uint32_t level, std::uint32_t n, std::size_t member = 0) {
    auto& members = work().levels;
    if (members.size() <= member) members.resize(member + 1);
    auto& levels = members[member];
    if (levels.size() <= level) levels.resize(level + 1);
    FrameWork& f = levels[level];
    if (f.n != n) {
        f.fft = std::make_unique<RealFft>(2 * std::size_t{n});
        // g samples of a Hann window in the middle of the 2n-sample frame.
        const auto g = static_cast<std::uint32_t>(std::trunc(n + 2.0 * n / 2.8));
        f.window.assign(2 * std::size_t{n}, 0.0f);
        const std::uint32_t offset = (2 * n - g) / 2;
        for (std::uint32_t k = 0; k < g; ++k)
            f.window[offset + k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / (g - 1.0))));
        f.rowCopy.assign(n, 0.0);
        f.n = n;
    }
    return f;
}

bool allocateWindowBlocks(TrackRecord& t, std::uint32_t a, std::uint32_t n, bool clear, bool clearSpectrum);

bool workBuffersPresent() {
    const FTAnalysisState& a = ftAnalysisState();
    if (a.levelSpectra.empty() || a.combinedSpectrum.empty() || a.levelSpan <= 0) return false;
    return !audioInputOptions().monophonicRecognition || !a.logAmplitudes.empty();
}

// The three block-window arrays hold `capacity` records.
bool ensureBlockWindow(TrackRecord& t, std::uint32_t capacity) {
    if (t.windowData && t.windowOrig && t.windowDetected && t.windowCapacity >= capacity) return true;
    auto* data = static_cast<PeakFrame*>(std::realloc(t.windowData, sizeof(PeakFrame) * capacity));
    if (data) t.windowData = data;
    auto* orig = data ? static_cast<PeakFrame*>(std::realloc(t.windowOrig, sizeof(PeakFrame) * capacity)) : nullptr;
    if (orig) t.windowOrig = orig;
    auto* detected =
        orig ? static_cast<DetectedFrame*>(std::realloc(t.windowDetected, sizeof(DetectedFrame) * capacity)) : nullptr;
    if (detected) t.windowDetected = detected;
    if (!detected) return false;
    t.windowCapacity = capacity;
    return true;
}

}  // namespace

bool CXAllocateAndInitialiseFTMemory(TrackRecord& track, std::uint32_t a, std::uint32_t n, bool clear) {
    return allocateWindowBlocks(track, a, n, clear, clear);
}

namespace {

// CXAllocateAndInitialiseFTMemory with the zeroing of the combined spectrum
// apart: a window computation overwrites every cell of it anyway.
bool allocateWindowBlocks(TrackRecord& t, std::uint32_t a, std::uint32_t n, bool clear, bool clearSpectrum) {
    FTAnalysisState& s = ftAnalysisState();
    if (!audioInputOptions().monophonicRecognition) {
        t.blockCount += n;
        if (clearSpectrum) std::fill(s.combinedSpectrum.begin(), s.combinedSpectrum.end(), 0.0);
        return true;
    }

    const std::uint32_t capacity = s.ftWindowBlocks;
    if (n > capacity) {
        debugStream() << "Exceeded maximum number of blocks that can be allocated in CXAllocateAndInitialiseFTMemory()"
                      << std::flush;
        n = capacity;
    }
    // Drop the oldest blocks when the new ones would not fit.
    const std::uint32_t held = t.windowEndBlock - t.windowFirstBlock;
    if (held > capacity - n && t.windowData && t.windowOrig && t.windowDetected) {
        const std::uint32_t d = std::min(held, held - capacity + n);
        const std::uint32_t kept = held - d;
        std::memmove(t.windowData, t.windowData + d, sizeof(PeakFrame) * kept);
        std::memmove(t.windowOrig, t.windowOrig + d, sizeof(PeakFrame) * kept);
        std::memmove(t.windowDetected, t.windowDetected + d, sizeof(DetectedFrame) * kept);
        t.windowFirstBlock += d;
    }
    if (t.blockCount > 0) {
        if (!ensureBlockWindow(t, capacity)) {
            showInfoMessage(kNoMemoryMessage);
            return false;
        }
        t.blockCount += n;
        t.windowEndBlock += n;
    } else {
        deleteTrackFTData(false);
        if (!ensureBlockWindow(t, capacity)) {
            freeBlockWindow(t);
            showInfoMessage(kNoMemoryMessage);
            return false;
        }
        t.windowFirstBlock = 0;
        t.blockCount = n;
        t.windowEndBlock = n;
    }

    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t block = a + i;
        if (block >= t.windowFirstBlock && block - t.windowFirstBlock < t.windowCapacity) {
            const std::uint32_t slot = block - t.windowFirstBlock;
            // A new block starts empty: no peaks, no marks, level 0.
            std::memset(&t.windowData[slot], 0, sizeof(PeakFrame));
            std::memset(&t.windowOrig[slot], 0, sizeof(PeakFrame));
            DetectedFrame& detected = t.windowDetected[slot];
            std::memset(&detected, 0, sizeof(DetectedFrame));
            detected.nEntries = 10;
        }
        setColumnTime(t, block, t.blockDuration);
    }

    if (clear) {
        std::fill(s.logAmplitudes.begin(), s.logAmplitudes.end(), 0);
        std::fill(s.logFrequencies.begin(), s.logFrequencies.end(), 0.0f);
        std::fill(s.logMarks.begin(), s.logMarks.end(), 0);
    }
    if (clearSpectrum) std::fill(s.combinedSpectrum.begin(), s.combinedSpectrum.end(), 0.0);
    return true;
}

void levelSpectrumRows(FrameWork& f, std::uint32_t n, double* out, std::uint32_t first, std::uint32_t end,
                       std::uint32_t v) {
    const FTAnalysisState& s = ftAnalysisState();
    const ChunkSampleBuffer& buffer = chunkSampleBuffer();
    const std::int64_t leadIn = analysisLeadInSamples();
    float* in = f.fft->input();
    const std::complex<float>* spectrum = f.fft->output();
    const double scale = 2.0 / (2.0 * n);
    const double lift = 1.0 + 2.0 * (v + 1 == s.levelCount ? 0.25 : 0.125);

    for (std::uint32_t r = first; r < end; ++r) {
        double* row = out + std::size_t{r} * n;
        std::fill(row, row + n, 0.0);
        // Frame sample j is buffer sample j + r n - n/2 + bufferOffset + Q.
        const std::int64_t start = std::int64_t{r} * n - n / 2 + work().bufferOffset + leadIn;
        loadChunkSamples(buffer, start, 2 * n, in);
        double ownEnergy = 0.0;
        for (std::uint32_t j = n / 2; j < n / 2 + n; ++j) ownEnergy += static_cast<double>(in[j]) * in[j];
        double windowedEnergy = 0.0;
        for (std::uint32_t j = 0; j < 2 * n; ++j) {
            in[j] *= f.window[j];
            windowedEnergy += static_cast<double>(in[j]) * in[j];
        }
        if (windowedEnergy == 0.0 || ownEnergy == 0.0) continue;  // the gate: silence gives zeros
        f.fft->execute();
        for (std::uint32_t k = 1; k < n; ++k) {
            const double re = spectrum[k].real();
            const double im = spectrum[k].imag();
            row[k] += (re * re + im * im) * scale;
        }
        // Valley filling: a bin below both neighbours is lifted towards them.
        if (n < 2) continue;
        std::copy(row, row + n, f.rowCopy.begin());
        const double* c = f.rowCopy.data();
        for (std::uint32_t k = 0; k < n; ++k) {
            const double neighbour = k == 0 ? c[1] : k + 1 == n ? c[k - 1] : std::min(c[k - 1], c[k + 1]);
            if (neighbour > c[k]) row[k] = (c[k] + 2.0 * neighbour) / lift;
        }
    }
}

}  // namespace

void computeFTLevelSpectrum(std::uint32_t n, double* out, std::uint32_t first, std::uint32_t end, std::uint32_t v) {
    levelSpectrumRows(frameWork(v, n), n, out, first, end, v);
}

void combineFTLevels(const TrackRecord& t, std::uint32_t a, std::uint32_t firstBin, std::uint32_t endBin) {
    FTAnalysisState& s = ftAnalysisState();
    SpectrumWork& w = work();
    const std::uint32_t levels = s.levelCount;
    const std::uint32_t span = static_cast<std::uint32_t>(s.levelSpan);
    const std::uint32_t blockSize = t.blockSize;
    const std::uint32_t fine = s.fineBinCount;
    const std::uint32_t rows = s.windowBlocks;
    double* combined = s.combinedSpectrum.data();
    if (levels == 0 || span == 0 || s.combinedSpectrum.size() < std::size_t{fine} * rows) return;

    // Every cell is written below when the call covers the whole window;
    // otherwise the cells not written stay 0.
    const bool coversAll = a == 0 && firstBin == 0 && endBin >= blockSize && rows == span;
    if (!coversAll) std::fill(s.combinedSpectrum.begin(), s.combinedSpectrum.end(), 0.0);
    endBin = std::min(endBin, blockSize);

    const float levelZeroWidth = static_cast<float>(t.waveFormat.samplesPerSec) / 2.0f / static_cast<float>(blockSize);
    const auto offset = static_cast<std::int32_t>(std::trunc((levelZeroWidth - t.binBaseFrequency) / t.binStep + 0.5f));
    const float lowest = 2.0f * levelZeroWidth / 3.0f;
    const float upper = (t.flags & kTrackNoHiresData) ? t.maxFrequency : s.upperAnalysisFrequency;

    // Level j: row r, column c is level[j][r * (blockSize << j) + c].
    auto levelRow = [&](std::uint32_t j, std::uint32_t r) {
        return s.levelSpectra.data() + std::size_t{j} * span * blockSize + std::size_t{r} * (blockSize << j);
    };
    // For sub-bin u, the column offset at level j is (u - offset) >> (levels - 1 - j).
    auto columnOffset = [&](std::int32_t u, std::uint32_t j) { return (u - offset) >> (levels - 1 - j); };

    // The runs of sub-bins that read the same level-0 column (counted from
    // the column of sub-bin 0).
    w.levelZeroRuns.clear();
    {
        const std::int32_t xlo = columnOffset(0, 0);
        std::uint32_t begin = 0;
        for (std::uint32_t u = 1; u <= span; ++u) {
            const std::int32_t x = columnOffset(static_cast<std::int32_t>(begin), 0);
            if (u == span || columnOffset(static_cast<std::int32_t>(u), 0) != x) {
                w.levelZeroRuns.push_back({begin, u, static_cast<std::uint32_t>(x - xlo)});
                begin = u;
            }
        }
    }

    // Each bin writes only its own columns of the combined spectrum and
    // reads only the level spectra, so the bins are shared out over the
    // feed thread's team in pieces; the values do not depend on who
    // computes them.
    const auto combineBin = [&](std::uint32_t b, CombineScratch& scratch) {
        const float frequency = t.binBaseFrequency * static_cast<float>(b + 1);
        // The starting level: frequencies below two thirds of the level-0
        // bin width start at a coarser level.
        std::uint32_t start = 0;
        while (start < levels && frequency * static_cast<float>(1u << start) < lowest) ++start;
        bool present = start < levels;

        // Every level from there must see something in the bin.
        for (std::uint32_t j = start; present && j < levels; ++j) {
            const std::int64_t base = std::int64_t{b + 1} << j;
            const std::int64_t width = std::int64_t{blockSize} << j;
            const std::int64_t lo = std::max<std::int64_t>(base + columnOffset(0, j), 0);
            const std::int64_t hi = std::min<std::int64_t>(base + columnOffset(static_cast<std::int32_t>(span) - 1, j), width - 1);
            bool any = false;
            for (std::uint32_t r = 0; !any && r < (span >> j); ++r) {
                const double* row = levelRow(j, r);
                for (std::int64_t c = lo; c <= hi; ++c) {
                    if (row[c] != 0.0) {
                        any = true;
                        break;
                    }
                }
            }
            present = any;
        }

        const std::uint32_t timeRows = start < levels ? span >> start : 0;
        const std::uint32_t blocksPerRow = start < levels ? 1u << start : 1;
        if (!present) {
            if (coversAll) {
                for (std::uint32_t r = 0; r < rows; ++r) std::fill_n(combined + std::size_t{r} * fine + std::size_t{span} * b, span, 0.0);
            }
            return;
        }
        const double weight = static_cast<double>(span >> start);  // W
        const double toBlocks = 1.0 / static_cast<double>(blocksPerRow);

        if (upper < frequency) {
            // Above the analysed range: the level-0 values alone. The
            // sub-bins read the same column in runs.
            const std::int32_t xlo = columnOffset(0, 0);
            for (std::uint32_t tr = 0; tr < timeRows; ++tr) {
                const double* row = levelRow(0, tr);
                double* product = scratch.product.data();
                for (const SubBinRun& run : w.levelZeroRuns) {
                    const std::int64_t column = std::int64_t{xlo} + run.column + b + 1;
                    const double value = column >= 0 && column < blockSize ? row[column] / weight * toBlocks : 0.0;
                    std::fill(product + run.begin, product + run.end, value);
                }
                for (std::uint32_t q = 0; q < blocksPerRow; ++q) {
                    const std::uint32_t block = a + tr * blocksPerRow + q;
                    if (block >= rows) continue;
                    std::copy_n(product, span, combined + std::size_t{block} * fine + std::size_t{span} * b);
                }
            }
            return;
        }

        // The product over the levels. Per level, the factor of every
        // (column, row) pair that the bin's sub-bins read is computed once:
        // (C / W) / P below the last level (P the even/odd row pair's sum
        // of the column), C / W at the last level; 0 outside the row or for
        // P = 0.
        scratch.factors.clear();
        for (std::uint32_t j = start; j < levels; ++j) {
            const std::int64_t base = std::int64_t{b + 1} << j;
            const std::int64_t width = std::int64_t{blockSize} << j;
            const std::int32_t xlo = columnOffset(0, j);
            const std::int32_t xhi = columnOffset(static_cast<std::int32_t>(span) - 1, j);
            const std::uint32_t columns = static_cast<std::uint32_t>(xhi - xlo + 1);
            const std::uint32_t levelRows = span >> j;
            scratch.factorStart[j] = scratch.factors.size();
            scratch.factors.resize(scratch.factors.size() + std::size_t{columns} * levelRows);
            double* factor = scratch.factors.data() + scratch.factorStart[j];
            const bool last = j + 1 == levels;
            for (std::uint32_t r = 0; r < levelRows; ++r) {
                const double* row = levelRow(j, r);
                const double* pairA = levelRow(j, r & ~1u);
                const double* pairB = last ? row : levelRow(j, r | 1u);
                for (std::uint32_t x = 0; x < columns; ++x) {
                    const std::int64_t c = base + xlo + x;
                    double value = 0.0;
                    if (c >= 0 && c < width) {
                        if (last) {
                            value = row[c] / weight;
                        } else {
                            const double pair = pairA[c] + pairB[c];
                            value = pair == 0.0 ? 0.0 : (row[c] / weight) / pair;
                        }
                    }
                    factor[std::size_t{r} * columns + x] = value;
                }
            }
            scratch.factorColumns[j] = columns;
        }
        const std::uint32_t spread = levels - start;
        const double scale = std::ldexp(1.0, static_cast<int>(spread * (spread - 1))) * toBlocks;

        // The sub-bins that read one column of level j read one column of
        // level j - 1 too (the column offset halves from level to level), so
        // the product is built level by level over the columns: the partial
        // product of a level-j column is its parent's times its own factor,
        // in the order i .. levels - 1. The last level has one column per
        // sub-bin.
        for (std::uint32_t tr = 0; tr < timeRows; ++tr) {
            double* partial = scratch.product.data();
            double* parent = scratch.parentProduct.data();
            {
                const double* factor = scratch.factors.data() + scratch.factorStart[start] + (tr >> 0) * scratch.factorColumns[start];
                for (std::size_t x = 0; x < scratch.factorColumns[start]; ++x) partial[x] = scale * factor[x];
            }
            for (std::uint32_t j = start + 1; j < levels; ++j) {
                std::swap(partial, parent);
                const std::uint32_t r = tr >> (j - start);
                const double* factor = scratch.factors.data() + scratch.factorStart[j] + r * scratch.factorColumns[j];
                const std::int32_t low = columnOffset(0, j);
                const std::int32_t parentLow = columnOffset(0, j - 1);
                const std::size_t columns = scratch.factorColumns[j];
                if (low == 2 * parentLow) {
                    // Column pairs share their parent.
                    const std::size_t pairs = columns / 2;
                    for (std::size_t k = 0; k < pairs; ++k) {
                        partial[2 * k] = parent[k] * factor[2 * k];
                        partial[2 * k + 1] = parent[k] * factor[2 * k + 1];
                    }
                    if (columns % 2 != 0) partial[columns - 1] = parent[pairs] * factor[columns - 1];
                } else {
                    for (std::size_t x = 0; x < columns; ++x)
                        partial[x] = parent[((static_cast<std::int32_t>(x) + low) >> 1) - parentLow] * factor[x];
                }
            }
            for (std::uint32_t q = 0; q < blocksPerRow; ++q) {
                const std::uint32_t block = a + tr * blocksPerRow + q;
                if (block >= rows) continue;
                std::copy_n(partial, span, combined + std::size_t{block} * fine + std::size_t{span} * b);
            }
        }
    };

    const int helpers = feedThreadHelpers();
    if (w.combine.size() < static_cast<std::size_t>(helpers + 1)) w.combine.resize(static_cast<std::size_t>(helpers + 1));
    constexpr std::uint32_t kBinsPerPiece = 16;
    const std::uint32_t bins = endBin > firstBin ? endBin - firstBin : 0;
    runOnFeedThreadTeam(static_cast<int>((bins + kBinsPerPiece - 1) / kBinsPerPiece), [&](int piece, int member) {
        CombineScratch& scratch = w.combine[static_cast<std::size_t>(member)];
        scratch.factorStart.resize(levels);
        scratch.factorColumns.resize(levels);
        scratch.product.resize(span + 1);
        scratch.parentProduct.resize(span + 1);
        const std::uint32_t from = firstBin + static_cast<std::uint32_t>(piece) * kBinsPerPiece;
        for (std::uint32_t b = from; b < std::min(endBin, from + kBinsPerPiece); ++b) combineBin(b, scratch);
    });
}

std::int32_t createFTBlocks(TrackRecord& t, std::uint32_t p) {
    FTAnalysisState& s = ftAnalysisState();
    if (!workBuffersPresent()) return -1;

    const std::uint32_t startBlock = sampleToBlockIndex(p, 0);
    // combineFTLevels below writes every cell of the combined spectrum.
    if (!allocateWindowBlocks(t, startBlock, s.windowBlocks, true, false)) return -1;

    work().bufferOffset = static_cast<std::int64_t>(p) - chunkSampleBuffer().chunkStartSample;
    const std::uint32_t span = static_cast<std::uint32_t>(s.levelSpan);
    // Every row of every level is one piece: a row writes only itself, and
    // each member of the team transforms with its own buffers (made here
    // first; one plan per length serves them all, so any member gives a
    // row the same values).
    const int helpers = feedThreadHelpers();
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& rows = work().levelRows;
    rows.clear();
    for (std::uint32_t v = 0; v < s.levelCount; ++v) {
        for (int m = 0; m <= helpers; ++m) frameWork(v, t.blockSize << v, static_cast<std::size_t>(m));
        for (std::uint32_t r = 0; r < (span >> v); ++r) rows.emplace_back(v, r);
    }
    runOnFeedThreadTeam(static_cast<int>(rows.size()), [&](int piece, int member) {
        const auto [v, r] = rows[static_cast<std::size_t>(piece)];
        const std::uint32_t n = t.blockSize << v;
        levelSpectrumRows(work().levels[static_cast<std::size_t>(member)][v], n,
                          s.levelSpectra.data() + std::size_t{v} * span * t.blockSize, r, r + 1, v);
    });
    combineFTLevels(t, 0, 0, t.blockSize);

    if (audioInputOptions().monophonicRecognition) computeFTAmplitudesAndPeakLists(t, startBlock);

    const std::uint32_t end = std::min(startBlock + s.windowBlocks, t.blockCount);
    const double reached = std::trunc(0.5 + t.waveFormat.samplesPerSec * static_cast<double>(end) * t.blockDuration);
    return reached >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(reached);
}

}  // namespace cx
