// Audio CD access: a drive opened by its device path (such as /dev/sr0) or a
// BIN/CUE image file, its table of contents and raw 2352-byte sector reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

constexpr int kCdRawSectorBytes = 2352;  // 588 stereo 16-bit frames
constexpr int kCdSectorsPerSecond = 75;
using CdRawSector = std::array<std::uint8_t, kCdRawSectorBytes>;

// A failure of the CD layer: a system error number and its text.
struct CdromError {
    int code = 0;
    std::string text;
};

// The table of contents as the disc states it: the first and last track
// numbers and the start sector (logical block address, 0 at 00:02:00) of each
// track from the first to the last, followed by the lead-out's start sector.
struct CdromToc {
    int firstTrack = 0;
    int lastTrack = 0;
    std::vector<std::int32_t> startSectors;
};

enum class CdromOpenResult { Opened, NoMedium, Failed };

class CdromDevice {
public:
    CdromDevice();
    ~CdromDevice();
    CdromDevice(const CdromDevice&) = delete;
    CdromDevice& operator=(const CdromDevice&) = delete;

    // Opens a drive or an image for reading; a device already open is closed
    // first. A drive that reports no medium gives NoMedium; any other failure
    // gives Failed with the error filled in.
    CdromOpenResult open(const std::string& source, CdromError& error);
    void close();
    bool isOpen() const;
    const std::string& source() const { return source_; }

    bool readToc(CdromToc& toc, CdromError& error) const;
    // Reads one raw audio sector (16-bit stereo samples, left first).
    bool readRawSector(std::int32_t sector, CdRawSector& buffer, CdromError& error) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string source_;
};

// Device paths of the CD drives the system knows; empty when there are none.
std::vector<std::string> listCdromDrives();

}  // namespace cx
