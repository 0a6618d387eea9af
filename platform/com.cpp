/*
 * Counts the initialisations of the object model and backs the task allocator with the C heap.
 */
#include "platform/com.h"

#include <atomic>
#include <cstdlib>

#include "platform/com_unknown.h"

namespace cx {

namespace {
std::atomic<int> initCount{0};
}

bool comInitialize() {
    ++initCount;
    return true;
}

void comUninitialize() {
    if (initCount > 0) --initCount;
}

// Zero bytes become one, so null means failure.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }

}  // namespace cx
