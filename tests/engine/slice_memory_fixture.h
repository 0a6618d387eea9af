// A current track with a chosen block duration and fine-bin grid, and a
// slice memory of a chosen number of frames that tests fill slice by slice.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/groups/group_slice.h"
#include "engine/groups/group_slice_memory.h"
#include "engine/groups/harmonic_group.h"
#include "tests/engine/ft_analysis_fixture.h"
#include "trackdoc/track_store.h"

namespace cx::test {

class SliceMemoryTest : public FTAnalysisTest {
protected:
    void SetUp() override {
        FTAnalysisTest::SetUp();
        resetSliceMemoryState();
        resetHarmonicGroupLists();
        resetHarmonicGroupHooks();
    }
    void TearDown() override {
        resetSliceMemoryState();
        resetHarmonicGroupLists();
        resetHarmonicGroupHooks();
        FTAnalysisTest::TearDown();
    }

    // A current track of `rate` Hz whose blocks last blockDuration seconds,
    // with fine bins of binStep Hz from binBase Hz, and `frames` empty,
    // filled slice frames from block windowFirst on.
    TrackRecord& track(double blockDuration, std::int32_t frames, float binStep = 2.0f, float binBase = 16.0f,
                       std::uint32_t windowFirst = 0) {
        CXAddTrack(trackDocument().trackCount, false, true);
        trackDocument().currentTrack = trackDocument().trackCount - 1;
        TrackRecord& t = currentTrackRecord();
        t.waveFormat = makePcmFormat(32768, 16, 1);
        t.blockDuration = blockDuration;
        t.binStep = binStep;
        t.binBaseFrequency = binBase;
        t.windowFirstBlock = windowFirst;
        t.windowEndBlock = windowFirst + static_cast<std::uint32_t>(frames);
        SliceMemoryState& m = sliceMemoryState();
        m.sliceFrames.assign(static_cast<std::size_t>(frames), SliceFrame{});
        m.sliceMemoryFrames = static_cast<std::uint32_t>(frames);
        m.sliceFramesEnd = windowFirst + static_cast<std::uint32_t>(frames);
        return t;
    }

    // The fine bin of a frequency on the test grid.
    static std::int16_t binOf(float f) {
        const TrackRecord& t = currentTrackRecord();
        return static_cast<std::int16_t>(std::trunc((f - t.binBaseFrequency) / t.binStep));
    }

    // Appends a slice of `peaks` numbered harmonics of f0 with the given
    // first amplitude (the others half as loud each step), each peak's band
    // +-halfBand bins around its frequency.
    static GroupSlice& addSlice(std::int32_t frame, float f0, float amplitude, int peaks = 4, int halfBand = 3) {
        SliceFrame& sf = sliceMemoryState().sliceFrames.at(static_cast<std::size_t>(frame));
        EXPECT_LT(sf.count, kMaxFrameSlices);
        GroupSlice& s = sf.slices[sf.count++];
        s = GroupSlice{};
        s.f0 = f0;
        s.chainId = -1;
        s.savedChainId = -1;
        s.peakCount = static_cast<std::uint8_t>(peaks);
        float a = amplitude;
        for (int p = 0; p < peaks; ++p) {
            SlicePeak& k = s.peaks[p];
            k.number = static_cast<std::uint8_t>(p + 1);
            k.amplitude = a;
            a /= 2.0f;
            const std::int16_t b = binOf(f0 * static_cast<float>(p + 1));
            k.lowBin = k.linkLowBin = static_cast<std::int16_t>(b - halfBand);
            k.highBin = k.linkHighBin = static_cast<std::int16_t>(b + halfBand);
        }
        return s;
    }

    // A run of slices over frames [from, to) with the fundamental f(frame)
    // and the amplitude a(frame).
    template <typename F, typename A>
    static void addRun(std::int32_t from, std::int32_t to, F f, A a, int peaks = 4) {
        for (std::int32_t t = from; t < to; ++t) addSlice(t, f(t), a(t), peaks);
    }
    static void addSteady(std::int32_t from, std::int32_t to, float f0, float amplitude, int peaks = 4) {
        addRun(from, to, [=](std::int32_t) { return f0; }, [=](std::int32_t) { return amplitude; }, peaks);
    }

    static SliceFrame& frameAt(std::int32_t f) { return sliceMemoryState().sliceFrames.at(static_cast<std::size_t>(f)); }

    // The slice of frame f nearest the frequency, or null.
    static GroupSlice* sliceNear(std::int32_t f, float f0) {
        SliceFrame& sf = frameAt(f);
        GroupSlice* best = nullptr;
        for (int i = 0; i < sf.count; ++i)
            if (!best || std::abs(sf.slices[i].f0 - f0) < std::abs(best->f0 - f0)) best = &sf.slices[i];
        return best && std::abs(best->f0 - f0) < f0 * 0.01f ? best : nullptr;
    }

    // The chain ids found over frames [from, to) at about f0 (-1 for none).
    static std::vector<std::int32_t> idsAlong(std::int32_t from, std::int32_t to, float f0) {
        std::vector<std::int32_t> ids;
        for (std::int32_t f = from; f < to; ++f) {
            const GroupSlice* s = sliceNear(f, f0);
            ids.push_back(s ? s->chainId : -1);
        }
        return ids;
    }

    static std::int32_t totalSlices() {
        std::int32_t n = 0;
        for (const SliceFrame& f : sliceMemoryState().sliceFrames) n += f.count;
        return n;
    }
};

}  // namespace cx::test
