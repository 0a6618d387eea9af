#include "trackdoc/recording_commands.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/data_folders.h"
#include "common/debug_stream.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "platform/ui_bridge.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/capture_step.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_open.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

constexpr int kRecordNewTrackText = 194;
constexpr int kStopRecordingText = 217;
constexpr int kCancelProcessingText = 218;
constexpr int kLeadingInText = 222;
constexpr int kDiskSpaceLowText = 10333;
constexpr int kWhileOpeningText = 10335;
constexpr int kNoWaveTrackText = 10348;
constexpr int kNoCaptureDeviceText = 10361;
constexpr int kBlankText = 10429;
constexpr int kRecordingTipText = 10431;
constexpr int kPreparingText = 10665;
constexpr int kUpdatingTrackText = 10666;
// A second press forces the end only this long after the first.
constexpr std::int64_t kForcePressGapCs = 10;

RecordingState recording;
RecordingServices services;

bool monophonic() { return audioInputOptions().monophonicRecognition; }

double trackLengthSeconds(const TrackRecord& t) { return t.blockCount * t.blockDuration; }

// The block window of the track (the current one) loaded again.
void reloadBlockWindow(const TrackRecord& t) {
    if (monophonic() && t.blockCount > 0) loadFTBlockWindow(0, 0);
}

// The end of a count-in or of a refused start: the track put back together,
// an empty current track removed.
int endStoppedInput() {
    finishInputTrack();
    captureState().countInPending = false;
    recording.midiCountInPending = false;
    TrackDocumentState& d = trackDocument();
    if (d.trackCount > 1 && currentTrackRecord().blockCount == 0 && !isAudioInputBusy()) {
        if (services.removeTrack) {
            services.removeTrack(d.currentTrack);
        } else {
            CXRemoveTrack(d.currentTrack);
            d.currentTrack = std::min(d.currentTrack, d.trackCount - 1);
        }
    }
    if (services.hideRecordingMeter) services.hideRecordingMeter();
    return 0;
}

// A start that failed after the capture was marked active: the capture is
// taken down and a punched-in tail comes back.
int abandonCapture() {
    InputFeedState& s = inputFeedState();
    CaptureState& c = captureState();
    {
        std::lock_guard<std::mutex> lock(waveFileMutex());
        scrambleTrackWaveHeader(false);
    }
    if (trackDocumentServices().freeFTAnalysisBuffers) trackDocumentServices().freeFTAnalysisBuffers();
    s.captureActive = false;
    s.captureStartPending = -1;
    c.countInPending = false;
    releaseCaptureDevice();
    if (recording.punchInPending) finishInputTrack();
    if (services.hideRecordingMeter) services.hideRecordingMeter();
    setRecordButtonState(RecordButtonState::RecordNewTrack);
    return 1;
}

// A refusal after the punch-in: the tail is pasted back.
int refuseAfterPunchIn() {
    if (recording.punchInPending) finishInputTrack();
    return 1;
}

}  // namespace

RecordingState& recordingState() { return recording; }
void resetRecordingState() { recording = RecordingState{}; }
RecordingServices& recordingServices() { return services; }
void resetRecordingServices() { services = RecordingServices{}; }

int barIndexAtTime(double seconds, double* start, double* end) {
    const TrackRecord& t = currentTrackRecord();
    double barStart = t.firstBarTime;
    for (std::uint32_t i = 0; i < std::min(t.barCount, kMaxBarlines); ++i) {
        const double barEnd = t.barEndTimes[i];
        if (seconds >= barStart && seconds < barEnd) {
            if (start) *start = barStart;
            if (end) *end = barEnd;
            return static_cast<int>(i);
        }
        barStart = barEnd;
    }
    if (start) *start = -1.0;
    if (end) *end = -1.0;
    return -1;
}

float beatFractionAtTime(double seconds) {
    double start = 0.0;
    double end = 0.0;
    if (barIndexAtTime(seconds, &start, &end) < 0 || end <= start) return 0.0f;
    return static_cast<float>((seconds - start) / (end - start));
}

float currentTrackEndBar() {
    const TrackRecord& t = currentTrackRecord();
    const double e = trackLengthSeconds(t);
    double start = 0.0;
    double end = 0.0;
    const int bar = barIndexAtTime(e, &start, &end);
    if (bar >= 0) return static_cast<float>(bar + (e - start) / (end - start) + 1.0);
    // Past the last barline: the bar after it.
    return static_cast<float>(t.barCount + 1);
}

void setRecordButtonState(RecordButtonState state) {
    static constexpr int kTexts[] = {kRecordNewTrackText, kLeadingInText, kStopRecordingText, kCancelProcessingText};
    if (services.setRecordButtonText) services.setRecordButtonText(loadResString(kTexts[static_cast<int>(state)]));
}

int toggleRecording(bool newTrack) {
    InputFeedState& s = inputFeedState();
    CaptureState& c = captureState();
    const InputAssistantState& modes = inputAssistantState();
    // A press-and-hold in progress is cancelled first.
    if (services.cancelPressHold) services.cancelPressHold();
    // A count-in is cancelled.
    if (c.countInPending) {
        if (services.stopCountInTimer) services.stopCountInTimer();
        CXStopCapturingWave();
        if (recording.midiCountInPending) {
            if (services.stopMidiDeviceCountIn) services.stopMidiDeviceCountIn();
            if (services.stopMidiDeviceRecording) services.stopMidiDeviceRecording();
        }
        return endStoppedInput();
    }
    if (recording.midiCountInPending) {
        if (services.stopMidiDeviceCountIn) services.stopMidiDeviceCountIn();
        if (services.stopMidiDeviceRecording) services.stopMidiDeviceRecording();
        return endStoppedInput();
    }
    // Presses that follow one another too closely are ignored.
    const auto now = static_cast<std::int32_t>(getTimeCs());
    if (!recording.lastToggleTimeSet) {
        recording.lastToggleTimeSet = true;
        recording.lastToggleTime = now;
    }
    // Nothing is recorded while a file is being opened.
    if (s.openingFile) {
        showInfoMessage(kWhileOpeningText);
        return 1;
    }
    // A second press while the stop is processed ends it at once.
    if (s.captureStartPending >= 0) {
        if (now - recording.lastToggleTime >= kForcePressGapCs) {
            s.stopRequested = true;
            releaseWaveFeedThread();
        }
        return 0;
    }
    // The press's time is kept for the next one.
    recording.lastToggleTime = now;
    // A recording in progress stops.
    if (s.captureActive) return requestCaptureStop();
    if (s.midiDeviceRecording) {
        if (services.stopMidiDeviceRecording) services.stopMidiDeviceRecording();
        return 0;
    }
    if (waveFeedRunning()) return 1;
    // Recording into the current track needs a track that may take it.
    const TrackDocumentState& d = trackDocument();
    const bool midiDevice = trackAudioSettings().useMidiRecordingDevice;
    if ((modes.midiInputActive || !midiDevice) && !newTrack && d.trackCount > 0 &&
        (currentTrackRecord().flags & kTrackNoWaveAudio)) {
        showInfoMessage(kNoWaveTrackText);
        return 1;
    }
    // The shared folder must have room for the recording.
    const auto space = freeDiskSpace(sharedFolder());
    if (space && *space < kInputDiskSpaceNeeded) {
        showInfoMessage(kDiskSpaceLowText);
        return 1;
    }
    // No recording starts while playback runs.
    if (!modes.midiInputActive && !modes.vstSession && services.playbackActive && services.playbackActive()) return 1;
    // The device comes first: a recording that cannot start changes nothing.
    const bool capture = modes.midiInputActive || !midiDevice;
    if (capture) {
        openCaptureDevice();
        if (!c.captureDeviceOk) {
            showInfoMessage(kNoCaptureDeviceText);
            return 1;
        }
    }
    if (modes.midiInputActive || recording.trayInputStopped) {
        newTrackDocument(false, false);
        recording.trayInputStopped = false;
    }
    // The recording is one undo step; a punch-in starts at the play position.
    if (waveFeedServices().saveUndoStep) waveFeedServices().saveUndoStep();
    recording.punchInPending = false;
    double punch = 0.0;
    // Punch-in: the rest of the track after the punch point waits on the
    // time clipboard until the recording has ended.
    const TrackRecord& current = currentTrackRecord();
    if (!modes.midiInputActive && !modes.vstSession && !newTrack && d.trackCount > 0 && current.blockCount > 1) {
        showWaitCursor();
        setStatusText(kPreparingText);
        double e = trackLengthSeconds(current);
        punch = services.punchInTime ? services.punchInTime() : e;
        if (e < punch) {
            // A punch-in past the end whose blank time was refused is no
            // recording at all: it would start at the wrong place.
            if (!insertBlankTime(static_cast<float>(e), static_cast<float>(punch - e), false)) {
                setStatusText(0);
                showArrowCursor();
                if (capture) releaseCaptureDevice();
                return 1;
            }
            reloadBlockWindow(current);
            e = punch = trackLengthSeconds(current);
        }
        recording.punchBeatFraction = beatFractionAtTime(punch);
        const double tail = e - punch;
        const double halfBlock = current.blockDuration / 2.0;
        if (tail > halfBlock) {
            timeClipboard().editKindOverride = kEditRangeTime;
            copyTimeToClipboard({static_cast<float>(punch), static_cast<float>(tail), true});
            recording.punchTailSeconds = static_cast<float>(tail);
            recording.punchInPending = true;
            if (services.clearPendingNotePick) services.clearPendingNotePick();
        }
        double selectionStart = 0.0;
        double selectionEnd = 0.0;
        if (services.timeSelection && services.timeSelection(selectionStart, selectionEnd) &&
            selectionEnd > selectionStart) {
            removeTimeFromSong({static_cast<float>(selectionStart), static_cast<float>(e - selectionStart), true});
            punch -= selectionEnd - selectionStart;
            if (services.collapseTimeSelection) services.collapseTimeSelection();
        } else if (tail > halfBlock) {
            removeTimeFromSong({static_cast<float>(punch), static_cast<float>(tail), true});
        }
        if (waveFeedServices().markDocumentChanged) waveFeedServices().markDocumentChanged();
        setStatusText(0);
        showArrowCursor();
    }
    // A MIDI device recording goes its own way.
    if (!capture) {
        const int result = services.startMidiDeviceRecording ? services.startMidiDeviceRecording(newTrack) : 1;
        return result != 0 ? refuseAfterPunchIn() : 0;
    }
    // The track that receives the recording: a new one, or the current one.
    TrackDocumentState& doc = trackDocument();
    if (newTrack || doc.trackCount == 0) {
        const std::uint32_t position = doc.trackCount == 0 ? 0 : std::min(doc.currentTrack + 1, doc.trackCount);
        const std::uint32_t before = doc.trackCount;
        const auto& flow = waveFeedServices().newTrackFlow;
        if (flow) {
            if (!flow(position)) return 0;
        } else {
            CXAddTrack(position, true, false);
            if (doc.trackCount == before) return 1;
            doc.currentTrack = position;
        }
        if (doc.trackCount == before) return 0;
    }
    // The capture format is chosen.
    if (chooseCaptureFormat(true) != 0) {
        releaseCaptureDevice();
        return refuseAfterPunchIn();
    }
    // The track is marked as recorded live and its analysis set up.
    TrackRecord& t = currentTrackRecord();
    t.flags = static_cast<TrackFlags>(t.flags | kTrackRecordedLive);
    if (trackDocumentServices().initialiseFTAnalysis) trackDocumentServices().initialiseFTAnalysis();
    // The capture buffer is made.
    if (createCaptureBuffer(s.captureFormatRecord) < 0) {
        showCaptureBufferError();
        releaseCaptureDevice();
        return refuseAfterPunchIn();
    }
    // Capturing starts. Undoing the recording does not take the track's wave
    // apart again.
    markWaveFedByInput(t.tempFileNumber);
    s.captureActive = true;
    s.openingFile = false;
    s.midiDeviceRecording = false;
    s.lastChunkStart = static_cast<std::int32_t>(getTimeCs());
    s.analysisLoad = 0.0f;
    s.lastChunkEnd = -1;
    s.captureStartPending = -1;
    s.stopRequested = false;
    WaveFeedServices& feed = waveFeedServices();
    if (feed.runLiveRecognitionStep) feed.runLiveRecognitionStep(false, true);
    // A monophonic track's wave header is unscrambled before more is written.
    if (monophonic() && t.blockCount > 0) {
        std::lock_guard<std::mutex> lock(waveFileMutex());
        unscrambleTrackWaveHeader(false);
    } else {
        if (createTrackWaveFile(false) != 0) return abandonCapture();
        if (feed.resetGroupMaxima) feed.resetGroupMaxima();
    }
    // Reading starts where the capture writes.
    syncCaptureWritePosition();
    s.inputReadBytes = s.captureWritePosition;
    // The frequency-table files open for writing.
    if (monophonic()) {
        if (!openFTFile(kFTOpenWrite)) return abandonCapture();
        if (!openHiresFTFile(kFTOpenWrite, false)) {
            closeFTFile(false);
            return abandonCapture();
        }
    } else {
        if (feed.prepareGroupSliceAnalysis && !feed.prepareGroupSliceAnalysis(t)) return abandonCapture();
        const double b = t.blockDuration;
        const auto block = b > 0.0 ? static_cast<std::uint32_t>(std::clamp(std::round(punch / b), 0.0,
                                                                            static_cast<double>(t.blockCount)))
                                   : 0u;
        t.windowFirstBlock = t.windowEndBlock = block;
    }
    // The view, the status line and the recording meter show the recording.
    trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    setStatusText(kRecordingTipText);
    if (services.showRecordingMeter) services.showRecordingMeter();
    c.countInPending = false;
    // With a count-in the buffer runs from now on, and the bytes of the
    // count-in and of the output latency are not stored.
    const std::int32_t metronome = trackDocument().metronomeState;
    if (!modes.midiInputActive && services.startCountIn &&
        (metronome == 2 || (metronome == 1 && trackDocument().currentTrack != 0))) {
        c.metronomeStartCs = getTimeCs();
        setRecordButtonState(RecordButtonState::LeadingIn);
        const double countIn = services.startCountIn(newTrack);
        debugStream() << "Time to start metronome: " << (getTimeCs() - c.metronomeStartCs) / 100.0 << " secs\n";
        c.metronomeStartCs = getTimeCs();
        c.countInPending = true;
        if (feed.followInputEndInView) feed.followInputEndInView();
        c.captureSkipMeasured = -1;
        c.captureRunning = true;
        const WaveFormat& f = s.captureFormatRecord;
        const double latency = services.playbackPortLatency ? services.playbackPortLatency() : 0.0;
        c.captureSkipBytes =
            static_cast<std::uint32_t>((latency + countIn) * f.samplesPerSec * f.bitsPerSample * 0.125) & ~3u;
        if (startCaptureBuffer(true) < 0) showCaptureBufferError();
    } else {
        // Capture and feed start.
        startCaptureAndFeed(false);
    }
    return 0;
}

bool stopRecordingOrOpening(bool forced) {
    InputFeedState& s = inputFeedState();
    if (forced) {
        if (services.stopMidiFilePlayback) services.stopMidiFilePlayback();
        s.stopRequested = true;
        releaseWaveFeedThread();
        if (services.midiPollingThreadRunning) {
            const std::int64_t until = getTimeCs() + 500;
            while (services.midiPollingThreadRunning() && waveFeedRunning() && s.stopRequested && getTimeCs() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }
    if (s.openingFile) cancelInput();
    else toggleRecording(false);
    return true;
}

void cancelInput() {
    const InputAssistantState& modes = inputAssistantState();
    if (modes.midiInputActive || modes.vstSession || !isAudioInputBusy()) return;
    InputFeedState& s = inputFeedState();
    if (s.openingFile || (s.captureActive && !captureState().countInPending)) {
        if (services.stopMidiFilePlayback) services.stopMidiFilePlayback();
        s.stopRequested = true;
        if (monophonic()) releaseWaveFeedThread();
        return;
    }
    toggleRecording(false);
}

void finishInputTrack() {
    const InputAssistantState& modes = inputAssistantState();
    // The track the recording went into.
    const TrackRecord& track = currentTrackRecord();
    // A punch-in recording is merged into its track.
    if (recording.punchInPending && !modes.midiInputActive && !modes.vstSession) {
        showWaitCursor();
        setStatusText(kUpdatingTrackText);
        double e = trackLengthSeconds(track);
        const FTFileState& files = ftFileState();
        const std::int64_t until = getTimeCs() + 500;
        while ((files.ftData.load() || files.ftIndex.load()) && getTimeCs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!captureState().countInPending && !recording.midiCountInPending) {
            reloadBlockWindow(track);
            double x = recording.punchBeatFraction - beatFractionAtTime(e);
            while (x < 0.0) x += 1.0;
            double start = -1.0;
            double end = -1.0;
            barIndexAtTime(e, &start, &end);
            if (start >= 0.0 && end >= 0.0) {
                insertBlankTime(static_cast<float>(e), static_cast<float>((end - start) * x), false);
                e = trackLengthSeconds(track);
            }
        }
        pasteTimeFromClipboard({static_cast<float>(e), 0.0f, 0.0f, true});
        timeClipboard().editKindOverride = -1;
        recording.punchInPending = false;
        setStatusText(0);
        showArrowCursor();
    }
    // The block window is reloaded and the meter hidden.
    if (monophonic()) {
        reloadBlockWindow(track);
        if (services.hideRecordingMeter) services.hideRecordingMeter();
    }
    // The record button, the view and the status line return to rest.
    setRecordButtonState(RecordButtonState::RecordNewTrack);
    if (services.refreshViewAfterInput) services.refreshViewAfterInput();
    setStatusText(kBlankText);
    setDocumentSavedState(false);
}

void installCaptureRecording() {
    WaveFeedServices& feed = waveFeedServices();
    feed.stopCapturingWave = [] { stopCapturingWave(); };
    // The input's end is finished on the user-interface thread, after any
    // stop that the wave-feed thread handed over.
    auto previous = feed.inputFinished;
    feed.inputFinished = [previous] {
        auto finish = [previous] {
            if (previous) previous();
            finishInputTrack();
            // What was read or recorded is backed up at once.
            if (inputAssistantState().mainWindowOpen) saveCrashBackup(true);
        };
        if (uiBridge().isUiThread()) finish();
        else uiBridge().runAndWait(finish);
    };
    if (!feed.followInputEndInView) feed.followInputEndInView = &updateInputStatusTexts;
    projectFileServices().syncCaptureWritePosition = &syncCaptureWritePosition;
    // At shutdown the capture device and what it holds go, and so do the
    // MIDI input port, the echo and the live note queue.
    trackAudioModuleServices().releaseInputDevices = [] {
        releaseCaptureDevice();
        captureState().captureDeviceOk = false;
        releaseMidiInput();
    };
}

}  // namespace cx
