#include "engine/percussion_events.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/group_pipeline.h"
#include "engine/group_store.h"
#include "tests/engine/slice_memory_fixture.h"
#include "trackdoc/project_document.h"

namespace cx::test {
namespace {

constexpr std::int32_t kFrames = 100;
constexpr double kBlock = 0.01;

// A live-input track of 0.01 s blocks whose band spectra tests paint, with
// the pipeline at its final chunk so that the whole window is searched.
class PercussionEvents : public SliceMemoryTest {
protected:
    void SetUp() override {
        SliceMemoryTest::SetUp();
        resetGroupPipelineState();
        projectViewState().percussionIdCounter = 0;
        track(kBlock, kFrames);
        sliceMemoryState().bandSpectrumFrames.assign(kFrames, BandSpectrumFrame{});
        GroupPipelineState& p = groupPipelineState();
        p.finalChunk = true;
        p.pipelineLimitFrame = kFrames;
        p.liveInputTrack = true;
    }
    void TearDown() override {
        TrackRecord& t = currentTrackRecord();
        for (std::uint32_t i = 0; i < t.noteCount; ++i) {
            delete t.notes[i].chordEntries[0].envelope;
            t.notes[i].chordEntries[0].envelope = nullptr;
        }
        freePercussionEvents(-1);
        resetGroupPipelineState();
        SliceMemoryTest::TearDown();
    }
    static int bandOf(double hz) {
        int k = 0;
        while (halfSemitoneBandFrequency(k) < hz) ++k;
        return k;
    }
    // Energy over frames [first, first + n) in the bands of [low, high) Hz,
    // shaped by `shape` (band offset from the middle band -> factor).
    template <class Shape>
    void paint(std::int32_t first, std::int32_t n, double low, double high, Shape shape) {
        const int a = bandOf(low);
        const int b = bandOf(high);
        const double level = 200.0 * scaleLevelToBlock(0.02f);
        for (std::int32_t j = first; j < first + n; ++j) {
            for (int k = a; k < b; ++k) {
                sliceMemoryState().bandSpectrumFrames[j].bands[k] = static_cast<float>(level * shape(k - (a + b) / 2));
            }
        }
    }
    static double spectrumSum() {
        double sum = 0.0;
        for (const BandSpectrumFrame& f : sliceMemoryState().bandSpectrumFrames) {
            for (float v : f.bands) sum += v;
        }
        return sum;
    }
    // A note at `start` seconds whose single entry's group lasts `frames`.
    void note(float start, std::int32_t frames) {
        ASSERT_TRUE(CXAddNote(trackDocument().currentTrack));
        TrackRecord& t = currentTrackRecord();
        NoteRecord& n = t.notes[t.noteCount - 1];
        n.start = n.soundStart = start;
        n.end = n.soundEnd = static_cast<float>(start + frames * kBlock);
        n.chordEntryCount = 1;
        ChordEntry& e = n.chordEntries[0];
        e.pitch = 60;
        std::fill(std::begin(e.harmonicRefs), std::end(e.harmonicRefs), -1);
        e.envelope = new HarmonicGroup;
        ASSERT_TRUE(allocateHarmonicGroupArrays(*e.envelope, static_cast<std::uint32_t>(frames), false));
        e.envelope->startFrame = 0;
        e.envelope->endFrame = frames;
    }
};

// A burst with a core of 7 bands standing above a broad floor.
double peaked(int offset) { return std::abs(offset) <= 3 ? 1.0 : 0.3; }

TEST_F(PercussionEvents, NoiseBurstBecomesOneHiHatThatMovesTheCoincidingNoteStart) {
    paint(20, 10, 3000.0, 8000.0, peaked);
    note(0.25f, 30);
    ASSERT_TRUE(extractPercussionEvents(0, kFrames));
    TrackRecord& t = currentTrackRecord();
    ASSERT_EQ(t.percussionEventCount, 1u);
    const PercussionEvent& e = t.percussionEvents[0];
    EXPECT_EQ(e.startFrame, 20);
    EXPECT_EQ(e.frameCount, 10);
    // The band range grows one band past the patch on each side (the
    // three-band sums there still reach an eighth of the peak).
    EXPECT_EQ(e.lowBand, bandOf(3000.0) - 1);
    EXPECT_EQ(e.highBand, bandOf(8000.0) + 1);
    EXPECT_EQ(e.drumKey, 0);
    EXPECT_EQ(spectrumSum(), 0.0);  // the patch was taken out of the spectra

    matchPercussionToNotes(0, kFrames);
    EXPECT_EQ(e.drumKey, kHiHatDrumKey);
    EXPECT_TRUE(e.flags & kPercussionAttached);
    const NoteRecord& n = t.notes[0];
    EXPECT_EQ(n.chordEntries[0].harmonicRefs[0], e.id);
    // The note now starts with the event; its group moved later by 5 frames.
    EXPECT_FLOAT_EQ(n.soundStart, 0.2f);
    EXPECT_FLOAT_EQ(n.start, 0.2f);
    EXPECT_EQ(n.chordEntries[0].envelope->startFrame, 5);
    EXPECT_EQ(e.startFrame, 0);  // counted from the note's first block
}

TEST_F(PercussionEvents, NarrowPatchIsClearedWithoutAnEvent) {
    paint(20, 10, 5000.0, 5300.0, [](int) { return 1.0; });  // two or three bands
    ASSERT_TRUE(extractPercussionEvents(0, kFrames));
    EXPECT_EQ(currentTrackRecord().percussionEventCount, 0u);
    EXPECT_EQ(spectrumSum(), 0.0);
}

TEST_F(PercussionEvents, FlatLongOrLowEventsAreNotHiHats) {
    struct Case {
        const char* what;
        std::int32_t frames;
        double low, high;
        double (*shape)(int);
    };
    const Case cases[] = {
        {"flat spectrum: wide core", 10, 3000.0, 8000.0, [](int) { return 1.0; }},
        {"0.6 s long", 60, 3000.0, 8000.0, peaked},
        {"below 4 kHz", 10, 800.0, 3000.0, peaked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sliceMemoryState().bandSpectrumFrames.assign(kFrames, BandSpectrumFrame{});
        freePercussionEvents(-1);
        paint(10, c.frames, c.low, c.high, c.shape);
        ASSERT_TRUE(extractPercussionEvents(0, kFrames));
        ASSERT_EQ(currentTrackRecord().percussionEventCount, 1u);
        PercussionEvent& e = currentTrackRecord().percussionEvents[0];
        classifyPercussionEvent(e);
        EXPECT_EQ(e.drumKey, 0);
    }
}

TEST_F(PercussionEvents, FullEntryTakesNoMoreEvents) {
    paint(20, 10, 3000.0, 8000.0, peaked);
    note(0.25f, 30);
    ChordEntry& entry = currentTrackRecord().notes[0].chordEntries[0];
    for (int i = 0; i < kChordEntryHarmonicRefs; ++i) entry.harmonicRefs[i] = 1000 + i;
    ASSERT_TRUE(extractPercussionEvents(0, kFrames));
    matchPercussionToNotes(0, kFrames);
    const PercussionEvent& e = currentTrackRecord().percussionEvents[0];
    EXPECT_FALSE(e.flags & kPercussionAttached);
    EXPECT_EQ(e.startFrame, 20);
    EXPECT_FLOAT_EQ(currentTrackRecord().notes[0].soundStart, 0.25f);
}

TEST_F(PercussionEvents, NormalChunksTrailThePipelineByHalfASecond) {
    paint(20, 10, 3000.0, 8000.0, peaked);
    GroupPipelineState& p = groupPipelineState();
    p.finalChunk = false;
    const SliceWindowSizes sizes = sliceWindowSizes();
    const std::int32_t h = (sizes.pipelineDelayChunks / 2) * sizes.div;
    ASSERT_GT(h, 0);
    ASSERT_TRUE(extractPercussionEvents(h - 1, kFrames));
    EXPECT_EQ(currentTrackRecord().percussionEventCount, 0u);
}

}  // namespace
}  // namespace cx::test
