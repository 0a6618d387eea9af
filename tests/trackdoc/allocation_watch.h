// The largest single request for memory through operator new since the last
// clear, for tests that check a reader never asks for more memory than the
// file it reads can fill. The test program that links allocation_watch.cpp
// replaces the global operator new and delete with ones that keep count.
#pragma once

#include <cstddef>

namespace cx::test {

void clearLargestAllocation();
std::size_t largestAllocation();

}  // namespace cx::test
