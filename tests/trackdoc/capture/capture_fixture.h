// Recording through the program's own road in tests: a document and engine
// as for opened wave files, a capture device that plays a wave file into its
// buffer when the test moves it on, and a user-interface thread of the test
// (the test's own thread) whose queue the test pumps, with the capture event
// running the capture step as the main loop does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "common/app_state.h"
#include "common/ui_clock.h"
#include "platform/audio/clocked_capture_device.h"
#include "tests/trackdoc/wave_input/wave_input_fixture.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/capture_step.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"

namespace cx::test {

// Harmonic tones (see harmonicToneMix). Every group of kZeroSumGroup samples (one analysis block at
// 22050 Hz) sums to zero, so that the DC removal of the capture step and of
// the wave-feed thread (both over whole blocks) leaves the samples as they
// are. Taking out each group's mean adds a staircase whose partials lie at
// multiples of the group rate plus and minus every note's frequency; with
// groups of 64 samples (344.5 Hz at 22050 Hz) a 220 Hz note gained a strong
// partial at 124.5 Hz, close to ten semitones below it, which a pitch
// tracker rightly takes for the fundamental. Whole blocks keep those
// partials weak.
constexpr std::size_t kZeroSumGroup = 512;

inline std::vector<std::int16_t> zeroMeanMelody(std::uint32_t rate, const std::vector<TruthNote>& notes, double seconds) {
    constexpr std::size_t G = kZeroSumGroup;
    const std::vector<double> mix = harmonicToneMix(rate, notes, static_cast<std::size_t>(seconds * rate) / G * G);
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t g = 0; g < mix.size(); g += G) {
        std::int64_t sum = 0;
        for (std::size_t i = g; i < g + G; ++i) {
            out[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 30000.0));
            sum += out[i];
        }
        // Spread the group's sum over its samples.
        for (std::size_t i = g; sum != 0; i = i + 1 < g + G ? i + 1 : g) {
            const int step = sum > 0 ? 1 : -1;
            out[i] = static_cast<std::int16_t>(out[i] - step);
            sum -= step;
        }
    }
    return out;
}

// The test thread is the user-interface thread: functions posted from other
// threads wait in a queue until the test pumps it.
class PumpedUiBridge : public UiBridge {
public:
    explicit PumpedUiBridge(UiBridge& boxes) : boxes_(boxes), uiThread_(std::this_thread::get_id()) {}
    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override {
        return boxes_.messageBox(kind, caption, text);
    }
    void showProgress(const std::string& t, const std::string& s, bool escHint = false) override {
        boxes_.showProgress(t, s, escHint);
    }
    void updateProgress(int p) override { boxes_.updateProgress(p); }
    void closeProgress() override { boxes_.closeProgress(); }
    void requestRepaint(RepaintTarget target) override { boxes_.requestRepaint(target); }
    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    void runAndWait(const std::function<void()>& fn) override {
        if (isUiThread()) {
            fn();
            return;
        }
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        post([&] {
            fn();
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }
    bool isUiThread() const override { return std::this_thread::get_id() == uiThread_; }
    // Runs what has been posted; true when anything ran.
    bool pump() {
        bool ran = false;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) return ran;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
            ran = true;
        }
    }

private:
    UiBridge& boxes_;
    std::thread::id uiThread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// A file capture device moved on by the test; it tells which thread
// released it.
class TestCaptureDevice : public audio::CaptureDevice {
public:
    TestCaptureDevice(std::unique_ptr<audio::ClockedCaptureDevice> device, std::thread::id* releasedOn)
        : device_(std::move(device)), releasedOn_(releasedOn) {}
    ~TestCaptureDevice() override {
        if (releasedOn_) *releasedOn_ = std::this_thread::get_id();
    }
    std::string description() const override { return device_->description(); }
    std::unique_ptr<audio::CaptureBuffer> createBuffer(const audio::PcmFormat& format, std::uint32_t bytes,
                                                       audio::AudioStatus* status) override {
        return device_->createBuffer(format, bytes, status);
    }
    audio::ClockedCaptureDevice& clocked() { return *device_; }

private:
    std::unique_ptr<audio::ClockedCaptureDevice> device_;
    std::thread::id* releasedOn_;
};

class CaptureTest : public WaveInputTest {
protected:
    void SetUp() override {
        WaveInputTest::SetUp();
        resetCaptureState();
        resetRecordingState();
        resetRecordingServices();
        resetTimeClipboard();
        resetTimeEditServices();
        appState().captureEvent = std::make_shared<AutoResetEvent>();
        setUiBridge(&pumped);
        installCaptureRecording();
        trackDocument().metronomeState = 0;
        setCaptureDeviceOpener([this](const std::string& id, audio::AudioStatus* status) -> std::unique_ptr<audio::CaptureDevice> {
            if (id != "test" || source.empty()) {
                if (status) *status = audio::AudioStatus::NoDevice;
                return nullptr;
            }
            auto device = audio::ClockedCaptureDevice::openFile(source, {audio::Pacing::Manual, {}}, status);
            if (!device) return nullptr;
            auto wrapped = std::make_unique<TestCaptureDevice>(std::move(device), &releasedOn);
            current = wrapped.get();
            return wrapped;
        });
    }
    void TearDown() override {
        // The wave-feed thread may be waiting for the user-interface thread.
        for (int i = 0; i < 30000 && (waveFeedRunning() || inputFeedState().captureActive); ++i) {
            pumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pumped.pump();
        setCaptureDeviceOpener({});
        resetCaptureState();
        resetRecordingState();
        resetRecordingServices();
        resetTimeClipboard();
        resetTimeEditServices();
        appState().captureEvent.reset();
        setRecognitionDutyLimits(false);
        setUiBridge(&ui);
        WaveInputTest::TearDown();
    }

    // The device list holds the test's file device.
    void useSource(const std::filesystem::path& wave) {
        source = wave;
        captureState().deviceTable = {{"test", "Test file"}};
        trackAudioSettings().recordingDevice = 0;
    }

    // One pass of the main loop: the capture event, then posted functions.
    void pumpOnce() {
        while (appState().captureEvent && appState().captureEvent->tryWait()) CXRecordCapturedDataThread();
        pumped.pump();
    }

    // Moves the device on by this many frames, a little at a time.
    // Recognition runs after every chunk: the test plays much faster than
    // real time, and rationing recognition to a share of the thread's time
    // (set again by every start of a recording) would skip chunks at random.
    void play(std::size_t frames) {
        ASSERT_NE(current, nullptr);
        {
            std::lock_guard<std::recursive_mutex> lock(inputFileMutex());
            waveFeedState().recognitionDutyLimit = 1e9f;
        }
        while (frames > 0) {
            const std::size_t n = std::min<std::size_t>(frames, 512);
            current->clocked().advance(n);
            pumpOnce();
            frames -= n;
        }
    }

    // Pumps until the wave-feed thread has analysed what was captured.
    void settle() {
        const auto& feed = waveFeedServices();
        const std::uint32_t window = feed.analysisWindowBytes();
        const std::uint32_t leadIn = feed.analysisLeadInBytes();
        // The thread waits for more once less than a chunk is left: one
        // analysis window, and for the first chunk its lead-in as well.
        auto waiting = [&] {
            const InputFeedState& s = inputFeedState();
            std::uint32_t written;
            {
                std::lock_guard<std::mutex> lock(waveFileMutex());
                written = s.captureWritePosition;
            }
            const std::int64_t wanted = window + (s.samplesFed == s.startSample ? leadIn : 0);
            return std::int64_t{written} - std::int64_t{s.samplesFed} * 2 - leadIn < wanted;
        };
        for (int i = 0; i < 60000; ++i) {
            pumpOnce();
            // The device stands still, so no notification wakes the thread
            // as the next one would.
            releaseWaveFeedThread();
            if (waiting()) {
                // Let a chunk in progress finish.
                std::lock_guard<std::recursive_mutex> chunk(inputFileMutex());
                if (waiting()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the wave-feed thread did not catch up: fed " << inputFeedState().samplesFed << " written "
               << inputFeedState().captureWritePosition << " window " << window << " lead-in " << leadIn;
    }

    // Pumps until the input has ended completely.
    void waitForEnd() {
        for (int i = 0; i < 60000; ++i) {
            pumpOnce();
            if (!waveFeedRunning() && !inputFeedState().captureActive && !isAudioInputBusy()) {
                pumped.pump();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the input did not end";
    }

    // The samples of the current track's wave temporary file.
    static std::vector<std::int16_t> trackSamples() {
        const auto path = trackWaveFilePath(false);
        const bool plain = waveFileHasPlainHeader(path) == 0;
        setWaveHeaderScrambled(path, false);
        WaveIoInfo info;
        std::vector<std::int16_t> out;
        if (wioFileOpen(&info, path, 0) == kWioOk) {
            const auto bytes = readBytes(path);
            const std::size_t end = std::min<std::size_t>(bytes.size(), std::size_t{info.dataOffset} + info.dataSize);
            out.resize((end - std::min<std::size_t>(end, info.dataOffset)) / 2);
            std::memcpy(out.data(), bytes.data() + info.dataOffset, out.size() * 2);
        }
        wioFileClose(&info);
        if (!plain) setWaveHeaderScrambled(path, true);
        return out;
    }

    PumpedUiBridge pumped{ui};
    std::filesystem::path source;
    TestCaptureDevice* current = nullptr;
    std::thread::id releasedOn;
};

}  // namespace cx::test
