// A short, fixed run of the group-record fuzz entry over valid records and
// deterministic mutations of them; the long run is the libFuzzer target.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/groups/group_records.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "fuzz/group_record_fuzz_entry.h"
#include "tests/support/byte_mutation.h"
#include "trackdoc/percussion_event.h"

namespace cx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the bytes that one call of write puts on a temporary stream. The size is taken from the
// stream position, so write must leave the position at the end of its output.
template <class Write>
Bytes recordBytes(Write write) {
    std::FILE* f = std::tmpfile();
    write(f);
    std::fflush(f);
    Bytes b(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    return b;
}

// One seed for each record form: a group without its serial, a group with it, and a percussion
// event. The frame counts and bands agree with the array sizes, so the unmutated seeds are well
// formed.
std::vector<Bytes> seeds() {
    HarmonicGroup g;
    EXPECT_TRUE(allocateHarmonicGroupArrays(g, 4, false));
    g.startFrame = 2;
    g.endFrame = 6;
    g.harmonicCount = 3;
    PercussionEvent e{};
    e.frameCount = 3;
    e.lowBand = 100;
    e.highBand = 108;
    // 3 frames times 8 bands (108 - 100) makes 24 floats. The event's memory is freed by hand once
    // its bytes are taken.
    e.energies = static_cast<float*>(std::calloc(24, sizeof(float)));
    std::vector<Bytes> out = {
        recordBytes([&](std::FILE* f) { writeHarmonicGroup(f, &g, false, false); }),
        recordBytes([&](std::FILE* f) { writeHarmonicGroup(f, &g, false, true); }),
        recordBytes([&](std::FILE* f) { writePercussionEvent(f, &e); }),
    };
    std::free(e.energies);
    return out;
}

TEST(GroupRecordFuzz, MutatedRecordsNeverCrashTheReaders) {
    // The fixed seed gives the same number sequence on every run, so a failing mutation comes
    // back.
    std::mt19937 random(2024);
    for (const Bytes& seed : seeds()) {
        EXPECT_EQ(fuzzGroupRecordReader(seed.data(), seed.size()), 0);
        for (int round = 0; round < 150; ++round) {
            const Bytes b = mutatedBytes(seed, random);
            EXPECT_EQ(fuzzGroupRecordReader(b.data(), b.size()), 0);
        }
    }
}

}  // namespace
}  // namespace cx::test
