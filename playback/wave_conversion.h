// Conversion of an opened wave of 8, 24 or 32-bit samples (integer or float)
// into a 16-bit PCM copy, which the wave opener then reads in its place.
//
// The copy is a plain 44-byte-header RIFF WAVE file with the source's
// channels and rate. Float samples get a triangular dither with first-order
// high-pass shaping (a sample of exactly zero stays zero); every result is
// limited to the 16-bit range.
#pragma once

#include <cstdint>
#include <filesystem>

namespace cx {

struct WaveIoInfo;

constexpr int kConversionOk = 0;
constexpr int kConversionCannotCreate = -1;  // the output file could not be made
constexpr int kConversionUnsupported = -2;   // a sample encoding this cannot read
constexpr int kConversionFailed = -3;        // reading the source or writing the copy failed

// Writes the 16-bit copy of a wave opened with wioFileOpen to path. The
// sample frames are the smaller of the header's frame count and what the
// data chunk holds.
int convertWaveTo16Bit(const WaveIoInfo& source, const std::filesystem::path& path);

// One output sample per input sample, at the nearest 16-bit step (halves
// upwards) and limited to the 16-bit range: a 24-bit or 32-bit integer sample
// (sign-extended; a 24-bit container whose low bits are unused reads the
// same); (b - 128) x 256 of an unsigned byte; a float sample scaled by 32768
// with the dither. Each copy starts the dither at its start.
void convert24To16(const std::uint8_t* in, std::int16_t* out, std::size_t count);
void convert8To16(const std::uint8_t* in, std::int16_t* out, std::size_t count);
void convert32To16(const std::uint8_t* in, std::int16_t* out, std::size_t count);
void convertFloatTo16(const std::uint8_t* in, std::int16_t* out, std::size_t count);

// The dither generators back to their start (tests).
void resetConversionDither();

// Gives the wave opener this conversion.
void installWaveConversion();

}  // namespace cx
