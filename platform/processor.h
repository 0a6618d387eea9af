#pragma once

#include <filesystem>
#include <optional>

namespace cx {

// Number of processor cores (physical cores, not their hardware threads):
// fewer than 2 answers 1, and so does a system that does not tell.
int countProcessorCores();

// The cores a CPU topology folder describes (the layout of
// /sys/devices/system/cpu: cpuN/topology/physical_package_id and core_id);
// nothing when it describes none.
std::optional<int> countTopologyCores(const std::filesystem::path& cpuFolder);

}  // namespace cx
