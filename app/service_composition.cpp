// The road from audio to score, as the program wires it. Each stage names
// what it takes from the stages before it and what it gives to the ones
// after; the slots a stage fills are listed beside the calls that fill
// them. Slots whose owner is not built yet are named, with that owner, in
// service_wiring.cpp; the wiring check holds this file to that list.
#include "app/service_composition.h"

#include "app/capture_recording_setup.h"
#include "app/playback_commands.h"
#include "app/track_document_setup.h"
#include "app/wave_view_setup.h"
#include "engine/engine_document_services.h"
#include "playback/track_playback.h"
#include "playback/wave_conversion.h"
#include "rhythm/rhythm_engine.h"
#include "trackdoc/midi_file_reader.h"
#include "trackdoc/recording_commands.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

// Open and feed. Takes a path (from the open queue) or the capture device;
// gives the track document its tracks, their temporary 16-bit waves and the
// wave-feed thread that hands each chunk to analysis.
void composeOpenAndFeed() {
    // Waves of other sample widths and float waves become 16-bit temporary
    // waves (playback's converter, wave-feed's convertWaveTo16Bit).
    installWaveConversion();
    // The wave opener's two steps: a new input track, then the file.
    installWaveOpener();
    // MIDI files are read into tracks of notes.
    installStandardMidiFileReader();
    // Capture: stopping the capture, finishing an input on the user-interface
    // thread, following its end in the view, syncing the write position.
    installCaptureRecording();
}

// Analysis. Takes each chunk of samples from the wave feed; gives the
// frequency-table blocks and the harmonic-group slices of the track, and the
// engine's side of the track document (its buffers, group records in
// project files, the instrument definitions and the training database).
// The engine's installer also gives the recognition stage its hooks (onset
// segmentation, training-database queries, instrument assignment).
void composeAnalysis() { installEngineDocumentServices(); }

// Recognition. Takes the analysed blocks and groups; gives notes, added to
// the current track in the wave-feed thread. Its hooks come with the
// engine's installer above.
void composeRecognition() {}

// Note order. Takes the track's notes; gives them sorted, chord notes
// grouped and snapped. Its owner, the track editor's note order, is not
// built yet (service_wiring.cpp).
void composeNoteOrder() {}

// Rhythm. Takes the ordered notes and the document's time signature and
// tempo; gives barlines, bars and note values.
void composeRhythm() { installRhythmDocumentServices(); }

// Score generation. Takes the tracks' notes, bars and note values; gives
// the staff streams and pages of the score.
void composeScoreGeneration() {}

// Playback. Takes the tracks and the score; gives wave and MIDI playback,
// the metronome and the count-in.
void composePlayback() { installTrackPlayback(); }

// Exchange. Takes the score; gives .opt, MusicXML, NIFF and MIDI files.
void composeExchange() {}

}  // namespace

void composeRoadServices() {
    composeOpenAndFeed();
    composeAnalysis();
    composeRecognition();
    composeNoteOrder();
    composeRhythm();
    composeScoreGeneration();
    composePlayback();
    composeExchange();
}

void composeWindowServices(MainFrame& frame) {
    // Drawing and views. The main frame's menu states and writers (the
    // track document's saved flag, Save and Save As of tracks and score,
    // the exports from the tracks), Create Score and Send to.
    installTrackDocumentServices(frame);
    // The follow timers of playback, its menu states, the score view's side
    // of score playback and the play and stop commands.
    installPlaybackServices(frame);
    // Record and Record New Track, the record button's text, the capture
    // devices and the wave clipboard.
    installCaptureRecordingSetup(frame);
    // The wave view: its window for every track document that opens, its
    // editing state (note filter, selections, view mode and layout), its
    // scrolling and zoom, and its repaints, for the open and feed road, the
    // analysis, rhythm, playback, the MIDI export and the frame's menus; the
    // view's commands (mode, layout, zoom); its keys to the key routing.
    installWaveViewServices(frame);
}

void composeProgramServices(MainFrame& frame) {
    composeRoadServices();
    composeWindowServices(frame);
}

}  // namespace cx
