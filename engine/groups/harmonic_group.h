// A sound source traced over blocks (frames): its fundamental per frame and
// up to 32 harmonics with an amplitude and a band of fine bins per frame. A
// chord entry of a note owns one as its envelope; the song's groups and the
// training database's groups live in the two group lists below.
//
// Storage: a song group keeps all its harmonics in three blocks (records,
// amplitudes, band edges) allocated together; a training-database group
// allocates each harmonic on its own. Either way `harmonics` points at the
// records in use. A group is moved, never copied (its pointers point into
// its own storage).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/groups/group_timbre.h"

namespace cx {

// The sample descriptor of a training-database group; defined by the
// training database.
struct TrainingGroupInfo;
using SampleDescriptor = std::unique_ptr<TrainingGroupInfo, void (*)(TrainingGroupInfo*)>;
inline void noSampleDescriptorDeleter(TrainingGroupInfo*) {}
inline SampleDescriptor noSampleDescriptor() { return SampleDescriptor(nullptr, &noSampleDescriptorDeleter); }

constexpr int kMaxGroupHarmonics = 32;
// A per-frame array size of 0 asks for this many frames.
constexpr std::uint32_t kDefaultGroupFrames = 4096;

// Bits of the per-frame marks.
constexpr int kFrameGlide = 1;
constexpr int kFrameLongGlide = 2;
constexpr int kFrameVibrato = 4;

// Bits of HarmonicGroup::flags.
constexpr std::uint16_t kGroupNoConfidence = 0x8000;  // left out of the note confidence measures
constexpr std::uint16_t kGroupNoSeriesFit = 0x8000;   // unnumbered harmonics (the same bit)
constexpr std::uint16_t kGroupContinues = 0x0004;     // cut at a pipeline range's end, goes on in the next
constexpr std::uint16_t kGroupFromSlices = 0x0010;    // made from slices
constexpr std::uint16_t kGroupLastSliceMark = 0x0080; // its last slice carried its own 0x0080

// One harmonic of a group. The per-frame arrays hold `frames` values, index
// frame - startFrame of the group.
struct GroupHarmonic {
    float ratio = 0.0f;  // frequency over the fundamental when unnumbered
    float* amplitudes = nullptr;
    std::int16_t* lowBins = nullptr;   // lowest fine bin of the harmonic's band
    std::int16_t* highBins = nullptr;  // highest fine bin of the band
    std::uint8_t number = 0;  // harmonic number, 0 = unnumbered
    std::uint8_t selected = 0;
    std::uint32_t frames = 0;  // length of the three arrays
};

// A harmonic allocated on its own (training-database groups).
struct OwnedGroupHarmonic {
    GroupHarmonic harmonic;
    std::vector<float> amplitudes;
    std::vector<std::int16_t> lowBins;
    std::vector<std::int16_t> highBins;
};

struct HarmonicGroup {
    std::int32_t startFrame = 0;  // absolute block of the first frame; -1 for a group read back as absent
    std::int32_t endFrame = 0;    // exclusive
    std::vector<float> fundamental;  // Hz per frame, index frame - startFrame
    std::vector<float> frameMarks;   // per frame, small integer bit values (kFrame...)
    std::uint8_t harmonicCount = 0;  // at most 32
    std::array<GroupHarmonic*, kMaxGroupHarmonics> harmonics{};
    float inharmonicity = 0.0f;  // B
    std::uint16_t flags = 0;
    std::int32_t groupId = 0;  // the serial: one counter numbers every group made or copied
    std::int32_t chainId = 0;  // the slice chain the group was traced from
    std::uint8_t voice = 0;    // the voice number of that chain
    // A song group's storage for all its harmonics: records, count x frames
    // amplitudes, and per harmonic frames low bins then frames high bins.
    std::vector<GroupHarmonic> harmonicRecords;
    std::vector<float> amplitudeBlock;
    std::vector<std::int16_t> bandBlock;
    // A training-database group's separately allocated harmonics.
    std::array<std::unique_ptr<OwnedGroupHarmonic>, kMaxGroupHarmonics> ownHarmonics;
    SampleDescriptor sampleDescriptor = noSampleDescriptor();
    // Instrument matches and timbre measures.
    GroupTimbre timbre;

    HarmonicGroup() = default;
    HarmonicGroup(const HarmonicGroup&) = delete;
    HarmonicGroup& operator=(const HarmonicGroup&) = delete;
    HarmonicGroup(HarmonicGroup&& other) noexcept;
    HarmonicGroup& operator=(HarmonicGroup&& other) noexcept;
    ~HarmonicGroup() = default;

    std::int32_t frameCount() const { return endFrame > startFrame ? endFrame - startFrame : 0; }
};

// The song's groups and the training database's groups. While trainingMode
// is set the selection operations work on the database list.
struct HarmonicGroupLists {
    std::vector<HarmonicGroup> songGroups;
    std::vector<HarmonicGroup> trainingGroups;
    bool trainingMode = false;
};

HarmonicGroupLists& harmonicGroupLists();
// The list the selection operations work on.
std::vector<HarmonicGroup>& activeGroupList();
void resetHarmonicGroupLists();

// What the group operations ask of the training database; it installs them.
struct HarmonicGroupHooks {
    // A fresh, zeroed sample descriptor. Empty: none is made.
    std::function<SampleDescriptor()> newSampleDescriptor;
    // Whether the training filter accepts the group for the key. Empty: no
    // group matches.
    std::function<bool(const HarmonicGroup& group, int key)> trainingFilter;
};
HarmonicGroupHooks& harmonicGroupHooks();
void resetHarmonicGroupHooks();

// Frees a group and everything it holds.
void deleteHarmonicGroup(HarmonicGroup* group);

// Allocation and shape. A frame count of 0 means kDefaultGroupFrames.
//
// A zeroed harmonic of its own in slot i (the slot's old harmonic of its own
// is freed); false, with the slot freed, when memory is short.
bool allocateGroupHarmonic(HarmonicGroup& group, int i, std::uint32_t frames);
// Frees slot i's harmonic of its own and clears the slot.
void freeGroupHarmonic(HarmonicGroup& group, int i);
// One zeroed block of `count` harmonic records with their amplitudes and
// bands; harmonics 0 .. count - 1 point at them. On failure the group's
// per-frame arrays and the blocks are freed and false returned.
bool allocateSongHarmonics(HarmonicGroup& group, int count, std::uint32_t frames);
// Frees a song group's three blocks and clears the references into them.
void releaseSongHarmonics(HarmonicGroup& group);
// Frees the fundamental and the marks, then the sample descriptor (database
// group) or the song harmonics.
void freeHarmonicGroupArrays(HarmonicGroup& group, bool database);
// New per-frame arrays of `frames` values that keep the first
// min(frames, frameCount) values; new fundamentals, amplitudes and bands 0,
// new marks the current track's blockDuration. A database group gets a fresh
// sample descriptor, a song group loses it. False, with the group unchanged,
// when memory is short.
bool resizeHarmonicGroup(HarmonicGroup& group, std::uint32_t frames, bool database);
// Removes n frames at the absolute frame (n held to the frames from it on);
// from the group's first frame the start moves, otherwise the end.
void cutGroupFrames(HarmonicGroup& group, std::int32_t frame, std::int32_t n);

}  // namespace cx
