// The level that ignores rare spikes: values are counted into 16 classes
// (0 = quietest, 15 = the largest value), the classes are ordered by their
// counts, most frequent first (ties keep class order), and the largest class
// number among the first trunc(16 x spikeThreshold) of them is taken.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace cx {

constexpr int kSpikeClasses = 16;

inline int largestFrequentClass(const std::array<std::uint32_t, kSpikeClasses>& counts, float spikeThreshold) {
    std::array<int, kSpikeClasses> order{};
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return counts[x] > counts[y]; });
    const double k = std::trunc(16.0 * static_cast<double>(spikeThreshold));
    const int taken = k <= 0.0 ? 0 : static_cast<int>(std::min(k, 16.0));
    int largest = 0;
    for (int i = 0; i < taken; ++i) largest = std::max(largest, order[i]);
    return largest;
}

}  // namespace cx
