// The user-interface clock: hundredths of a second since the program
// started, on the monotonic clock (never the processor time).
#pragma once

#include <cstdint>
#include <functional>

namespace cx {

std::int64_t getTimeCs();

// Replaces the clock (tests); an empty function restores the real one.
void setTimeCsSource(std::function<std::int64_t()> source);

}  // namespace cx
