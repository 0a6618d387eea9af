#include "platform/processor.h"

#include <thread>

namespace cx {

int countProcessorCores() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace cx
