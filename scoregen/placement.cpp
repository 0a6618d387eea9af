/*
 * Keeps boxes and their weights in two parallel arrays under one index and one count, so both are
 * written and shifted together.
 */
#include "scoregen/placement.h"

#include <algorithm>

namespace cx {

void SymbolBoxTable::add(const SymbolBox& box, float weight) {
    const int at = count_ < kCapacity ? count_++ : kCapacity - 1;
    boxes_[static_cast<std::size_t>(at)] = box;
    weights_[static_cast<std::size_t>(at)] = weight;
}

void SymbolBoxTable::insert(int index, const SymbolBox& box, float weight) {
    index = std::clamp(index, 0, count_);
    // Reached only when the table is full and index is its end: the box is dropped, whereas add
    // would overwrite.
    if (index >= kCapacity) return;
    const int kept = std::min(count_, kCapacity - 1);  // entries that stay
    for (int i = kept; i > index; --i) {
        boxes_[static_cast<std::size_t>(i)] = boxes_[static_cast<std::size_t>(i - 1)];
        weights_[static_cast<std::size_t>(i)] = weights_[static_cast<std::size_t>(i - 1)];
    }
    boxes_[static_cast<std::size_t>(index)] = box;
    weights_[static_cast<std::size_t>(index)] = weight;
    count_ = kept + 1;
}

}  // namespace cx
