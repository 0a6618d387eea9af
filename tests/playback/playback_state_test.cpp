// The playback record: its predicates, the play buttons, the two stops and
// the wave device's end notification, the wave view's poll and the start
// of a bar-time playback.
#include "playback/playback_state.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <condition_variable>
#include <mutex>

#include "tests/playback/playback_fixture.h"
#include "trackdoc/input_feed_state.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace test;
using namespace std::chrono_literals;

// Puts a fake wave view in front of the playback record. Its hooks write into the counters and
// lists below, so a test reads there what the playback code asked for. The hooks hold this
// fixture's address and are good only while it lives.
class PlaybackRecord : public PlaybackTest {
protected:
    // Clears the input feed as well, because a test that fails half-way may leave openingFile set.
    void TearDown() override {
        resetInputFeedState();
        PlaybackTest::TearDown();
    }

    // The wave view: its hooks count what playback asks of it.
    void installWaveView() {
        // The services are one shared object taken by reference, so these assignments are what the
        // playback code calls from now on. A test that wants other behaviour overwrites single
        // hooks afterwards.
        WaveViewPlaybackServices& v = waveViewPlaybackServices();
        v.waveViewExists = [] { return true; };
        v.waveViewFrameExists = [] { return true; };
        v.refreshHover = [this] { ++hovers; };
        v.invalidateWaveView = [this] { ++repaints; };
        // Each scroll request must ask for paging; the time and the end are kept in seconds, in
        // call order.
        v.scrollTimeIntoView = [this](bool page, double t, double end) {
            EXPECT_TRUE(page);
            scrolls.push_back({t, end});
        };
        // The span looks into strip itself, so an image the code sets through it can be read back
        // from strip.
        v.buttons = [this] { return std::span<ViewBarButton>(strip); };
    }

    int hovers = 0;
    int repaints = 0;
    std::vector<std::pair<double, double>> scrolls;
    // Each entry holds a command, a play button group and an image. Group 1 has two buttons, so a
    // test can tell a change of the whole group from a change of its play button.
    std::vector<ViewBarButton> strip = {
        {42231, 0, kPlayIdleIcon}, {42028, 1, kPlayIdleIcon}, {42244, 1, 181}, {42233, 2, kPlayPausedIcon}};
};

// Each case sets all eight fields that it lists, so nothing carries over from the case before. The
// predicates called with true count a paused playback as active; with false they count a running
// one alone. A wave paused at 12.5 is therefore active for true, not for false, and not a running
// range although the range flag is set.
TEST_F(PlaybackRecord, ThePredicatesReadTheEnginesAndThePauses) {
    struct Case {
        const char* what;
        float midiPaused, wavePaused;
        int segmentState;
        int device;
        bool range, beat, click, original;
        // isMidiPlaybackActive, isWavePlaybackActive, isPlaybackActive (true, false),
        // isRangePlaybackRunning, isPlaybackPaused, isBeatTimed(true), isMetronome(true), group
        bool midiT, midiF, waveT, waveF, anyT, anyF, rangeRunning, paused, beatT, clickT;
        int group;
    };
    // In the inputs -1 stands for no pause and no device, and segment state 0 for no segment. The
    // last column shows the button group: 2 with the original flag, 1 for the bar-time segment, 0
    // for the rest.
    const Case cases[] = {
        {"idle", -1, -1, 0, -1, false, false, false, false,
         false, false, false, false, false, false, false, false, false, false, 0},
        {"paused wave", -1, 12.5f, 0, -1, true, false, false, true,
         false, false, true, false, true, false, false, true, false, false, 2},
        {"tracks segment in bar time", -1, -1, 2, -1, false, true, true, false,
         true, true, false, false, true, true, false, false, true, true, 1},
        {"a range on the wave device", -1, -1, 0, 3, true, false, false, false,
         false, false, true, true, true, true, true, false, false, false, 0},
        {"the score plays: not track playback", -1, -1, 1, -1, false, false, false, false,
         false, false, false, false, false, false, false, false, false, false, 0},
        {"paused MIDI with the original flag", 2, -1, 0, -1, false, false, true, true,
         true, false, false, false, true, false, false, true, false, true, 2},
    };
    startWithFakePort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackState& s = playbackState();
        s.midiPausedPosition = c.midiPaused;
        s.wavePausedPosition = c.wavePaused;
        s.segmentPlayerState = c.segmentState;
        s.playMciDevice = c.device;
        s.playRangeFlag = c.range;
        s.playBeatClockFlag = c.beat;
        s.playClickTrackFlag = c.click;
        s.playOriginalFlag = c.original;
        EXPECT_EQ(isMidiPlaybackActive(true), c.midiT);
        EXPECT_EQ(isMidiPlaybackActive(false), c.midiF);
        EXPECT_EQ(isWavePlaybackActive(true), c.waveT);
        EXPECT_EQ(isWavePlaybackActive(false), c.waveF);
        EXPECT_EQ(isPlaybackActive(true), c.anyT);
        EXPECT_EQ(isPlaybackActive(false), c.anyF);
        EXPECT_EQ(isRangePlaybackRunning(), c.rangeRunning);
        EXPECT_EQ(isPlaybackPaused(), c.paused);
        EXPECT_EQ(isBeatTimedPlaybackActive(true), c.beatT);
        EXPECT_EQ(isMetronomePlaybackActive(true), c.clickT);
        EXPECT_EQ(playButtonGroup(), c.group);
    }
    // Leaves the record idle, since no real playback stands behind the states set above. The last
    // case already ends with these two values; the lines keep this true when cases are added after
    // it.
    playbackState().segmentPlayerState = 0;
    playbackState().playMciDevice = -1;
}

// Group 1 is set to the playing look. The buttons of groups 0 and 2 must keep their images, and so
// must the one in group 1 that shows no play image. Changing images does not by itself ask for a
// repaint.
TEST_F(PlaybackRecord, PlayButtonsOfTheGroupChangeAndOtherButtonsStay) {
    installWaveView();
    setPlayButtonImages(1, kPlayLookPlaying);
    EXPECT_EQ(strip[0].image, kPlayIdleIcon);
    EXPECT_EQ(strip[1].image, kPlayPlayingIcon);
    EXPECT_EQ(strip[2].image, 181);  // Stop of the same group
    EXPECT_EQ(strip[3].image, kPlayPausedIcon);
    EXPECT_EQ(repaints, 0);
}

TEST_F(PlaybackRecord, StoppingWhatDoesNotPlayOnlyResetsThePauseAndTheButtons) {
    installWaveView();
    // With the range flag clear the stop reports false and calls neither hook.
    EXPECT_FALSE(stopRangePlayback());
    EXPECT_EQ(hovers + repaints, 0);

    PlaybackState& s = playbackState();
    // A paused range: the flag and a MIDI pause position are set, but neither engine runs. That is
    // enough for the stop to report true and drop the pause.
    s.playRangeFlag = true;
    s.midiPausedPosition = 1.0f;
    s.playClickTrackFlag = true;
    strip[1].image = kPlayPausedIcon;
    EXPECT_TRUE(stopRangePlayback());
    EXPECT_FALSE(isPlaybackActive(true));
    EXPECT_EQ(strip[1].image, kPlayIdleIcon);
    EXPECT_EQ(strip[3].image, kPlayIdleIcon);  // the wave stop idles groups 0 and 2
    EXPECT_TRUE(s.playRangeFlag);             // the flags stay
    EXPECT_TRUE(s.playClickTrackFlag);
    // The counts are exact: this one call asks for two hover refreshes and two repaints.
    EXPECT_EQ(hovers, 2);
    EXPECT_EQ(repaints, 2);
}

// Posts are kept for the test to run, as the user-interface thread would.
class QueueingBridge final : public RecordingUiBridge {
public:
    // May be called from another thread. The lock ends before the notify, so the woken thread does
    // not run straight into a held mutex.
    void post(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posted_.push_back(std::move(fn));
        }
        arrived_.notify_all();
    }
    // Waits for the next post and runs it; false when none came in the time.
    bool runNext(std::chrono::milliseconds timeout) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The condition is tested before the first wait, so a post that came earlier is found
            // at once and a spurious wake-up does not end the wait.
            if (!arrived_.wait_for(lock, timeout, [&] { return !posted_.empty(); })) return false;
            fn = std::move(posted_.front());
            posted_.pop_front();
        }
        // Runs outside the lock, because the function may post again and the mutex is not
        // recursive.
        fn();
        return true;
    }
    // Tells the state at this moment; a post may still arrive right after it from another thread.
    bool empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return posted_.empty();
    }

private:
    // Guards posted_, which the posting thread and the test share.
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Taken from the front, so posts run in the order they came.
    std::deque<std::function<void()>> posted_;
};

// A tenth of a second of a quiet 16-bit stereo tone.
void writeShortWave(const fs::path& path) {
    // 4410 frames at 44100 a second are 0.1 s. A frame is two channels of two bytes, which makes
    // 17640 bytes of samples.
    const uint32_t frames = 4410, bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the host's byte order. The WAVE format wants the low byte first, so they
    // count on a little-endian host.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header gives 36, and with the
    // samples 17676.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The 16-byte format block follows in fixed order: PCM, channels, frame rate, bytes a second,
    // bytes a frame, bits a sample.
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // i counts single samples, two to a frame, so the level flips every 10 frames. A full wave
    // takes 20 frames, which is a square tone of 2205 Hz.
    for (uint32_t i = 0; i < frames * 2; ++i) u16(static_cast<uint16_t>((i / 20) % 2 ? 1000 : -1000));
}

// Runs the same wave playback twice and ends it in two ways, first by the device's own
// notification and then by the stop. Both must leave the same state: device closed, file removed,
// poll released and button idle.
TEST_F(PlaybackRecord, TheWaveDeviceEndsThroughItsNotificationOrTheStop) {
    // Outlives both passes, so a post left over from the first would show up in the second.
    QueueingBridge queue;
    installWaveView();
    const fs::path wave = makeSharedPath("CX.fp");
    PlaybackState& s = playbackState();

    for (bool byNotification : {true, false}) {
        SCOPED_TRACE(byNotification ? "notification" : "stop");
        // The null device plays the file at once when it is to end by
        // itself, and takes nothing when the stop is to end it.
        audio::OutputStreamOptions options;
        options.device = audio::OutputDeviceChoice::Null;
        options.nullPacing = byNotification ? audio::Pacing::Immediate : audio::Pacing::Manual;
        setPlaybackWaveDevice(std::make_unique<audio::WavePlayer>(options));
        // Written anew in each pass, because the end of a playback deletes the file.
        writeShortWave(wave);
        audio::WavePlayer& device = playbackWaveDevice();
        ASSERT_EQ(device.open(wave), audio::AudioStatus::Ok);
        s.playMciDevice = device.deviceId();
        // The claim and the playing look are set by hand, so that their removal at the end can be
        // seen.
        claimPlaybackPoll(PlaybackPoll::WaveView);
        setPlayButtonImages(2, kPlayLookPlaying);
        ASSERT_EQ(device.play(-1, -1, waveEndNotification()), audio::AudioStatus::Ok);

        // Another device's notification changes nothing.
        EXPECT_EQ(onMciNotify(1, s.playMciDevice + 100), 1);
        // In the first pass the device's own notification may already be queued. It has no effect
        // until runNext() runs it, so the playback still counts as active here.
        EXPECT_TRUE(isWavePlaybackActive(false));

        if (byNotification) {
            // The minute is only an upper bound; the wait ends as soon as the post arrives.
            ASSERT_TRUE(queue.runNext(60s));
        } else {
            stopWavePlayback();
            EXPECT_TRUE(queue.empty());  // a stopped playback does not notify
        }
        EXPECT_TRUE(queue.empty());
        // The two sides mark "no device" differently: the record with -1, the closed device with
        // 0.
        EXPECT_EQ(s.playMciDevice, -1);
        EXPECT_EQ(device.deviceId(), 0);
        EXPECT_FALSE(fs::exists(wave));
        EXPECT_FALSE(isPlaybackPollClaimed(PlaybackPoll::WaveView));
        EXPECT_EQ(strip[3].image, kPlayIdleIcon);
    }
}

TEST_F(PlaybackRecord, ThePollFollowsWithTheViewAndRepaintsEveryFiveHundredths) {
    installWaveView();
    std::int64_t now = 1000;
    // The source reads now by reference, so assigning to now moves the playback clock. It counts
    // in hundredths of a second.
    setTimeCsSource([&] { return now; });
    PlaybackState& s = playbackState();
    s.playMciDevice = 7;  // a wave playback from 0 to 3 s
    s.playClock = {1000, 0, 0};
    s.playEndTime = 300;

    // Four hundredths after the start the view is asked for 0.05 s, one hundredth ahead of the
    // clock, and the end of 300 is passed as 3.01 s in the same way. Four is below the repaint
    // step of five, so shown stays 0.
    now = 1004;
    EXPECT_EQ(pollPlayback(), 0);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(s.playClock.shown, 0);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_DOUBLE_EQ(scrolls[0].first, 0.05);
    EXPECT_DOUBLE_EQ(scrolls[0].second, 3.01);
    now = 1005;
    pollPlayback();
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(s.playClock.shown, 5);

    // A bounded range does not scroll; while input is busy nothing is drawn.
    s.playRangeFlag = true;
    now = 1020;
    pollPlayback();
    EXPECT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(repaints, 2);
    s.playRangeFlag = false;
    inputFeedState().openingFile = true;
    now = 1040;
    pollPlayback();
    EXPECT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(repaints, 2);
    // The shown position moves on even though nothing was drawn, so the next repaint is measured
    // from 40.
    EXPECT_EQ(s.playClock.shown, 40);
    inputFeedState().openingFile = false;

    // In bar time the view time is the song time of the bar position.
    documentTiming().timeSignature = {120, 4, 4};  // two seconds a bar
    // The factor 10 gives results that cannot be mistaken for the playback time in seconds.
    waveViewPlaybackServices().barPositionToTime = [](double bars) { return bars * 10; };
    s.playBeatClockFlag = true;
    // 199 hundredths and the one ahead make 2.00 s. At two seconds a bar that is bar position 1.0,
    // which the hook turns into 10.0.
    now = 1000 + 199;
    pollPlayback();
    EXPECT_DOUBLE_EQ(scrolls.back().first, 10.0);

    // Without the view nothing happens.
    waveViewPlaybackServices().waveViewExists = nullptr;
    now = 1300;
    pollPlayback();
    EXPECT_EQ(s.playClock.shown, 199);
    // Device 7 does not exist, so the record is set back to none before the teardown.
    s.playMciDevice = -1;
}

// The record says a segment plays while the engine has none. The poll must notice this and clean
// up like a stop: state cleared, playback file deleted, claim released, and no scroll request on
// the way.
TEST_F(PlaybackRecord, ThePollEndsATracksSegmentThatStoppedPlaying) {
    installWaveView();
    PlaybackState& s = playbackState();
    startWithFakePort();
    // The file has to exist beforehand, or the check that it is gone would prove nothing.
    std::ofstream(playbackFile()) << "notes";
    s.segmentPlayerState = 2;  // nothing loaded: the segment does not play
    s.midiPausedPosition = -1;
    claimPlaybackPoll(PlaybackPoll::WaveView);
    EXPECT_EQ(pollPlayback(), 0);
    EXPECT_EQ(s.segmentPlayerState, 0);
    EXPECT_FALSE(fs::exists(playbackFile()));
    EXPECT_FALSE(isPlaybackPollClaimed(PlaybackPoll::WaveView));
    EXPECT_TRUE(scrolls.empty());
}

TEST_F(PlaybackRecord, ABarTimePlaybackStartsAtTheSelectionOrTheStoredBar) {
    struct Case {
        double selectionStart, trackEnd, storedBar, expected;
    };
    // 9.9995 lies half a thousandth before the track end and already counts as the end, so the
    // stored bar is taken. A stored bar of -1 means none, and the start falls back to 0.
    const Case cases[] = {
        {3.0, 10.0, 7.0, 1.5},   // before the end: the selection's bar position
        {9.9995, 10.0, 7.0, 7.0},  // at the end: the stored bar position
        {12.0, 10.0, -1.0, 0.0},
    };
    WaveViewPlaybackServices& v = waveViewPlaybackServices();
    // Halving tells a converted selection from a raw one: 3.0 s becomes bar position 1.5.
    v.timeToBarPosition = [](double t) { return t / 2; };
    for (const Case& c : cases) {
        // These hooks refer to the loop's current case, so they are set again in each round.
        v.selectionStartTime = [&] { return c.selectionStart; };
        v.currentTrackEnd = [&] { return c.trackEnd; };
        v.timeSelectionStartBar = [&] { return c.storedBar; };
        EXPECT_DOUBLE_EQ(getPlaybackStartTime(), c.expected) << c.selectionStart;
    }
}

}  // namespace
}  // namespace cx
