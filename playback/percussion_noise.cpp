/*
 * Renders one percussion event by weighting the spectra of freshly made white noise.
 * renderPercussionEvent picks the frame length, fills all frames with noise and their spectra,
 * then hands them to shapePercussionNoise, which weights the bins, transforms back and adds the
 * result into the caller's buffer. The generator, the spare Gaussian value and the running maximum
 * live in one noiseState that all calls share without a lock, so the samples an event gets depend
 * on what was rendered before it. Resetting that state makes a sequence of renders repeatable.
 */
#include "playback/percussion_noise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <new>
#include <vector>

#include "engine/groups/group_playback.h"
#include "platform/fft.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// The float literal widened to double holds pi to about seven digits, enough for the cross-fade
// ramp, its one use here.
constexpr double kPi = 3.1415927f;

PercussionNoiseState noiseState;

// The block's start, centre and end amplitudes turned into a per-sample
// envelope: from the start value to the centre over the first half of the
// block and from the centre to the end value over the second half.
double envelopeAt(int k, int count, int half, double startValue, double centre, double endValue) {
    // half is the nominal half block and must not be 0, while count is the block's real sample
    // count. With count 4, half 2, start 0, centre 1 and end 0 the four samples get 0, 0.5, 0.5
    // and 0.
    if (k < count / 2) return ((half - k) * startValue + k * centre) / half;
    // Counts back from the last sample, so k = count - 1 gives c = 0 and lands exactly on the end
    // value.
    const int c = count - k - 1;
    return ((half - c) * endValue + c * centre) / half;
}

}  // namespace

PercussionNoiseState& percussionNoiseState() { return noiseState; }
void resetPercussionNoiseState() { noiseState = PercussionNoiseState{}; }

int noiseRandom() {
    // A linear congruential generator whose bits 16..30 give 15-bit values,
    // so that both halves of the unit square are reached.
    noiseState.generator = noiseState.generator * 214013u + 2531011u;
    // The unsigned state wraps modulo 2^32 by design of the generator. From the seed 1 the state
    // becomes 2745024, whose upper part gives 41.
    return static_cast<int>((noiseState.generator >> 16) & 0x7FFFu);
}

double gaussianNoise() {
    // The spare of the last pair is used up before new uniform values are drawn, so every second
    // call leaves the generator alone.
    if (noiseState.hasCachedValue) {
        noiseState.hasCachedValue = false;
        return noiseState.cachedValue;
    }
    double u1 = 0.0, u2 = 0.0, s = 0.0;
    // Pairs outside the unit circle are drawn again. s = 0 must go too, since the logarithm and
    // the division below need s > 0, and s < 1 keeps the root's argument positive.
    do {
        // Maps 0 to -1 and 32767 to 1.
        u1 = noiseRandom() * 2.0 / 32767.0 - 1.0;
        u2 = noiseRandom() * 2.0 / 32767.0 - 1.0;
        s = u1 * u1 + u2 * u2;
    } while (!(s > 0.0 && s < 1.0));
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    noiseState.cachedValue = u1 * f;
    noiseState.hasCachedValue = true;
    return u2 * f;
}

float percussionEnergyAtFrame(const PercussionEvent& event, int band, std::int32_t frame) {
    if (!event.energies || band < event.lowBand || band >= event.highBand) return 0.0f;
    // The difference is taken in 64 bits so that distant frames cannot overflow it.
    const std::int64_t at = std::int64_t{frame} - event.startFrame;
    if (at < 0 || at >= event.frameCount) return 0.0f;
    const int bands = event.highBand - event.lowBand;
    // Energies are stored frame after frame, one value per band. With bands 10 to 13 (highBand
    // 14), band 11 at the third frame is at index 2 * 4 + 1 = 9.
    return event.energies[at * bands + (band - event.lowBand)];
}

std::uint32_t percussionFrameSize(const PercussionEvent& event, double sampleRate) {
    double low = 0.0, high = 0.0;
    // highBand is exclusive, so the last band is one below it; the clamp keeps the index from
    // going negative when highBand is 0.
    halfSemitoneBandEdges(std::max(0, event.highBand - 1), low, high);
    const double resolution = high > 300.0 ? 43.0 : high > 120.0 ? 22.0 : 12.0;
    // At 44100 Hz with an upper edge above 300 Hz this is 44100 / 43 / 2 = 512.8, cut to 512, so
    // the frame is 512 long. Without the cut the loop below would go on to 1024.
    const double wanted = std::trunc(sampleRate / resolution * 0.5);
    std::uint32_t w = 1;
    while (w < wanted && w < (1u << 30)) w <<= 1;
    return w;
}

namespace {

struct NoiseFrames {
    std::uint32_t w = 0;       // frame length
    std::uint32_t half = 0;    // bins kept per frame: w / 2 + 1
    std::uint32_t frames = 0;  // n / w
    std::vector<std::complex<float>> noise;         // frames x half
    std::vector<std::complex<double>> accumulator;  // frames x half
};

// Weights the noise spectra band by band with the event's envelope and adds
// the frames, transformed back, into out.
void shapePercussionNoise(std::span<double> out, const PercussionEvent& event, NoiseFrames& v,
                          std::uint32_t firstBlock, std::uint32_t endBlock, std::uint32_t sampleCount,
                          double maximum) {
    const TrackRecord& track = currentTrackRecord();
    const double rate = track.waveFormat.samplesPerSec;
    const std::uint32_t w = v.w;
    const double binWidth = rate / w;
    // Stops one short of the last kept bin, w / 2. As bands start at lo + 1, bin 0 is left out as
    // well, and both stay zero in the accumulator.
    const int topBin = static_cast<int>(w / 2) - 1;
    std::fill(v.accumulator.begin(), v.accumulator.end(), std::complex<double>{});

    const std::int64_t eventStart = event.startFrame;
    const std::int64_t eventEnd = eventStart + event.frameCount;
    // Frames outside the rendered blocks add nothing.
    if (eventStart < firstBlock) return;
    // F is where the event's first sample falls in out; the sums below count samples from the
    // event's start and add F on writing.
    const auto F = static_cast<std::int64_t>(blockSpanToSampleCount(static_cast<std::uint32_t>(eventStart), firstBlock));
    const auto L = static_cast<std::int64_t>(out.size());
    if (F >= L || maximum <= 0.0 || track.binStep <= 0.0f) return;

    const std::int64_t clipStart = std::max<std::int64_t>(eventStart, firstBlock);
    const std::int64_t clipEnd = std::min<std::int64_t>(eventEnd, endBlock);
    const auto E = static_cast<int>(samplesPerBlock());
    const int h = E / 2;
    // Dividing by maximum brings the largest noise bin made so far to magnitude 1. As the maximum
    // grows from call to call, this factor gets smaller for the same event.
    const double scale = binWidth / track.binStep * 0.5 / maximum;
    const auto amplitude = [&](double x) { return E > 0 ? std::sqrt(x * x / E) * scale : 0.0; };

    std::vector<double> frameWeight(v.frames);
    // Carries the last bin of the band before, so that no bin is weighted by two bands.
    int previousHi = 0;
    for (int band = event.lowBand; band < event.highBand; ++band) {
        double lowEdge = 0.0, highEdge = 0.0;
        halfSemitoneBandEdges(band, lowEdge, highEdge);
        // A band takes the bins lo + 1 to hi. With bins 10 Hz wide, edges of 100 and 118 Hz give
        // lo = 10 and hi = 12, thus bins 11 and 12. Low bands narrower than a bin can come out
        // empty and are skipped.
        const int lo = std::max(previousHi, static_cast<int>(std::min<double>(topBin, lowEdge / binWidth + 0.5)));
        const int hi = std::max(previousHi, static_cast<int>(std::min<double>(topBin, highEdge / binWidth + 0.5)));
        if (hi <= lo) continue;
        previousHi = hi;
        if (h <= 0) continue;

        std::fill(frameWeight.begin(), frameWeight.end(), 0.0);
        for (std::int64_t i = clipStart; i < clipEnd; ++i) {
            const auto block = static_cast<std::int32_t>(i);
            const double e = percussionEnergyAtFrame(event, band, block);
            // Adjoining blocks meet at the mean of their energies: 0.2 followed by 0.6 ends the
            // one and starts the other at 0.4. The event's outer ends go to 0, so it neither
            // starts nor stops with a jump.
            const double startValue = i == clipStart ? 0.0 : (percussionEnergyAtFrame(event, band, block - 1) + e) / 2.0;
            const double endValue = i == eventEnd - 1 ? 0.0 : (e + percussionEnergyAtFrame(event, band, block + 1)) / 2.0;
            const double As = amplitude(startValue), Ac = amplitude(e), Ae = amplitude(endValue);
            const auto p0 = blockSpanToSampleCount(static_cast<std::uint32_t>(i), firstBlock);
            const auto p1 = blockSpanToSampleCount(static_cast<std::uint32_t>(i + 1), firstBlock);
            // The length is the difference of two positions counted from the same block, so one
            // block ends exactly where the next begins, even if lengths vary by rounding.
            const int O = p1 > p0 ? static_cast<int>(p1 - p0) : 0;
            // Noise frames are counted from the event's start, not from firstBlock, so the sample
            // index needs this second origin.
            const std::int64_t base =
                blockSpanToSampleCount(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(eventStart));
            for (int k = 0; k < O; ++k) {
                const std::int64_t frame = (base + k) / w;
                if (frame >= v.frames) break;
                // The envelope is summed, not averaged: a frame the event covers only in part gets
                // a smaller weight. The division by w after the inverse transform makes it a mean
                // over the full frame.
                frameWeight[static_cast<std::size_t>(frame)] += envelopeAt(k, O, h, As, Ac, Ae);
            }
        }
        for (std::uint32_t f = 0; f < v.frames; ++f) {
            const double weight = frameWeight[f];
            if (weight == 0.0) continue;
            const std::size_t row = std::size_t{f} * v.half;
            for (int b = lo + 1; b <= hi; ++b) {
                const std::complex<float> n = v.noise[row + b];
                v.accumulator[row + b] += weight * std::complex<double>(n.real(), n.imag());
            }
        }
    }

    // Back to samples, frame by frame, with quarter-frame cross-fades.
    const auto S = static_cast<std::int64_t>(sampleCount);
    const std::int64_t q = w / 4;
    if (q <= 0) return;
    std::vector<double> g(static_cast<std::size_t>(q));
    // A raised sine from 0 towards 1. For q = 4 the values are about 0, 0.15, 0.5 and 0.85; read
    // backwards it gives the fade-out.
    for (std::int64_t k = 0; k < q; ++k) g[k] = (std::sin((static_cast<double>(k) / q - 0.5) * kPi) + 1.0) / 2.0;
    // How far the bridging copy may reach back before a frame's start: a quarter frame, or less
    // when the event begins nearer than that to the start of out.
    const std::int64_t d = std::min(q, F);
    InverseRealFft inverse(w);
    for (std::uint32_t j = 0; j < v.frames; ++j) {
        const std::int64_t J = std::int64_t{j} * w;
        const std::size_t row = std::size_t{j} * v.half;
        for (std::uint32_t b = 0; b < v.half; ++b) {
            const std::complex<double> a = v.accumulator[row + b];
            inverse.input()[b] = {static_cast<float>(a.real()), static_cast<float>(a.imag())};
        }
        inverse.execute();
        const float* y = inverse.output();
        const auto at = [&](std::int64_t k) { return static_cast<double>(y[k]) / w; };
        // The first half once more, d samples early, to bridge the join.
        if (j > 0 && S - J + d >= w) {
            for (std::int64_t k = 0; k < 2 * q; ++k) {
                const std::int64_t p = F + J - d + k;
                if (p < 0) continue;
                if (p >= L) break;
                out[static_cast<std::size_t>(p)] += at(k) * (k < q ? g[k] : g[2 * q - 1 - k]);
            }
        }
        if (F + J >= L) break;
        // With w = 16 and d = 4, frame 1 has its bridge on samples 12 to 19 and its main copy
        // rises over 16 to 19 while the bridge falls. With d = 0 the bridge moves to 16 to 23, so
        // the main copy waits until sample 20.
        const std::int64_t R = j == 0 ? 0 : q - d;
        const std::int64_t U = std::min<std::int64_t>(w, S - J);
        // A piece too short for a full fade-in and fade-out is dropped, which also keeps the two
        // ramps from overlapping below.
        if (U - R < 2 * q) continue;
        for (std::int64_t k = R; k < U; ++k) {
            const std::int64_t p = F + J + k;
            if (p >= L) break;
            const double weight = k >= U - q ? g[U - 1 - k] : k < R + q ? g[k - R] : 1.0;
            out[static_cast<std::size_t>(p)] += at(k) * weight;
        }
    }
}

}  // namespace

bool renderPercussionEvent(std::span<double> out, const PercussionEvent& event, std::uint32_t firstBlock,
                           std::uint32_t endBlock, bool selectedOnly, int flags) {
    (void)flags;
    if (selectedOnly && !event.selected) return true;
    const double rate = currentTrackRecord().waveFormat.samplesPerSec;
    if (!(rate > 0.0) || event.frameCount == 0) return true;
    const std::uint32_t start = static_cast<std::uint32_t>(std::max(0, event.startFrame));
    const std::uint32_t sampleCount = blockSpanToSampleCount(start + event.frameCount, start);

    NoiseFrames v;
    v.w = percussionFrameSize(event, rate);
    if (v.w < 4) return true;
    v.half = v.w / 2 + 1;
    // The extra frame holds the remainder: 1000 samples at w = 512 need 2 frames. When the count
    // divides evenly, that frame has no samples and the shaping skips it.
    v.frames = sampleCount / v.w + 1;
    std::unique_ptr<RealFft> forward;
    // All memory is taken before the first random value is drawn, so a failed allocation leaves
    // both out and the noise state as they were.
    try {
        v.noise.resize(std::size_t{v.frames} * v.half);
        v.accumulator.resize(v.noise.size());
        forward = std::make_unique<RealFft>(v.w);
    } catch (const std::bad_alloc&) {
        return true;  // no room: the event is left out
    }

    // A reference into the shared state, so the maximum outlives this call. All frames are made
    // before any is shaped, because the scale needs the maximum over the whole event. An event
    // that then adds nothing has still advanced the generator.
    double& maximum = noiseState.noiseMaximum;
    for (std::uint32_t f = 0; f < v.frames; ++f) {
        float* frame = forward->input();
        for (std::uint32_t k = 0; k < v.w; ++k) frame[k] = static_cast<float>(gaussianNoise() * 32767.0);
        forward->execute();
        std::complex<float>* row = v.noise.data() + std::size_t{f} * v.half;
        std::copy(forward->output(), forward->output() + v.half, row);
        for (std::uint32_t b = 0; b < v.half; ++b) maximum = std::max(maximum, static_cast<double>(std::abs(row[b])));
    }
    shapePercussionNoise(out, event, v, firstBlock, endBlock, sampleCount, maximum);
    return true;
}

}  // namespace cx
