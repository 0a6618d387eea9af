// Linking the slices of consecutive frames into chains: one chain is one
// sound source followed through time with a smoothly moving fundamental.
// Chains are found greedily, the longest first (a minimum length that falls
// from 0.4 s, with more slope steps tried as it falls), then joined across
// short gaps, and finally cut where the pitch or the level changes abruptly.
//
// Each run starts again from the state of the last snapshot
// (snapshotGroupSlices): frames before `from` keep their links, later frames
// are linked anew. Runs with sliceMemoryMutex() held.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/groups/group_slice.h"

namespace cx {

struct TrackRecord;

// What the database checks of the joining ask of the training database; it
// installs them. While either is empty the database checks are off.
struct TrainingDatabaseQueries {
    // The index of the database group whose sample carries the id;
    // 0x80000000 when there is none.
    std::function<std::int32_t(std::int32_t sampleId)> findDatabaseGroup;
    // Whether two database groups are the same kind of instrument.
    std::function<bool(std::int32_t index1, std::int32_t index2)> sameInstrumentKind;
};
TrainingDatabaseQueries& trainingDatabaseQueries();
void resetTrainingDatabaseQueries();

// Links the chains of the track's slice window. from: the first frame whose
// links may change; to: the end of the frames of interest; margin widens the
// examined range. The chain buffer holds at least
// maxChainLength references. databaseCheck counts only while the training
// database holds 16 groups or more.
void linkSliceChains(const TrackRecord& track, std::span<GroupSlice*> chainBuffer, std::int32_t maxChainLength,
                     std::int32_t from, std::int32_t to, bool trendCheck, bool databaseCheck, bool cutAtOnsets,
                     std::int32_t margin);

}  // namespace cx
