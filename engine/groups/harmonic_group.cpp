/*
 * Manages the storage behind a group's harmonics and keeps the raw pointers in harmonics in step
 * with it when a group is moved, allocated, resized, cut or freed. A reference may lead into
 * harmonicRecords or to an entry of ownHarmonics, and pointsIntoSongStorage and ownSlotOf tell the
 * two apart by address. Operations that replace storage therefore sort out the references while
 * the old storage is still in place, and move the new blocks in afterwards. The two group lists
 * and the hooks are single shared instances behind accessor functions.
 */
#include "engine/groups/harmonic_group.h"

#include <algorithm>
#include <new>

#include "trackdoc/track_store.h"

namespace cx {

namespace {

HarmonicGroupLists groupLists;
HarmonicGroupHooks groupHooks;

std::uint32_t framesOrDefault(std::uint32_t frames) { return frames == 0 ? kDefaultGroupFrames : frames; }

// The test is by address over the half-open range of harmonicRecords, so callers run it before
// those records are replaced.
bool pointsIntoSongStorage(const HarmonicGroup& g, const GroupHarmonic* h) {
    if (!h || g.harmonicRecords.empty()) return false;
    const GroupHarmonic* first = g.harmonicRecords.data();
    return h >= first && h < first + g.harmonicRecords.size();
}

// The slot whose harmonic of its own is h, or -1.
int ownSlotOf(const HarmonicGroup& g, const GroupHarmonic* h) {
    // All slots are compared because nothing ties a reference's index in harmonics to the slot
    // that owns it.
    for (int i = 0; i < kMaxGroupHarmonics; ++i)
        if (h && g.ownHarmonics[i] && &g.ownHarmonics[i]->harmonic == h) return i;
    return -1;
}

// The vectors get their final length before their data pointers are taken; growing one later would
// leave the harmonic pointing at freed memory. The heap allocation keeps the harmonic's address
// fixed while the unique_ptr moves.
std::unique_ptr<OwnedGroupHarmonic> makeOwnHarmonic(std::uint32_t frames) {
    auto owned = std::make_unique<OwnedGroupHarmonic>();
    owned->amplitudes.assign(frames, 0.0f);
    owned->lowBins.assign(frames, 0);
    owned->highBins.assign(frames, 0);
    owned->harmonic.amplitudes = owned->amplitudes.data();
    owned->harmonic.lowBins = owned->lowBins.data();
    owned->harmonic.highBins = owned->highBins.data();
    owned->harmonic.frames = frames;
    return owned;
}

// Points records[i] at its slices of the two blocks.
void wireSongRecords(std::vector<GroupHarmonic>& records, std::vector<float>& amplitudes,
                     std::vector<std::int16_t>& bands, std::uint32_t frames) {
    // Each record takes frames amplitudes and 2 * frames band values, low bins first. With frames
    // = 4, record 1 gets amplitudes from index 4, low bins from 8 and high bins from 12.
    for (std::size_t i = 0; i < records.size(); ++i) {
        GroupHarmonic& h = records[i];
        h.amplitudes = amplitudes.data() + i * frames;
        h.lowBins = bands.data() + 2 * i * frames;
        h.highBins = bands.data() + (2 * i + 1) * frames;
        h.frames = frames;
    }
}

template <typename T>
void copyPrefix(const T* from, std::size_t fromSize, std::vector<T>& to, std::size_t keep) {
    if (from) std::copy(from, from + std::min({fromSize, keep, to.size()}), to.begin());
}

}  // namespace

HarmonicGroup::HarmonicGroup(HarmonicGroup&& other) noexcept { *this = std::move(other); }

HarmonicGroup& HarmonicGroup::operator=(HarmonicGroup&& other) noexcept {
    if (this == &other) return *this;
    startFrame = other.startFrame;
    endFrame = other.endFrame;
    fundamental = std::move(other.fundamental);
    frameMarks = std::move(other.frameMarks);
    harmonicCount = other.harmonicCount;
    harmonics = other.harmonics;
    inharmonicity = other.inharmonicity;
    flags = other.flags;
    groupId = other.groupId;
    chainId = other.chainId;
    voice = other.voice;
    timbre = other.timbre;
    // Moving the containers keeps their elements where they are, so the
    // harmonic pointers stay valid.
    harmonicRecords = std::move(other.harmonicRecords);
    amplitudeBlock = std::move(other.amplitudeBlock);
    bandBlock = std::move(other.bandBlock);
    ownHarmonics = std::move(other.ownHarmonics);
    sampleDescriptor = std::move(other.sampleDescriptor);
    // Copying the pointer array leaves the source still referring to harmonics that now belong to
    // this group, so its references and count are cleared by hand.
    other.harmonics = {};
    other.harmonicCount = 0;
    other.harmonicRecords.clear();
    other.amplitudeBlock.clear();
    other.bandBlock.clear();
    other.sampleDescriptor = noSampleDescriptor();
    return *this;
}

HarmonicGroupLists& harmonicGroupLists() { return groupLists; }

// The choice is made at each call, so a reference kept across a change of trainingMode still names
// the earlier list.
std::vector<HarmonicGroup>& activeGroupList() {
    return groupLists.trainingMode ? groupLists.trainingGroups : groupLists.songGroups;
}

void resetHarmonicGroupLists() { groupLists = HarmonicGroupLists{}; }

HarmonicGroupHooks& harmonicGroupHooks() { return groupHooks; }
void resetHarmonicGroupHooks() { groupHooks = HarmonicGroupHooks{}; }

void deleteHarmonicGroup(HarmonicGroup* group) { delete group; }

bool allocateGroupHarmonic(HarmonicGroup& group, int i, std::uint32_t frames) {
    if (i < 0 || i >= kMaxGroupHarmonics) return false;
    freeGroupHarmonic(group, i);
    try {
        group.ownHarmonics[i] = makeOwnHarmonic(framesOrDefault(frames));
    } catch (const std::bad_alloc&) {
        group.ownHarmonics[i].reset();
        return false;
    }
    group.harmonics[i] = &group.ownHarmonics[i]->harmonic;
    return true;
}

void freeGroupHarmonic(HarmonicGroup& group, int i) {
    if (i < 0 || i >= kMaxGroupHarmonics) return;
    group.harmonics[i] = nullptr;
    group.ownHarmonics[i].reset();
}

bool allocateSongHarmonics(HarmonicGroup& group, int count, std::uint32_t frames) {
    frames = framesOrDefault(frames);
    count = std::clamp(count, 0, kMaxGroupHarmonics);
    std::vector<GroupHarmonic> records;
    std::vector<float> amplitudes;
    std::vector<std::int16_t> bands;
    try {
        records.resize(static_cast<std::size_t>(count));
        amplitudes.assign(std::size_t(count) * frames, 0.0f);
        bands.assign(2 * std::size_t(count) * frames, 0);
    } catch (const std::bad_alloc&) {
        group.fundamental = {};
        group.frameMarks = {};
        releaseSongHarmonics(group);
        return false;
    }
    // Must run before harmonicRecords is replaced, because it finds the references to clear by
    // comparing them with the old records.
    releaseSongHarmonics(group);
    wireSongRecords(records, amplitudes, bands, frames);
    group.harmonicRecords = std::move(records);
    group.amplitudeBlock = std::move(amplitudes);
    group.bandBlock = std::move(bands);
    // harmonicCount is not set here; the frame accessors look no further than that count, so the
    // caller has to set it.
    for (int i = 0; i < count; ++i) group.harmonics[i] = &group.harmonicRecords[i];
    return true;
}

void releaseSongHarmonics(HarmonicGroup& group) {
    for (GroupHarmonic*& h : group.harmonics)
        if (pointsIntoSongStorage(group, h)) h = nullptr;
    group.harmonicRecords = {};
    group.amplitudeBlock = {};
    group.bandBlock = {};
}

// ownHarmonics is not touched for either value of database; those harmonics go slot by slot
// through freeGroupHarmonic.
void freeHarmonicGroupArrays(HarmonicGroup& group, bool database) {
    group.fundamental = {};
    group.frameMarks = {};
    if (database)
        group.sampleDescriptor = noSampleDescriptor();
    else
        releaseSongHarmonics(group);
}

bool resizeHarmonicGroup(HarmonicGroup& group, std::uint32_t frames, bool database) {
    frames = framesOrDefault(frames);
    // The values kept are limited by the frames in use as well as by the new length: growing 100
    // frames to 150 keeps 100, shrinking to 60 keeps 60. startFrame and endFrame stay as they are,
    // for the caller to adjust.
    const std::size_t keep = std::min<std::size_t>(frames, static_cast<std::size_t>(group.frameCount()));
    const float mark = static_cast<float>(currentTrackRecord().blockDuration);

    // Everything new is made first, so that a failure leaves the group as it was.
    std::vector<float> fundamental;
    std::vector<float> marks;
    std::vector<GroupHarmonic> records;
    std::vector<float> amplitudes;
    std::vector<std::int16_t> bands;
    std::array<std::unique_ptr<OwnedGroupHarmonic>, kMaxGroupHarmonics> own;
    SampleDescriptor descriptor = noSampleDescriptor();
    try {
        fundamental.assign(frames, 0.0f);
        marks.assign(frames, mark);
        copyPrefix(group.fundamental.data(), group.fundamental.size(), fundamental, keep);
        copyPrefix(group.frameMarks.data(), group.frameMarks.size(), marks, keep);

        const std::size_t count = group.harmonicRecords.size();
        // The copy brings over ratio, number and selected together with the old array pointers,
        // which wireSongRecords then redirects to the new blocks.
        records = group.harmonicRecords;
        amplitudes.assign(count * frames, 0.0f);
        bands.assign(2 * count * frames, 0);
        wireSongRecords(records, amplitudes, bands, frames);
        for (std::size_t i = 0; i < count; ++i) {
            const GroupHarmonic& from = group.harmonicRecords[i];
            const std::size_t n = std::min<std::size_t>(keep, from.frames);
            if (from.amplitudes) std::copy(from.amplitudes, from.amplitudes + n, records[i].amplitudes);
            if (from.lowBins) std::copy(from.lowBins, from.lowBins + n, records[i].lowBins);
            if (from.highBins) std::copy(from.highBins, from.highBins + n, records[i].highBins);
        }
        for (int i = 0; i < kMaxGroupHarmonics; ++i) {
            const OwnedGroupHarmonic* from = group.ownHarmonics[i].get();
            if (!from) continue;
            own[i] = makeOwnHarmonic(frames);
            const GroupHarmonic keepFields = from->harmonic;
            copyPrefix(from->amplitudes.data(), from->amplitudes.size(), own[i]->amplitudes, keep);
            copyPrefix(from->lowBins.data(), from->lowBins.size(), own[i]->lowBins, keep);
            copyPrefix(from->highBins.data(), from->highBins.size(), own[i]->highBins, keep);
            own[i]->harmonic.ratio = keepFields.ratio;
            own[i]->harmonic.number = keepFields.number;
            own[i]->harmonic.selected = keepFields.selected;
        }
        // Called inside the try so that running out of memory here still leaves the group
        // unchanged.
        if (database && groupHooks.newSampleDescriptor) descriptor = groupHooks.newSampleDescriptor();
    } catch (const std::bad_alloc&) {
        return false;
    }

    // Re-point every harmonic reference at its new storage.
    for (GroupHarmonic*& h : group.harmonics) {
        // The index is taken against the old records, so this loop has to precede the moves below.
        // Addresses taken in records and own remain valid because moving a vector or unique_ptr
        // does not move what it holds.
        if (pointsIntoSongStorage(group, h)) {
            h = &records[static_cast<std::size_t>(h - group.harmonicRecords.data())];
        } else if (const int slot = ownSlotOf(group, h); slot >= 0) {
            h = &own[slot]->harmonic;
        }
    }
    group.fundamental = std::move(fundamental);
    group.frameMarks = std::move(marks);
    group.harmonicRecords = std::move(records);
    group.amplitudeBlock = std::move(amplitudes);
    group.bandBlock = std::move(bands);
    group.ownHarmonics = std::move(own);
    group.sampleDescriptor = std::move(descriptor);
    return true;
}

// Later values slide down over the cut and the arrays keep their length, so entries past the new
// frame count are leftovers. With frames 100 to 110, cutting 4 at 103 copies indices 7 to 9 onto 3
// to 5, and endFrame becomes 106.
void cutGroupFrames(HarmonicGroup& group, std::int32_t frame, std::int32_t n) {
    const std::int64_t at = std::int64_t{frame} - group.startFrame;
    if (at < 0 || at >= group.frameCount()) return;
    n = static_cast<std::int32_t>(std::min<std::int64_t>(n, std::int64_t{group.endFrame} - frame));
    if (n <= 0) return;
    const auto length = static_cast<std::size_t>(group.frameCount());
    const auto from = static_cast<std::size_t>(at);
    const auto shift = [&](auto* values, std::size_t size) {
        const std::size_t end = std::min(length, size);
        // The cut reaches the end of this array's used part, so no later values need to move down.
        if (!values || from + n >= end) return;
        std::copy(values + from + n, values + end, values + from);
    };
    shift(group.fundamental.data(), group.fundamental.size());
    shift(group.frameMarks.data(), group.frameMarks.size());
    for (int i = 0; i < group.harmonicCount && i < kMaxGroupHarmonics; ++i) {
        GroupHarmonic* h = group.harmonics[i];
        if (!h) continue;
        shift(h->amplitudes, h->frames);
        shift(h->lowBins, h->frames);
        shift(h->highBins, h->frames);
    }
    // Index 0 must stay the value of startFrame. Cutting 4 frames at 100 from a group of 100 to
    // 110 brings old index 4 to index 0, so startFrame becomes 104.
    if (frame == group.startFrame)
        group.startFrame += n;
    else
        group.endFrame -= n;
}

}  // namespace cx
