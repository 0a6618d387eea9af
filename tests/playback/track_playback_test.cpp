// The track playback commands: notes as MIDI on a fake port, the original
// recording as audio on the null output, toggling between play and pause,
// the refusals, and the metronome's count-in.
#include "playback/track_playback.h"

#include <gtest/gtest.h>

#include <deque>
#include <condition_variable>
#include <mutex>

#include "engine/percussion/percussion_events.h"
#include "tests/playback/track_audio_fixture.h"
#include "trackdoc/project_document.h"

namespace cx {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Keeps what is posted to the user-interface thread until the test runs it.
class QueuedPostBridge : public RecordingUiBridge {
public:
    // Any thread may post. The inner scope releases the mutex before the notification, so the
    // woken waiter does not run straight into a lock that is still held.
    void post(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued_.push_back(std::move(fn));
        }
        posted_.notify_all();
    }
    // Waits for a post and runs what was posted; false when nothing arrived
    // within the time.
    bool runPosted(std::chrono::milliseconds timeout) {
        // The functions run from this local queue on the calling thread, after the lock is gone.
        // One that posts again would otherwise deadlock on mutex_; its new post simply waits for
        // the next call.
        std::deque<std::function<void()>> now;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers a post that arrived before the wait began, as well as spurious
            // wake-ups. On a timeout nothing is run and the queue is untouched.
            if (!posted_.wait_for(lock, timeout, [&] { return !queued_.empty(); })) return false;
            now.swap(queued_);
        }
        for (auto& fn : now) fn();
        return true;
    }

private:
    // Guards queued_; posted_ is waited on with this same mutex.
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queued_;
};

// Collects the left channel of what the output device plays.
class Capture : public audio::OutputEffect {
public:
    // The frames are interleaved stereo and count is in frames, not samples, so the left sample of
    // frame i is at index 2 * i. The samples themselves are left unchanged.
    void process(int16_t* frames, size_t count) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < count; ++i) left.push_back(frames[2 * i]);
    }
    // Public because a test has to hold it while reading left, which process() may be extending.
    std::mutex mutex;
    std::vector<std::int16_t> left;
};

class TrackPlayback : public TrackAudioTest {
protected:
    // The base set-up comes first because it resets the track document, which would drop a track
    // added earlier. Three seconds make 3 x 44100 / 256 = 516.8, rounded to 517 blocks, and the
    // track has no working wave yet.
    void SetUp() override {
        TrackAudioTest::SetUp();
        WaveViewPlaybackServices& v = waveViewPlaybackServices();
        // The span points into this fixture's strip, so the images that playback sets on the
        // buttons are what look() reads back.
        v.buttons = [this] { return std::span<ViewBarButton>(strip); };
        track = addTrack(3.0);
    }
    // Playback is stopped before the base class resets the tracks and services it works with.
    void TearDown() override {
        stopWavePlayback();
        stopMidiPlayback();
        TrackAudioTest::TearDown();
    }

    // Gives 0 when no button has the command, so a mistyped command shows up as a wrong image.
    int look(int command) const {
        for (const ViewBarButton& b : strip)
            if (b.command == command) return b.image;
        return 0;
    }

    // The wave device on the null output, taking frames only when asked.
    static void useManualWaveDevice() {
        // With manual pacing the null device consumes nothing until a test calls advance(), so
        // playback cannot run to its end behind the test's back.
        audio::OutputStreamOptions o;
        o.device = audio::OutputDeviceChoice::Null;
        o.nullPacing = audio::Pacing::Manual;
        setPlaybackWaveDevice(std::make_unique<audio::WavePlayer>(o));
    }

    std::vector<ViewBarButton> strip = {
        {42231, 0, kPlayIdleIcon}, {42028, 1, kPlayIdleIcon}, {42233, 2, kPlayIdleIcon}, {42244, 1, 181}};
    std::uint32_t track = 0;
};

TEST_F(TrackPlayback, ThePerformanceSendsTheNotesAtTheirTimesAndTogglesPause) {
    auto port = startWithFakePort();
    const int keys[] = {60, 64, 67};
    // The notes last from 0.2 to 0.4, 0.5 to 0.7 and 0.8 to 1.0 s. They need no harmonic group, as
    // only their keys and times reach the port.
    for (int i = 0; i < 3; ++i) addNote(track, 0.2 + 0.3 * i, 0.4 + 0.3 * i, nullptr, keys[i]);

    playTrackRange(-1, -1, false, false, false, true, false, false);
    PlaybackState& s = playbackState();
    EXPECT_EQ(s.segmentPlayerState, 2);
    EXPECT_EQ(s.segmentPlayerLoadState, 2);
    EXPECT_TRUE(isPlaybackPollClaimed(PlaybackPoll::WaveView));
    EXPECT_EQ(look(42231), kPlayPlayingIcon);

    // Run the clock on until the three notes have started.
    std::vector<midi::RecordedMidiMessage> ons;
    // At most 500 steps of 10 ms, five seconds of the test's clock, so a player that sends nothing
    // fails the count below instead of looping forever. The list is rebuilt from the whole message
    // log at each step.
    for (int step = 0; step < 500 && ons.size() < 3; ++step) {
        ASSERT_TRUE(clock->runFor(10ms));
        ons.clear();
        for (const auto& m : port->messages())
            if (isNoteOn(m.bytes)) ons.push_back(m);
    }
    ASSERT_EQ(ons.size(), 3u);
    // Every message went out at the file's time for it; the file has the
    // notes 0.3 s apart, as far as its ticks allow.
    midi::MidiSequence file;
    ASSERT_EQ(midi::readStandardMidiFile(playbackFile(), file), midi::MidiStatus::Ok);
    const auto heard = port->messages();
    EXPECT_LT(worstTimingOffset(heard, file, heard.size()), 1e-6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ons[i].bytes[1], keys[i]);
        // Measured from the first note-on, so the silence before the first note plays no part.
        const double at = std::chrono::duration<double>(ons[i].time - ons[0].time).count();
        EXPECT_NEAR(at, 0.3 * i, 0.005) << "note " << i;
    }

    // The second press pauses where the clock stands; the third resumes.
    setTimeCsSource([] { return std::int64_t{100000}; });
    // The play clock counts hundredths of a second. With the time source fixed at 100000, this
    // base means 80 have passed; the pause is expected at 0.81 s, and the resume must start again
    // from the same 81.
    s.playClock.base = 100000 - 80;
    playTrackRange(-1, -1, false, false, false, true, false, false);
    // State 0 stands for a stopped player as well as a paused one. What marks the pause is
    // midiPausedPosition, which is -1 when there is nothing to resume.
    EXPECT_EQ(s.segmentPlayerState, 0);
    EXPECT_NEAR(s.midiPausedPosition, 0.81f, 1e-4);
    EXPECT_EQ(look(42231), kPlayPausedIcon);
    // With true a paused performance still counts as active, with false it does not.
    EXPECT_TRUE(isPlaybackActive(true));
    EXPECT_FALSE(isPlaybackActive(false));

    playTrackRange(-1, -1, false, false, false, true, false, false);
    EXPECT_EQ(s.segmentPlayerState, 2);
    EXPECT_EQ(s.midiPausedPosition, -1.0f);
    EXPECT_EQ(s.playClock.start, 81);
    EXPECT_EQ(look(42231), kPlayPlayingIcon);
}

TEST_F(TrackPlayback, TheOriginalRecordingPlaysTheWaveOfTheSelectedRange) {
    QueuedPostBridge posts;
    std::vector<std::int16_t> wave;
    // The sine plus a ramp of 0 to 4800 that restarts every 97 samples makes a range read from a
    // slightly wrong offset differ from the expected one. The peak stays below 16800, within 16
    // bits.
    for (int i = 0; i < 2 * 44100; ++i)
        wave.push_back(static_cast<std::int16_t>(std::lround(12000 * std::sin(i * 0.01) + (i % 97) * 50)));
    // Cuts the track from 517 blocks to the 344 whole blocks that the two seconds of samples fill,
    // so its length does not run past its wave.
    trackRecord(track).blockCount = static_cast<std::uint32_t>(2 * 44100 / 256);
    giveWorkingWave(track, wave);
    ASSERT_TRUE(buildWaveLevelEnvelope());
    useManualWaveDevice();
    trackPlaybackServices().timeSelection = [] { return ViewTimeSelection{0.5, 1.0, true}; };

    playOriginalRecording();
    PlaybackState& s = playbackState();
    ASSERT_GT(s.playMciDevice, -1);
    EXPECT_TRUE(s.playOriginalFlag);
    EXPECT_TRUE(s.playRangeFlag);
    // Seconds become hundredths: the selection from 0.5 to 1.0 s gives 50 and 100.
    EXPECT_EQ(s.playClock.start, 50);
    EXPECT_EQ(s.playEndTime, 100);
    EXPECT_TRUE(std::filesystem::exists(makeSharedPath("CX.fp")));

    audio::OutputStream* stream = playbackWaveDevice().outputStream();
    ASSERT_NE(stream, nullptr);
    auto capture = std::make_shared<Capture>();
    // The capture can be attached after the start and still get the first sample, since the device
    // has taken nothing so far.
    stream->setEffect(capture);
    // Half a second at 44100 Hz.
    const std::size_t expected = 22050;
    // The device takes what the player has queued until the range has played.
    auto played = [&] {
        std::lock_guard<std::mutex> lock(capture->mutex);
        return capture->left.size();
    };
    while (played() < expected) {
        // Waiting for queued data before each advance keeps the device from running ahead of the
        // player. The 22050 frames are no multiple of 4096 (five steps give 20480), so the exact
        // size checked below also shows that the last step adds no padding.
        ASSERT_TRUE(stream->waitUntilQueued(1, 60s));
        stream->advance(4096);
    }
    {
        std::lock_guard<std::mutex> lock(capture->mutex);
        ASSERT_EQ(capture->left.size(), expected);
        // Sample for sample equality: neither the way through the temporary file nor the output
        // may scale or shift the audio.
        EXPECT_EQ(capture->left, std::vector<std::int16_t>(wave.begin() + 22050, wave.begin() + 44100));
    }
    // The device's end stops the playback and removes the temporary wave.
    ASSERT_TRUE(posts.runPosted(60s));
    EXPECT_EQ(s.playMciDevice, -1);
    EXPECT_FALSE(std::filesystem::exists(makeSharedPath("CX.fp")));

    // Without a selection it plays to the song's end.
    trackPlaybackServices().timeSelection = nullptr;
    playOriginalRecording();
    ASSERT_GT(s.playMciDevice, -1);
    EXPECT_FALSE(s.playRangeFlag);
    EXPECT_EQ(s.playEndTime, static_cast<std::int64_t>(songEndSeconds() * 100));
    EXPECT_EQ(look(42233), kPlayPlayingIcon);
    stopWavePlayback();
}

TEST_F(TrackPlayback, TheOriginalDoesNothingWithoutRecordedAudio) {
    useManualWaveDevice();
    // addTrack() left the track without temporary files, so there is no wave to cut a range from,
    // and no playback file may be left behind.
    playOriginalRecording();
    EXPECT_EQ(playbackState().playMciDevice, -1);
    EXPECT_FALSE(std::filesystem::exists(makeSharedPath("CX.fp")));
}

TEST_F(TrackPlayback, AudioIsRenderedOnlyWhileNoInputRuns) {
    useManualWaveDevice();
    projectViewState().noteDisplayStyle = kNoteStyleAudio;
    struct Call {
        float start, end;
        bool selectedOnly, toTemp, useSelection;
    };
    std::vector<Call> calls;
    // Stands in for the resynthesis: it notes its arguments and writes 0.1 s of a constant level,
    // so that the player finds a real file to open.
    trackPlaybackServices().renderAdjustedAudioRange = [&](float start, float end, bool selectedOnly,
                                                           const std::filesystem::path* path, bool toTemp,
                                                           bool useSelection) {
        calls.push_back({start, end, selectedOnly, toTemp, useSelection});
        writeWaveFile(*path, monoFormat(44100, 16), pcm16Bytes(std::vector<std::int16_t>(4410, 100)));
        return true;
    };
    PercussionEvent events[1] = {};
    events[0].startFrame = 100;
    events[0].frameCount = 20;
    events[0].id = 7;
    trackRecord(track).percussionEvents = events;
    trackRecord(track).percussionEventCount = 1;

    // While audio is captured the resynthesis is refused.
    inputFeedState().captureActive = true;
    playTrackRange(-1, -1, false, false, false, true, false, false);
    // A stored position of 50 gives resumePlayback() something to resume, so the refusal is
    // checked on that path too and not only on a fresh start.
    playbackState().pauseResumeClock = 50;
    resumePlayback();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(playbackState().playMciDevice, -1);
    inputFeedState().captureActive = false;

    // Then the performance renders and plays; a percussion event renders its
    // own times, selected only.
    playTrackRange(-1, -1, false, false, false, true, false, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].start, -1.0f);
    EXPECT_TRUE(calls[0].toTemp && calls[0].useSelection);
    EXPECT_GT(playbackState().playMciDevice, -1);
    playPercussionEvent(7);
    ASSERT_EQ(calls.size(), 2u);
    // Frames are blocks of 256 samples: the event covers blocks 100 to 120, about 0.580 to 0.697
    // s.
    EXPECT_NEAR(calls[1].start, 100 * kBlock, 1e-4);
    EXPECT_NEAR(calls[1].end, 120 * kBlock, 1e-4);
    EXPECT_TRUE(calls[1].selectedOnly);
    EXPECT_TRUE(playbackState().playRangeFlag);
    // An unknown event plays nothing.
    stopWavePlayback();
    playPercussionEvent(8);
    EXPECT_EQ(calls.size(), 2u);
    // The array is local to this test, while the document is reset only later in TearDown(), so
    // the track must let go of it here.
    trackRecord(track).percussionEvents = nullptr;
    trackRecord(track).percussionEventCount = 0;
}

TEST_F(TrackPlayback, TheAudioStyleResynthesisesTheNotesIntoThePlayedWave) {
    useManualWaveDevice();
    installTrackPlayback();
    projectViewState().noteDisplayStyle = kNoteStyleAudio;
    // Sixty frames match the note's 60 blocks. The harmonics have amplitudes 12000 and 6000, which
    // makes the fundamental the strongest peak.
    HarmonicGroup* g = ownGroup(makeGroup(0, 60, 523.25f, 2, 12000.0f));
    addNote(track, 20 * kBlock, 80 * kBlock, g, 72);
    trackPlaybackServices().timeSelection = [] { return ViewTimeSelection{10 * kBlock, 90 * kBlock, true}; };

    playTrackRange(-1, -1, false, false, false, true, false, false);
    ASSERT_GT(playbackState().playMciDevice, -1);
    const std::vector<std::int16_t> played = readWaveSamples(makeSharedPath("CX.fp"));
    // The selection runs from block 10 to block 90, so the wave has 80 blocks and the note begins
    // 10 blocks into it.
    ASSERT_EQ(played.size(), 80u * 256u);
    // The window covers blocks 20 to 36 of the played wave, well inside the note at blocks 10 to
    // 70. A bin is 10.8 Hz wide, so the 3 Hz tolerance relies on the interpolation in
    // peakFrequency().
    EXPECT_NEAR(peakFrequency(played, 20 * 256, 4096, kRate), 523.25, 3.0);
    // The scratch wave was renamed into the playback wave.
    EXPECT_FALSE(std::filesystem::exists(trackWaveFilePath(true)));
    // The track's own format is back.
    EXPECT_EQ(currentTrackRecord().waveFormat, monoFormat(44100, 16));
}

TEST_F(TrackPlayback, ThePreviewCommandStopsThePerformanceWithoutStartingItself) {
    startWithFakePort();
    addNote(track, 0.2, 2.4, nullptr, 60);
    playTrackRange(-1, -1, false, false, false, true, false, false);
    ASSERT_EQ(playbackState().segmentPlayerState, 2);
    playViewRange(-1, -1, false, false);
    EXPECT_EQ(playbackState().segmentPlayerState, 0);
    // Not even a paused performance is left, unlike after a second press of the play command.
    EXPECT_FALSE(isPlaybackActive(true));
    EXPECT_EQ(look(42028), kPlayIdleIcon);
}

TEST_F(TrackPlayback, AViewChangeSuspendsAndResumesThePerformance) {
    startWithFakePort();
    addNote(track, 0.2, 2.4, nullptr, 60);
    playTrackRange(-1, -1, false, false, false, true, false, false);
    PlaybackState& s = playbackState();
    // Set by hand, as if the view had last shown 1.20 s of a 3 s performance. pausePlayback()
    // stores the shown position, and resumePlayback() starts from it and puts the store back to
    // -1.
    s.playClock.shown = 120;
    s.playEndTime = 300;
    pausePlayback();
    EXPECT_EQ(s.pauseResumeClock, 120);
    EXPECT_FALSE(isPlaybackActive(true));
    resumePlayback();
    EXPECT_EQ(s.segmentPlayerState, 2);
    EXPECT_EQ(s.playClock.start, 120);
    EXPECT_EQ(s.pauseResumeClock, -1);
}

TEST_F(TrackPlayback, TheMetronomeCountsInTheRestOfTheBarAndOne) {
    startWithFakePort();
    documentTiming().timeSignature = {120, 4, 4};
    TrackPlaybackServices& t = trackPlaybackServices();
    t.beatFractionAtTime = [](double) { return 0.25; };
    t.barIndexAtTime = [](double) { return 3; };
    int timerId = 0, interval = 0, buttonState = 0;
    // Only records the request and drops the callback, so the count-in never ends by itself during
    // the test.
    t.setMainFrameTimer = [&](int id, int ms, std::function<void()>) {
        timerId = id;
        interval = ms;
    };
    t.setRecordButtonState = [&](int state) { buttonState = state; };

    EXPECT_FLOAT_EQ(startMetronome(false, 77, [] {}), 2.5f);
    EXPECT_EQ(timerId, 77);
    EXPECT_EQ(interval, 2500);
    EXPECT_EQ(buttonState, 1);
    const PlaybackState& s = playbackState();
    EXPECT_EQ(s.segmentPlayerState, 2);
    EXPECT_TRUE(s.playBeatClockFlag);
    EXPECT_TRUE(s.playClickTrackFlag);
    // Started from bar 3.25; a count-in is not polled.
    EXPECT_EQ(s.playClock.start, 650);
    EXPECT_FALSE(isPlaybackPollClaimed(PlaybackPoll::WaveView));
}

}  // namespace
}  // namespace cx
