/*
 * Drives a SANE scanner behind the ScanSourceManager interface. The calls go in order: open the
 * manager, open the source, enable it. Enabling starts a thread that reads one image, stores it in
 * result_ and passes an event to the sink; that event, given to processEvent, announces the image,
 * and nativeTransfer hands it over. mutex_ guards the result, the sink and the error text, which
 * the scan thread shares with the callers.
 */
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/scanner/scanner_source.h"

namespace cx {

namespace {

// A scan larger than this is refused: no page needs it, and a device that
// reports such a size is not to be believed.
constexpr std::size_t kMaxScanBytes = std::size_t(512) << 20;
constexpr std::size_t kReadChunk = 64 * 1024;

// Falls back to a fixed text because a std::string cannot be made from a null pointer.
std::string statusText(SANE_Status status) {
    const char* text = sane_strstatus(status);
    return text ? text : "unknown scanner status";
}

// The library is process-wide: one manager may have it open at a time.
std::atomic<bool> libraryInUse{false};

class SaneSourceManager final : public ScanSourceManager {
public:
    // The order matters: the scan thread uses the device handle, and the manager refuses to close
    // while a source is open. Each call just returns Failure when there is nothing to undo, so
    // this works from any state.
    ~SaneSourceManager() override {
        disableSource();
        closeSource();
        closeSourceManager();
    }

    ScanReturn openSourceManager() override {
        if (managerOpen_) return ScanReturn::Failure;
        // Testing and taking the flag is one atomic step, so two managers cannot both get past it.
        if (libraryInUse.exchange(true)) {
            fail("the scanner library is in use");
            return ScanReturn::Failure;
        }
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        if (status != SANE_STATUS_GOOD) {
            // Gives the library back after a failed start; otherwise no manager could open it
            // again.
            libraryInUse = false;
            fail(statusText(status));
            return ScanReturn::Failure;
        }
        managerOpen_ = true;
        return ScanReturn::Success;
    }

    ScanReturn closeSourceManager() override {
        // sane_exit ends every open device handle, so the source has to be closed first.
        if (!managerOpen_ || handle_) return ScanReturn::Failure;
        sane_exit();
        managerOpen_ = false;
        libraryInUse = false;
        return ScanReturn::Success;
    }

    ScanReturn openDefaultSource(ScanSourceIdentity& source) override {
        if (!managerOpen_ || handle_) return ScanReturn::Failure;
        // The empty name opens the first device the library knows.
        const SANE_Status status = sane_open("", &handle_);
        if (status != SANE_STATUS_GOOD) {
            // A non-null handle_ is what marks the source as open, so a failed open must leave it
            // null.
            handle_ = nullptr;
            fail(status == SANE_STATUS_INVAL ? std::string("no scanner was found") : statusText(status));
            return ScanReturn::Failure;
        }
        // The mode has to be chosen before sane_start, which fixes the parameters of the scan.
        preferGreyScans();
        source.id = ++nextId_;
        source.productName = deviceName();
        return ScanReturn::Success;
    }

    ScanReturn closeSource() override {
        if (!handle_) return ScanReturn::Failure;
        // The scan thread must have ended before the handle it reads from is closed.
        stopScan();
        sane_close(handle_);
        handle_ = nullptr;
        return ScanReturn::Success;
    }

    ScanReturn enableSource() override {
        if (!handle_ || scanning_) return ScanReturn::Failure;
        {
            std::lock_guard lock(mutex_);
            result_ = Result{};
        }
        // Set before the thread starts, since the thread clears it at its end; the other way
        // round, a quick scan could leave it true.
        scanning_ = true;
        worker_ = std::thread([this] { scan(); });
        return ScanReturn::Success;
    }

    ScanReturn disableSource() override {
        if (!handle_) return ScanReturn::Failure;
        stopScan();
        return ScanReturn::Success;
    }

    ScanReturn processEvent(const ScanLoopEvent& event, ScanSourceMessage& message) override {
        message = ScanSourceMessage::None;
        if (event.sender != sender()) return ScanReturn::NotSourceEvent;
        std::lock_guard lock(mutex_);
        // Only the event of the current result announces it, and only once. A repeated event, or
        // one with an older serial, still counts as the source's own but carries no message.
        if (result_.finished && event.serial == result_.serial && !result_.announced) {
            result_.announced = true;
            message = ScanSourceMessage::TransferReady;
        }
        return ScanReturn::SourceEvent;
    }

    ScanReturn imageInfo(ScanImageInfo& info) override {
        std::lock_guard lock(mutex_);
        if (!result_.finished || !result_.image) return ScanReturn::Failure;
        info = result_.image->info;
        return ScanReturn::Success;
    }

    ScanReturn nativeTransfer(ScannedImageHandle& image) override {
        std::lock_guard lock(mutex_);
        // Cleared first, so that after a failure or a cancel the caller does not hold an image
        // from before.
        image.reset();
        if (!result_.finished) return ScanReturn::Failure;
        if (result_.cancelled) return ScanReturn::Cancel;
        if (!result_.image) return ScanReturn::Failure;
        // The image is moved out: a second call, or imageInfo after this one, returns Failure.
        image = std::move(result_.image);
        return ScanReturn::TransferDone;
    }

    ScanReturn endTransfer(int& pending) override {
        // One image per enabled scan.
        pending = 0;
        return ScanReturn::Success;
    }

    void setEventSink(std::function<void(const ScanLoopEvent&)> sink) override {
        std::lock_guard lock(mutex_);
        // A scan uses the sink that is installed when it ends, not the one from its start.
        sink_ = std::move(sink);
    }

    std::string lastError() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    struct Result {
        bool finished = false;
        bool announced = false;
        bool cancelled = false;
        std::uint64_t serial = 0;
        ScannedImageHandle image;
    };

    std::uintptr_t sender() const { return reinterpret_cast<std::uintptr_t>(this); }

    // Takes mutex_, which is not recursive, so it must not be called with the lock held.
    void fail(const std::string& text) {
        std::lock_guard lock(mutex_);
        error_ = text;
    }

    // Cancelling makes a running read return early, so the join need not wait for the whole page.
    // A scan that has already ended is only joined.
    void stopScan() {
        if (worker_.joinable()) {
            if (scanning_) sane_cancel(handle_);
            worker_.join();
        }
        scanning_ = false;
    }

    const SANE_Option_Descriptor* findOption(const char* name, SANE_Int& index) const {
        // Option 0 holds the number of options, so the search starts at 1; a null descriptor marks
        // the end. An option may have no name.
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
            if (!d) return nullptr;
            if (d->name && std::strcmp(d->name, name) == 0) {
                index = i;
                return d;
            }
        }
    }

    // Pages are kept in black and white made from grey shades, so a colour
    // scan would only cost time: ask for grey when the device offers it.
    void preferGreyScans() {
        SANE_Int index = 0;
        const SANE_Option_Descriptor* d = findOption(SANE_NAME_SCAN_MODE, index);
        if (!d || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d->cap) ||
            d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
            return;
        for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s) {
            if (std::strcmp(*s, SANE_VALUE_SCAN_MODE_GRAY) == 0) {
                // The library takes the buffer to be d->size bytes long, so it is never smaller
                // than that. At least 16 bytes leave room for the word when the reported size is
                // less, and the zero fill keeps it terminated.
                std::vector<char> value(std::size_t(std::max<SANE_Int>(d->size, 16)), '\0');
                std::strncpy(value.data(), SANE_VALUE_SCAN_MODE_GRAY, value.size() - 1);
                // The result is not needed: if the device refuses, the scan runs in its present
                // mode, and readImage takes colour as well.
                sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
                return;
            }
        }
    }

    // Gives 0.0 when the option is missing, inactive, unreadable or neither fixed-point nor
    // integer.
    double resolution() const {
        SANE_Int index = 0;
        const SANE_Option_Descriptor* d = findOption(SANE_NAME_SCAN_RESOLUTION, index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < SANE_Int(sizeof(SANE_Word))) return 0.0;
        SANE_Word value = 0;
        if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, &value, nullptr) != SANE_STATUS_GOOD)
            return 0.0;
        // Fixed-point words carry 16 fraction bits: 19660800 becomes 300.0.
        if (d->type == SANE_TYPE_FIXED) return SANE_UNFIX(value);
        if (d->type == SANE_TYPE_INT) return double(value);
        return 0.0;
    }

    std::string deviceName() const {
        const SANE_Device** devices = nullptr;
        // SANE_TRUE asks for local devices only. The name is vendor and model with a space
        // between, or whichever of them exists, then the device's own name, then a plain word.
        if (sane_get_devices(&devices, SANE_TRUE) == SANE_STATUS_GOOD && devices && devices[0]) {
            const SANE_Device* d = devices[0];
            std::string name = d->vendor ? d->vendor : "";
            if (d->model) name += (name.empty() ? "" : " ") + std::string(d->model);
            return name.empty() && d->name ? std::string(d->name) : name;
        }
        return "scanner";
    }

    // The scan thread: one image, then an event of the source's own.
    void scan() {
        Result result;
        std::string error;
        ScannedImageHandle image;
        SANE_Status status = sane_start(handle_);
        if (status == SANE_STATUS_GOOD) status = readImage(image, error);
        else error = statusText(status);
        // SANE wants this after a completed scan too, not only to break one off; it makes the
        // device ready for the next start.
        sane_cancel(handle_);
        std::function<void(const ScanLoopEvent&)> sink;
        ScanLoopEvent event;
        {
            std::lock_guard lock(mutex_);
            // The outcome, image and serial are published under one lock, so a caller sees either
            // no finished scan or a complete one.
            result_.finished = true;
            result_.cancelled = status == SANE_STATUS_CANCELLED;
            result_.image = status == SANE_STATUS_GOOD ? std::move(image) : nullptr;
            result_.serial = ++serial_;
            if (!error.empty()) error_ = error;
            sink = sink_;
            event = {sender(), result_.serial};
        }
        scanning_ = false;
        // Called on a copy and without the lock, so the sink may call processEvent or lastError.
        // It runs on the scan thread and must not disable or close the source from here, because
        // that would join the thread with itself.
        if (sink) sink(event);
    }

    SANE_Status readImage(ScannedImageHandle& image, std::string& error) {
        // Asked for after sane_start, when the parameters describe the actual scan rather than an
        // estimate.
        SANE_Parameters p{};
        SANE_Status status = sane_get_parameters(handle_, &p);
        if (status != SANE_STATUS_GOOD) {
            error = statusText(status);
            return status;
        }
        const bool grey = p.format == SANE_FRAME_GRAY;
        const bool rgb = p.format == SANE_FRAME_RGB;
        // Only an image that comes in a single frame is taken; a scanner that sends red, green and
        // blue as separate frames is refused.
        if ((!grey && !rgb) || !p.last_frame || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
            (rgb && p.depth == 1) || p.bytes_per_line <= 0 || p.pixels_per_line <= 0) {
            error = "the scanner delivers an image format that cannot be used";
            return SANE_STATUS_UNSUPPORTED;
        }
        const int channels = rgb ? 3 : 1;
        // Bits are rounded up to whole bytes: 2550 one-bit pixels need 319. A device may pad its
        // lines beyond this but not fall short of it, or the copy below would read past a line.
        const std::size_t needed = (std::size_t(p.pixels_per_line) * channels * std::size_t(p.depth) + 7) / 8;
        if (std::size_t(p.bytes_per_line) < needed) {
            error = "the scanner reports an inconsistent line length";
            return SANE_STATUS_UNSUPPORTED;
        }
        std::vector<std::uint8_t> raw;
        // A device that cannot tell the height in advance reports -1 lines; then only the check in
        // the read loop limits the size.
        if (p.lines > 0) {
            const std::size_t expected = std::size_t(p.bytes_per_line) * std::size_t(p.lines);
            if (expected > kMaxScanBytes) {
                error = "the scanned image is too large";
                return SANE_STATUS_NO_MEM;
            }
            raw.reserve(expected);
        }
        std::vector<SANE_Byte> chunk(kReadChunk);
        for (;;) {
            SANE_Int got = 0;
            status = sane_read(handle_, chunk.data(), SANE_Int(chunk.size()), &got);
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD) {
                error = statusText(status);
                return status;
            }
            // Checked before the insert, so the buffer never grows past the limit even when the
            // device sends more than it reported.
            if (raw.size() + std::size_t(got) > kMaxScanBytes) {
                error = "the scanned image is too large";
                return SANE_STATUS_NO_MEM;
            }
            raw.insert(raw.end(), chunk.begin(), chunk.begin() + got);
        }
        // The height comes from the data received, not from p.lines, and an unfinished last line
        // is dropped: 1000 bytes at 300 a line give 3 lines.
        const std::size_t lines = raw.size() / std::size_t(p.bytes_per_line);
        if (lines == 0) {
            error = "the scanner delivered no image";
            return SANE_STATUS_IO_ERROR;
        }
        auto out = std::make_shared<ScannedImage>();
        out->info.width = p.pixels_per_line;
        out->info.height = int(lines);
        out->info.samplesPerPixel = channels;
        out->info.bitsPerPixel = p.depth == 1 ? 1 : 8 * channels;
        out->info.xResolution = out->info.yResolution = resolution();
        if (p.depth == 1) {
            out->format = ScanPixelFormat::BlackWhite1;
            out->bytesPerLine = p.bytes_per_line;
            // Cuts off an unfinished last line, so that the pixels are exactly height times
            // bytesPerLine. The device's line padding stays.
            raw.resize(lines * std::size_t(p.bytes_per_line));
            out->pixels = std::move(raw);
        } else {
            // 16-bit samples keep their high byte.
            out->format = rgb ? ScanPixelFormat::Rgb24 : ScanPixelFormat::Grey8;
            // Rows are packed here without the device's padding, so source and destination step by
            // different line lengths.
            out->bytesPerLine = p.pixels_per_line * channels;
            out->pixels.resize(std::size_t(out->bytesPerLine) * lines);
            for (std::size_t y = 0; y < lines; ++y) {
                const std::uint8_t* src = raw.data() + y * std::size_t(p.bytes_per_line);
                std::uint8_t* dst = out->pixels.data() + y * std::size_t(out->bytesPerLine);
                for (int i = 0; i < out->bytesPerLine; ++i) {
                    if (p.depth == 8) {
                        dst[i] = src[i];
                    } else {
                        std::uint16_t v = 0;
                        // SANE delivers 16-bit samples in the machine's byte order, so the value
                        // is read whole: 0xABCD becomes 0xAB. Copying avoids any need for
                        // alignment.
                        std::memcpy(&v, src + 2 * i, 2);
                        dst[i] = std::uint8_t(v >> 8);
                    }
                }
            }
        }
        image = std::move(out);
        return SANE_STATUS_GOOD;
    }

    bool managerOpen_ = false;
    SANE_Handle handle_ = nullptr;
    // Written by the scan thread as well as by callers, outside mutex_.
    std::atomic<bool> scanning_{false};
    std::thread worker_;
    mutable std::mutex mutex_;
    Result result_;
    // Kept outside Result, which is reset for each scan, so that serials go on rising and an old
    // event cannot match a new result.
    std::uint64_t serial_ = 0;
    std::uint32_t nextId_ = 0;
    std::function<void(const ScanLoopEvent&)> sink_;
    std::string error_;
};

}  // namespace

// Making the manager does not touch the library; openSourceManager does.
std::unique_ptr<ScanSourceManager> makeSaneSourceManager() { return std::make_unique<SaneSourceManager>(); }

}  // namespace cx
