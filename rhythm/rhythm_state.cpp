/*
 * Holds what the rhythm analysis shares across its calls (services, search state and a mutex, each
 * created on first use) and sets the shared tempo model and solution cache to a metre.
 */
#include "rhythm/rhythm_state.h"

#include "common/ui_clock.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/tempo_model.h"
#include "rhythm/time_signature.h"
#include "trackdoc/track_record.h"

namespace cx {

RhythmServices& rhythmServices() {
    static RhythmServices services;
    return services;
}

// Assigns over the one object, so references handed out earlier stay valid.
void resetRhythmServices() { rhythmServices() = RhythmServices{}; }

RhythmState& rhythmState() {
    static RhythmState state;
    return state;
}

void resetRhythmState() { rhythmState() = RhythmState{}; }

std::int64_t rhythmClockCs() {
    const auto& clock = rhythmState().clockCs;
    return clock ? clock() : getTimeCs();
}

std::mutex& rhythmMutex() {
    static std::mutex mutex;
    return mutex;
}

bool isNoteValidForRhythm(const TrackRecord& track, std::uint32_t noteIndex) {
    if (noteIndex >= track.noteCount) return false;
    const auto& valid = rhythmServices().isNoteValid;
    // With no validity service set, each note within the count is valid.
    return valid ? valid(noteIndex, track.notes[noteIndex]) : true;
}

void beginRhythmAnalysis(const TimeSignatureRecord& metre) {
    getTempoModel().timeSignature = timeSignatureOf(metre);
    getCachedSolutions().open(metre.numerator, metre.denominator);
}

}  // namespace cx
