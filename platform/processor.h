#pragma once

namespace cx {

// Number of processor cores the program may use, at least 1.
int countProcessorCores();

}  // namespace cx
