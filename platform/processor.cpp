/*
 * Counts physical cores by collecting the distinct package and core numbers found in the Linux CPU
 * topology folders.
 */
#include "platform/processor.h"

#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace cx {

namespace {

std::optional<long> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> countTopologyCores(const std::filesystem::path& cpuFolder) {
    // A folder that cannot be opened gives an empty loop and so no answer, not an exception.
    std::error_code ec;
    std::set<std::pair<long, long>> cores;
    for (const auto& entry : std::filesystem::directory_iterator(cpuFolder, ec)) {
        const std::string name = entry.path().filename().string();
        // Takes cpu0 or cpu12, but not cpufreq or a bare cpu.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        // An offline processor has no topology to read.
        const auto package = readNumber(entry.path() / "topology" / "physical_package_id");
        const auto core = readNumber(entry.path() / "topology" / "core_id");
        // Hardware threads of one core share a pair and count once; core numbers may repeat
        // between packages, so (0, 0) and (1, 0) are two cores.
        if (package && core) cores.emplace(*package, *core);
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<int>(cores.size());
}

int countProcessorCores() {
    const int cores = countTopologyCores("/sys/devices/system/cpu").value_or(1);
    return cores < 2 ? 1 : cores;
}

}  // namespace cx
