// Helpers of the audio and MIDI tests: wave files written by the test, and a
// capture of what the process writes to its standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cx::test {

// Writes a RIFF WAVE file of integer PCM with the given interleaved data.
void writeWaveFile(const std::filesystem::path& path, uint32_t rate, uint16_t bits, uint16_t channels,
                   const std::vector<uint8_t>& data);
// 16-bit samples as little-endian bytes.
std::vector<uint8_t> int16Bytes(const std::vector<int16_t>& samples);
std::vector<int16_t> bytesToInt16(const uint8_t* data, size_t bytes);

// Redirects file descriptor 2 into a temporary file until text() is called
// (or the object goes), so a test can check that nothing was printed.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Restores standard error and returns what was written meanwhile.
    std::string text();

private:
    void restore();
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace cx::test
