/*
 * Resets the peak entries of the blocks held in a track's window, and releases the frequency-table
 * windows, files and view buffers. Both reset functions go through one shared walk, so blocks
 * outside the window stay untouched. Deletion works track by track and ends with the view's
 * buffers, which can also be freed on their own.
 */
#include "engine/analysis/ft_data_lifecycle.h"

#include <algorithm>

#include "common/file_helpers.h"
#include "engine/groups/harmonic_group.h"
#include "trackdoc/document_services.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"

namespace cx {

namespace {

// Calls fn with the window slot of every block from firstBlock to the end of
// the track's blocks that the window holds.
template <typename Fn>
void forWindowBlocks(TrackRecord& t, std::uint32_t firstBlock, Fn fn) {
    if (!t.windowData) return;
    const std::uint32_t from = firstBlock == kFromWindowStart ? t.windowFirstBlock : firstBlock;
    // The tightest of three limits wins: with a window from block 100, capacity 50, window end 140
    // and 1000 blocks in the track, blocks 100 to 139 are visited, in slots 0 to 39.
    const std::uint32_t end = std::min({t.blockCount, t.windowEndBlock, t.windowFirstBlock + t.windowCapacity});
    // A firstBlock before the window is raised to its start, which keeps the unsigned slot index
    // from wrapping.
    for (std::uint32_t b = std::max(from, t.windowFirstBlock); b < end; ++b) fn(t.windowData[b - t.windowFirstBlock]);
}

std::uint32_t usedEntries(const PeakFrame& frame) {
    // A negative count becomes 0 before the cast; cast directly it would turn into a huge unsigned
    // value and be cut to a full frame.
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(frame.nEntries, 0)), kPeakFrameEntries);
}

void deleteIfPresent(std::uint32_t number, const char* extension) {
    const auto path = trackTempFilePath(static_cast<std::int32_t>(number), extension);
    if (fileExists(path)) fileDelete(path);
}

}  // namespace

void restorePeakAmplitudes(TrackRecord& track, std::uint32_t firstBlock) {
    forWindowBlocks(track, firstBlock, [](PeakFrame& frame) {
        for (std::uint32_t i = 0; i < usedEntries(frame); ++i) frame.entries[i].amplitude = frame.entries[i].savedAmplitude;
    });
}

void clearPeakMarks(TrackRecord& track, bool blockFlags, bool entryBits, std::uint32_t firstBlock) {
    forWindowBlocks(track, firstBlock, [&](PeakFrame& frame) {
        if (blockFlags) frame.flags &= 0xE0;
        if (entryBits) {
            // Clears bits 0x10 and 0x20 and keeps the other six, so 0xFF becomes 0xCF.
            for (std::uint32_t i = 0; i < usedEntries(frame); ++i) frame.entries[i].peakFlags &= 0xCF;
        }
    });
}

void deleteTrackFTData(bool allTracks) {
    TrackDocumentState& d = trackDocument();
    const FTFileState& files = ftFileState();
    // One open file of a pair is enough to keep both files, for all the tracks handled.
    const bool ftOpen = files.ftData.load() || files.ftIndex.load();
    const bool hiresOpen = files.hiresData.load() || files.hiresIndex.load();
    const std::uint32_t first = allTracks ? 0 : d.currentTrack;
    const std::uint32_t end = allTracks ? d.trackCount : d.currentTrack + 1;
    for (std::uint32_t i = first; i < end && i < kMaxTracks; ++i) {
        TrackRecord& t = d.trackTable[i];
        freeBlockWindow(t);
        t.blockCount = 0;
        if (!ftOpen) {
            deleteIfPresent(i, "ft");
            deleteIfPresent(i, "fi");
        }
        if (!hiresOpen) {
            deleteIfPresent(i, "ft+");
            deleteIfPresent(i, "fi+");
        }
    }
    freeFTWorkBuffers();
}

void freeFTWorkBuffers() {
    if (auto& freeView = trackDocumentServices().freeViewFTBuffers) freeView();
    freeViewGroupCache();
}

std::array<HarmonicGroup*, 10>& viewGroupCache() {
    static std::array<HarmonicGroup*, 10> cache{};
    return cache;
}

void freeViewGroupCache() {
    for (HarmonicGroup*& slot : viewGroupCache()) {
        deleteHarmonicGroup(slot);
        // A null slot keeps the next call from deleting the same group twice.
        slot = nullptr;
    }
}

}  // namespace cx
