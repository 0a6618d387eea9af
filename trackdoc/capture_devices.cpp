/*
 * Runs the input side of a recording, from listing the devices and opening one through choosing a
 * format and making the buffer to starting it together with the feed thread. The device, its
 * buffer and the table of devices live in one file-wide state, while the progress of a recording
 * is kept in the input and wave feed states. A device must be open before formats are probed or a
 * buffer is made, and the buffer must exist before it is started. Where the track already holds
 * blocks, format and counters are taken from it so that new audio is appended.
 */
#include "trackdoc/capture_devices.h"

#include <algorithm>
#include <mutex>

#include "common/app_state.h"
#include "common/debug_stream.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "platform/ui_bridge.h"
#include "trackdoc/capture_format.h"
#include "trackdoc/capture_step.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/project_document.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

constexpr int kCannotAppendText = 10317;
constexpr int kQualityUnavailableText = 10345;
constexpr int kMidiQualityUnavailableText = 10687;
constexpr int kRecordedAudioText = 10336;

CaptureState state;
CaptureDeviceOpener deviceOpener;

bool monophonic() { return audioInputOptions().monophonicRecognition; }

audio::PcmFormat toPcm(const WaveFormat& f) {
    audio::PcmFormat p;
    p.formatTag = f.formatTag;
    p.channels = f.channels;
    p.sampleRate = f.samplesPerSec;
    p.avgBytesPerSec = f.avgBytesPerSec;
    p.blockAlign = f.blockAlign;
    p.bitsPerSample = f.bitsPerSample;
    return p;
}

// Cuts UTF-8 text after `characters` characters.
std::string cutCharacters(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls
        // before a lead byte and never splits a character. "aéb" cut to 2 characters keeps its
        // first 3 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == characters) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

// Does no harm when there is no buffer, so callers use it without asking. The running flag is
// cleared in either case.
void releaseBuffer() {
    if (state.captureBuffer) state.captureBuffer->stop();
    state.captureBuffer.reset();
    state.captureRunning = false;
}

}  // namespace

CaptureState& captureState() { return state; }

void resetCaptureState() {
    // The buffer is stopped before its owner is overwritten. An opener that was set stays in
    // force, as it is not part of the state.
    releaseBuffer();
    state = CaptureState{};
}

void setCaptureDeviceOpener(CaptureDeviceOpener opener) { deviceOpener = std::move(opener); }

WaveFormat captureWaveFormat(std::uint32_t index) { return captureFormatFromIndex(index); }

void showCaptureBufferError() {
    uiBridge().messageBox(MessageKind::Error, "Audio Capture", "Error with the PortAudio capture buffer.");
}

int enumerateCaptureDevices() {
    state.deviceTable = audio::enumerateCaptureDevices(kMaxCaptureDevices);
    // Only the description is shortened; the id stays whole because openCaptureDevice opens the
    // device by it.
    for (auto& entry : state.deviceTable) entry.description = cutCharacters(entry.description, kMaxCaptureDescription);
    return static_cast<int>(state.deviceTable.size());
}

int createCaptureDevice(const std::string& id) {
    // The old buffer goes before the device that made it, and its sizes are zeroed so that none
    // are left over for the new device.
    releaseBuffer();
    state.captureBufferBytes = 0;
    state.notifyStepBytes = 0;
    trackWaveFileObject().reset();
    state.captureDevice.reset();
    audio::AudioStatus status = audio::AudioStatus::NoDevice;
    state.captureDevice = deviceOpener ? deviceOpener(id, &status) : audio::createCaptureDevice(id, &status);
    // A missing device is reported as NoDevice even if the opener left a status that is no
    // failure, so a null device does not come back as 0.
    if (!state.captureDevice) return audio::failed(status) ? audio::code(status) : audio::code(audio::AudioStatus::NoDevice);
    return 0;
}

void openCaptureDevice() {
    const std::int32_t index = trackAudioSettings().recordingDevice;
    // Cleared first, so the early return below leaves the device marked as not usable.
    state.captureDeviceOk = false;
    // The setting is an index into the table of the last enumeration. The sign is tested before
    // the cast, which would turn -1 into a huge number; an index outside the table also drops the
    // device held so far.
    if (index < 0 || static_cast<std::size_t>(index) >= state.deviceTable.size()) {
        state.captureDevice.reset();
        return;
    }
    state.captureDeviceOk = createCaptureDevice(state.deviceTable[static_cast<std::size_t>(index)].id) >= 0;
}

int testCaptureFormats() {
    if (!state.captureDevice) {
        // Without a device no format counts as supported, so results of an earlier device cannot
        // linger.
        state.formatSupported.fill(false);
        return 1;
    }
    showWaitCursor();
    const auto supported = audio::probeCaptureFormats(*state.captureDevice);
    std::copy(supported.begin(), supported.end(), state.formatSupported.begin());
    showArrowCursor();
    return 0;
}

int chooseCaptureFormat(bool automatic, bool captureDevice) {
    InputFeedState& s = inputFeedState();
    // The working buffer, high-resolution frames and wave format start empty.
    waveFeedState().buffer = WorkingWaveBuffer{};
    if (waveFeedServices().resetHiresFrames) waveFeedServices().resetHiresFrames(true);
    s.currentWaveFormat = WaveFormat{};
    s.captureFormatRecord = WaveFormat{};
    s.captureFormatRecord.formatTag = kWaveFormatPcm;

    const TrackRecord& t = currentTrackRecord();
    if (t.blockCount > 0) {
        // Appended audio keeps the track's rate and width, one channel.
        s.captureFormatRecord = makePcmFormat(t.waveFormat.samplesPerSec, t.waveFormat.bitsPerSample, 1);
    } else {
        // The capture format: the one chosen, or the best the device takes.
        std::uint32_t index = audioInputOptions().inputWaveQuality;
        // Automatic choice probes the device again and overrides the stored quality.
        if (automatic) {
            testCaptureFormats();
            const auto& ok = state.formatSupported;
            if (inputAssistantState().midiInputActive) {
                // For MIDI input only 9 and 5 are considered; 5 is also what remains when neither
                // is supported, and the test below decides about it.
                index = ok[9] ? 9 : 5;
            } else {
                // Candidates are tried in order of preference: a device that takes only 1 and 5
                // gets 5. If none fits, 9 remains and is refused below when a capture device is
                // required.
                index = 9;
                for (const std::uint32_t candidate : {9u, 5u, 1u, 8u})
                    if (ok[candidate]) {
                        index = candidate;
                        break;
                    }
            }
        }
        // The size test comes first because it guards the array access. With captureDevice false,
        // only the range of the index matters.
        if (index >= state.formatSupported.size() || (captureDevice && !state.formatSupported[index])) {
            showInfoMessage(inputAssistantState().midiInputActive ? kMidiQualityUnavailableText : kQualityUnavailableText);
            return 1;
        }
        s.captureFormatRecord = captureWaveFormat(index);
    }
    // The track takes the capture format, or the recording cannot be appended.
    s.currentWaveFormat = s.captureFormatRecord;
    if (!setTrackWaveFormat(currentTrackRecord(), s.currentWaveFormat)) {
        showInfoMessage(kCannotAppendText);
        return 1;
    }
    return 0;
}

int createCaptureBuffer(const WaveFormat& format) {
    // Any earlier buffer is released.
    releaseBuffer();
    // Samples of more than two bytes are refused.
    if (format.blockAlign > 2) {
        // A frame of 16-bit mono takes 2 bytes and passes; 16-bit stereo takes 4 and is refused.
        showErrorText("Block alignment problem");
        return -1;
    }
    // The buffer's size and notification step follow the analysis window.
    const auto& services = waveFeedServices();
    // Without the service the window is 0, which makes the buffer size 0 and ends in InvalidCall
    // below.
    const std::uint32_t window = services.analysisWindowBytes ? services.analysisWindowBytes() : 0;
    // Half a window for each notification: a window of 8192 bytes gives steps of 4096. The buffer
    // is a whole number of steps, which setCaptureNotifications relies on.
    state.notifyStepBytes = window / 2;
    state.captureBufferBytes = kCaptureNotificationCount * state.notifyStepBytes;
    if (!state.captureDevice || state.captureBufferBytes == 0) return audio::code(audio::AudioStatus::InvalidCall);
    // The device makes the buffer.
    audio::AudioStatus status = audio::AudioStatus::DeviceError;
    state.captureBuffer = state.captureDevice->createBuffer(toPcm(format), state.captureBufferBytes, &status);
    if (!state.captureBuffer) return audio::failed(status) ? audio::code(status) : -1;
    // A new buffer is read from its beginning, so the offset and the counters of the previous
    // recording are reset before it can be started.
    state.captureReadOffset = 0;
    resetInputCounters();
    return setCaptureNotifications();
}

int setCaptureNotifications() {
    if (!state.captureBuffer) return audio::code(audio::AudioStatus::InvalidCall);
    const auto event = appState().captureEvent;
    if (!event) return audio::code(audio::AudioStatus::InvalidArgument);
    std::vector<audio::CaptureNotification> positions;
    // Each position is the last byte of its step, 4095, 8191 and so on for steps of 4096, and the
    // final one is the last byte of the buffer. All share one event, so the event alone does not
    // tell which step was filled.
    for (std::uint32_t i = 0; i < kCaptureNotificationCount; ++i)
        positions.push_back({(i + 1) * state.notifyStepBytes - 1, event});
    return audio::code(state.captureBuffer->setNotificationPositions(positions));
}

int startCaptureBuffer(bool start) {
    if (!state.captureBuffer) return audio::code(audio::AudioStatus::InvalidCall);
    return audio::code(start ? state.captureBuffer->start() : state.captureBuffer->stop());
}

void resetInputCounters() {
    InputFeedState& s = inputFeedState();
    WaveFeedState& feed = waveFeedState();
    const TrackRecord& t = currentTrackRecord();
    state.captureSkipBytes = 0;
    // Monophonic input goes on after the samples the track holds: 10 blocks of 1024 give 10240.
    // Otherwise the sample counters start at 0, although the block counters below start at the
    // track's count in both cases.
    s.startSample = s.samplesFed = monophonic() ? t.blockCount * t.blockSize : 0;
    s.ftBlocksWritten = s.hiresBlocksWritten = t.blockCount;
    feed.inputFirstBlock = t.blockCount;
    feed.inputFirstNote = t.noteCount;
    feed.rhythmFailureShown = false;
    // Set one hundredth of a second back, both to the same value, so the last recognition appears
    // finished and of no length.
    s.lastRecognitionStart = s.lastRecognitionEnd = static_cast<std::int32_t>(getTimeCs()) - 1;
    s.lastViewRefresh = s.lastViewRefreshDone = 0;
    s.settledSample = 0;
    setRecognitionDutyLimits(trackAudioSettings().boostSpeed);
    s.realTimeWarningShown = false;
    s.lagSeconds = 0.0f;
}

void syncCaptureWritePosition() {
    InputFeedState& s = inputFeedState();
    const TrackRecord& t = currentTrackRecord();
    const WaveFormat& f = s.currentWaveFormat;
    // The tests also keep the division by the sample rate from meeting zero. An empty track starts
    // at position 0.
    if (monophonic() && f.bitsPerSample > 0 && t.blockCount > 0 && t.waveFormat.samplesPerSec > 0) {
        const std::uint32_t sample = t.blockCount * t.blockSize;
        // A position in bytes for one channel: 10240 samples of 16 bits give 20480, and at 44100
        // Hz they last about 0.23 s.
        s.captureWritePosition = sample * (f.bitsPerSample / 8u);
        s.recordedSeconds = static_cast<float>(sample) / static_cast<float>(t.waveFormat.samplesPerSec);
    } else {
        s.captureWritePosition = 0;
        s.recordedSeconds = 0.0f;
    }
    waveFeedState().inputFirstBlock = t.blockCount;
}

void startCaptureAndFeed(bool fromCountIn) {
    InputFeedState& s = inputFeedState();
    const RecordingServices& services = recordingServices();
    // The count-in timer stops.
    debugStream() << "Time since metronome start (1): " << (getTimeCs() - state.metronomeStartCs) / 100.0
                  << " secs\n";
    if (fromCountIn && services.stopCountInTimer) services.stopCountInTimer();
    state.countInPending = false;
    // A count-in started the buffer already.
    if (!fromCountIn) {
        // The flag is raised before the start and taken back if the start fails, before
        // CXStopCapturingWave is called.
        state.captureRunning = true;
        if (startCaptureBuffer(true) < 0) {
            state.captureRunning = false;
            showCaptureBufferError();
            CXStopCapturingWave();
            return;
        }
    }
    // Feeding starts after what the track already holds.
    debugStream() << "Time since metronome start (2): " << (getTimeCs() - state.metronomeStartCs) / 100.0
                  << " secs\n";
    const TrackRecord& t = currentTrackRecord();
    // Noted before the feed thread is started, for use in the title step at the end.
    const bool firstInput = t.blockCount == 0;
    // The present time in seconds plus the length already on the track: a clock of 50000
    // hundredths with 100 blocks of 0.02 s gives 502.
    waveFeedState().songTimeOrigin = static_cast<double>(getTimeCs()) / 100.0 + t.blockCount * t.blockDuration;
    // MIDI input reanalyses over the driver's latency.
    if (inputAssistantState().midiInputActive) {
        const double latency = clampLatency(trackAudioSettings().midiDriverLatency);
        // At most two seconds. A latency of 0.3 s gives a reanalysis tail of 0.3 and an onset tail
        // of 0.15; audio input has 2 and 1.
        s.reanalysisTail = static_cast<float>(std::min(latency, 2.0));
        // The echo's polling thread waits until the wave-feed thread has
        // the first audio.
        startMidiPollingThread(true);
    } else {
        s.reanalysisTail = 2.0f;
    }
    s.onsetTail = s.reanalysisTail / 2.0f;
    // The record button offers to stop and the feed thread starts.
    setRecordButtonState(RecordButtonState::StopRecording);
    // The path and both tails are set before the thread starts, so that they are in place from its
    // first pass.
    s.inputPath = trackWaveFilePath(false).string();
    if (!startWaveFeedThread()) {
        // A failed thread start ends through the same stop routine as a failed buffer start,
        // because capture is already running by now.
        CXStopCapturingWave();
        return;
    }
    // The first input gives the document its title.
    if (firstInput && !inputAssistantState().midiInputActive && projectFileServices().setDocumentTitles)
        projectFileServices().setDocumentTitles(loadResString(kRecordedAudioText));
}

void releaseCaptureDevice() {
    trackWaveFileObject().reset();
    if (monophonic()) {
        // Either handle being open is enough to close the pair, so a pair that was only half
        // opened is closed too.
        if (ftFileState().ftData.load() || ftFileState().ftIndex.load()) closeFTFile(true);
        if (ftFileState().hiresData.load() || ftFileState().hiresIndex.load()) closeHiresFTFile(true);
    }
    // As in createCaptureDevice, the buffer is stopped and freed before the device it belongs to.
    releaseBuffer();
    state.captureDevice.reset();
}

}  // namespace cx
