#include "trackdoc/document_openers.h"

#include <system_error>
#include <utility>

#include "common/message_boxes.h"
#include "trackdoc/import_range.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/wave_input_steps.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {
constexpr int kNotAvailableText = 11593;

// A file without a single sample: nothing in it at all, or a header with no
// audio after it.
bool holdsNoAudio(const std::filesystem::path& path) {
    std::error_code ec;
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

MidiFileReader& midiReader() {
    static MidiFileReader reader;
    return reader;
}
}  // namespace

void openWaveDocument(const std::filesystem::path& path) {
    const WaveInputSteps& steps = waveInputSteps();
    if (!steps.openWaveFile) {
        showInfoMessage(kNotAvailableText);
        return;
    }
    // An empty file is refused before a track, its questions and its window
    // are made for it.
    if (holdsNoAudio(path)) {
        showInfoText("The file " + path.string() + " is empty: it holds no audio to transcribe.");
        return;
    }
    resetImportRange();
    newTrackFlowState().openingFile = true;
    const bool prepared = !steps.prepareNewInputTrack || steps.prepareNewInputTrack(true);
    newTrackFlowState().openingFile = false;
    if (!prepared) return;
    steps.openWaveFile(path);
}

void installMidiFileReader(MidiFileReader reader) { midiReader() = std::move(reader); }

int openMidiFile(const std::filesystem::path& path) {
    if (!midiReader()) {
        showInfoMessage(kNotAvailableText);
        return 0;
    }
    return midiReader()(path);
}

}  // namespace cx
