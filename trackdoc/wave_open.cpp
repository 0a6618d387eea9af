/*
 * Brings a wave file from a path to a running feed thread. A caller first runs
 * prepareNewInputTrack, then openWaveFile, which resets the leftovers of the last input, checks
 * the file, sets up the track and its analysis, and starts the thread on a plan. The steps hand
 * results on through the plan and through the shared input-feed and wave-feed states, which have
 * to be filled before the thread starts. openState remembers the paths and whether an empty track
 * was made for this file, so that a step that fails before the feed begins can take that track
 * away.
 */
#include "trackdoc/wave_open.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "common/data_folders.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "platform/disk_space.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/input_assistant.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_undo_journal.h"

namespace cx {

namespace {

constexpr int kCannotAppendText = 10317;
constexpr int kDiskSpaceLowText = 10333;
constexpr int kWhileRecordingText = 10334;
constexpr int kWhileOpeningText = 10335;
constexpr int kEscTipText = 10430;

struct WaveOpenState {
    std::filesystem::path rememberedPath;
    std::filesystem::path sourcePath;
    // The track prepareNewInputTrack created and no input has filled yet.
    bool preparedTrackPending = false;
    // Both track indexes mean something only while preparedTrackPending is true.
    std::uint32_t preparedTrack = 0;
    std::uint32_t previousCurrentTrack = 0;
};

WaveOpenState openState;

// Decides two things below: whether a track keeps the input's sample width, and whether the
// frequency-table files or the group slice analysis are prepared.
bool monophonic() { return audioInputOptions().monophonicRecognition; }

// A refusal takes away the empty track made for the file.
void dropPreparedTrack() {
    if (!openState.preparedTrackPending) return;
    // Cleared before anything else, so a second call for the same refusal does nothing.
    openState.preparedTrackPending = false;
    TrackDocumentState& d = trackDocument();
    const std::uint32_t track = openState.preparedTrack;
    // The track list may have shrunk since the index was stored.
    if (track >= d.trackCount) return;
    const TrackRecord& t = trackRecord(track);
    // A track that holds audio or notes by now is the user's and stays.
    if (t.blockCount != 0 || t.noteCount != 0) return;
    CXRemoveTrack(track);
    // The new track was put in after the previous current one, so the old index still fits once it
    // is gone: with track 1 of 3 current, the new one is 2, and min(1, 2) gives 1 again. An empty
    // list is handled apart because trackCount - 1 would wrap round.
    d.currentTrack = d.trackCount == 0 ? 0 : std::min(openState.previousCurrentTrack, d.trackCount - 1);
}

// A set-up step failed after the engine was prepared: its buffers go, and
// the track made for the file.
void abandonSetUp() {
    if (trackDocumentServices().freeFTAnalysisBuffers) trackDocumentServices().freeFTAnalysisBuffers();
    inputFeedState().currentWaveFormat = WaveFormat{};
    dropPreparedTrack();
}

}  // namespace

const std::filesystem::path& rememberedWavePath() { return openState.rememberedPath; }
const std::filesystem::path& documentSourcePath() { return openState.sourcePath; }
void resetWaveOpenState() { openState = WaveOpenState{}; }

void setRecognitionDutyLimits(bool boostSpeed) {
    WaveFeedState& feed = waveFeedState();
    feed.recognitionDutyLimit = boostSpeed ? 0.1f : 0.2f;
    feed.secondaryDutyLimit = boostSpeed ? 0.05f : 0.1f;
}

bool setTrackWaveFormat(TrackRecord& t, const WaveFormat& input) {
    // Only rate and width are compared, and only when the track has blocks; an empty track takes
    // any format. Returning here leaves the stored format untouched.
    if (t.blockCount > 0 && (input.samplesPerSec != t.waveFormat.samplesPerSec ||
                             input.bitsPerSample != t.waveFormat.bitsPerSample))
        return false;
    t.waveFormat = input;
    // Outside monophonic recognition the track is stored as 16-bit whatever the input's width: at
    // two bytes a sample, 44100 samples per second give 88200 bytes per second.
    if (!monophonic()) {
        t.waveFormat.bitsPerSample = 16;
        t.waveFormat.blockAlign = 2;
        t.waveFormat.avgBytesPerSec = 2 * t.waveFormat.samplesPerSec;
    }
    return true;
}

bool prepareNewInputTrack(bool newTrack) {
    const InputFeedState& s = inputFeedState();
    // Forgets a track prepared earlier, so that a refusal of this input cannot remove it.
    openState.preparedTrackPending = false;
    // A captureStartPending of -1 means no start is pending; zero and above count as one.
    if (s.captureActive || s.midiDeviceRecording || s.captureStartPending >= 0) {
        showInfoMessage(kWhileRecordingText);
        return false;
    }
    if (s.openingFile) {
        showInfoMessage(kWhileOpeningText);
        return false;
    }
    const auto space = freeDiskSpace(sharedFolder());
    // When the free space cannot be found out, the input goes ahead.
    if (space && *space < kInputDiskSpaceNeeded) {
        showInfoMessage(kDiskSpaceLowText);
        return false;
    }
    TrackDocumentState& d = trackDocument();
    if (newTrack || d.trackCount == 0) {
        // Right after the current track, or at the end: with 3 tracks, current track 1 gives 2 and
        // current track 2 gives 3.
        const std::uint32_t position = d.trackCount == 0 ? 0 : std::min(d.currentTrack + 1, d.trackCount);
        const std::uint32_t before = d.trackCount;
        const std::uint32_t previous = d.currentTrack;
        const auto& flow = waveFeedServices().newTrackFlow;
        if (flow) {
            if (!flow(position)) return false;
        } else {
            CXAddTrack(position, true, false);
            if (d.trackCount == before) return false;
            d.currentTrack = position;
        }
        // A flow that reports success without adding a track counts as cancelled.
        if (d.trackCount == before) return false;
        openState.preparedTrackPending = true;
        // The flow must have made its new track the current one, as the branch without a flow does
        // itself; this index is the one a refusal removes.
        openState.preparedTrack = d.currentTrack;
        openState.previousCurrentTrack = previous;
    }
    return true;
}

std::filesystem::path resetWaveInput(const std::filesystem::path& given) {
    if (!given.empty()) openState.rememberedPath = given;
    // With an empty argument this is the path of the last open, which is how a file is opened
    // again.
    const std::filesystem::path path = openState.rememberedPath;
    WaveFeedState& feed = waveFeedState();
    feed.buffer = WorkingWaveBuffer{};
    if (waveFeedServices().resetHiresFrames) waveFeedServices().resetHiresFrames(true);
    inputFeedState().currentWaveFormat = WaveFormat{};
    openState.sourcePath = path;
    feed.temporaryInput.clear();
    return path;
}

std::filesystem::path waveCopyPath() { return makeSharedPath("w16.wav"); }

void refuseWaveFile(int message, bool notOpened) {
    InputFeedState& s = inputFeedState();
    // The plug-in's file that cannot be opened ends its recording, and the
    // tray icon and its tooltip say so.
    if (notOpened && s.vstRecording) {
        s.vstRecording = false;
        s.vstInputEnded = false;
        updateTrayState();
    }
    s.currentWaveFormat = WaveFormat{};
    dropPreparedTrack();
    showInfoMessage(message);
}

int setUpWaveAnalysis(std::uint32_t track, const WaveFormat& format) {
    InputFeedState& s = inputFeedState();
    WaveFeedServices& services = waveFeedServices();
    // The track takes the file's format, or the file cannot be appended.
    s.currentWaveFormat = format;
    TrackRecord& t = trackRecord(track);
    const WaveFormat storedBefore = t.waveFormat;
    // The format was stored in currentWaveFormat before this test; the caller passes the returned
    // message to refuseWaveFile, which clears it and drops the prepared track.
    if (!setTrackWaveFormat(t, format)) return kCannotAppendText;
    // A plug-in's file marks the track as recorded live.
    if (s.vstRecording) t.flags = static_cast<TrackFlags>(t.flags | kTrackRecordedLive);
    // The track's analysis is set up.
    if (trackDocumentServices().initialiseFTAnalysis) trackDocumentServices().initialiseFTAnalysis();
    // No capture or device recording runs while the file is fed.
    s.captureActive = false;
    s.midiDeviceRecording = false;
    s.analysisLoad = 0.0f;
    s.lastChunkStart = static_cast<std::int32_t>(getTimeCs());
    s.lastChunkEnd = -1;
    // The same -1 that prepareNewInputTrack reads as no pending start.
    s.captureStartPending = -1;
    s.stopRequested = false;
    if (services.runLiveRecognitionStep) services.runLiveRecognitionStep(false, true);
    // An empty track gets its wave file.
    if (t.blockCount == 0) {
        if (createTrackWaveFile(false) != 0) {
            // Has to come before abandonSetUp, which may remove the very track that t refers to.
            t.waveFormat = storedBefore;
            abandonSetUp();
            return -1;
        }
        if (services.resetGroupMaxima) services.resetGroupMaxima();
    } else {
        // The track's existing header is made plain under the wave-file lock before audio is
        // appended; startWaveFeed scrambles it again if the thread does not start.
        std::lock_guard<std::mutex> lock(waveFileMutex());
        unscrambleTrackWaveHeader(false);
    }
    // The frequency-table files open for writing.
    if (monophonic()) {
        if (!openFTFile(kFTOpenWrite)) {
            abandonSetUp();
            return -1;
        }
        if (!openHiresFTFile(kFTOpenWrite, false)) {
            // The first file is already open at this point and would otherwise stay open after the
            // failure.
            closeFTFile(false);
            abandonSetUp();
            return -1;
        }
    } else if (services.prepareGroupSliceAnalysis && !services.prepareGroupSliceAnalysis(t)) {
        abandonSetUp();
        return -1;
    }
    // The wave view windows are made.
    trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    return 0;
}

WaveFeedPlan waveFeedPlan(std::uint32_t track, const std::filesystem::path& source, WaveFileCheck&& file) {
    WaveFeedPlan plan;
    plan.track = track;
    plan.input = file.input;
    // The plan takes over the 16-bit copy, so the check result no longer owns it.
    plan.copy = std::move(file.copy);
    plan.source = source;
    plan.lengthKnown = file.lengthKnown;
    plan.seconds = file.seconds;
    return plan;
}

bool startWaveFeed(WaveFeedPlan plan) {
    InputFeedState& s = inputFeedState();
    WaveFeedState& feed = waveFeedState();
    WaveFeedServices& services = waveFeedServices();
    const InputAssistantState& modes = inputAssistantState();
    const TrackRecord& t = trackRecord(plan.track);
    if (plan.lengthKnown) s.recordedSeconds = plan.seconds;
    // Feeding starts after what the track already holds.
    const bool firstInput = t.blockCount == 0;
    // New audio is numbered on from the stored blocks: 10 blocks of 1000 samples make feeding
    // start at sample 10000, and the block counters at 10. firstInput is taken above, before the
    // thread runs, because the block count may change once it does.
    s.startSample = s.samplesFed = t.blockCount * t.blockSize;
    s.ftBlocksWritten = s.hiresBlocksWritten = t.blockCount;
    feed.inputFirstBlock = t.blockCount;
    feed.inputFirstNote = t.noteCount;
    feed.rhythmFailureShown = false;
    s.lastViewRefresh = s.lastViewRefreshDone = 0;
    s.settledSample = 0;
    setRecognitionDutyLimits(trackAudioSettings().boostSpeed);
    s.lagSeconds = 0.0f;
    s.realTimeWarningShown = false;
    // The clock counts hundredths of a second. At 5000 with 4 blocks of 0.5 s already held, the
    // origin is 50 + 2 = 52 seconds.
    feed.songTimeOrigin = static_cast<double>(getTimeCs()) / 100.0 + t.blockCount * t.blockDuration;
    // The file is being opened and read from its start.
    s.inputPath = plan.input.string();
    s.inputReadBytes = 0;
    // While this is set prepareNewInputTrack refuses another input, so it is set before the thread
    // starts.
    s.openingFile = true;
    // The track now belongs to the feed, and a later refusal must not remove it.
    openState.preparedTrackPending = false;
    // The open is one undo step; the status line tells how to stop it.
    if (services.saveUndoStep) services.saveUndoStep();
    // Undoing the open does not take the track's wave apart again.
    markWaveFedByInput(t.tempFileNumber);
    if (services.showStatusText) services.showStatusText(loadResString(kEscTipText));
    // The echo of the MIDI-input mode polls from the start.
    if (modes.midiInputActive) startMidiPollingThread(false);
    // A plug-in session reanalyses over its latency.
    if (modes.vstSession) {
        s.reanalysisTail = static_cast<float>(trackAudioSettings().vstPluginLatency);
        // The onset tail is half the reanalysis tail in both branches: a latency of 3 gives 1.5,
        // and the fixed 2 gives 1.
        s.onsetTail = s.reanalysisTail / 2.0f;
    } else {
        s.reanalysisTail = 2.0f;
        s.onsetTail = 1.0f;
    }
    // Recognition runs from the start of the feed.
    s.lastRecognitionStart = s.lastRecognitionEnd = static_cast<std::int32_t>(getTimeCs()) - 1;
    feed.recognitionMarkSample = s.startSample;
    // The thread removes the copy at its end.
    feed.temporaryInput = plan.copy.release();
    if (!startWaveFeedThread()) {
        // No thread will remove the copy, so the plan owns it again; the exchange empties the
        // shared path, leaving a single owner.
        plan.copy = TemporaryWaveCopy(std::exchange(feed.temporaryInput, {}));
        // Without this, every later input would be refused as still opening.
        s.openingFile = false;
        if (monophonic()) {
            closeFTFile(true);
            closeHiresFTFile(true);
        }
        // Held to the end of the block, so the header is scrambled under the same lock that
        // guarded its unscrambling.
        std::lock_guard<std::mutex> lock(waveFileMutex());
        scrambleTrackWaveHeader(false);
        return false;
    }
    // The first input gives the document its title.
    if (firstInput && !modes.midiInputActive && projectFileServices().setDocumentTitles)
        projectFileServices().setDocumentTitles(plan.source.stem().string());
    return true;
}

bool openWaveFile(const std::filesystem::path& given) {
    const std::filesystem::path path = resetWaveInput(given);
    WaveFileCheck file =
        checkWaveFile(path, inputFeedState().vstRecording, waveCopyPath(), waveFeedServices().convertWaveTo16Bit);
    if (!file.accepted()) {
        refuseWaveFile(file.refusal, file.notOpened);
        return false;
    }
    const std::uint32_t track = trackDocument().currentTrack;
    // The sign tells the failures apart: a positive value is a message still to be shown, with the
    // clean-up left to refuseWaveFile; -1 means abandonSetUp has already run, and no message is
    // shown here.
    if (const int setUp = setUpWaveAnalysis(track, file.format); setUp != 0) {
        if (setUp > 0) refuseWaveFile(setUp);
        return false;
    }
    return startWaveFeed(waveFeedPlan(track, path, std::move(file)));
}

}  // namespace cx
