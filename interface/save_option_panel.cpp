/*
 * Derives the state of the save options panel from the file type, the selection context and the
 * remembered options, and turns clicks back into options. setSaveOptionControls builds the panel
 * and also corrects the options it is given, so what is shown and what is stored agree for a MIDI
 * file. applySaveOptionClick then changes one option at a time without rebuilding the panel.
 * Nothing is kept here between calls: the state lives in the SaveOptions the caller passes.
 */
#include "interface/save_option_panel.h"

namespace cx {

namespace {
constexpr int kVivisonicViewMode = 8;

SaveOptionControl on(bool checked) { return {checked, true}; }
SaveOptionControl off(bool checked) { return {checked, false}; }
}  // namespace

// The comparison is strict: with a block of 480, a range from 0 to 240 does not count, while 0 to
// 241 does. An empty or reversed range fails too as long as the block duration is not negative.
bool isSaveTimeSelection(double start, double end, double blockDuration) {
    return start >= 0.0 && end - start > blockDuration / 2.0;
}

std::optional<SaveOptionPanel> setSaveOptionControls(int fileType, const SaveOptionContext& c, SaveOptions& o) {
    SaveOptionPanel p;
    switch (fileType) {
        case kSaveTypeProject:
            p.selectedTimeOnly = off(false);
            p.currentTrack = off(false);
            p.selectedTracks = off(false);
            p.allTracks = off(true);
            // A project keeps every timing; the greyed group shows one
            // choice, as the other non-MIDI types do.
            p.score = off(true);
            p.performance = off(false);
            p.vivisonic = off(false);
            // Only the time choice is written back. The track and timing options may therefore
            // differ from the greyed controls.
            o.saveSelectedTimeOnly = false;
            return p;
        case kSaveTypeMidi: {
            // Both conditions are needed, so the box is never checked while it is disabled.
            o.saveSelectedTimeOnly = c.hasTimeSelection && c.timeSelectionActive;
            p.selectedTimeOnly = {o.saveSelectedTimeOnly, c.hasTimeSelection};
            // Selected tracks override any remembered choice, even 0 (current track). Without
            // them, 1 would point at a disabled control, so it falls back to 2 (all tracks), as do
            // values above 2; 0 stays.
            if (c.hasSelectedTracks) o.saveTrackChoice = 1;
            else if (o.saveTrackChoice == 1 || o.saveTrackChoice > 2) o.saveTrackChoice = 2;
            p.currentTrack = on(o.saveTrackChoice == 0);
            p.selectedTracks = {o.saveTrackChoice == 1, c.hasSelectedTracks};
            p.allTracks = on(o.saveTrackChoice == 2);
            // View mode 8 forces timing 2. In other modes a leftover 2 or higher returns to 0,
            // while a remembered 1 survives.
            if (c.viewMode == kVivisonicViewMode) o.saveTiming = 2;
            else if (o.saveTiming == 2 || o.saveTiming > 2) o.saveTiming = 0;
            p.score = on(o.saveTiming == 0);
            p.performance = on(o.saveTiming == 1);
            p.vivisonic = on(o.saveTiming == 2);
            return p;
        }
        case kSaveTypeMusicXml:
        case kSaveTypeNiff:
        case kSaveTypeScore:
            p.selectedTimeOnly = off(false);
            p.currentTrack = off(false);
            p.selectedTracks = off(false);
            p.allTracks = off(true);
            p.score = off(true);
            p.performance = off(false);
            p.vivisonic = off(false);
            o.saveSelectedTimeOnly = false;
            return p;
        default: return std::nullopt;
    }
}

// The timing and track controls act as radio buttons: a click selects the choice whatever checked
// says, and only the time box reads it. Unknown ids change nothing.
void applySaveOptionClick(int control, bool checked, SaveOptions& o) {
    switch (control) {
        case kSaveTimingPerformance: o.saveTiming = 1; break;
        case kSaveTimingScore: o.saveTiming = 0; break;
        case kSaveTimingVivisonic: o.saveTiming = 2; break;
        case kSaveCurrentTrack: o.saveTrackChoice = 0; break;
        case kSaveSelectedTracks: o.saveTrackChoice = 1; break;
        case kSaveAllTracks: o.saveTrackChoice = 2; break;
        case kSaveSelectedTimeOnly: o.saveSelectedTimeOnly = checked; break;
        default: break;
    }
}

std::string saveTypeExtension(int fileType) {
    switch (fileType) {
        case kSaveTypeProject: return ".qcx";
        case kSaveTypeMidi: return ".mid";
        case kSaveTypeMusicXml: return ".xml";
        case kSaveTypeNiff: return ".nif";
        case kSaveTypeScore: return ".opt";
        default: return {};
    }
}

}  // namespace cx
