#include "app/project_load_rebuild.h"

#include "engine/groups/group_slice_memory.h"
#include "playback/tracks_midi_writer_notes.h"
#include "playback/wave_level_envelope.h"
#include "rhythm/bar_container.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"

namespace cx {

void rebuildTrackDocumentAfterLoad() {
    // The document's tempo follows the barlines of the tracks (once the
    // track editor's bar arithmetic is installed; until then the tempo read
    // from the file stays).
    TimeSignatureRecord& signature = documentTiming().timeSignature;
    if (const auto& tempo = tracksMidiServices().songTempoBpm) signature.tempo = tempo();
    getBarContainer().rebuild(signature);
    // Recognition treats a track recorded live (track flag bit 4) its own way.
    refreshLiveRecordedTrack(currentTrackRecord());
    buildWaveLevelEnvelope();
    if (const auto& loudness = timeEditServices().updateHasLoudnessFlags) loudness();
    // The track keeps the instrument name it was saved with; the row
    // headers measure the names when the wave view draws them.
}

}  // namespace cx
