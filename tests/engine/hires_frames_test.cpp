/*
 * Checks the short-hop spectrum frames computed from chunks of audio, and the conversion between
 * those frames and analysis blocks. A test first places a chunk in the shared chunk buffer, then
 * calls computeHiresFrames, which appends to the shared frame buffer and returns the index of the
 * first new frame. That order matters, as the samples reach the computation only through the chunk
 * buffer. The discarding and time conversion tests skip the audio and set the frame buffer's
 * fields by hand.
 */
#include "engine/analysis/hires_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/engine/ft_analysis_feed.h"
#include "tests/engine/ft_analysis_fixture.h"

namespace cx::test {
namespace {

class HiresFrames : public FTAnalysisTest {
protected:
    // One chunk at track sample p: a lead-in, one analysis window and a
    // lead-in of audio from `samples` (silence past its end).
    void chunkAt(std::uint32_t p, const std::vector<std::int16_t>& samples) {
        const std::uint32_t leadIn = analysisLeadInSamples();
        buffer_.assign(2 * std::size_t{leadIn} + analysisWindowSamples(), 0);
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            // Signed 64-bit arithmetic is needed because the lead-in of a chunk at 0 begins at a
            // negative track position, which unsigned values would wrap.
            const std::int64_t track = std::int64_t{p} - leadIn + static_cast<std::int64_t>(i);
            if (track >= 0 && track < static_cast<std::int64_t>(samples.size())) buffer_[i] = samples[track];
        }
        ChunkSampleBuffer& c = chunkSampleBuffer();
        c.samples16 = buffer_.data();
        c.length = static_cast<std::uint32_t>(buffer_.size());
        // The chunk start is the first sample after the lead-in, not the first one in the buffer.
        c.chunkStartSample = p;
    }
    // Owns the audio that the chunk buffer points to, so it must stay unchanged until the frames
    // are computed; the next chunkAt overwrites it.
    std::vector<std::int16_t> buffer_;
};

TEST_F(HiresFrames, HopAndBinsFollowTheSampleRate) {
    struct Case {
        std::uint32_t rate, hop, bins;
        float binWidth;
    };
    // The hop is an eighth of the bin count, and the bin width is the rate over twice the bin
    // count: 44100 / 4096 = 10.7666 Hz.
    for (const Case c : {Case{44100, 256, 2048, 10.7666f}, Case{48000, 256, 2048, 11.71875f},
                         Case{22050, 128, 1024, 10.7666f}, Case{8000, 64, 512, 7.8125f}, Case{96000, 512, 4096, 11.71875f}}) {
        SCOPED_TRACE(c.rate);
        // Without the resets, frames from the previous rate could remain, and the first new frame
        // would not be number 0.
        resetTrackDocument();
        resetEngine();
        monophonicTrack(c.rate, 40.0f, 3000.0f);
        chunkAt(0, synthesise(c.rate, 2.0, {{440.0, 0.5}}));
        EXPECT_EQ(computeHiresFrames(currentTrackRecord(), 0), 0);
        const HiresFrameBuffer& b = hiresFrameBuffer();
        EXPECT_EQ(b.hop, c.hop);
        EXPECT_EQ(b.binsPerFrame, c.bins);
        EXPECT_NEAR(b.binWidth, c.binWidth, 1e-3);
        EXPECT_EQ(b.frameCount, analysisWindowSamples() / c.hop);
        EXPECT_EQ(b.firstSample, 0u);
    }
}

TEST_F(HiresFrames, FramesMatchADoublePrecisionDftAndFollowOn) {
    monophonicTrack(44100);
    const auto tone = synthesise(44100, 5.0, {{1000.0, 0.3}, {3000.0, 0.2}});
    chunkAt(0, tone);
    ASSERT_EQ(computeHiresFrames(currentTrackRecord(), 0), 0);
    const HiresFrameBuffer& b = hiresFrameBuffer();
    // Copied now, because b refers to the live buffer and its count grows with the second chunk.
    const std::uint32_t first = b.frameCount;

    // Frame 20 by hand: 4096 samples centred half a hop after its start,
    // the Hann window over all of them, magnitudes of bins 1..2048.
    const std::uint32_t n = b.binsPerFrame;
    // This gives 5120 - 128 - 1792 = 3200. The centre, 2048 samples on, is 5248, half a hop after
    // the frame's start at 5120.
    const std::int64_t start = 20 * std::int64_t{b.hop} - b.hop / 2 - (std::int64_t{n} - b.hop);
    std::vector<double> x(2 * n);
    for (std::uint32_t j = 0; j < 2 * n; ++j) {
        const std::int64_t s = start + j;
        const double sample = s >= 0 && s < static_cast<std::int64_t>(tone.size()) ? tone[s] : 0.0;
        // Dividing by 4095 rather than 4096 makes the window symmetric, zero at both ends.
        x[j] = sample * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (2.0 * n - 1.0)));
    }
    double largest = 0.0;
    std::vector<double> expected(n);
    for (std::uint32_t k = 1; k <= n; ++k) {
        double re = 0.0, im = 0.0;
        for (std::uint32_t j = 0; j < 2 * n; ++j) {
            // Reducing j x k modulo the transform length in integers keeps the angle within one
            // turn, so large products cost no precision.
            const double angle = 2.0 * std::numbers::pi * static_cast<double>((std::uint64_t{j} * k) % (2 * n)) / (2 * n);
            re += x[j] * std::cos(angle);
            im -= x[j] * std::sin(angle);
        }
        // The zero-frequency bin is left out, so slots are shifted by one: the 1000 Hz tone is
        // nearest to k = 93 and peaks in slot 92.
        expected[k - 1] = std::sqrt(re * re + im * im);
        largest = std::max(largest, expected[k - 1]);
    }
    const std::uint32_t* frame = b.frame(20);
    // The frames hold whole numbers, hence a tolerance of one unit, plus a small share of the
    // largest magnitude for rounding in the transform.
    for (std::uint32_t j = 0; j < n; ++j) ASSERT_NEAR(frame[j], expected[j], 1.0 + 2e-6 * largest) << "bin " << j;
    // Bin j is the magnitude at (j + 1) x binWidth.
    EXPECT_EQ(std::max_element(frame, frame + n) - frame, std::lround(1000.0 / b.binWidth) - 1);

    // The next chunk appends after the frames held.
    chunkAt(analysisWindowSamples(), tone);
    // The second chunk starts where the first window ended. Its first frame takes the old count as
    // its index, and the buffer's first sample stays at 0.
    EXPECT_EQ(computeHiresFrames(currentTrackRecord(), analysisWindowSamples()), static_cast<std::int32_t>(first));
    EXPECT_EQ(b.frameCount, 2 * first);
    EXPECT_EQ(b.firstSample, 0u);
}

TEST_F(HiresFrames, QuietChunksGiveZeroFrames) {
    // The gate: the level of the new frames (spikes ignored) below 262144.
    // 8-bit samples are read at the 16-bit scale and gated as 16-bit audio
    // is: a tone of one step of 8 bits is as quiet as its 16-bit copy.
    struct Case {
        std::uint16_t bits;
        double amplitude;
        bool zero;
    };
    for (const Case c : {Case{16, 0.003, true}, Case{16, 0.05, false}, Case{8, 0.003, true}, Case{8, 0.01, true},
                         Case{8, 0.05, false}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, amplitude " << c.amplitude);
        resetTrackDocument();
        resetEngine();
        monophonicTrack(44100);
        currentTrackRecord().waveFormat = makePcmFormat(44100, c.bits, 1);
        const auto tone = synthesise(44100, 2.0, {{440.0, c.amplitude}});
        chunkAt(0, tone);
        std::vector<std::uint8_t> bytes;
        if (c.bits == 8) {
            // The division truncates toward zero, so 16-bit values from -255 to 255 become 128,
            // which is silence in unsigned 8-bit audio.
            for (std::int16_t s : buffer_) bytes.push_back(static_cast<std::uint8_t>(128 + s / 256));
            // Only one sample pointer is left set. The length stays as it was, since it counts
            // samples, not bytes.
            chunkSampleBuffer().samples16 = nullptr;
            chunkSampleBuffer().samples8 = bytes.data();
        }
        ASSERT_EQ(computeHiresFrames(currentTrackRecord(), 0), 0);
        const HiresFrameBuffer& b = hiresFrameBuffer();
        const auto* begin = b.frames.data();
        // The range ends at the frames in use, because the storage can be larger than they are.
        const auto* end = begin + std::size_t{b.frameCount} * b.binsPerFrame;
        EXPECT_EQ(std::all_of(begin, end, [](std::uint32_t v) { return v == 0; }), c.zero);
    }
}

TEST_F(HiresFrames, DiscardingDropsWholeFramesFromTheFront) {
    monophonicTrack(44100);
    HiresFrameBuffer& b = hiresFrameBuffer();
    b.binsPerFrame = 2;
    b.hop = 256;
    b.frameCount = 10;
    b.firstSample = 1000;
    b.frames.resize(20);
    for (std::uint32_t i = 0; i < 20; ++i) b.frames[i] = i;

    discardHiresFramesBefore(900);  // before the first frame
    EXPECT_EQ(b.frameCount, 10u);
    EXPECT_EQ(b.firstSample, 1000u);

    // The position is 773 samples past the first frame. That covers three whole frames of 256, and
    // the frame it falls inside is kept.
    discardHiresFramesBefore(1000 + 3 * 256 + 5);
    EXPECT_EQ(b.frameCount, 7u);
    EXPECT_EQ(b.firstSample, 1000u + 3 * 256);
    EXPECT_EQ(b.frames[0], 6u);  // old frame 3

    // The start moves only to the end of the frames held, 1000 + 2560 = 3560, not to the requested
    // position.
    discardHiresFramesBefore(1000000);  // past the last frame
    EXPECT_EQ(b.frameCount, 0u);
    EXPECT_EQ(b.firstSample, 1000u + 10 * 256);

    // False clears the fields but keeps the storage for reuse; true releases the contents as well.
    resetHiresFrameBuffer(false);
    EXPECT_EQ(b.frames.size(), 20u);
    EXPECT_EQ(b.hop, 0u);
    resetHiresFrameBuffer(true);
    EXPECT_TRUE(b.frames.empty());
}

TEST_F(HiresFrames, BlockAndFrameTimesConvert) {
    // A quotient of 2.5 rounds up to 3, while 2.4 goes down to 2.
    EXPECT_EQ(roundQuotient(5.0f, 2.0f), 3);
    EXPECT_EQ(roundQuotient(4.8f, 2.0f), 2);
    EXPECT_EQ(roundQuotient(4.0f, 2.0f), 2);

    monophonicTrack(44100);  // blocks of 1024 samples
    HiresFrameBuffer& b = hiresFrameBuffer();
    b.hop = 256;
    b.firstSample = 0;
    EXPECT_EQ(blockToHiresFrame(currentTrackRecord(), 10), 40);
    EXPECT_EQ(hiresFrameToBlock(currentTrackRecord(), 40), 10);
    EXPECT_EQ(hiresFrameToBlock(currentTrackRecord(), 43), 11);  // 10.75 blocks
    EXPECT_EQ(hiresFrameToBlock(currentTrackRecord(), 41), 10);  // 10.25 blocks
    b.firstSample = 2048;  // frame 0 is block 2
    // Block 10 starts at sample 10240, so with the buffer starting at 2048 the frame is 8192 / 256
    // = 32.
    EXPECT_EQ(blockToHiresFrame(currentTrackRecord(), 10), 32);
    EXPECT_EQ(hiresFrameToBlock(currentTrackRecord(), 0), 2);
}

}  // namespace
}  // namespace cx::test
