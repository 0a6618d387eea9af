/*
 * Builds PCM wave files byte by byte and captures what the process writes to standard error.
 * writeWaveFile assembles the whole file in a string through put32 and put16, which put the low
 * byte first on any host. StderrCapture swaps the file descriptor itself, so it catches C stdio
 * and iostream output alike; text() or the destructor puts the old descriptor back.
 */
#include "tests/platform/audio/audio_test_files.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace cx::test {

namespace {

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
    for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

void writeWaveFile(const std::filesystem::path& path, uint32_t rate, uint16_t bits, uint16_t channels,
                   const std::vector<uint8_t>& data) {
    std::string s = "RIFF";
    // Counts all that follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the data
    // header, then the data.
    put32(s, static_cast<uint32_t>(36 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, static_cast<uint16_t>(channels * bits / 8));
    put16(s, bits);
    s += "data";
    put32(s, static_cast<uint32_t>(data.size()));
    s.append(reinterpret_cast<const char*>(data.data()), data.size());
    std::ofstream out(path, std::ios::binary);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> int16Bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t v : samples) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
    }
    return out;
}

std::vector<int16_t> bytesToInt16(const uint8_t* data, size_t bytes) {
    std::vector<int16_t> out(bytes / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return out;
}

StderrCapture::StderrCapture() {
    // Text buffered earlier must go out first, or it would land in the capture.
    std::fflush(stderr);
    std::cerr.flush();
    file_ = std::tmpfile();
    if (!file_) throw std::runtime_error("tmpfile failed");
    saved_ = dup(2);
    dup2(fileno(file_), 2);
}

StderrCapture::~StderrCapture() {
    restore();
    if (file_) std::fclose(file_);
}

void StderrCapture::restore() {
    // Already restored, as when the destructor runs after text().
    if (saved_ < 0) return;
    std::fflush(stderr);
    std::cerr.flush();
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
}

std::string StderrCapture::text() {
    restore();
    std::string out;
    // The duplicated descriptor shares its offset with file_, which therefore stands at the end of
    // the written text.
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
}

}  // namespace cx::test
