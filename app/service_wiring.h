// The service slots that the program's start-up composition leaves empty,
// each with the reason. The wiring check holds the composition to these
// lists: any other empty slot is a fault, and so is a listed slot that is in
// fact filled. The list of unbuilt owners only shrinks: whoever builds an
// owner fills its slots in the composition and takes them off the list.
#pragma once

#include <string_view>
#include <vector>

namespace cx {

struct UnfilledServiceSlot {
    std::string_view slot;    // "Table.member" (nested members joined by dots)
    std::string_view reason;  // the owner that will fill it, or why it stays empty
};

// Slots whose owner is not built yet, with that owner.
const std::vector<UnfilledServiceSlot>& unbuiltServiceSlots();

// Slots that stay empty in the program by design: each has a default that
// the program uses, and tests put their own entry in its place.
const std::vector<UnfilledServiceSlot>& emptyByDesignServiceSlots();

}  // namespace cx
