// Instrument recognition: which training sample a harmonic group or a chain
// of slices sounds most like, by their timbre summaries, written as a ranked
// list of up to four samples into the group or into every slice of the
// chain. Calibration derives from the database alone, for every sample and
// characteristic, how well that characteristic tells the sample's instrument
// from the others (score) and a distance threshold; matching uses both.
//
// Calibration computes each sample's scores and thresholds directly from the
// pairwise distances, one sample at a time, so it needs no memory beyond the
// descriptors whatever the size of the database.
//
// Automatic assignment stands behind instrumentRecognitionEnabled (off by
// default): assignInstrumentsToAllGroups then does nothing and the pipeline's
// range step only removes short chains. Matching, calibration and the manual
// assignment work regardless of it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "engine/groups/group_slice.h"
#include "engine/instruments/training_database.h"

namespace cx {

struct TrackRecord;

struct HarmonicGroup;

struct InstrumentRecognitionState {
    bool instrumentRecognitionEnabled = false;
};
InstrumentRecognitionState& instrumentRecognitionState();
void resetInstrumentRecognitionState();

// The pitches an instrument plays, lowest and highest (21 .. 108 for a
// family and type not in the table; 0 .. 0 admits only pitch 0).
std::pair<int, int> instrumentPitchRange(int family, int type);
// Pitches less than 18 semitones apart.
bool pitchesWithinLocalRange(int a, int b);
bool sameInstrument(const TrainingGroupInfo& a, const TrainingGroupInfo& b);

// One match: the database index of the sample, the characteristic that
// found it, distance over threshold and the position in the sample's
// characteristic ranking where it was found.
struct RecognitionCandidate {
    std::int32_t index = 0;
    std::uint8_t characteristic = 0;
    float ratio = 0.0f;
    std::uint8_t position = 0;
};

// Sorts idx so that the keys it points to ascend (a quicksort over a stack
// of at most 30 segments, which fixes the order of equal keys); false when
// the stack would overflow (idx then holds the order reached).
bool quickSortXRefTable(const float* keys, int* idx, int n);
float adjustedCandidateScore(std::span<const RecognitionCandidate> candidates, int i);

// Matching mode: 0 = any pitch inside the sample's instrument range, 1 =
// also local to the sample's pitch.
constexpr int kMatchInRange = 0;
constexpr int kMatchLocalPitch = 1;
// The candidates for descriptor d (pitch, characteristics and profiles
// filled), best first; at most out.size(). excluded: a database index left
// out (-1 none).
int matchGroupInstrument(const TrainingGroupInfo& d, std::span<RecognitionCandidate> out, int mode,
                         std::int32_t excluded);

// The summaries and the four best candidates of a group, or of a chain of
// slices (absent entries allowed; every present slice gets the slots).
void matchGroupToInstruments(HarmonicGroup& group);
void matchSliceChainToInstruments(std::span<GroupSlice* const> chain);

// Every song group (only with the switch on).
void assignInstrumentsToAllGroups();
// The group pipeline's step over absolute frames [first, end) of the track's
// slice window: slices of
// the range start with empty slots; with the switch on the chains reaching
// the range are matched; short chains are removed; with the switch on the
// chains get voices.
void assignInstrumentsInRange(const TrackRecord& track, std::int32_t first, std::int32_t end);
// Voice numbers 1 .. 127 of the chains reaching [first, end) (absolute
// frames), each the smallest not used by a chain already under way at its
// first frame.
void assignChainVoices(const TrackRecord& track, std::int32_t first, std::int32_t end);
// The selected song groups get the database sample of that family and type
// nearest their pitch as their best candidate (the others move down).
void assignInstrumentToSelectedGroups(int family, int type);

bool databaseGroupsSameInstrument(std::int32_t a, std::int32_t b);
bool groupIdsSameInstrument(std::int32_t idA, std::int32_t idB);

// The scores and thresholds of every sample, and every sample active again.
void calibrateTrainingSamples();
// Calibration with the progress window, then the database is saved and the
// views redrawn.
void recalibrateRecognition();
// Removes the selected harmonics of the database groups (groups left empty
// go), calibrates and assigns all song groups.
void recalibrateAndAssignInstruments();

// The descriptor of the database sample with this id (null when none).
const TrainingGroupInfo* sampleWithId(std::int32_t id);

// Installs the range step into the group pipeline.
void installInstrumentRecognition();

}  // namespace cx
