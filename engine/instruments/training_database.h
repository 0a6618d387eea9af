// The instrument training database: reference sounds of instruments, each a
// harmonic group with its sample descriptor (instrument family and type,
// pitch, playing styles, timbre summary and calibration). It lives in the
// file "Default.ihg" of the shared folder; while the user has none, the
// database the program ships in its data folder is read instead. Saving
// always writes the shared folder's file.
//
// File: int32 next sample id, uint32 group count (at most 4096), then each
// group as a group record in database form, version 14. A file whose counts
// do not fit what remains of it or the 4096 slots, or whose records are
// damaged, is refused as a whole: the database keeps what it held and the
// file functions' load-failure message is shown.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/groups/group_timbre.h"
#include "engine/groups/harmonic_group.h"
#include "engine/instruments/timbre_characteristics.h"

namespace cx {

constexpr std::size_t kMaxTrainingGroups = 4096;
constexpr int kTrainingLabelLength = 64;  // UTF-16 code units, zero-terminated
constexpr int kPlayingStyles = 24;
constexpr std::uint32_t kSampleInactive = 0x80000000u;  // bit 31 of styleBits
constexpr std::int32_t kNoDatabaseGroup = INT32_MIN;

// How well characteristic k separates a sample's instrument from the
// others (score 0 .. 4, lower is better) and the distance below which a
// sound counts as close to the sample in it.
struct CalibrationPair {
    float score = 0.0f;
    float threshold = 0.0f;
};

// The sample descriptor of a database group, and the summary a sound is
// matched with.
struct TrainingGroupInfo {
    std::int32_t id = 0;
    std::array<char16_t, kTrainingLabelLength> label{};
    std::uint8_t family = 0;
    std::uint8_t type = 0;
    std::uint32_t styleBits = 0;
    std::uint8_t pitch = 0;
    std::array<float, kProfileHarmonics> harmonicProfileBySum{};
    std::array<float, kProfileHarmonics> harmonicProfileByMax{};
    std::array<CharacteristicPair, kCharacteristicPairs> characteristics{};
    std::array<CalibrationPair, kTimbreCharacteristics> calibration{};
};

// A fresh zeroed descriptor that a database group owns (null when memory is
// short).
SampleDescriptor newTrainingGroupInfo();

struct TrainingDatabaseState {
    std::int32_t nextTrainingGroupId = 1;
    std::int32_t selectedTrainingGroup = -1;
};
TrainingDatabaseState& trainingDatabaseState();
// Frees the database and returns to the initial values (tests).
void resetTrainingDatabase();

// The database groups (the training list of harmonicGroupLists()).
std::vector<HarmonicGroup>& trainingGroups();

// The display name of playing style i ("" outside 0 .. 23).
std::u16string_view playingStyleName(int i);

// The label text of a descriptor (up to its zero).
std::u16string trainingLabelText(const TrainingGroupInfo& info);
void setTrainingLabel(TrainingGroupInfo& info, std::u16string_view text);

// The shared folder's "Default.ihg" and the copy shipped in the data folder.
std::filesystem::path trainingDatabasePath();
std::filesystem::path shippedTrainingDatabasePath();

// Reads a database file into the database (replacing it); false, with the
// database unchanged and the load-failure message shown, when the file
// cannot be opened or is damaged.
bool loadTrainingDatabaseFrom(const std::filesystem::path& path);
// The shared folder's file, else the shipped one; no file: an empty
// database, no message.
bool loadTrainingDatabase();
// Writes the database (through a safe save: the last good copy survives a
// failure); false when it could not be written.
bool saveTrainingDatabaseTo(const std::filesystem::path& path);
bool saveTrainingDatabase();
void freeTrainingDatabase();

// The stream form, as the file holds it (the fuzz target reads it too).
bool writeTrainingDatabase(std::FILE* file);
bool readTrainingDatabase(std::FILE* file);

// Index of the database group whose descriptor carries the id, or
// kNoDatabaseGroup.
std::int32_t findDatabaseGroup(std::int32_t id);
// The descriptor of database group `index` (null when out of range or none).
const TrainingGroupInfo* databaseDescriptor(std::int32_t index);

// The sample facts of a stored group.
struct TrainingSampleFacts {
    std::u16string label;
    std::uint8_t family = 0;
    std::uint8_t type = 0;
    std::uint8_t pitch = 0;
    std::uint32_t styleBits = 0;
};
// Copies a song group into the next database slot with its frames moved to
// start at 0, fills the descriptor (id from nextTrainingGroupId) and its
// timbre summary. False with the message of the Part when the database is
// full or memory is short; the database is then unchanged. Calibration is
// the caller's.
bool storeGroupAsTrainingSample(const HarmonicGroup& group, const TrainingSampleFacts& facts);

// Installs the database's entries into the group store and the chain
// linking (descriptors of database groups, same-instrument queries).
void installTrainingDatabaseHooks();

}  // namespace cx
