/*
 * Appends bytes to a wave file through a multimedia handle and writes a banner to a log when a
 * writer starts and ends. The constructor fetches the file's info block, Write counts bytes in its
 * next field, and the destructor hands the block back, so the handle has to stay open for the
 * writer's lifetime.
 */
#include "wavetap/wave_file_writer.h"

#include <cstring>
#include <mutex>
#include <string>

namespace cx {

namespace {
std::mutex logPathMutex;
// Call only with logPathMutex held, as it returns a reference to the shared path.
std::filesystem::path& logPathSetting() {
    static std::filesystem::path path = kDefaultWaveTapLogPath;
    return path;
}
const std::string kBanner = std::string(66, '*') + "\n\n";
}  // namespace

void setWaveTapLogPath(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(logPathMutex);
    logPathSetting() = path.empty() ? std::filesystem::path(kDefaultWaveTapLogPath) : path;
}

std::filesystem::path waveTapLogPath() {
    std::lock_guard<std::mutex> lock(logPathMutex);
    return logPathSetting();
}

WaveFileWriter::WaveFileWriter(HMMIO handle) : handle_(handle) {
    lastResult_ = mmioGetInfo(handle_, &info_, 0);
    // The count of appended bytes starts with this writer.
    info_.next = 0;
    // If the log cannot be opened, writeBanner does nothing and the writer works as usual.
    log_.open(waveTapLogPath(), std::ios::out | std::ios::app);
    writeBanner();
}

WaveFileWriter::~WaveFileWriter() {
    lastResult_ = mmioSetInfo(handle_, &info_, 0);
    writeBanner();
    log_.close();
}

void WaveFileWriter::writeBanner() {
    if (log_.is_open()) log_ << kBanner << std::flush;
}

void WaveFileWriter::Write(const std::uint8_t* data, std::int32_t n) {
    if (n <= 0) return;
    mmioWrite(handle_, data, n);
    info_.next += static_cast<std::uint64_t>(n);
}

void WaveFileWriter::Mute(std::uint8_t* data, std::int32_t n) {
    if (n <= 0 || !data) return;
    std::memset(data, 0, static_cast<std::size_t>(n));
}

}  // namespace cx
