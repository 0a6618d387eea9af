// Wave files for tests: made by sox, or put together chunk by chunk.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace cx::test {

// Runs sox with the arguments (paths quoted by the caller); true on success.
inline bool runSox(const std::string& arguments) {
    return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0;
}

// A tone of `frames` sample frames written by sox.
inline bool soxTone(const std::filesystem::path& path, unsigned rate, unsigned channels, unsigned bits,
                    unsigned frames, const std::string& encoding = "") {
    // Rate and channels belong to the generated input, so that no rate or
    // channel conversion changes the frame count.
    return runSox("-r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b " +
                  std::to_string(bits) + (encoding.empty() ? "" : " -e " + encoding) + " '" + path.string() +
                  "' synth " + std::to_string(frames) + "s sine 440 vol 0.5");
}

inline void appendU32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void appendU16(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

inline std::vector<unsigned char> chunkBytes(const std::string& id, const std::vector<unsigned char>& data,
                                             std::uint32_t statedSize = 0xFFFFFFFFu) {
    std::vector<unsigned char> b(id.begin(), id.end());
    appendU32(b, statedSize == 0xFFFFFFFFu ? static_cast<std::uint32_t>(data.size()) : statedSize);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
    return b;
}

// The 16 bytes of a PCM format.
inline std::vector<unsigned char> pcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                            std::uint16_t blockAlign) {
    std::vector<unsigned char> f;
    appendU16(f, 1);
    appendU16(f, channels);
    appendU32(f, rate);
    appendU32(f, rate * blockAlign);
    appendU16(f, blockAlign);
    appendU16(f, bits);
    return f;
}

// "RIFF" size "WAVE" and the chunks; the RIFF size is the true one unless given.
inline std::vector<unsigned char> riffWave(const std::vector<std::vector<unsigned char>>& chunks,
                                           std::uint32_t statedSize = 0xFFFFFFFFu) {
    std::vector<unsigned char> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<unsigned char> b = {'R', 'I', 'F', 'F'};
    appendU32(b, statedSize == 0xFFFFFFFFu ? static_cast<std::uint32_t>(body.size()) : statedSize);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

}  // namespace cx::test
