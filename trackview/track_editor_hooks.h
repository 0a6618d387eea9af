// What the track editor's commands ask of the windows and dialogs built
// beside them. Each entry is installed by the program's start-up
// composition; an entry left empty does what is noted.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "trackdoc/new_track_dialogs.h"

namespace cx {

// Answers of the tempo and time-signature page of the new-track flow
// (TempoDialogResult): cancelled, on to the instrument page, finished.
constexpr int kTempoDialogToInstrument = kTempoDialogInstrumentPage;

struct TrackEditorHooks {
    // The width in pixels of an instrument name as the track rows draw it.
    // Empty: the widest name is not measured (the header keeps its width).
    std::function<int(const std::u16string& name)> instrumentNameWidth;
    // The page "Please choose the Tempo and Time Signature" of the new-track
    // flow for the first track; inputKind 2 record, 3 create, 4 open a
    // file. Empty: the document's time signature and tempo stand
    // (kTempoDialogFinished).
    std::function<int(int inputKind, bool withBars)> askTempoAndTimeSignature;
    // The page "Please choose an Instrument": the chosen name, none when
    // cancelled; mode 4 presets "Piano". Empty: the default instrument name.
    std::function<std::optional<std::u16string>(int mode)> askInstrument;
    // The instrument chooser for the current track (a double click on its
    // instrument name in the wave view): the chosen name becomes the
    // track's instrument as one undo step. Empty: nothing opens.
    std::function<void()> chooseTrackInstrument;
};

TrackEditorHooks& trackEditorHooks();
void resetTrackEditorHooks();

}  // namespace cx
