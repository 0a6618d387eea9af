/*
 * Writes the tracks to a MIDI file in one of three timings and keeps the path and title of the
 * last file written for each. The performance and vivisonic exports share one routine that limits
 * them by seconds, while the score export works out its own limits from the playback start and the
 * selection's end bar. Each export first refuses while audio is opened or recorded, then writes,
 * and only after a successful write updates the shared state, so a failed export leaves the
 * earlier path in place.
 */
#include "trackview/track_midi_export.h"

#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "playback/tracks_midi_writer.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

bool documentBusy() { return isOpeningAudio() || isRecordingAudio(); }

// The selected time in seconds, or -1/-1 for the whole song.
void selectedSeconds(double& start, double& end) {
    start = end = -1.0;
    if (!saveOptions().saveSelectedTimeOnly) return;
    const auto& range = timeEditServices().getEditTimeRange;
    if (!range) return;
    range(start, end);
    const TrackDocumentState& d = trackDocument();
    const double block = d.currentTrack < d.trackCount ? trackRecord(d.currentTrack).blockDuration : 0.0;
    // With blocks of 0.02 s the limit is 0.01 s: a selection of 0.005 s becomes -1/-1 and the
    // whole song is saved. Without a current track the limit is 0, so only a negative start or an
    // end before the start falls back.
    if (start < 0.0 || end - start < block / 2.0) start = end = -1.0;
}

// A written file is remembered for its timing; File > Save writes the file
// of the present timing again while the document was last saved as MIDI.
void remember(std::filesystem::path& path, std::string& title, const std::filesystem::path& written) {
    path = written;
    // The title drops the folder and the last extension: "take.one.mid" gives "take.one".
    title = written.stem().string();
    trackDocumentFile().origin = TrackDocumentOrigin::Midi;
    if (const auto& changed = projectFileServices().documentSavedChanged) changed(isTrackDocumentSaved());
}

bool exportInSeconds(const std::filesystem::path& path, bool vivisonic) {
    if (documentBusy()) return false;
    double start = -1.0, end = -1.0;
    selectedSeconds(start, end);
    if (!writeTracksMidiFile(path, false, vivisonic, false, false, 0.0f, static_cast<float>(start),
                             static_cast<float>(end), false))
        return false;
    TrackMidiExportState& s = trackMidiExportState();
    if (vivisonic) remember(s.vivisonicMidiPath, s.vivisonicMidiTitle, path);
    else remember(s.performanceMidiPath, s.performanceMidiTitle, path);
    return true;
}

}  // namespace

TrackMidiExportState& trackMidiExportState() {
    static TrackMidiExportState state;
    return state;
}

// Assigns into the one static object, so references handed out earlier stay valid and see the
// emptied state.
void resetTrackMidiExportState() { trackMidiExportState() = TrackMidiExportState{}; }

std::filesystem::path rememberedMidiPath(int timing) {
    const TrackMidiExportState& s = trackMidiExportState();
    // Any timing other than 1 or 2 gives the score path.
    return timing == 1 ? s.performanceMidiPath : timing == 2 ? s.vivisonicMidiPath : s.scoreMidiPath;
}

bool exportMidiPerformance(const std::filesystem::path& path) { return exportInSeconds(path, false); }

bool exportMidiVivisonic(const std::filesystem::path& path) { return exportInSeconds(path, true); }

bool exportMidiScore(const std::filesystem::path& path) {
    if (documentBusy()) return false;
    double start = -1.0, end = -1.0;
    if (saveOptions().saveSelectedTimeOnly) {
        start = getPlaybackStartTime();
        const TrackPlaybackServices& view = trackPlaybackServices();
        const ViewTimeSelection selection = view.timeSelection ? view.timeSelection() : ViewTimeSelection{};
        // The end stays -1 when the selection is empty or no end-bar service is installed, though
        // the start is already set.
        if (selection.start < selection.end && view.selectionEndBar) end = view.selectionEndBar();
    }
    if (!writeTracksMidiFile(path, true, false, false, false, 0.0f, static_cast<float>(start),
                             static_cast<float>(end), false))
        return false;
    TrackMidiExportState& s = trackMidiExportState();
    remember(s.scoreMidiPath, s.scoreMidiTitle, path);
    // Only a project file keeps the whole document: the saved flag stays.
    return true;
}

}  // namespace cx
