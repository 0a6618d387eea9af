// A 16-bit mono PCM wave file written from samples, for tests that hand the
// program a recording of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test {

void writeMonoWave(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, std::uint32_t rate);

}  // namespace test
