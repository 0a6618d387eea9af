#include "engine/percussion/percussion_events.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/groups/group_pipeline.h"
#include "engine/groups/group_store.h"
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
    ASSERT_TRUE(extractPercussionEvents(currentTrackRecord(), 0, kFrames));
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

    matchPercussionToNotes(currentTrackRecord(), 0, kFrames);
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
    ASSERT_TRUE(extractPercussionEvents(currentTrackRecord(), 0, kFrames));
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
        ASSERT_TRUE(extractPercussionEvents(currentTrackRecord(), 0, kFrames));
        ASSERT_EQ(currentTrackRecord().percussionEventCount, 1u);
        PercussionEvent& e = currentTrackRecord().percussionEvents[0];
        classifyPercussionEvent(currentTrackRecord(), e);
        EXPECT_EQ(e.drumKey, 0);
    }
}

TEST_F(PercussionEvents, FullEntryTakesNoMoreEvents) {
    paint(20, 10, 3000.0, 8000.0, peaked);
    note(0.25f, 30);
    ChordEntry& entry = currentTrackRecord().notes[0].chordEntries[0];
    for (int i = 0; i < kChordEntryHarmonicRefs; ++i) entry.harmonicRefs[i] = 1000 + i;
    ASSERT_TRUE(extractPercussionEvents(currentTrackRecord(), 0, kFrames));
    matchPercussionToNotes(currentTrackRecord(), 0, kFrames);
    const PercussionEvent& e = currentTrackRecord().percussionEvents[0];
    EXPECT_FALSE(e.flags & kPercussionAttached);
    EXPECT_EQ(e.startFrame, 20);
    EXPECT_FLOAT_EQ(currentTrackRecord().notes[0].soundStart, 0.25f);
}

TEST_F(PercussionEvents, NormalChunksTrailThePipelineByHalfASecond) {
    paint(20, 10, 3000.0, 8000.0, peaked);
    GroupPipelineState& p = groupPipelineState();
    p.finalChunk = false;
    const SliceWindowSizes sizes = sliceWindowSizes(currentTrackRecord());
    const std::int32_t h = (sizes.pipelineDelayChunks / 2) * sizes.div;
    ASSERT_GT(h, 0);
    ASSERT_TRUE(extractPercussionEvents(currentTrackRecord(), h - 1, kFrames));
    EXPECT_EQ(currentTrackRecord().percussionEventCount, 0u);
}

// What the wave view and playback ask of the store: copies, selection, the
// note an event hangs on and the times of events in seconds.
TEST_F(PercussionEvents, TheViewFindsCopiesAndTimesTheEvents) {
    paint(20, 10, 3000.0, 8000.0, peaked);
    paint(60, 5, 3000.0, 8000.0, peaked);
    note(0.25f, 30);
    ASSERT_TRUE(extractPercussionEvents(currentTrackRecord(), 0, kFrames));
    TrackRecord& t = currentTrackRecord();
    ASSERT_EQ(t.percussionEventCount, 2u);
    matchPercussionToNotes(currentTrackRecord(), 0, kFrames);
    PercussionEvent& attached = t.percussionEvents[0];
    PercussionEvent& free = t.percussionEvents[1];
    ASSERT_TRUE(attached.flags & kPercussionAttached);
    ASSERT_FALSE(free.flags & kPercussionAttached);

    // A copy owns its energies.
    PercussionEvent copy{};
    ASSERT_TRUE(copyPercussionEvent(attached, copy));
    EXPECT_EQ(copy.id, attached.id);
    EXPECT_EQ(copy.frameCount, attached.frameCount);
    EXPECT_EQ(copy.lowBand, attached.lowBand);
    ASSERT_NE(copy.energies, attached.energies);
    const float kept = percussionBandEnergy(attached, attached.lowBand + 3, 2);
    EXPECT_GT(kept, 0.0f);
    EXPECT_EQ(percussionBandEnergy(copy, copy.lowBand + 3, 2), kept);
    copy.energies[0] = -1.0f;
    EXPECT_NE(attached.energies[0], -1.0f);
    freePercussionEventBands(copy);
    EXPECT_EQ(copy.energies, nullptr);
    EXPECT_EQ(percussionBandEnergy(copy, copy.lowBand, 0), 0.0f);

    // The note holding an id.
    std::uint32_t noteIndex = 9;
    int entry = 9;
    EXPECT_TRUE(findNoteWithPercussionEvent(attached.id, -1, noteIndex, entry));
    EXPECT_EQ(noteIndex, 0u);
    EXPECT_EQ(entry, 0);
    EXPECT_FALSE(findNoteWithPercussionEvent(free.id, -1, noteIndex, entry));
    EXPECT_FALSE(findNoteWithPercussionEvent(-1, -1, noteIndex, entry));

    // Times: the attached event counts from its note's start (0.2 s now).
    double start = 0.0, end = 0.0;
    ASSERT_TRUE(percussionEventTimes(currentTrackRecord(), attached, start, end));
    EXPECT_NEAR(start, 0.2, 1e-6);
    EXPECT_NEAR(end, 0.3, 1e-6);
    ASSERT_TRUE(percussionEventTimes(currentTrackRecord(), free, start, end));
    EXPECT_NEAR(start, 0.6, 1e-6);
    EXPECT_NEAR(end, 0.65, 1e-6);

    // Selection: only free selected events give a time range.
    double first = 0.0, last = 0.0;
    EXPECT_FALSE(selectedPercussionTimeRange(currentTrackRecord(), first, last));
    EXPECT_EQ(first, -1.0);
    EXPECT_EQ(last, -1.0);
    attached.selected = 1;
    EXPECT_TRUE(isPercussionEventSelected(attached.id));
    EXPECT_FALSE(selectedPercussionTimeRange(currentTrackRecord(), first, last));
    free.selected = 1;
    EXPECT_TRUE(selectedPercussionTimeRange(currentTrackRecord(), first, last));
    EXPECT_NEAR(first, 0.6, 1e-6);
    EXPECT_NEAR(last, 0.65, 1e-6);
    deselectPercussionEvents();
    EXPECT_FALSE(isPercussionEventSelected(attached.id));
    EXPECT_FALSE(isPercussionEventSelected(free.id));
    EXPECT_FALSE(isPercussionEventSelected(12345));

    // An attached event whose note is gone keeps its own frames' times.
    t.notes[0].chordEntries[0].harmonicRefs[0] = -1;
    EXPECT_FALSE(percussionEventTimes(currentTrackRecord(), attached, start, end));
    EXPECT_NEAR(start, 0.0, 1e-6);
}

}  // namespace
}  // namespace cx::test
