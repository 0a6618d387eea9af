/*
 * Gives access to an audio CD, either in a drive or as an image file, through libcdio. open()
 * decides which of the two the source is and keeps the library's handle, which readToc() and
 * readRawSector() then use until close() or another open(). Failures are reported as an errno code
 * with its system text, and a drive without a ready disc gets a result of its own.
 */
#include "platform/cdrom.h"

#include <cdio/cdio.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cx {

namespace {

CdromError systemError(int code) {
    CdromError e;
    e.code = code;
    e.text = std::strerror(code);
    return e;
}

// Asks a drive whether a disc is in it and ready. Drives that cannot tell
// count as holding one; reading the table of contents then decides.
bool driveHoldsDisc(const std::string& device) {
    // O_NONBLOCK lets the drive be opened for a status query even when it holds no disc.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    if (status < 0) return true;
    // An open tray, a missing disc or a drive that is not ready yet gives false, which open()
    // turns into NoMedium.
    return status == CDS_DISC_OK || status == CDS_NO_INFO;
}

}  // namespace

struct CdromDevice::Handle {
    CdIo_t* cdio = nullptr;
    ~Handle() {
        if (cdio) cdio_destroy(cdio);
    }
};

CdromDevice::CdromDevice() = default;
// Defined here, where Handle is a complete type, because destroying handle_ needs its destructor.
CdromDevice::~CdromDevice() = default;

CdromOpenResult CdromDevice::open(const std::string& source, CdromError& error) {
    close();
    error = {};
    struct stat st {};
    if (source.empty()) {
        error = systemError(ENODEV);
        return CdromOpenResult::Failed;
    }
    if (::stat(source.c_str(), &st) != 0) {
        error = systemError(errno);
        return CdromOpenResult::Failed;
    }
    const bool isImage = S_ISREG(st.st_mode);
    // The query is made for block devices alone. On NoMedium the error stays empty, so callers
    // must go by the result.
    if (!isImage && S_ISBLK(st.st_mode) && !driveHoldsDisc(source)) return CdromOpenResult::NoMedium;

    // Cleared first because successful calls do not reset errno, and an old value would be taken
    // for the cause.
    errno = 0;
    CdIo_t* cdio = cdio_open(source.c_str(), isImage ? DRIVER_BINCUE : DRIVER_DEVICE);
    if (!cdio) {
        // The library leaves errno unset when the file is readable but is no
        // CD image or drive it understands (or the image's data file is gone).
        error = systemError(errno != 0 ? errno : EMEDIUMTYPE);
        return CdromOpenResult::Failed;
    }
    handle_ = std::make_unique<Handle>();
    handle_->cdio = cdio;
    source_ = source;
    return CdromOpenResult::Opened;
}

void CdromDevice::close() {
    handle_.reset();
    source_.clear();
}

bool CdromDevice::isOpen() const { return handle_ != nullptr; }

// On success startSectors has one entry more than there are tracks: tracks 1 to 3 give four, the
// last being the lead-out, so a track's length is the next entry minus its own. On failure toc is
// left empty.
bool CdromDevice::readToc(CdromToc& toc, CdromError& error) const {
    toc = {};
    if (!handle_) {
        error = systemError(EBADF);
        return false;
    }
    errno = 0;
    const track_t first = cdio_get_first_track_num(handle_->cdio);
    const track_t last = cdio_get_last_track_num(handle_->cdio);
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || first < 1 || last < first ||
        last > CDIO_CD_MAX_TRACKS) {
        error = systemError(errno != 0 ? errno : EIO);
        return false;
    }
    toc.firstTrack = first;
    toc.lastTrack = last;
    for (int t = first; t <= last + 1; ++t) {
        // The lead-out has a track number of its own, so last + 1 is replaced by it.
        const track_t number = t > last ? static_cast<track_t>(CDIO_CDROM_LEADOUT_TRACK) : static_cast<track_t>(t);
        const lsn_t lsn = cdio_get_track_lsn(handle_->cdio, number);
        if (lsn == CDIO_INVALID_LSN) {
            // Drops the entries gathered so far, so that no partial table reaches the caller.
            toc = {};
            error = systemError(errno != 0 ? errno : EIO);
            return false;
        }
        toc.startSectors.push_back(lsn);
    }
    return true;
}

bool CdromDevice::readRawSector(std::int32_t sector, CdRawSector& buffer, CdromError& error) const {
    if (!handle_) {
        error = systemError(EBADF);
        return false;
    }
    errno = 0;
    // The library writes one whole audio sector, 2352 bytes, so the buffer must have room for
    // that.
    const driver_return_code_t rc = cdio_read_audio_sector(handle_->cdio, buffer.data(), sector);
    if (rc != DRIVER_OP_SUCCESS) {
        error = systemError(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

std::vector<std::string> listCdromDrives() {
    std::vector<std::string> drives;
    char** list = cdio_get_devices(DRIVER_DEVICE);
    if (!list) return drives;
    // The list ends with a null pointer. Its strings are copied before the library frees them
    // along with the list.
    for (char** p = list; *p; ++p) drives.emplace_back(*p);
    cdio_free_device_list(list);
    return drives;
}

}  // namespace cx
