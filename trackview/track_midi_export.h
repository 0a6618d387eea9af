// Saving the tracks as a Standard MIDI File, in the timing the save dialog's
// options panel chose (saveOptions().saveTiming): performance (the notes at
// the times they were played), score (the notes on the bars at the song's
// tempo and time signature) or the spectrum view's (its sounding form with
// pitch bends). With "Selected time only" only the selected time is saved;
// which tracks go in is the panel's other choice, read by the writer. Each
// save remembers the file's path and title for its timing, so that File >
// Save writes the same file again.
#pragma once

#include <filesystem>
#include <string>

namespace cx {

struct TrackMidiExportState {
    std::filesystem::path scoreMidiPath, performanceMidiPath, vivisonicMidiPath;
    std::string scoreMidiTitle, performanceMidiTitle, vivisonicMidiTitle;
};

TrackMidiExportState& trackMidiExportState();
// The path remembered for a timing (0 score, 1 performance, 2 the spectrum
// view's); empty when none was written.
std::filesystem::path rememberedMidiPath(int timing);
// A new document forgets the three files.
void resetTrackMidiExportState();

// True when the file was written. Nothing is written (false) while a file is
// opened, audio is captured or a MIDI device records. Performance and the
// spectrum view's timing save the selected time in seconds (a selection
// shorter than half a block of the current track saves the whole song);
// score timing saves from the playback start bar to the selection's end bar.
// A written file makes MIDI the way the document was saved last; the saved
// flag is left alone (only a project file keeps the whole document).
bool exportMidiPerformance(const std::filesystem::path& path);
bool exportMidiVivisonic(const std::filesystem::path& path);
bool exportMidiScore(const std::filesystem::path& path);

}  // namespace cx
