// Image acquisition from a scanner, in the shape the acquisition connection
// of the score side expects of a source manager: open and close the manager,
// open the default source and close it, enable and disable it, let it look at
// each event of the program's loop (it answers whether the event was its own
// and what it asks for: a transfer or to be closed), describe the image that
// is ready, hand it over and end the transfer with the count of images still
// pending.
//
// A source runs its scans on a thread of its own and wakes the program's loop
// through the event sink; everything else is called on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cx {

enum class ScanReturn {
    Success,
    Failure,
    Cancel,       // the scan was cancelled
    TransferDone, // an image was handed over
    SourceEvent,  // the event was the source's own
    NotSourceEvent,
};

// What a source asks for through an event of its own.
enum class ScanSourceMessage { None, TransferReady, CloseRequest };

// An event of the program's loop as the source sees it: the sender and a
// serial number. Events the program makes for its own purposes carry the
// sender 0.
struct ScanLoopEvent {
    std::uintptr_t sender = 0;
    std::uint64_t serial = 0;
};

struct ScanSourceIdentity {
    std::uint32_t id = 0;
    std::string productName;
};

enum class ScanPixelFormat { Grey8, Rgb24, BlackWhite1 };

// The image a transfer hands over.
struct ScanImageInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int samplesPerPixel = 0;
    double xResolution = 0.0;  // dots per inch, 0 when the source does not say
    double yResolution = 0.0;
};

// One scanned image: rows top first, bytesPerLine each. BlackWhite1 holds
// one bit per pixel, the leftmost pixel in the highest bit, a set bit black;
// Grey8 one byte per pixel, 0 black; Rgb24 three bytes per pixel.
struct ScannedImage {
    ScanImageInfo info;
    ScanPixelFormat format = ScanPixelFormat::Grey8;
    int bytesPerLine = 0;
    std::vector<std::uint8_t> pixels;
};
using ScannedImageHandle = std::shared_ptr<ScannedImage>;

class ScanSourceManager {
public:
    virtual ~ScanSourceManager() = default;

    virtual ScanReturn openSourceManager() = 0;
    virtual ScanReturn closeSourceManager() = 0;
    // Opens the default source and fills its identity.
    virtual ScanReturn openDefaultSource(ScanSourceIdentity& source) = 0;
    virtual ScanReturn closeSource() = 0;
    // Starts acquiring: the source tells through an event of its own when an
    // image is ready.
    virtual ScanReturn enableSource() = 0;
    virtual ScanReturn disableSource() = 0;
    // SourceEvent with the source's message when the event is its own,
    // NotSourceEvent otherwise.
    virtual ScanReturn processEvent(const ScanLoopEvent& event, ScanSourceMessage& message) = 0;
    virtual ScanReturn imageInfo(ScanImageInfo& info) = 0;
    // TransferDone with the image, Cancel, or Failure.
    virtual ScanReturn nativeTransfer(ScannedImageHandle& image) = 0;
    // Ends the transfer of the current image; pending receives the number of
    // images still to come.
    virtual ScanReturn endTransfer(int& pending) = 0;
    // How the source wakes the program's loop; called from the scan thread.
    virtual void setEventSink(std::function<void(const ScanLoopEvent&)> sink) = 0;
    // The reason of the last failure, for the user.
    virtual std::string lastError() const = 0;
};

// The source manager over the system's scanner library (SANE). The default
// source is the library's first device.
std::unique_ptr<ScanSourceManager> makeSaneSourceManager();

}  // namespace cx
