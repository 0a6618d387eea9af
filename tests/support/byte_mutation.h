// Random damage to a valid file or record for the readers' fuzz runs: one to
// four edits, each a random byte, a 0xFF byte or a cut at a random place.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace cx::test {

inline std::vector<std::uint8_t> mutatedBytes(std::vector<std::uint8_t> b, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !b.empty(); ++i) {
        const std::size_t at = random() % b.size();
        switch (random() % 3) {
        case 0: b[at] = static_cast<std::uint8_t>(random()); break;
        case 1: b[at] = 0xFF; break;
        default: b.resize(at); break;
        }
    }
    return b;
}

}  // namespace cx::test
