// Playback in the program: the Play/Pause and Stop commands by the active
// window, the follow timers, and the session of the program's own MIDI port
// as a client reaches it through the conversation server.
#include "tests/support/render_under_test.h"
#include "app/playback_commands.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/dde_service.h"
#include "platform/audio/output_presence.h"
#include "dde/dde_conversation.h"
#include "playback/live_port_session.h"
#include "playback/playback_state.h"
#include "playback/score_playback.h"
#include "render/render_state.h"
#include "tests/app/frame_fixture.h"
#include "tests/dde/dde_test_helpers.h"
#include "trackdoc/document_services.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_document_observer.h"

namespace cx {
namespace {

using namespace test;
using namespace std::chrono_literals;

// The tests write to process-wide playback state, so the fixture puts each of those states back
// after a test; otherwise a paused position or a port left by one test would count as playback in
// the next.
class PlaybackCommands : public FrameTest {
protected:
    void TearDown() override {
        // The frame goes before the resets because its command handlers go with it: by the time
        // the states are replaced, no handler of this frame is left to act on them.
        frame.reset();
        resetPlaybackState();
        resetScorePlaybackState();
        resetTrackDocumentServices();
        resetLivePortSession();
        FrameTest::TearDown();
    }
    // Tells only whether the command map produced a result and drops the result itself, so a test
    // has to check the command's effect separately.
    bool run(int id, DocumentKind window) { return commandMap().run({id, 0, window}).has_value(); }
};

TEST_F(PlaybackCommands, PlayAndStopAnswerByTheActiveWindowAndGoWithTheFrame) {
    installPlaybackServices(makeFrame(), renderUnderTest());
    EXPECT_TRUE(commandMap().hasHandler(42028, DocumentKind::Score));
    for (int id : {42028, 42231, 42233}) EXPECT_TRUE(commandMap().hasHandler(id, DocumentKind::Wave)) << id;
    for (DocumentKind k : {DocumentKind::None, DocumentKind::Score, DocumentKind::ScannedPage, DocumentKind::Wave})
        EXPECT_TRUE(commandMap().hasHandler(42244, k));

    // Stop outside the wave view forgets the score's pause.
    scorePlaybackState().scorePausedPosition = 2.0f;
    // Nothing was started here, only a paused position of 2.0 set, so with true as its argument
    // the query counts a pause as playing.
    EXPECT_TRUE(isScorePlaying(true));
    EXPECT_TRUE(run(42244, DocumentKind::Score));
    EXPECT_FALSE(isScorePlaying(true));

    // Stop in the wave view stops the tracks; with nothing playing it clears
    // the selection.
    int cleared = 0;
    // The counter tells the two Stops apart: the first finds the pause at 1.0, ends it and leaves
    // the count at 0; the second finds nothing to stop and raises it to 1.
    trackDocumentServices().clearSelection = [&] { ++cleared; };
    playbackState().midiPausedPosition = 1.0f;
    EXPECT_TRUE(isPlaybackActive(true));
    EXPECT_TRUE(run(42244, DocumentKind::Wave));
    EXPECT_FALSE(isPlaybackActive(true));
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(run(42244, DocumentKind::Wave));
    EXPECT_EQ(cleared, 1);

    // Closing the track document stops both kinds.
    playbackState().wavePausedPosition = 4.0f;
    // The observers are notified directly, with no document really closing, so this checks the
    // subscription made by the install call.
    trackDocumentObservers().notify(&TrackDocumentObserver::closing);
    EXPECT_FALSE(isPlaybackActive(true));

    // The command map outlives the frame, so handlers that stayed registered would be found here
    // after their frame was gone.
    frame.reset();
    EXPECT_FALSE(commandMap().hasHandler(42028, DocumentKind::Score));
    EXPECT_FALSE(commandMap().hasHandler(42244, DocumentKind::Wave));
    for (int id : {42028, 42231, 42233}) EXPECT_FALSE(commandMap().hasHandler(id, DocumentKind::Wave)) << id;
}

// Without an output device playback runs silently: the first Play of the
// run says so, and no later one; with a device nothing is said.
TEST_F(PlaybackCommands, PlayingWithoutAnOutputDeviceSaysSoOnce) {
    const std::string notice = "No sound output device was found: playback runs silently.";
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present);
        audio::setOutputDevicePresence([present] { return present; });
        // Without this the notice from the round without a device would still be counted in the
        // round with one, where 0 is expected.
        bridge.clear();
        installPlaybackServices(makeFrame(), renderUnderTest());
        for (int id : {42231, 42233, 42028}) EXPECT_TRUE(run(id, DocumentKind::Wave)) << id;
        EXPECT_TRUE(run(42028, DocumentKind::Score));
        const auto texts = bridge.texts();
        // Four Play commands have run by now, three in the wave view and one in the score view, so
        // a count of 1 shows that they share one notice.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), notice), present ? 0 : 1);
        run(42244, DocumentKind::Wave);
        run(42244, DocumentKind::Score);
        frame.reset();
    }
    // The presence query is global and TearDown does not name it, so the test takes its own answer
    // out again.
    audio::setOutputDevicePresence(nullptr);
}

TEST_F(PlaybackCommands, ThePreviewInTheWaveViewOnlyStopsARecordingInProgress) {
    installPlaybackServices(makeFrame(), renderUnderTest());
    int stops = 0;
    playbackInputServices().stopRecordingOrOpening = [&] { ++stops; };
    inputFeedState().captureActive = true;
    EXPECT_TRUE(run(42028, DocumentKind::Wave));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(isPlaybackActive(true));
    // Undone by hand because the callback refers to the local counter, which ends with this test
    // body.
    inputFeedState().captureActive = false;
    playbackInputServices().stopRecordingOrOpening = nullptr;
}

TEST_F(PlaybackCommands, AClaimedPollRunsEveryTenMillisecondsOnTheUserInterfaceThread) {
    MainFrame& frame = makeFrame();
    installPlaybackServices(frame, renderUnderTest());
    PlaybackState& s = playbackState();
    s.playbackPort = std::make_unique<SegmentPlayer>();
    ASSERT_EQ(s.playbackPort->Initialise(), 0);
    const struct {
        PlaybackPoll poll;
        const char* timer;
        // Says whose file the port holds: 2 for the tracks, 1 for the score, and 0 once playback
        // has ended.
        int segmentState;
    } cases[] = {
        {PlaybackPoll::WaveView, "wavePlaybackPoll", 2},    // the tracks' file, nothing loaded
        {PlaybackPoll::ScoreView, "scorePlaybackPoll", 1},  // the score's file, likewise
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timer);
        // The timers are looked up by object name among the frame's children, so renaming one or
        // giving it another parent fails the test.
        auto* timer = frame.findChild<QTimer*>(QString::fromLatin1(c.timer));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->interval(), 10);
        EXPECT_FALSE(timer->isActive());
        s.segmentPlayerState = c.segmentState;
        claimPlaybackPoll(c.poll);
        EXPECT_TRUE(timer->isActive());
        // Its first tick finds the file not playing and ends the playback.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        // The timeout was delivered as a direct call, so its effects are complete here without an
        // event loop or a 10 ms wait.
        EXPECT_EQ(s.segmentPlayerState, 0);
        EXPECT_FALSE(isPlaybackPollClaimed(c.poll));
        EXPECT_FALSE(timer->isActive());
    }
}

TEST_F(PlaybackCommands, AClientOfTheProgramsPortReportsThroughTheConversationServer) {
    ProgramDdeService service(renderUnderTest(), [] { return nullptr; });
    ASSERT_EQ(service.registerService(), DdeStatus::Ok);
    // Every default is the opposite of what is expected below, so a step that never ran fails its
    // check instead of passing unnoticed.
    struct Replies {
        DdeStatus connected = DdeStatus::SystemError;
        DdeReply reading = DdeReply::Failed, recording = DdeReply::Failed, bad = DdeReply::Ack;
        bool recordingSeen = false;
    };
    const Replies r = callWhileServing([] {
        Replies out;
        DdeConversation c;
        out.connected = c.connect(kProgramDdeService, "System", 60s);
        const std::uint8_t reading[] = {kLivePortReading};
        const std::uint8_t recording[] = {kLivePortReading | kLivePortHostRecording};
        const std::uint8_t bad[] = {0x40};
        out.reading = c.poke(kLivePortSessionItem, reading, 60s);
        out.recording = c.poke(kLivePortSessionItem, recording, 60s);
        // Read between the two pokes, so it shows the effect of the recording poke alone.
        out.recordingSeen = livePortHostRecording();
        out.bad = c.poke(kLivePortSessionItem, bad, 60s);
        return out;
    });
    EXPECT_EQ(r.connected, DdeStatus::Ok);
    EXPECT_EQ(r.reading, DdeReply::Ack);
    EXPECT_EQ(r.recording, DdeReply::Ack);
    EXPECT_TRUE(r.recordingSeen);
    EXPECT_EQ(r.bad, DdeReply::NotProcessed);
    EXPECT_TRUE(livePortHostRecording());  // the refused poke changed nothing

    const std::uint8_t left[] = {0};
    // This poke goes straight to the service, without a conversation. Its single zero byte has
    // neither the reading nor the recording bit set, so the host no longer counts as recording.
    EXPECT_EQ(service.poke("Activate", kLivePortSessionItem, {left, left + 1}), DdeResult::Ack);
    EXPECT_FALSE(livePortHostRecording());
    service.unregisterService();
}

}  // namespace
}  // namespace cx
