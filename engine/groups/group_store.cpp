/*
 * Creates, joins, copies, shifts and deletes harmonic groups in the song and training lists, and
 * finds the group under a pixel. Freeing a group empties its arrays but leaves the record; taking
 * the record out of its list is a separate step, done by deleteHarmonicGroupAt. Deleting moves
 * later groups down, so indexes and references to them don't survive it. The `database` flag picks
 * both the list and the way harmonics are stored, and must match the group it is used with.
 */
#include "engine/groups/group_store.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/groups/group_view_geometry.h"
#include "engine/groups/harmonic_group_access.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

std::uint8_t displayMode = 0;

// x + 0.5 truncated; the engine's frame counts round this way.
std::int32_t roundHalfUp(double x) { return static_cast<std::int32_t>(std::trunc(x + 0.5)); }

std::vector<HarmonicGroup>& listOf(bool database) {
    HarmonicGroupLists& lists = harmonicGroupLists();
    return database ? lists.trainingGroups : lists.songGroups;
}

// Copies frame `from` of group s (index relative to its start) to frame `to`
// of group d, harmonic slots matched by position.
void copyFrame(HarmonicGroup& d, std::size_t to, const HarmonicGroup& s, std::size_t from) {
    // Both frame indexes must lie inside the fundamental and mark arrays; only the harmonic arrays
    // are checked here.
    d.fundamental[to] = s.fundamental[from];
    d.frameMarks[to] = s.frameMarks[from];
    for (int k = 0; k < kMaxGroupHarmonics; ++k) {
        GroupHarmonic* dh = d.harmonics[k];
        const GroupHarmonic* sh = s.harmonics[k];
        // A harmonic for which the target has no slot or no room is dropped.
        if (!dh || to >= dh->frames) continue;
        // Where the source has no such harmonic, zeros are written, so nothing of the target's
        // earlier frame remains.
        const bool have = sh && from < sh->frames;
        dh->amplitudes[to] = have ? sh->amplitudes[from] : 0.0f;
        dh->lowBins[to] = have ? sh->lowBins[from] : std::int16_t{0};
        dh->highBins[to] = have ? sh->highBins[from] : std::int16_t{0};
    }
}

}  // namespace

std::int32_t nextGroupSerial() { return trackDocument().groupIdCounter++; }

// Returned by reference, so callers set the mode through it; hitTestHarmonics reads the same
// variable.
std::uint8_t& groupDisplayMode() { return displayMode; }

bool allocateHarmonicGroupArrays(HarmonicGroup& group, std::uint32_t frames, bool database) {
    if (frames == 0) frames = kDefaultGroupFrames;
    try {
        group.fundamental.assign(frames, 0.0f);
        group.frameMarks.assign(frames, 0.0f);
    } catch (const std::bad_alloc&) {
        group.fundamental = {};
        group.frameMarks = {};
        return false;
    }
    if (database) {
        group.sampleDescriptor =
            harmonicGroupHooks().newSampleDescriptor ? harmonicGroupHooks().newSampleDescriptor() : noSampleDescriptor();
        return true;
    }
    // Put back after the storage is made, whether that succeeds or not, so the caller's count
    // survives the call.
    const std::uint8_t count = group.harmonicCount;
    const bool ok = allocateSongHarmonics(group, kMaxGroupHarmonics, frames);
    group.harmonicCount = count;
    return ok;
}

// Start and end frames, flags and ids stay in the record, so frameCount still gives the old length
// afterwards.
void freeHarmonicGroup(HarmonicGroup& group, bool database) {
    group.harmonicCount = 0;
    group.fundamental = {};
    group.frameMarks = {};
    if (database) {
        group.sampleDescriptor = noSampleDescriptor();
        for (int i = 0; i < kMaxGroupHarmonics; ++i) freeGroupHarmonic(group, i);
    } else {
        releaseSongHarmonics(group);
    }
    // Cleared last, after the storage that these pointers lead to has been let go.
    group.harmonics = {};
}

void deleteHarmonicGroupAt(std::size_t index, bool database) {
    std::vector<HarmonicGroup>& list = listOf(database);
    if (index >= list.size()) return;
    freeHarmonicGroup(list[index], database);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// Neither loop advances after a removal, because the next harmonic or group has moved into the
// current place. A group that already had no harmonics is deleted too, even with selectedOnly.
void deleteHarmonicGroups(bool selectedOnly, bool database) {
    std::vector<HarmonicGroup>& list = listOf(database);
    std::size_t g = 0;
    while (g < list.size()) {
        HarmonicGroup& group = list[g];
        int i = 0;
        while (i < group.harmonicCount && i < kMaxGroupHarmonics) {
            GroupHarmonic* h = group.harmonics[i];
            // An empty slot counts as not selected and is kept when only selected harmonics are to
            // go.
            if (selectedOnly && !(h && h->selected)) {
                ++i;
                continue;
            }
            if (database) {
                // Free the harmonic's own storage, wherever its slot is.
                for (int slot = 0; slot < kMaxGroupHarmonics; ++slot)
                    if (group.ownHarmonics[slot] && &group.ownHarmonics[slot]->harmonic == h)
                        group.ownHarmonics[slot].reset();
            }
            // Only the pointers close up; ownHarmonics keeps its order. After one removal a
            // pointer's index may therefore differ from its storage slot, which is why the slots
            // are searched by address above.
            std::copy(group.harmonics.begin() + i + 1, group.harmonics.begin() + group.harmonicCount,
                      group.harmonics.begin() + i);
            group.harmonics[group.harmonicCount - 1] = nullptr;
            --group.harmonicCount;
        }
        if (group.harmonicCount == 0)
            deleteHarmonicGroupAt(g, database);  // the next group moves into place g
        else
            ++g;
    }
}

// Expects two different song groups; given the same one twice, it would free it. The freed group
// stays in its list with harmonicCount 0, and removing it is up to the caller.
bool mergeHarmonicGroups(const TrackRecord& track, HarmonicGroup& a, HarmonicGroup& b, HarmonicGroup** kept) {
    HarmonicGroup& first = b.startFrame < a.startFrame ? b : a;
    HarmonicGroup& second = &first == &a ? b : a;
    // Set before anything can fail, so the caller knows the surviving group even when the result
    // is false.
    if (kept) *kept = &first;
    // The joined group keeps the second group's last-slice mark.
    if (second.flags & kGroupLastSliceMark) first.flags |= kGroupLastSliceMark;
    // A second group that ends within the first adds nothing.
    if (second.endFrame <= first.endFrame) {
        freeHarmonicGroup(second, false);
        return true;
    }
    // The first group grows to the second group's end.
    const std::int32_t oldEnd = first.endFrame;
    // A first group of frames 100 to 200 and a second of 180 to 260 give 160 frames; ends are
    // exclusive.
    const auto newLength = static_cast<std::uint32_t>(second.endFrame - first.startFrame);
    if (!resizeHarmonicGroup(first, newLength, false)) {
        freeHarmonicGroup(second, false);
        return false;
    }
    // Moved only once the arrays have grown, so a failed resize leaves the first group's end as it
    // was.
    first.endFrame = second.endFrame;
    // The frames from the end of the first group (or 0.7 s before it) to the
    // second group's start hold the first group's last fundamental with its
    // harmonics silent; from there on they are the second group's frames.
    const double d = track.blockDuration;
    const std::int32_t s = second.startFrame;
    const std::int32_t e = oldEnd;
    // With blocks of 1/172 s this is 120 frames. Without a block duration it is 0, and the second
    // group takes over only from the first one's end.
    const std::int32_t back = d > 0.0 ? roundHalfUp(static_cast<double>(0.7f) / d) : 0;
    float lastFundamental = 0.0f;
    // Looks backwards past frames without a fundamental, before any frame is overwritten. If none
    // is found, the gap's fundamentals are not written.
    for (std::int32_t i = e - 1; i >= first.startFrame; --i) {
        const float f = first.fundamental[static_cast<std::size_t>(i - first.startFrame)];
        if (f != 0.0f) {
            lastFundamental = f;
            break;
        }
    }
    // Take a first group ending at 400 and a back of 120. A second starting at 150 takes over from
    // 280, one starting at 350 from 350, and for one starting at 430 the frames 400 to 429 are
    // bridged.
    for (std::int32_t i = std::max(std::min(s, e), e - back); i < second.endFrame; ++i) {
        if (i < first.startFrame) continue;
        const auto to = static_cast<std::size_t>(i - first.startFrame);
        if (i < s) {
            if (lastFundamental != 0.0f) first.fundamental[to] = lastFundamental;
            first.frameMarks[to] = static_cast<float>(d);
            for (GroupHarmonic* h : first.harmonics) {
                if (!h || to >= h->frames) continue;
                h->amplitudes[to] = 0.0f;
                h->lowBins[to] = 0;
                h->highBins[to] = 0;
            }
        } else {
            copyFrame(first, to, second, static_cast<std::size_t>(i - s));
        }
    }
    // The second group is freed.
    freeHarmonicGroup(second, false);
    // A group now long enough gets its series fitted.
    if ((first.flags & kGroupNoSeriesFit) &&
        first.frameCount() > std::max(1, d > 0.0 ? roundHalfUp(static_cast<double>(0.2f) / d) : 1))
        first.flags &= static_cast<std::uint16_t>(~kGroupNoSeriesFit);
    return true;
}

// Built in a local group and moved out at the end, so a failed allocation leaves `out` untouched
// and uses up no serial.
bool duplicateHarmonicGroup(const HarmonicGroup& source, HarmonicGroup& out) {
    HarmonicGroup copy;
    const auto frames = static_cast<std::uint32_t>(source.frameCount());
    // An empty source asks for one frame, because 0 would mean the default length.
    if (!allocateHarmonicGroupArrays(copy, frames == 0 ? 1 : frames, false)) return false;
    copy.startFrame = source.startFrame;
    copy.endFrame = source.endFrame;
    copy.harmonicCount = source.harmonicCount;
    copy.inharmonicity = source.inharmonicity;
    copy.flags = source.flags;
    copy.chainId = source.chainId;
    copy.voice = source.voice;
    copy.timbre = source.timbre;
    const std::size_t n = std::min<std::size_t>(frames, source.fundamental.size());
    std::copy_n(source.fundamental.begin(), n, copy.fundamental.begin());
    std::copy_n(source.frameMarks.begin(), std::min<std::size_t>(frames, source.frameMarks.size()),
                copy.frameMarks.begin());
    for (int k = 0; k < kMaxGroupHarmonics; ++k) {
        const GroupHarmonic* from = source.harmonics[k];
        GroupHarmonic* to = copy.harmonics[k];
        if (!from || !to) continue;
        to->number = from->number;
        to->selected = from->selected;
        to->ratio = from->ratio;
        // The shorter array sets the length; frames beyond it keep the zeros of the new storage.
        const std::size_t m = std::min<std::size_t>(from->frames, to->frames);
        std::copy_n(from->amplitudes, m, to->amplitudes);
        std::copy_n(from->lowBins, m, to->lowBins);
        std::copy_n(from->highBins, m, to->highBins);
    }
    // Slots past the count that the source leaves empty stay empty.
    for (int k = 0; k < kMaxGroupHarmonics; ++k)
        if (!source.harmonics[k] && k >= source.harmonicCount) copy.harmonics[k] = nullptr;
    copy.groupId = nextGroupSerial();
    out = std::move(copy);
    return true;
}

// Zero frames stay zero, and the harmonics' bins and ratios are not touched. A ratio of 1.0595,
// about one semitone, turns 440 Hz into about 466 Hz.
void shiftGroupFundamental(HarmonicGroup& group, double ratio) {
    for (float& f : group.fundamental)
        if (f != 0.0f) f = static_cast<float>(f * ratio);
}

bool allocateSongGroups(bool clear) {
    std::vector<HarmonicGroup>& list = harmonicGroupLists().songGroups;
    // Capacity, not size, tells whether the list exists: a list emptied by deletion still counts
    // and keeps its room.
    if (list.capacity() > 0) {
        if (clear) deleteHarmonicGroups(false, false);
        return true;
    }
    try {
        // Reserving everything at once means that adding groups up to this number doesn't move the
        // records already there.
        list.reserve(kMaxSongGroups);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void freeSongGroups() {
    std::vector<HarmonicGroup>& list = harmonicGroupLists().songGroups;
    for (HarmonicGroup& g : list) freeHarmonicGroup(g, false);
    // Swapping with an empty vector gives up the capacity too, so that allocateSongGroups sees no
    // list and reserves again.
    std::vector<HarmonicGroup>().swap(list);
}

float peakGroupLevel(const HarmonicGroup& group) {
    float peak = 0.0f;
    for (std::int32_t f = group.startFrame; f < group.endFrame; ++f) peak = std::max(peak, groupLevelAtFrame(&group, f));
    return peak;
}

// Groups are tested in list order and the first hit wins, so where groups overlap the one with the
// lower index is found.
void hitTestHarmonics(std::int32_t x, std::int32_t y, int& outGroup, int& outHarmonic, bool matchFundamentalHeight) {
    outGroup = -1;
    outHarmonic = -1;
    const std::vector<HarmonicGroup>& list = activeGroupList();
    for (std::size_t g = 0; g < list.size(); ++g) {
        const HarmonicGroup& group = list[g];
        if (displayMode == 0) {
            const std::int32_t y0 = groupBinAtViewX(group, x);
            // The contour can be hit within eight pixel rows: for y0 = 100, from 97 to 104. A
            // negative y0 is no hit.
            if (y0 >= 0 && y0 - 3 <= y && y <= y0 + 4) {
                outGroup = static_cast<int>(g);
                outHarmonic = 0;
                return;
            }
            continue;
        }
        const int fundamental = findHarmonicByNumber(&group, 1);
        // Otherwise only the fundamental can be hit, and a group without a harmonic numbered 1 is
        // passed over.
        const bool every = displayMode == 2 && groupHasSelection(&group);
        PixelBox fundamentalBox;
        const bool haveFundamentalBox = fundamental >= 0 && harmonicBoundsInView(group, fundamental, fundamentalBox, 0);
        for (int i = 0; i < group.harmonicCount && i < kMaxGroupHarmonics; ++i) {
            if (!every && i != fundamental) continue;
            PixelBox box;
            if (!harmonicBoundsInView(group, i, box, 0)) continue;
            if (matchFundamentalHeight && haveFundamentalBox)
                box.top = box.bottom - (fundamentalBox.bottom - fundamentalBox.top);
            // Right and bottom edges are outside the box, so boxes that touch don't share a pixel.
            if (box.left <= x && x < box.right && box.top <= y && y < box.bottom) {
                outGroup = static_cast<int>(g);
                outHarmonic = i;
                return;
            }
        }
    }
}

}  // namespace cx
