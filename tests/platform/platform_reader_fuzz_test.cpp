// The fuzz entries of the platform layer's readers (the synthesizer's MIDI
// file parser, the settings store, the capture device's wave reader, the
// sample conversion) over their seeds and deterministic damage to them; the
// long runs are the libFuzzer targets.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/platform_reader_fuzz_entries.h"
#include "tests/support/byte_mutation.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

template <class Entry>
void runSeeds(const std::string& target, Entry entry, int damagedPerSeed) {
    const auto seeds = test::fuzzSeeds(target);
    ASSERT_FALSE(seeds.empty()) << "no seeds in fuzz/seeds/" << target;
    std::mt19937 random(67);
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(entry(seed.bytes.data(), seed.bytes.size()), 0);
        for (int i = 0; i < damagedPerSeed; ++i) {
            const auto damaged = test::mutatedBytes(seed.bytes, random);
            EXPECT_EQ(entry(damaged.data(), damaged.size()), 0);
        }
    }
}

TEST(PlatformReaderFuzzSeeds, MidiSequences) { runSeeds("midi_sequence", fuzzMidiSequenceParser, 200); }

TEST(PlatformReaderFuzzSeeds, SettingsStore) { runSeeds("settings_store", fuzzSettingsStore, 200); }

TEST(PlatformReaderFuzzSeeds, CaptureWaves) {
    test::TempDir dir;
    prepareCaptureWaveFuzzing(dir.path());
    runSeeds("capture_wave", fuzzCaptureWaveReader, 120);
}

TEST(PlatformReaderFuzzSeeds, SampleConversion) { runSeeds("sample_conversion", fuzzSampleConversion, 120); }

}  // namespace
}  // namespace cx
