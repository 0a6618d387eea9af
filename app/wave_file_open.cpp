/*
 * Takes a wave file from its path to a running feed and stops at the first step that declines.
 * openWaveDocument turns away files without audio, clears the import range and prepares a track;
 * openPreparedWave then resets the input, checks the file, sets up the analysis and starts the
 * feed. From the track on, the steps go through WaveOpenSteps, whose program version forwards to
 * free functions.
 */
#include "app/wave_file_open.h"

#include <system_error>
#include <utility>

#include "common/message_boxes.h"
#include "playback/wave_conversion.h"
#include "trackdoc/import_range.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

// A file without a single sample: nothing in it at all, or a header with no
// audio after it.
bool holdsNoAudio(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overloads do not throw, so a path that cannot be examined goes on to the open
    // below.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec) return true;
    WaveIoInfo info;
    // Only looked at: a damaged file is asked about when it is opened.
    if (wioFileOpen(&info, path, kWioGrowingFile) != kWioOk) {
        wioFileClose(&info);
        return false;
    }
    const bool empty = info.dataSizeOffset == kWioUnknown || info.frames == 0;
    wioFileClose(&info);
    return empty;
}

}  // namespace

bool ProgramWaveOpenSteps::prepareTrack() { return prepareNewInputTrack(true); }

std::filesystem::path ProgramWaveOpenSteps::resetInput(const std::filesystem::path& given) {
    return resetWaveInput(given);
}

WaveFileCheck ProgramWaveOpenSteps::checkFile(const std::filesystem::path& path) {
    return checkWaveFile(path, inputFeedState().vstRecording, waveCopyPath(), &convertWaveTo16Bit);
}

void ProgramWaveOpenSteps::refuse(int message, bool notOpened) { refuseWaveFile(message, notOpened); }

int ProgramWaveOpenSteps::setUpAnalysis(std::uint32_t track, const WaveFormat& format) {
    return setUpWaveAnalysis(track, format);
}

bool ProgramWaveOpenSteps::startFeed(WaveFeedPlan plan) { return startWaveFeed(std::move(plan)); }

bool prepareTrackForOpenedFile(WaveOpenSteps& steps) {
    NewTrackFlowState& flow = newTrackFlowState();
    const bool before = flow.openingFile;
    // Raised only around prepareTrack, then put back to its earlier value, so a caller that had
    // already set it finds it still set.
    flow.openingFile = true;
    const bool prepared = steps.prepareTrack();
    flow.openingFile = before;
    return prepared;
}

bool openPreparedWave(const std::filesystem::path& given, WaveOpenSteps& steps) {
    const std::filesystem::path path = steps.resetInput(given);
    WaveFileCheck file = steps.checkFile(path);
    if (!file.accepted()) {
        steps.refuse(file.refusal, file.notOpened);
        return false;
    }
    // Read only now, because prepareTrack must already have made the new track current.
    const std::uint32_t track = trackDocument().currentTrack;
    if (const int setUp = steps.setUpAnalysis(track, file.format); setUp != 0) {
        // A positive result is a message to show; a negative one ends the opening without a
        // refusal from here.
        if (setUp > 0) steps.refuse(setUp, false);
        return false;
    }
    // The check result is moved away last, after its format has been used above.
    return steps.startFeed(waveFeedPlan(track, path, std::move(file)));
}

bool openWaveDocument(const std::filesystem::path& path, WaveOpenSteps& steps) {
    // An empty file is refused before a track, its questions and its window
    // are made for it.
    if (holdsNoAudio(path)) {
        showInfoText("The file " + path.string() + " is empty: it holds no audio to transcribe.");
        return false;
    }
    // Comes after the empty-file test, so a file refused there leaves the import range untouched.
    resetImportRange();
    if (!prepareTrackForOpenedFile(steps)) return false;
    return openPreparedWave(path, steps);
}

bool openWaveDocument(const std::filesystem::path& path) {
    ProgramWaveOpenSteps steps;
    return openWaveDocument(path, steps);
}

}  // namespace cx
