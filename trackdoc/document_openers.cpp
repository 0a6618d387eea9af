#include "trackdoc/document_openers.h"

#include <utility>

#include "app/common/message_boxes.h"
#include "trackdoc/import_range.h"
#include "trackdoc/new_track_dialogs.h"
#include "trackdoc/wave_input_steps.h"

namespace cx {

namespace {
constexpr int kNotAvailableText = 11593;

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
