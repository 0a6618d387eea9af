// The per-chunk driver of the wave feed in the tray's MIDI-input mode, with
// the frequency-table engine: recognition runs every half of the MIDI
// driver's latency, its notes are echoed, and the track is kept a rolling
// window once the onset search passes two seconds.
#include <gtest/gtest.h>

#include "tests/trackdoc/live_midi/live_midi_fixture.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/wave_format.h"

namespace cx::test {
namespace {

// 51,200 samples a second: blocks of 512 samples last 10 ms; a window is
// ten blocks.
constexpr std::uint32_t kRate = 51200;
constexpr std::uint32_t kWindowBlocks = 10;

class MidiInputFeed : public LiveMidiTest {
protected:
    void SetUp() override {
        LiveMidiTest::SetUp();
        audioInputOptions().monophonicRecognition = true;
        trackAudioSettings().midiDriverLatency = 2.0;
        InputAssistantState& modes = inputAssistantState();
        modes.midiInputActive = true;
        modes.mainWindowOpen = false;
        output->recording = true;
        ASSERT_EQ(createEchoPort(), 0);
        TrackRecord& t = trackRecord(0);
        t.flags |= kTrackNoWaveAudio;  // the wave file is not the test's matter
        t.waveFormat = makePcmFormat(kRate, 16, 1);
        WaveFeedServices& feed = waveFeedServices();
        feed.analysisWindowBytes = [] { return kWindowBlocks * 512 * 2; };
        feed.analysisLeadInBytes = [] { return 0u; };
        feed.computeHiresFrames = [](const TrackRecord&, std::uint32_t) { return 0; };
        feed.createFTBlocks = [](TrackRecord&, std::uint32_t p) {
            trackRecord(0).blockCount += kWindowBlocks;
            trackRecord(0).windowEndBlock += kWindowBlocks;
            return static_cast<std::int32_t>(p + kWindowBlocks * 512);
        };
        feed.recogniseNotes = [this](TrackRecord&, std::uint32_t, std::uint32_t) {
            ++recognitions;
            if (addNoteOnRecognition) {
                EXPECT_TRUE(CXAddNote(0));
                NoteRecord& n = trackRecord(0).notes[trackRecord(0).noteCount - 1];
                n.start = n.soundStart = 4.9f;
                n.end = n.soundEnd = 5.0f;
                n.chordEntryCount = 1;
                n.chordEntries[0].pitch = 64;
            }
            return trackRecord(0).blockCount;
        };
        feed.hiresFirstSample = [this] { return hiresFirst; };
        feed.discardHiresFramesBefore = [this](std::uint32_t a) { hiresFirst = std::max(hiresFirst, a); };
        feed.setHiresFirstSample = [this](std::uint32_t a) { hiresFirst = a; };
    }
    void TearDown() override {
        resetInputFeedState();
        resetInputAssistantState();
        LiveMidiTest::TearDown();
    }

    // The track holds `seconds` of capture, settled `settled` seconds in;
    // recognition last started `sinceRecognition` seconds ago and took
    // nearly all of that time. One chunk of a window is analysed.
    void chunk(double seconds, double settled, double sinceRecognition) {
        TrackRecord& t = trackRecord(0);
        t.blockCount = static_cast<std::uint32_t>(seconds / kBlock + 0.5);
        t.windowFirstBlock = 0;
        t.windowEndBlock = t.blockCount;
        InputFeedState& s = inputFeedState();
        s.currentWaveFormat = makePcmFormat(kRate, 16, 1);
        s.captureActive = true;
        s.captureStartPending = -1;
        s.startSample = 0;
        s.samplesFed = t.blockCount * 512;
        s.captureWritePosition = (s.samplesFed + kWindowBlocks * 512) * 2;
        s.inputReadBytes = s.captureWritePosition;
        s.chunkBytes = kWindowBlocks * 512 * 2;
        s.settledSample = static_cast<std::uint32_t>(settled * kRate);
        s.reanalysisTail = 2.0f;
        s.onsetTail = 1.0f;
        s.lastRecognitionStart = static_cast<std::int32_t>(clockCs - std::llround(sinceRecognition * 100.0));
        s.lastRecognitionEnd = static_cast<std::int32_t>(clockCs - 1);
        cantorixonWaveData();
    }

    int recognitions = 0;
    bool addNoteOnRecognition = false;
    std::uint32_t hiresFirst = 0;
};

TEST_F(MidiInputFeed, RecognitionRunsEveryHalfOfTheDriversLatencyAndItsNotesAreEchoed) {
    struct Case {
        const char* name;
        bool midiInput;
        double since;  // seconds since recognition last started
        int runs;
    };
    const Case cases[] = {
        {"half the latency has passed", true, 1.0, 1},
        {"less than half", true, 0.9, 0},
        {"without the MIDI-input mode the duty rules", false, 1.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognitions = 0;
        inputAssistantState().midiInputActive = c.midiInput;
        chunk(1.5, 0.5, c.since);
        EXPECT_EQ(recognitions, c.runs);
        EXPECT_FLOAT_EQ(inputFeedState().trimmedSeconds, 0.0f) << "the onset search is not yet 2 s in";
    }
    // A note recognised is echoed while the port's client records.
    inputAssistantState().midiInputActive = true;
    addNoteOnRecognition = true;
    // Echo song time = clock - origin - latency = 1000 - 996 - 2 = 2 s.
    waveFeedState().songTimeOrigin = 996.0;
    chunk(5.0, 0.5, 1.0);
    ASSERT_EQ(recognitions, 1);
    EXPECT_EQ(liveEchoState().schedule.size(), 1u);
}

TEST_F(MidiInputFeed, OnceTheOnsetSearchPassesTwoSecondsTheTrackIsARollingWindow) {
    // Settled at 5 s: recognition is repeated from 3 s, the onset search
    // from 2 s; the time before 2 s less a block goes.
    hiresFirst = 0;
    chunk(6.0, 5.0, 1.0);
    ASSERT_EQ(recognitions, 1);
    const InputFeedState& s = inputFeedState();
    const TrackRecord& t = trackRecord(0);
    constexpr std::uint32_t kRemovedBlocks = 199;
    constexpr std::uint32_t kRemovedSamples = kRemovedBlocks * 512;
    EXPECT_EQ(t.blockCount, 600 + kWindowBlocks - kRemovedBlocks);
    EXPECT_NEAR(s.trimmedSeconds, kRemovedBlocks * kBlock, 1e-4);
    EXPECT_EQ(s.samplesFed, (600 + kWindowBlocks) * 512 - kRemovedSamples);
    EXPECT_EQ(s.settledSample, (600 + kWindowBlocks) * 512 - kRemovedSamples);
    EXPECT_EQ(s.inputReadBytes, (600 + kWindowBlocks) * 1024 - kRemovedSamples * 2);
    EXPECT_EQ(s.ftBlocksWritten, t.blockCount);
    EXPECT_EQ(t.windowFirstBlock, 0u);
    EXPECT_EQ(t.windowEndBlock, t.blockCount);
    EXPECT_EQ(hiresFirst, 0u) << "the frames kept start the track again";
    EXPECT_TRUE(ui.texts().empty());
    // The next chunk trims again from the new counts, and the total grows.
    chunk(6.0, 5.0, 1.0);
    EXPECT_NEAR(s.trimmedSeconds, 2 * kRemovedBlocks * kBlock, 1e-4);
}

}  // namespace
}  // namespace cx::test
