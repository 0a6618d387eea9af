// The service slots that the program's start-up composition leaves empty,
// or fills with a function that does nothing, each with the reason. The
// wiring check holds the composition to these lists: any other empty slot
// is a fault, and so is a listed slot that is in fact filled. The list of
// unbuilt owners only shrinks: whoever builds an owner fills its slots in
// the composition and takes them off the list.
#pragma once

#include <string_view>
#include <vector>

namespace cx {

struct UnfilledServiceSlot {
    std::string_view slot;    // "Table.member" (nested members joined by dots)
    std::string_view reason;  // the owner that will fill it, the default it selects, or why
};

// Slots whose owner is not built yet, with that owner.
const std::vector<UnfilledServiceSlot>& unbuiltServiceSlots();

// Slots whose empty state selects a product default that the program uses
// (its own clock, the real device, its own predicate); each names the
// default. Tests put their own entry in its place.
const std::vector<UnfilledServiceSlot>& productDefaultServiceSlots();

// Slots whose owner is a step the program does not have at all (the README
// says what it does not do).
const std::vector<UnfilledServiceSlot>& unspecifiedServiceSlots();

// Slots the composition fills with a function that does nothing, with why
// nothing is to be done.
const std::vector<UnfilledServiceSlot>& doNothingServiceSlots();

}  // namespace cx
