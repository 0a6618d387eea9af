#include "rhythm/rhythm_engine.h"

#include <algorithm>

#include "rhythm/bar_container.h"
#include "rhythm/barline_fitting.h"
#include "rhythm/barline_list.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/notation_builder.h"
#include "rhythm/note_ordering.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/staff_voice_assignment.h"
#include "rhythm/tempo_model.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// A paste's re-analysis: the bars from the first to the last of the notes it
// touched are notated again; the pasted notes may have moved the end of the
// track.
constexpr std::uint32_t kPasteEditFlags = kRhythmEditMovesEnd;

}  // namespace

void shutdownRhythmEngine() {
    CTempoModel::deleteInstance();
    CBarlineList::deleteInstance();
    CNotationBuilder::deleteInstance();
    CBarContainer::deleteInstance();
}

void installRhythmDocumentServices() {
    // The document's callers (editing, live input, the end of a recognition)
    // analyse in the document's time signature and tempo.
    const auto metre = [] { return documentTiming().timeSignature; };
    TrackDocumentServices& services = trackDocumentServices();
    services.shutdownRhythmEngine = [] {
        getBarContainer();
        shutdownRhythmEngine();
    };
    services.recalculateRhythmFrom = [metre](TrackRecord& track, float time, std::uint32_t flags) {
        return recalculateRhythmFrom(time, flags, {track, metre()});
    };
    services.recalculateRhythmFromNote = [metre](TrackRecord& track, std::uint32_t note, std::uint32_t flags) {
        return recalculateRhythmFromNote(note, flags, {track, metre()});
    };
    services.recalculateRhythmForEdit = [metre](TrackRecord& track, float start, float end, std::uint32_t flags) {
        return recalculateRhythmForEdit({start, end, flags}, {track, metre()});
    };
    services.rebuildBarContainer = [metre](TrackRecord& track) { return getBarContainer().rebuild({track, metre()}); };
    services.orderCurrentTrackNotes = [metre](const NoteTidyRequest& request, bool keepLiveIndices) {
        return orderTrackNotes(trackDocument().currentTrack, request, keepLiveIndices, metre());
    };

    // Time editing: the re-analysis over the notes a paste touched, held back
    // while the program runs as the back end of its MIDI driver or plug-in.
    TimeEditServices& edits = timeEditServices();
    edits.recalculateRhythmForEdit = [metre](TrackRecord& t, std::uint32_t firstNote, std::uint32_t lastNote) {
        if (firstNote >= t.noteCount || lastNote >= t.noteCount || lastNote < firstNote) return;
        recalculateRhythmForEdit({t.notes[firstNote].start, t.notes[lastNote].end, kPasteEditFlags}, {t, metre()});
    };
    edits.rhythmAnalysisOn = [] { return inputAssistantState().startedAsApplication; };

    TrackAudioModuleServices& module = trackAudioModuleServices();
    module.destroyCachedSolutions = [] { CCachedSolutions::deleteInstance(); };
    module.initialiseRhythmTemplates = [] { initialiseRhythmTemplates(); };
}

}  // namespace cx
