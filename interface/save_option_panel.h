// The options panel of the track document's Save As dialog: the timing of a
// MIDI file ("&Performance", "S&core", "&Vivisonic"), the tracks it holds
// ("&Current track", "S&elected tracks", "&All tracks") and "Selected &time
// only". Which controls are on and checked follows the chosen file type and
// the wave view's selection; the choices are kept in saveOptions() (trackdoc)
// where the writers read them.
#pragma once

#include <optional>
#include <string>

#include "trackdoc/track_audio_settings.h"

namespace cx {

// File types of the track document's Save As list, from 1.
constexpr int kSaveTypeProject = 1;
constexpr int kSaveTypeMidi = 2;
constexpr int kSaveTypeMusicXml = 3;
constexpr int kSaveTypeNiff = 4;
constexpr int kSaveTypeScore = 5;

// Controls of the panel.
constexpr int kSaveTimingPerformance = 1022;
constexpr int kSaveTimingScore = 1023;
constexpr int kSaveTimingVivisonic = 1024;
constexpr int kSaveCurrentTrack = 1025;
constexpr int kSaveSelectedTracks = 1026;
constexpr int kSaveAllTracks = 1027;
constexpr int kSaveSelectedTimeOnly = 1206;

struct SaveOptionControl {
    bool checked = false;
    bool enabled = false;
    bool operator==(const SaveOptionControl&) const = default;
};

struct SaveOptionPanel {
    SaveOptionControl performance, score, vivisonic;
    SaveOptionControl currentTrack, selectedTracks, allTracks;
    SaveOptionControl selectedTimeOnly;
    bool operator==(const SaveOptionPanel&) const = default;
};

// What the panel starts from when the dialog opens.
struct SaveOptionContext {
    bool hasTimeSelection = false;     // the edit range starts at 0 or later and is longer than half a block
    bool timeSelectionActive = false;  // the wave view's time selection is on
    bool hasSelectedTracks = false;
    int viewMode = 4;                  // 4 transcription, 8 the spectrum view
};

// The edit range the dialog opens with counts as a time selection when it
// starts at 0 or later and is longer than half a block.
bool isSaveTimeSelection(double start, double end, double blockDuration);

// The panel for a file type, with the options brought in line with what it
// shows (a MIDI file takes the shown timing, tracks and time choice; the
// other types clear the time choice and keep the remembered timing and
// tracks for the next MIDI file). Nothing for a type outside 1 to 5.
std::optional<SaveOptionPanel> setSaveOptionControls(int fileType, const SaveOptionContext& context,
                                                     SaveOptions& options);

// A click on a control of the panel: its choice becomes the option.
void applySaveOptionClick(int control, bool checked, SaveOptions& options);

// The extension of a file type of the track document's list (".qcx" ...);
// empty outside 1 to 5.
std::string saveTypeExtension(int fileType);

}  // namespace cx
