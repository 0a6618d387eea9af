#include "app/midi_file_open.h"

#include <algorithm>
#include <cmath>

#include "app/wave_view_setup.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/ui_bridge.h"
#include "render/render_state.h"
#include "rhythm/bar_container.h"
#include "rhythm/barline_fitting.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_openers.h"
#include "trackdoc/document_services.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/barline_propagation.h"
#include "trackview/note_order.h"
#include "trackview/scroll_zoom.h"
#include "trackview/track_commands.h"

namespace cx {

namespace {

constexpr int kOpeningText = 11512;
constexpr int kTempoChangeText = 11514;
constexpr int kSignatureChangeText = 11515;
constexpr int kTooManyBarsText = 11594;

// The re-analysis after reading: an edit over the whole track (kind 1, with
// click mode) that notates the bars of the file's grid without moving them.
constexpr std::uint32_t kReadRhythmFlags = 0x401;

// The first track of the file: selected, its finest note value found at the
// file's signature and tempo, its notes sorted and its rhythm analysed, and
// its barlines copied to the tracks that follow it.
void analyseFirstTrack(const TimeSignatureRecord& timeSignature, MidiOpenSteps& steps) {
    steps.selectTrack(0);
    steps.detectFinestSubdivision(timeSignature);
    // The note order analyses the rhythm itself when its chord grouping
    // changed the track's staves.
    const bool analysed = steps.sortTrackNotes();
    if (!analysed) {
        const TrackRecord& first = currentTrackRecord();
        steps.analyseRhythm(timeSignature, static_cast<float>(first.blockCount * first.blockDuration));
    }
    steps.propagateBarlines();
}

// The opened document: its title, an empty undo ring, a crash backup, and
// the view repainted.
void finishOpenedDocument(const std::filesystem::path& path) {
    TrackDocumentFile& document = trackDocumentFile();
    document.documentTitle = path.stem().string();
    if (const auto& titles = projectFileServices().setDocumentTitles) titles(document.documentTitle);
    if (const auto& reset = trackDocumentServices().resetUndoRing) reset();
    if (const auto& scroll = projectFileServices().updateScrollRange) scroll();
    saveCrashBackup(true);
    setDocumentSavedState(false);
    uiBridge().requestRepaint(RepaintTarget::WaveView);
}

}  // namespace

void MidiOpenSteps::selectTrack(std::uint32_t track) { trackDocument().currentTrack = track; }

void ProgramMidiOpenSteps::createTrack(std::uint32_t position) { createNewTrack(position, false, false, true, -1); }

void ProgramMidiOpenSteps::insertBlankTime(double at, double length) {
    cx::insertBlankTime(static_cast<float>(at), static_cast<float>(length), false);
}

void ProgramMidiOpenSteps::setTimeSignature(const TimeSignatureRecord& timeSignature) {
    cx::setTimeSignature(timeSignature.numerator, timeSignature.denominator);
}

void ProgramMidiOpenSteps::selectTrack(std::uint32_t track) {
    if (!cx::selectTrack(track, false)) trackDocument().currentTrack = track;
}

// The finest note value of the grid from the notes of every track. The
// file's tempo counts quarter notes; the detection counts the metre's beats
// (a 6/8 bar at 120 quarters a minute lasts 1.5 s: two beats at 80), so that
// it measures the notes against the bars the file's grid lays.
void ProgramMidiOpenSteps::detectFinestSubdivision(const TimeSignatureRecord& timeSignature) {
    const CTimeSignature ts{timeSignature.numerator, timeSignature.denominator};
    const double quarters = std::max(timeSignature.tempo, 0);
    const double beats = timeSignature.numerator > 0
                             ? quarters * ts.beatsPerBar() * timeSignature.denominator / (4.0 * timeSignature.numerator)
                             : quarters;
    rhythmState().finestNoteValue = cx::detectFinestSubdivision(ts, static_cast<std::uint32_t>(std::lround(beats)));
}

bool ProgramMidiOpenSteps::sortTrackNotes() { return cx::sortTrackNotes(true, -1, true, 0, false); }

void ProgramMidiOpenSteps::analyseRhythm(const TimeSignatureRecord& timeSignature, float end) {
    TrackRecord& track = currentTrackRecord();
    getBarContainer().rebuild({track, timeSignature});
    recalculateRhythmForEdit({0.0f, end, kReadRhythmFlags}, {track, timeSignature});
}

void ProgramMidiOpenSteps::propagateBarlines() { cx::propagateBarlines(trackDocument().currentTrack, -1); }

void ProgramMidiOpenSteps::updateLoudnessFlags() { updateHasLoudnessFlags(); }

void ProgramMidiOpenSteps::createWaveViewWindows() { cx::createWaveViewWindows(rs_); }

int openStandardMidiFile(const std::filesystem::path& path, MidiOpenSteps& steps) {
    // The file is read through once before the open document is closed, so
    // that a file that is refused leaves the document as it was.
    StandardMidiFileReader reader;
    showWaitCursor();
    const MidiReadResult song = reader.scan(path);
    if (song.notOpened) {
        showArrowCursor();
        showCannotOpenFile(path);
        return 0;
    }
    showArrowCursor();
    if (song.refusal) {
        showInfoMessage(song.refusal);
        return 0;
    }
    if (song.tempoChanges) showInfoMessage(kTempoChangeText);
    if (song.signatureChanges) showInfoMessage(kSignatureChangeText);
    if (!closeTrackDocument(true, false)) return 0;
    trackDocumentFile().documentPath = path;
    showWaitCursor();

    uiBridge().showProgress(loadResString(kOpeningText), "");
    // The document carries the file's signature and tempo from now on: a
    // later Create Score hands them to score generation.
    trackDocument().timing.timeSignature = song.timeSignature;
    steps.setTimeSignature(song.timeSignature);
    // The barline table holds 2048 bars: the song is cut after them.
    if (song.barsCut) showInfoMessage(kTooManyBarsText);
    const MidiReadResult read = reader.readTracks(steps);
    if (!read.read()) {
        uiBridge().closeProgress();
        showArrowCursor();
        showInfoMessage(read.refusal);
        return 0;
    }

    if (read.tracksMade > 0) analyseFirstTrack(read.timeSignature, steps);
    else trackDocument().currentTrack = 0;
    steps.updateLoudnessFlags();
    if (read.tracksMade > 0) steps.createWaveViewWindows();
    uiBridge().closeProgress();
    showArrowCursor();
    finishOpenedDocument(path);
    return 1;
}

void installStandardMidiFileReader(RenderState& rs) {
    installMidiFileReader([&rs](const std::filesystem::path& path) {
        ProgramMidiOpenSteps steps(rs);
        return openStandardMidiFile(path, steps);
    });
}

}  // namespace cx
