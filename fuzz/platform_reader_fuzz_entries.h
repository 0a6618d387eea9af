// The platform layer's readers driven by arbitrary bytes: the second
// standard MIDI file parser (the synthesizer's player), the settings store's
// file, the capture device's wave reader and the sample conversion between
// layouts. Shared by the libFuzzer targets and the unit test that runs the
// seeds. Each returns 0; a fault shows as a crash, a sanitizer report or an
// abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace cx {

// A sequence that parses has its events in time order up to its length,
// each a message of the file's bytes.
int fuzzMidiSequenceParser(const std::uint8_t* data, std::size_t size);

// A settings text that parses writes out a text that parses to the same
// text again.
int fuzzSettingsStore(const std::uint8_t* data, std::size_t size);

// The file the capture reader's bytes are written to, in folder (which must
// exist).
void prepareCaptureWaveFuzzing(const std::filesystem::path& folder);
// A wave file that opens has a supported layout; reading all its frames,
// from the start and after a seek, gives frameCount frames.
int fuzzCaptureWaveReader(const std::uint8_t* data, std::size_t size);

// The first eight bytes choose two layouts (width, float, channels, rate);
// the rest is pushed through the conversion in pieces. The output holds
// whole frames of the output layout, as many as the rate change makes.
int fuzzSampleConversion(const std::uint8_t* data, std::size_t size);

}  // namespace cx
