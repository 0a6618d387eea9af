// Counting processor cores from the CPU topology: hardware threads of one
// core count once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/processor.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

void addCpu(const std::filesystem::path& folder, int cpu, int package, int core) {
    const auto topology = folder / ("cpu" + std::to_string(cpu)) / "topology";
    std::filesystem::create_directories(topology);
    std::ofstream(topology / "physical_package_id") << package << "\n";
    std::ofstream(topology / "core_id") << core << "\n";
}

TEST(ProcessorCores, HardwareThreadsOfOneCoreCountOnce) {
    test::TempDir dir;
    EXPECT_FALSE(countTopologyCores(dir.path()));
    // One core with two logical processors.
    addCpu(dir.path(), 0, 0, 0);
    addCpu(dir.path(), 1, 0, 0);
    EXPECT_EQ(countTopologyCores(dir.path()), 1);
    // Four cores on two packages (core ids repeat across packages), and an
    // offline processor and other entries that are no processors.
    addCpu(dir.path(), 2, 0, 1);
    addCpu(dir.path(), 3, 1, 0);
    addCpu(dir.path(), 4, 1, 1);
    std::filesystem::create_directories(dir.path() / "cpu5");
    std::filesystem::create_directories(dir.path() / "cpufreq" / "topology");
    EXPECT_EQ(countTopologyCores(dir.path()), 4);
    EXPECT_GE(countProcessorCores(), 1);
}

}  // namespace
}  // namespace cx
