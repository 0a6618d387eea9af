// The seed files of a fuzz target, kept in the source tree under
// fuzz/seeds/<target>/, for the unit tests that run every fuzz entry over
// its seeds (and over deterministic damage to them) in the default run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cx::test {

struct FuzzSeed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The seeds of the target in file-name order; none when the folder is
// missing (the caller expects some).
inline std::vector<FuzzSeed> fuzzSeeds(const std::string& target) {
    std::vector<FuzzSeed> seeds;
    const std::filesystem::path folder = sourceDir() / "fuzz" / "seeds" / target;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.push_back({entry.path().filename().string(),
                         std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(seeds.begin(), seeds.end(), [](const FuzzSeed& a, const FuzzSeed& b) { return a.name < b.name; });
    return seeds;
}

}  // namespace cx::test
