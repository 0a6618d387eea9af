// The echo schedule of the MIDI-input mode, the polling thread that plays
// it, and the echo port.
#include "trackdoc/live_note_echo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/trackdoc/live_midi/live_midi_fixture.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"

namespace cx::test {
namespace {

using Messages = std::vector<std::vector<std::uint8_t>>;

class LiveNoteEchoTest : public LiveMidiTest {
protected:
    void SetUp() override {
        LiveMidiTest::SetUp();
        // Song time = clock - origin - latency: origin 1000 s, latency 2 s.
        trackAudioSettings().midiDriverLatency = 2.0;
        waveFeedState().songTimeOrigin = 1000.0;
        trackRecord(0).blockCount = 300;  // 3 s analysed
        InputAssistantState& modes = inputAssistantState();
        modes.midiInputActive = true;
        modes.mainWindowOpen = false;
        output->recording = true;
        ASSERT_EQ(createEchoPort(), 0);
    }
    void addNote(int key, float start, float end) {
        ASSERT_TRUE(CXAddNote(0));
        NoteRecord& n = trackRecord(0).notes[trackRecord(0).noteCount - 1];
        n.start = start;
        n.end = end;
        n.chordEntryCount = 1;
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(key);
    }
    void setSongTime(double t) { clockCs = std::llround((t + 1002.0) * 100.0); }
    // One look of the polling thread at song time t.
    void lookAt(double t) {
        setSongTime(t);
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        playEchoSchedule(echoSongTime());
    }
    Messages sent() {
        std::lock_guard<std::mutex> lock(output->mutex);
        return output->sent;
    }
    const std::vector<EchoEntry>& schedule() const { return liveEchoState().schedule; }
};

TEST_F(LiveNoteEchoTest, ANoteIsSoundedFromItsStartToItsEnd) {
    addNote(60, 1.0f, 1.5f);
    setSongTime(0.5);
    scheduleLiveNoteEcho(0);
    ASSERT_EQ(schedule().size(), 1u);
    EXPECT_EQ(liveEchoState().echoFlags & 0xFFFF, 1u);
    lookAt(0.95);
    EXPECT_TRUE(sent().empty());
    lookAt(1.01);
    lookAt(1.2);  // sounding: nothing more
    EXPECT_EQ(sent(), (Messages{{0x90, 60, 72}}));
    lookAt(1.51);
    EXPECT_EQ(sent(), (Messages{{0x90, 60, 72}, {0x90, 60, 0}}));
    EXPECT_TRUE(schedule().empty());
    EXPECT_FLOAT_EQ(liveEchoState().lastEchoTime, 1.5f);
}

TEST_F(LiveNoteEchoTest, ANoteAlreadyOverWhenItIsScheduledIsNeverSounded) {
    // The last echo went out at 2 s: a note that ended before is past.
    liveEchoState().lastEchoTime = 2.0f;
    addNote(60, 1.0f, 1.9f);
    setSongTime(2.1);
    scheduleLiveNoteEcho(0);
    EXPECT_TRUE(schedule().empty());
    // One that ends after the last echo but before the polling thread looks
    // is dropped unsounded.
    addNote(62, 1.95f, 2.2f);
    scheduleNoteEcho(1);
    ASSERT_EQ(schedule().size(), 1u);
    lookAt(2.3);
    EXPECT_TRUE(schedule().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(LiveNoteEchoTest, OverlappingNotesASemitoneApartBecomeOneAndAThirdApartCutTheFirst) {
    // 60 then 61 overlapping: one echo note to the second's end.
    addNote(60, 1.0f, 1.6f);
    addNote(61, 1.3f, 2.0f);
    setSongTime(0.2);
    scheduleNoteEcho(0);
    ASSERT_EQ(schedule().size(), 1u);
    EXPECT_EQ(schedule()[0].pitch, 60);
    EXPECT_FLOAT_EQ(schedule()[0].start, 1.0f);
    EXPECT_FLOAT_EQ(schedule()[0].end, 2.0f);

    // 64 overlapping 60 by a third: the first ends where the second starts.
    liveEchoState().schedule.clear();
    addNote(64, 1.8f, 2.4f);
    scheduleNoteEcho(0);
    ASSERT_EQ(schedule().size(), 2u);
    EXPECT_FLOAT_EQ(schedule()[0].end, 1.8f);
    EXPECT_FLOAT_EQ(schedule()[1].start, 1.8f);
    EXPECT_EQ(schedule()[1].pitch, 64);
}

TEST_F(LiveNoteEchoTest, ANoteReachingTheEndOfTheAnalysedAudioSoundsUntilALaterScheduleEndsIt) {
    // The audio is analysed to 3 s; the note reaches it.
    addNote(67, 2.5f, 3.0f);
    setSongTime(2.0);
    scheduleNoteEcho(0);
    ASSERT_EQ(schedule().size(), 1u);
    EXPECT_TRUE(schedule()[0].openEnded);
    lookAt(2.6);
    lookAt(3.5);  // past its end, but open-ended: it goes on sounding
    EXPECT_EQ(sent(), (Messages{{0x90, 67, 72}}));
    // More audio: the note's end is known now.
    trackRecord(0).blockCount = 500;
    trackRecord(0).notes[0].end = 3.6f;
    scheduleNoteEcho(0);
    EXPECT_FALSE(schedule()[0].openEnded);
    EXPECT_FLOAT_EQ(schedule()[0].end, 3.6f);
    lookAt(3.61);
    EXPECT_EQ(sent(), (Messages{{0x90, 67, 72}, {0x90, 67, 0}}));
}

TEST_F(LiveNoteEchoTest, LateNotesAreCountedWithTheirLatency) {
    addNote(60, 1.0f, 1.5f);
    addNote(62, 1.6f, 2.0f);
    addNote(64, 2.1f, 2.5f);
    setSongTime(0.5);
    scheduleNoteEcho(0);
    lookAt(1.0);   // on time
    lookAt(1.55);  // off
    lookAt(1.9);   // 0.3 s late
    lookAt(2.05);
    lookAt(2.4);   // 0.3 s late
    EXPECT_EQ(liveEchoState().lateNoteCount, 2);
    // Each late note counts the driver's latency and its lateness, held to
    // 1.8..5 s and rounded to 0.1: 2.3 each.
    EXPECT_NEAR(liveEchoState().lateNoteLatencySum, 4.6f, 1e-4f);
    // A punctual note, then a late one: the count starts again.
    lookAt(2.6);
    trackRecord(0).blockCount = 500;
    addNote(65, 3.0f, 3.5f);
    addNote(67, 3.6f, 4.0f);
    scheduleNoteEcho(3);
    lookAt(3.0);
    lookAt(3.55);
    lookAt(3.8);
    EXPECT_EQ(sent().size(), 9u);
    EXPECT_EQ(liveEchoState().lateNoteCount, 1);
    EXPECT_NEAR(liveEchoState().lateNoteLatencySum, 2.2f, 1e-4f);
    EXPECT_EQ(liveEchoState().lateNoteTime, clockCs);
}

// The preferences of the tray mode open on " Processing " while live input
// flows: more than four notes sent, the last within ten seconds.
TEST_F(LiveNoteEchoTest, LiveNotesCountAsArrivingWhileMoreThanFourCameWithinTenSeconds) {
    trackRecord(0).blockCount = 1000;
    for (int i = 0; i < 5; ++i) addNote(60 + i, 1.0f + i, 1.5f + i);
    setSongTime(0.5);
    scheduleNoteEcho(0);
    for (int i = 0; i < 4; ++i) {
        lookAt(1.0 + i);
        lookAt(1.6 + i);
    }
    EXPECT_EQ(liveEchoState().liveMidiNoteCount, 4);
    EXPECT_FALSE(liveMidiNotesArriving(clockCs));  // four are not enough
    lookAt(5.0);
    EXPECT_EQ(liveEchoState().liveMidiNoteCount, 5);
    struct Case {
        const char* when;
        std::int64_t afterLastCs;
        bool arriving;
    };
    const std::int64_t last = clockCs;
    for (const Case& c : {Case{"at once", 0, true}, Case{"ten seconds on", 1000, true},
                          Case{"a moment later", 1001, false}}) {
        EXPECT_EQ(liveMidiNotesArriving(last + c.afterLastCs), c.arriving) << c.when;
    }
    // A note after a longer gap starts the count again.
    countLiveMidiNote(last + 1500);
    EXPECT_EQ(liveEchoState().liveMidiNoteCount, 1);
    EXPECT_FALSE(liveMidiNotesArriving(last + 1500));
}

TEST_F(LiveNoteEchoTest, TheEchoNeedsTheModeAValidNoteAPortAndARecordingClient) {
    addNote(60, 1.0f, 1.5f);
    setSongTime(0.5);
    output->recording = false;
    scheduleLiveNoteEcho(0);
    EXPECT_TRUE(schedule().empty());
    output->recording = true;
    scheduleLiveNoteEcho(1);
    EXPECT_TRUE(schedule().empty());
    inputAssistantState().midiInputActive = false;
    scheduleLiveNoteEcho(0);
    EXPECT_TRUE(schedule().empty());
    inputAssistantState().midiInputActive = true;
    destroyEchoPort();
    EXPECT_FALSE(isEchoPortPresent());
    scheduleLiveNoteEcho(0);
    EXPECT_TRUE(schedule().empty());
    // A port that cannot be activated is not kept.
    output->activates = false;
    EXPECT_EQ(createEchoPort(), 1);
    EXPECT_FALSE(isEchoPortPresent());
}

TEST_F(LiveNoteEchoTest, ThePollingThreadPlaysTheScheduleAndEndingTheInputSilencesEveryNote) {
    // The thread starts with the input and waits for the wave-feed thread's
    // first audio; the recognition schedules notes meanwhile.
    startMidiPollingThread(true);
    EXPECT_TRUE(midiPollingThreadRunning());
    addNote(60, 1.0f, 3.5f);
    addNote(64, 1.5f, 3.5f);
    setSongTime(1.2);
    scheduleNoteEcho(0);
    {
        std::lock_guard<std::mutex> lock(noteEchoMutex());
        ASSERT_EQ(schedule().size(), 2u);
    }
    EXPECT_TRUE(sent().empty());
    releaseMidiPollingThread();
    EXPECT_EQ(sentAfter(1), (Messages{{0x90, 60, 72}}));
    // The input ends while the note sounds: the thread silences it and stops.
    joinMidiPollingThread();
    EXPECT_FALSE(midiPollingThreadRunning());
    EXPECT_EQ(sent(), (Messages{{0x90, 60, 72}, {0x90, 60, 0}}));
    EXPECT_TRUE(schedule().empty());
    // After the end nothing more is scheduled.
    EXPECT_FALSE(scheduleNoteEcho(0));
}

TEST_F(LiveNoteEchoTest, AThreadThatNeverGotItsAudioEndsWithTheInput) {
    startMidiPollingThread(true);
    EXPECT_TRUE(midiPollingThreadRunning());
    joinMidiPollingThread();
    EXPECT_FALSE(midiPollingThreadRunning());
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace cx::test
