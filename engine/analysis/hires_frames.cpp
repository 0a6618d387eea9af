/*
 * Turns the current sample chunk into overlapping, windowed magnitude spectra and appends them to
 * one shared buffer, then converts between its frame indices and analysis blocks. An append sizes
 * the buffer, transforms each hop, and finally zeroes the new frames if they are too quiet as a
 * group. Dropping old frames moves the buffer's first sample forward by whole hops, which keeps
 * the time conversions valid. Those conversions depend on the hop and first sample left by the
 * last append, discard or reset.
 */
#include "engine/analysis/hires_frames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

#include "common/message_boxes.h"
#include "engine/analysis/chunk_sample_buffer.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/recognition_settings.h"
#include "engine/analysis/spike_level.h"
#include "platform/fft.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

constexpr int kNoMemoryMessage = 10401;

HiresFrameBuffer frameBuffer;

// The transform and Hann window of one frame length, kept between chunks.
struct FrameTransform {
    std::uint32_t length = 0;
    std::unique_ptr<RealFft> fft;
    std::vector<float> window;
};

FrameTransform& frameTransform(std::uint32_t length) {
    static FrameTransform t;
    // The transform and window are rebuilt only when the frame length changes, so chunks of one
    // sample rate reuse them.
    if (t.length != length) {
        t.fft = std::make_unique<RealFft>(length);
        t.window.resize(length);
        for (std::uint32_t k = 0; k < length; ++k)
            t.window[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / (length - 1.0))));
        t.length = length;
    }
    return t;
}

// Steps the size with the rate so that the bin width stays similar: 22050 Hz with 1024 bins and
// 44100 Hz with 2048 bins both give about 10.8 Hz.
std::uint32_t binsForRate(std::uint32_t rate) {
    if (rate < 16538) return 512;
    if (rate < 33075) return 1024;
    if (rate < 66150) return 2048;
    return 4096;
}


}  // namespace

HiresFrameBuffer& hiresFrameBuffer() { return frameBuffer; }

std::int32_t computeHiresFrames(const TrackRecord& track, std::uint32_t p) {
    const double limit = 1.0 + std::trunc(track.waveFormat.samplesPerSec * 0.01);
    std::uint32_t hop = 2;
    // At 44100 Hz the limit is 442, so the hop is 256, since 512 is too large. The starting value
    // 2 remains only for rates under 300 Hz.
    for (int i = 2; i <= 15 && static_cast<double>(1u << i) <= limit; ++i) hop = 1u << i;
    return computeHiresFrameSpectra(track, hop, p);
}

std::int32_t computeHiresFrameSpectra(const TrackRecord& t, std::uint32_t hop, std::uint32_t p) {
    HiresFrameBuffer& b = frameBuffer;
    const ChunkSampleBuffer& chunk = chunkSampleBuffer();
    const RecognitionSettings& settings = recognitionSettings();
    if (hop == 0) return -1;

    // Geometry of the new frames.
    const std::int64_t leadIn = analysisLeadInSamples();
    const std::uint32_t rate = t.waveFormat.samplesPerSec;
    const std::uint32_t bins = binsForRate(rate);
    const std::uint32_t length = 2 * bins;
    // The lead-in is taken off both ends of the chunk. Signed arithmetic lets a chunk shorter than
    // that go negative and yield no frames, and a remainder smaller than a hop yields none either.
    const std::int64_t available = static_cast<std::int64_t>(chunk.length) - 2 * leadIn;
    const auto newFrames = static_cast<std::uint32_t>(std::max<std::int64_t>(0, available / hop));

    // Room for them; a buffer that cannot grow stays as it was.
    const std::uint32_t oldCount = b.frameCount;
    const std::size_t needed = (std::size_t{oldCount} + newFrames) * bins;
    // The vector may be longer than the frames in use, because discarding does not shrink it;
    // frameCount tells how much is valid.
    if (b.frames.size() < needed) {
        try {
            b.frames.resize(needed);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            showSystemError(kNoMemoryMessage);
            return -1;
        }
    }
    // Only an empty buffer takes its origin from p. When frames are already held, p must equal
    // firstSample + frameCount x hop, and hop and bin count must be unchanged, or the old frames
    // would be read at wrong times and offsets.
    if (oldCount == 0) b.firstSample = p;
    b.hop = hop;
    b.binsPerFrame = bins;
    b.binWidth = (static_cast<float>(rate) / 2.0f) / static_cast<float>(bins);

    // One windowed transform per frame; magnitudes of bins 1..N.
    FrameTransform& transform = frameTransform(length);
    float* in = transform.fft->input();
    const std::complex<float>* out = transform.fft->output();
    const std::int64_t offset = static_cast<std::int64_t>(p) - chunk.chunkStartSample;
    std::uint32_t largest = 0;
    for (std::uint32_t i = 0; i < newFrames; ++i) {
        // Simplifies to hop start + hop / 2 - bins, which centres the window of 2 x bins samples
        // on the middle of the hop. With hop 256 and 2048 bins it starts 1920 samples before the
        // hop, and its centre lies 128 samples after the hop start.
        const std::int64_t start = offset + leadIn + std::int64_t{i} * hop - hop / 2 - (std::int64_t{bins} - hop);
        loadChunkSamples(chunk, start, length, in);
        for (std::uint32_t j = 0; j < length; ++j) in[j] *= transform.window[j];
        transform.fft->execute();
        std::uint32_t* frame = b.frames.data() + (std::size_t{oldCount} + i) * bins;
        // Bin 0, the constant part, is skipped, and the last bin is half the sample rate.
        for (std::uint32_t k = 1; k <= bins; ++k) {
            const double re = out[k].real();
            const double im = out[k].imag();
            const double magnitude = std::sqrt(re * re + im * im);
            // Limited before the cast, because converting a double beyond the 32-bit range is
            // undefined.
            frame[k - 1] = magnitude >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(magnitude);
            largest = std::max(largest, frame[k - 1]);
        }
    }
    b.frameCount = oldCount + newFrames;

    // Silence gate over the new frames.
    std::uint32_t* first = b.frames.data() + std::size_t{oldCount} * bins;
    std::uint32_t* last = first + std::size_t{newFrames} * bins;
    std::uint64_t level = largest;
    // The test for zero also protects the division by largest in the class count.
    if (level != 0 && settings.spikeThreshold < 1.0f) {
        std::array<std::uint32_t, kSpikeClasses> counts{};
        for (const std::uint32_t* v = first; v != last; ++v)
            ++counts[std::min<std::uint64_t>(15, std::uint64_t{*v} * 15 / largest)];
        // Here largest is divided first and truncated: a largest of 1000 and class 10 give 62 x 10
        // = 620.
        level = (std::uint64_t{largest} / 16) * largestFrequentClass(counts, settings.spikeThreshold);
    }
    // The samples are read at the 16-bit scale whatever the track's width
    // (8-bit samples are scaled up as they are loaded): the gate is that of
    // 16-bit audio.
    const double gate = 1024.0 * kAnalysisFullScale / 128.0;
    // Quiet frames are zeroed rather than removed, so later frames keep their index and time. The
    // decision covers the new frames together; older ones are not touched.
    if (std::trunc(static_cast<double>(level) / settings.amplitudeBoost) < gate) std::fill(first, last, 0u);
    return static_cast<std::int32_t>(oldCount);
}

void discardHiresFramesBefore(std::uint32_t a) {
    HiresFrameBuffer& b = frameBuffer;
    // The first test also keeps the unsigned difference a - firstSample from wrapping.
    if (!(b.firstSample < a) || b.frameCount == 0 || b.hop == 0) return;
    // Rounds down, so a frame whose hop reaches past a stays. With firstSample 1000, hop 256 and a
    // = 1600, two frames go and firstSample becomes 1512.
    const std::uint32_t c = std::min(b.frameCount, (a - b.firstSample) / b.hop);
    const std::size_t bins = b.binsPerFrame;
    std::copy(b.frames.begin() + static_cast<std::ptrdiff_t>(c * bins),
              b.frames.begin() + static_cast<std::ptrdiff_t>(b.frameCount * bins), b.frames.begin());
    b.frameCount -= c;
    b.firstSample += c * b.hop;
}

void resetHiresFrameBuffer(bool freeStorage) {
    HiresFrameBuffer& b = frameBuffer;
    b.frameCount = 0;
    b.hop = 0;
    b.binWidth = 0.0f;
    b.binsPerFrame = 0;
    b.firstSample = 0;
    // Swapped with an empty vector: assigning {} would keep the storage.
    if (freeStorage) std::vector<std::uint32_t>().swap(b.frames);
}

std::int32_t blockToHiresFrame(const TrackRecord& track, std::uint32_t block) {
    const HiresFrameBuffer& b = frameBuffer;
    const double rate = track.waveFormat.samplesPerSec;
    if (b.hop == 0 || !(rate > 0.0)) return 0;
    const double hopSeconds = b.hop / rate;
    // Half a hop is added so that truncation picks the nearest frame. The result is not limited to
    // the frames held: it can be negative for a block before the buffer or exceed frameCount, so
    // callers must check it before indexing.
    const double x = (block * track.blockDuration - b.firstSample / rate + hopSeconds / 2.0) / hopSeconds;
    return static_cast<std::int32_t>(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
}

std::int32_t hiresFrameToBlock(const TrackRecord& track, std::uint32_t frame) {
    const HiresFrameBuffer& b = frameBuffer;
    const double rate = track.waveFormat.samplesPerSec;
    if (!(rate > 0.0)) return 0;
    const auto time = static_cast<float>((b.hop / rate) * frame + b.firstSample / rate);
    return roundQuotient(time, static_cast<float>(track.blockDuration));
}

std::int32_t roundQuotient(float a, float b) {
    if (b == 0.0f) return 0;
    const float x = 2.0f * a / b;
    if (!std::isfinite(x)) return 0;
    const double n = std::trunc(static_cast<double>(x));
    // For non-negative values an odd n means the fraction of a / b is at least one half: 5 / 2
    // gives x = 5 and the result 3, while 2.4 / 1 gives x = 4.8, n = 4 and the result 2.
    if (std::fmod(n, 2.0) != 0.0) return static_cast<std::int32_t>(std::trunc((static_cast<double>(x) + 1.0) * 0.5));
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(x) * 0.5));
}

}  // namespace cx
