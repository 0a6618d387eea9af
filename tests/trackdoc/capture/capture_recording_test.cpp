// Recording from a capture device through the record command: the track's
// wave is what the device played, notes appear while the recording runs,
// punch-in keeps the rest of the track, and the refusals change nothing.
#include "tests/trackdoc/capture/capture_fixture.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/string_table.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx::test {
namespace {

// The rate the capture chooses by itself (22050 Hz, 16 bits, one channel),
// so that the device passes the file's samples through unchanged.
constexpr std::uint32_t kRate = 22050;

WaveSpec rateSpec() {
    WaveSpec spec;
    spec.rate = kRate;
    return spec;
}

const std::vector<TruthNote> kMelody = {{0.25, 0.65, 60}, {0.75, 1.05, 64}, {1.15, 1.75, 67}, {1.85, 2.15, 72},
                                        {2.40, 2.75, 69}, {2.80, 3.40, 65}, {3.55, 3.85, 57}, {3.95, 4.60, 62}};

std::vector<int> pitches(const TrackRecord& t) {
    std::vector<int> out;
    for (std::uint32_t i = 0; i < t.noteCount; ++i) out.push_back(t.notes[i].chordEntries[0].pitch);
    return out;
}

TEST_F(CaptureTest, RecordThenStopStoresThePlayedSamplesAndFindsTheMelodyWhileRecording) {
    const auto samples = zeroMeanMelody(kRate, kMelody, 5.0);
    const auto wave = file("melody.wav");
    writeWaveFile(wave, rateSpec(), pcm16Bytes(samples));
    useSource(wave);

    ASSERT_EQ(toggleRecording(true), 0);
    ASSERT_TRUE(inputFeedState().captureActive);
    EXPECT_TRUE(isAudioInputBusy());

    // Notes appear during the recording, not only at its end (the first
    // chunk of the analysis needs some 2.3 seconds).
    play(kRate * 3);
    settle();
    const std::uint32_t early = currentTrackRecord().noteCount;
    EXPECT_GE(early, 2u);
    play(kRate * 3 / 2);
    settle();
    EXPECT_GT(currentTrackRecord().noteCount, early);
    ASSERT_TRUE(inputFeedState().captureActive);

    // The rest, and silence: the end of a capture that the analysis has not
    // reached is not kept.
    play(samples.size() - kRate * 9 / 2 + kRate * 3 / 2);
    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_EQ(inputFeedState().captureStartPending, 1);
    waitForEnd();

    // The capture objects went on the user-interface thread, although the
    // wave-feed thread ended the capture.
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
    EXPECT_EQ(captureState().captureBuffer, nullptr);

    const TrackRecord& t = currentTrackRecord();
    EXPECT_TRUE(t.flags & kTrackRecordedLive);
    ASSERT_GT(t.blockCount, 0u);
    const auto stored = trackSamples();
    // Whole blocks of what was played (the device plays silence after the file).
    ASSERT_EQ(stored.size(), std::size_t{t.blockCount} * t.blockSize);
    ASSERT_GE(stored.size(), static_cast<std::size_t>(kMelody.back().offset * kRate));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::int16_t played = i < samples.size() ? samples[i] : 0;
        ASSERT_EQ(stored[i], played) << "sample " << i;
    }
    ASSERT_EQ(t.noteCount, kMelody.size());
    for (std::size_t i = 0; i < kMelody.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.notes[i].chordEntries[0].pitch, kMelody[i].pitch);
        EXPECT_NEAR(t.notes[i].soundStart, kMelody[i].onset, 0.06);
    }
    EXPECT_EQ(waveFileHasPlainHeader(trackWaveFilePath(false)), 1);
    EXPECT_FALSE(isAudioInputBusy());
}

// The strength of the component at frequency f in samples [first, first + n)
// (Goertzel), as an amplitude.
double componentAt(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t n, double f) {
    const double w = 2.0 * std::numbers::pi * f / kRate;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = first; i < first + n && i < samples.size(); ++i) {
        const double s0 = samples[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2)) / static_cast<double>(n);
}

// An A4 that starts at 2.30 s, just after the first chunk of the analysis,
// recorded at 22050 Hz. It once came out as pitch 43 (98 Hz) next to or
// instead of 69: the melody's zero-sum groups were 64 samples long, and
// taking out each group's mean holds the tone at 344.5 Hz, which puts a
// real partial at 440 - 344.5 = 95.5 Hz (with its octave at 191 Hz from the
// second harmonic) some 15 dB under the tone. The groups are whole blocks
// now; the melody holds no such partial, and both engines give the played
// pitches, the A4 at its onset.
TEST_F(CaptureTest, AnA4StartingAfterTheFirstChunkKeepsItsPitchAt22050Hz) {
    std::vector<TruthNote> melody = kMelody;
    melody[4] = {2.30, 2.70, 69};
    const auto samples = zeroMeanMelody(kRate, melody, 5.0);
    const auto first = static_cast<std::size_t>(2.35 * kRate);
    const std::size_t span = kRate / 4;
    EXPECT_LT(componentAt(samples, first, span, 95.5), componentAt(samples, first, span, 440.0) / 100.0);
    const auto wave = file("a4.wav");
    writeWaveFile(wave, rateSpec(), pcm16Bytes(samples));

    for (const bool monophonic : {false, true}) {
        SCOPED_TRACE(monophonic ? "frequency-table engine" : "harmonic-group engine");
        audioInputOptions().monophonicRecognition = monophonic;
        useSource(wave);
        ASSERT_EQ(toggleRecording(true), 0);
        play(samples.size() + kRate * 3 / 2);
        ASSERT_EQ(toggleRecording(false), 0);
        waitForEnd();
        const TrackRecord& t = currentTrackRecord();
        std::vector<int> expected;
        for (const TruthNote& n : melody) expected.push_back(n.pitch);
        ASSERT_EQ(pitches(t), expected);
        EXPECT_NEAR(t.notes[4].soundStart, 2.30, 0.06);
    }
}

TEST_F(CaptureTest, WithoutACaptureDeviceRecordShowsItsMessageAndChangesNothing) {
    captureState().deviceTable.clear();
    int undoSteps = 0;
    waveFeedServices().saveUndoStep = [&] { ++undoSteps; };
    EXPECT_EQ(toggleRecording(true), 1);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{loadResString(10361)});
    EXPECT_EQ(trackDocument().trackCount, 0u);
    EXPECT_EQ(undoSteps, 0);
    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_FALSE(waveFeedRunning());
}

TEST_F(CaptureTest, RecordRefusesWhileAFileOpensAndOnATrackWithoutWave) {
    inputFeedState().openingFile = true;
    EXPECT_EQ(toggleRecording(false), 1);
    inputFeedState().openingFile = false;
    newTrack(44100, true).flags |= kTrackNoWaveAudio;
    EXPECT_EQ(toggleRecording(false), 1);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{loadResString(10335), loadResString(10348)}));
}

// A track of the melody's first 3 seconds with bars of one second.
class PunchInTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        first = zeroMeanMelody(kRate, {{0.25, 0.65, 60}, {0.75, 1.05, 64}, {1.80, 2.30, 67}, {2.45, 2.65, 72}}, 3.1);
        second = zeroMeanMelody(kRate, {{0.1, 0.6, 69}}, 1.0);
        writeWaveFile(file("first.wav"), rateSpec(), pcm16Bytes(first));
        writeWaveFile(file("second.wav"), rateSpec(), pcm16Bytes(second));
        useSource(file("first.wav"));
        ASSERT_EQ(toggleRecording(true), 0);
        play(first.size() + kRate * 3 / 2);
        ASSERT_EQ(toggleRecording(false), 0);
        waitForEnd();
        TrackRecord& t = currentTrackRecord();
        t.firstBarTime = 0.0f;
        t.barCount = 30;
        for (std::uint32_t i = 0; i < t.barCount; ++i) t.barEndTimes[i] = static_cast<float>(i + 1);
        recordingServices().punchInTime = [] { return 1.5; };
        useSource(file("second.wav"));
        before = trackSamples();
        beforeNotes.assign(t.notes, t.notes + t.noteCount);
    }

    std::vector<std::int16_t> first, second, before;
    std::vector<NoteRecord> beforeNotes;
};

TEST_F(PunchInTest, TheRestOfTheTrackComesBackAtTheSameBarFraction) {
    const TrackRecord& t = currentTrackRecord();
    const double block = t.blockDuration;
    const auto punchBlock = static_cast<std::uint32_t>(std::lround(1.5 / block));
    const std::size_t tailStart = std::size_t{punchBlock} * t.blockSize;
    const std::vector<std::int16_t> tail(before.begin() + static_cast<std::ptrdiff_t>(tailStart), before.end());

    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_TRUE(recordingState().punchInPending);
    EXPECT_EQ(currentTrackRecord().blockCount, punchBlock);
    play(second.size() + kRate * 3 / 2);
    ASSERT_EQ(toggleRecording(false), 0);
    waitForEnd();
    EXPECT_FALSE(recordingState().punchInPending);

    const auto after = trackSamples();
    ASSERT_EQ(after.size(), std::size_t{t.blockCount} * t.blockSize);
    // The part before the punch point is kept.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(tailStart), after.begin()));
    // The rest follows at the end, starting half way through a bar as it did.
    ASSERT_GE(after.size(), tail.size());
    const std::size_t restAt = after.size() - tail.size();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), after.begin() + static_cast<std::ptrdiff_t>(restAt)));
    const double restTime = static_cast<double>(restAt) / kRate;
    EXPECT_NEAR(restTime - std::floor(restTime), 0.5, block);
    // The new recording lies between them.
    EXPECT_GE(restAt, tailStart + second.size() / t.blockSize * t.blockSize);
    // The notes of the rest moved with it; the recorded A is between.
    std::vector<int> expected;
    for (const NoteRecord& n : beforeNotes)
        if (n.soundStart < 1.5) expected.push_back(n.chordEntries[0].pitch);
    expected.push_back(69);
    for (const NoteRecord& n : beforeNotes)
        if (n.soundStart >= 1.5) expected.push_back(n.chordEntries[0].pitch);
    EXPECT_EQ(pitches(t), expected);
    for (std::uint32_t i = 0; i < t.noteCount; ++i) {
        if (t.notes[i].chordEntries[0].pitch == 67) {
            EXPECT_NEAR(t.notes[i].soundStart, restTime + 0.3, 0.08);
        }
    }
}

TEST_F(PunchInTest, CancellingTheCountInLeavesTheTrackAsItWas) {
    trackDocument().metronomeState = 2;  // a count-in before every recording
    bool timerStopped = false;
    recordingServices().startCountIn = [](bool) { return 1.0; };
    recordingServices().stopCountInTimer = [&] { timerStopped = true; };
    const std::uint32_t blocks = currentTrackRecord().blockCount;

    ASSERT_EQ(toggleRecording(false), 0);
    EXPECT_TRUE(captureState().countInPending);
    EXPECT_TRUE(isAudioInputBusy());
    play(kRate / 4);  // inside the count-in: nothing is stored
    ASSERT_EQ(toggleRecording(false), 0);
    waitForEnd();

    EXPECT_TRUE(timerStopped);
    const TrackRecord& t = currentTrackRecord();
    EXPECT_EQ(t.blockCount, blocks);
    EXPECT_EQ(trackSamples(), before);
    ASSERT_EQ(t.noteCount, beforeNotes.size());
    for (std::size_t i = 0; i < beforeNotes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.notes[i].chordEntries[0].pitch, beforeNotes[i].chordEntries[0].pitch);
        EXPECT_NEAR(t.notes[i].soundStart, beforeNotes[i].soundStart, 1e-4);
        EXPECT_NEAR(t.notes[i].soundEnd, beforeNotes[i].soundEnd, 1e-4);
    }
}

// A punch-in past the track's end needs blank time up to the punch point;
// when the undo step cannot keep that audio the recording is refused and
// the track stays as long as its wave.
TEST_F(PunchInTest, APunchInPastTheEndWhoseBlankTimeIsRefusedRecordsNothing) {
    // The wave journal of the step in progress takes no byte.
    const std::filesystem::path journal = file("journal");
    std::filesystem::create_symlink("/dev/full", journal);
    setWaveUndoJournal(journal);
    recordingServices().punchInTime = [] { return 7.0; };
    const std::uint32_t blocks = currentTrackRecord().blockCount;

    EXPECT_NE(toggleRecording(false), 0);
    setWaveUndoJournal({});

    EXPECT_FALSE(isAudioInputBusy());
    EXPECT_EQ(currentTrackRecord().blockCount, blocks);
    EXPECT_EQ(trackSamples(), before);
    EXPECT_TRUE(ui.sawText(
        "The audio this edit changes could not be kept for Undo in the 'Quillmark Shared' folder, so the edit was not "
        "made. Make room on its drive and try again."));
}

TEST_F(CaptureTest, ASecondPressForcesTheEndOnlyAfterTenCentiseconds) {
    std::int64_t now = 1000;
    setTimeCsSource([&] { return now; });
    inputFeedState().captureStartPending = 1;
    recordingState().lastToggleTimeSet = true;
    recordingState().lastToggleTime = 1000;
    now = 1005;
    EXPECT_EQ(toggleRecording(false), 0);
    EXPECT_FALSE(inputFeedState().stopRequested);
    now = 1010;
    EXPECT_EQ(toggleRecording(false), 0);
    EXPECT_TRUE(inputFeedState().stopRequested);
    inputFeedState().captureStartPending = -1;
    inputFeedState().stopRequested = false;
    setTimeCsSource({});
}

TEST(CaptureLevelTest, SilenceIsZeroAndFullScaleIs255) {
    std::vector<std::uint8_t> silent8(4096, 0x80);
    CaptureRange range{4096, silent8.data(), 4096, nullptr, 0};
    EXPECT_EQ(captureLevel(8, range), 0u);
    std::vector<std::uint8_t> sine16(8192);
    for (std::size_t i = 0; i < 4096; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * i / 64.0)));
        sine16[2 * i] = static_cast<std::uint8_t>(v);
        sine16[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    }
    // Split over the ring's end as a wrapped read gives it.
    CaptureRange wrapped{8192, sine16.data(), 6000, sine16.data() + 6000, 2192};
    EXPECT_EQ(captureLevel(16, wrapped), 255u);
}

TEST_F(CaptureTest, AReadBehindTheOffsetTakesTheBytesUpToTheEndAndFromTheStart) {
    const auto wave = file("melody.wav");
    writeWaveFile(wave, rateSpec(), pcm16Bytes(zeroMeanMelody(kRate, kMelody, 1.0)));
    useSource(wave);
    ASSERT_EQ(toggleRecording(true), 0);
    CaptureState& c = captureState();
    const std::uint32_t blockBytes = currentTrackRecord().blockSize * 2;
    c.captureReadOffset = c.captureBufferBytes - blockBytes;
    CaptureRange range;
    ASSERT_EQ(readCaptureBufferRange(3 * blockBytes + 4, range), 0);
    EXPECT_EQ(range.length, 4 * blockBytes);
    EXPECT_EQ(range.bytes1, blockBytes);
    EXPECT_EQ(range.bytes2, 3 * blockBytes);
    unlockCaptureBuffer(range);
    c.captureReadOffset = 0;
    ASSERT_EQ(toggleRecording(false), 0);
    waitForEnd();
}

}  // namespace
}  // namespace cx::test
