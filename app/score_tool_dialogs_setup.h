// Opens the score's tool dialogs over the main frame: Transpose (the score's
// staves, or the tracks while the track view is active), Rescore and the
// about box.
#pragma once

#include <optional>
#include <string>

namespace cx {

class MainFrame;
struct RenderState;

void installScoreToolDialogs(MainFrame& frame, RenderState& rs);

// The Transpose dialog on the score, or on the tracks.
void openScoreTransposeDialog(RenderState& rs);
void openTrackTransposeDialog();
void openRescoreDialog();
// The Instruments dialog of the score's staves.
void openInstrumentsDialog(RenderState& rs);
// The instrument chooser for the selected tracks.
void openSelectedTracksInstrumentDialog();
// The instrument chooser for the current track: the chosen name becomes its
// instrument (and the default for new tracks).
void openCurrentTrackInstrumentDialog();
// The instrument chooser of a track about to be recorded (mode 2), created
// (3) or opened (4); none when cancelled.
std::optional<std::u16string> askTrackInstrument(int mode);

}  // namespace cx
