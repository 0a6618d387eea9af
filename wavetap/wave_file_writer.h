// What the capture effect writes through: appends raw bytes to a wave file
// that its host opened (reached through the host's multimedia file handle),
// zeroes buffers, and marks each of its lives with a banner in a fixed
// diagnostic log. It never opens, seeks, finalises or closes the wave file.
//
// Failed writes are not reported here: the file table remembers them and the
// host learns of them when it closes the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/mmio/multimedia_file.h"

namespace cx {

// The diagnostic log: appended to only when its folder exists (the folder is
// never created). Tests may point it elsewhere.
constexpr const char* kDefaultWaveTapLogPath = "/Vovi du vavi/dmoLog.txt";
void setWaveTapLogPath(const std::filesystem::path& path);
std::filesystem::path waveTapLogPath();

class WaveFileWriter {
public:
    // Any handle is accepted, none (0) included.
    explicit WaveFileWriter(HMMIO handle);
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Appends n bytes at the file's current position; the result of the
    // write is not examined. n of 0 or less writes nothing.
    void Write(const std::uint8_t* data, std::int32_t n);
    // Sets n bytes to zero (nothing for 0 or less).
    static void Mute(std::uint8_t* data, std::int32_t n);

    HMMIO handle() const { return handle_; }
    // Bytes handed to Write so far.
    std::uint64_t bytesAppended() const { return info_.next; }
    MMRESULT lastResult() const { return lastResult_; }

private:
    void writeBanner();

    HMMIO handle_;
    MMIOINFO info_;
    MMRESULT lastResult_ = 0;
    std::ofstream log_;
};

}  // namespace cx
