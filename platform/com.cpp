#include "platform/com.h"

#include <atomic>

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

}  // namespace cx
