// The reader of the cached rhythm solutions driven by arbitrary bytes:
// shared by the libFuzzer target and by the unit test that runs the seeds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

// Reads the bytes as a "bclsls_<n>_<d>" file. A file that reads must hold
// entries that follow each other inside it, each a key, a solution count
// and exactly that many stored solutions that decode; a refused file leaves
// nothing loaded. The caller installs the user-interface bridge. Returns 0;
// a fault shows as a crash, a sanitizer report or an abort.
int fuzzRhythmCacheReader(const std::uint8_t* data, std::size_t size);

}  // namespace cx
