// Writes the files of precomputed rhythm solutions of one numerator, one
// file per denominator (2, 4 and 8), into a folder:
//
//   cx_make_rhythm_cache <numerator> <folder>
//
// The search runs with a clock that stands still, so only its step limit
// ends it and the files come out the same byte for byte on every run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "common/file_helpers.h"
#include "common/safe_save.h"
#include "rhythm/cached_solutions.h"
#include "rhythm/rhythm_engine.h"
#include "rhythm/rhythm_state.h"
#include "tools/rhythm_cache/solution_cache_builder.h"
#include "trackdoc/track_store.h"

namespace {

using namespace cx;

// The search reads the block duration of the current track.
void prepareTrack() {
    resetTrackDocument();
    TrackRecord& t = trackRecord(0);
    std::memset(static_cast<void*>(&t), 0, sizeof(TrackRecord));
    trackDocument().trackCount = 1;
    trackDocument().currentTrack = 0;
    t.staffCount = 1;
    t.blockDuration = rhythmcache::kCanonicalBlockDuration;
    t.tempFileNumber = kNoTempFiles;
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    SafeSave save(path);
    if (!save.isOpen()) return false;
    if (fileWrite(save.file(), bytes.data(), bytes.size()) != nullptr) return false;
    return save.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cx_make_rhythm_cache <numerator> <folder>\n");
        return 2;
    }
    const int numerator = std::atoi(argv[1]);
    const std::filesystem::path folder = argv[2];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    rhythmState().clockCs = [] { return std::int64_t{0}; };
    prepareTrack();

    std::map<int, rhythmcache::TreeEntries> trees;  // by level count
    rhythmcache::BuildStatistics statistics;
    for (const int denominator : {2, 4, 8}) {
        const CTimeSignature ts{numerator, denominator};
        if (!ts.isSupported()) {
            std::fprintf(stderr, "cx_make_rhythm_cache: %d/%d is not a supported signature\n", numerator, denominator);
            return 2;
        }
        std::vector<const rhythmcache::TreeEntries*> used;
        for (const int resolution : rhythmcache::kResolutions) {
            const int levelCount = metricLevelCount(ts, resolution);
            if (levelCount < 2) continue;
            auto at = trees.find(levelCount);
            if (at == trees.end())
                at = trees.emplace(levelCount, rhythmcache::buildTreeEntries(ts, resolution, &statistics)).first;
            bool listed = false;
            for (const auto* t : used) listed = listed || t == &at->second;
            if (!listed) used.push_back(&at->second);
        }
        const std::vector<std::uint8_t> bytes = rhythmcache::assembleCacheFile(used);
        const std::filesystem::path path = folder / CCachedSolutions::fileName(numerator, denominator);
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "cx_make_rhythm_cache: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%d/x: %zu rhythms, %zu stored, %zu resolved at once, %zu without a storable solution\n", numerator,
                statistics.rhythms, statistics.entries, statistics.immediate, statistics.unsolved);
    shutdownRhythmEngine();
    resetTrackDocument();
    return 0;
}
