// The self-contained records of harmonic groups and percussion events inside
// project files, undo files and the training database. Little-endian, field
// by field; the writers always write the current format (version 14), the
// readers take the format version of the file they read.
//
// The readers check every count against what remains in the file and against
// the capacity that receives it, and detect short reads: a damaged or hostile
// record makes them return false (the caller refuses the file). A failed read
// leaves the group's or event's arrays released.
#pragma once

#include <cstdint>
#include <cstdio>

namespace cx {

struct HarmonicGroup;
struct PercussionEvent;

constexpr int kGroupRecordVersion = 14;
constexpr std::int32_t kHarmonicGroupTag = 700;
constexpr std::int32_t kPercussionEventTag = 28;

// Writes a group, or for none the single int32 0. withSerial: the serial
// follows the id (undo files). database: the training database's form, whose
// timbre block is the group's sample descriptor (false when it has none).
bool writeHarmonicGroup(std::FILE* file, const HarmonicGroup* group, bool database, bool withSerial);
// Reads one group record into group, which must hold no arrays. An absent
// group reads as startFrame -1. False on a damaged record, a short read or a
// failed allocation. In database form the group gets a sample descriptor and
// harmonics of its own; when the record's pair counts are not the writer's
// (29 characteristic, 30 calibration pairs) those pairs are dropped and the
// group's characteristics are computed afresh.
bool readHarmonicGroup(std::FILE* file, HarmonicGroup& group, int version, bool database, bool withSerial);

// Writes an event, or for none the single int32 0.
bool writePercussionEvent(std::FILE* file, const PercussionEvent* event);
// Reads one event record; the event comes back unselected and owns its
// energies (std::malloc). An absent event reads as startFrame -1. False on a
// damaged record, a short read or a failed allocation.
bool readPercussionEvent(std::FILE* file, PercussionEvent& event, int version);

}  // namespace cx
