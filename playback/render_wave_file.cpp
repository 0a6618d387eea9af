/*
 * Writes a wave file through the mmio functions under a temporary name and moves it over the
 * destination at the end. The constructor checks the destination, lets a SafeSave create the
 * temporary file, and opens that path again for an mmio handle, through which everything is
 * written. SetChunkInfo has to run before samples arrive and before Close, since Close ascends out
 * of the data and RIFF chunks it leaves open. The constructor, Close and the destructor clean up
 * through discard; SetChunkInfo just throws and leaves that to the destructor.
 */
#include "playback/render_wave_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/safe_save.h"
#include "playback/m2w_error.h"

namespace fs = std::filesystem;

namespace cx::M2W {

namespace {

// The general code that errorFromErrno falls back to, MMIOERR_CANNOTOPEN, has no case here and
// gets the default text.
const char* openErrorText(MMRESULT error) {
    switch (error) {
        case MMIOERR_PATHNOTFOUND: return "Error opening desitnation file. The directory specification is incorrect.";
        case MMIOERR_ACCESSDENIED: return "Error opening desitnation file. The destination file is protected.";
        case MMIOERR_SHARINGVIOLATION:
            return "Error opening desitnation file. The file is being used by another application.";
        case MMIOERR_NETWORKERROR: return "Error opening desitnation file. The network is not responding.";
        case MMIOERR_TOOMANYOPENFILES: return "Error opening desitnation file. Maximum open files reached.";
        case MMIOERR_INVALIDFILE: return "Error opening desitnation file.";
        default: return "Unknown error occurred.";
    }
}

// Brings a failure to create the temporary file into the same codes that mmioOpen reports, so both
// share the texts of openErrorText.
MMRESULT errorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return MMIOERR_PATHNOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS: return MMIOERR_ACCESSDENIED;
        case EMFILE:
        case ENFILE: return MMIOERR_TOOMANYOPENFILES;
        case EISDIR:
        case ENAMETOOLONG: return MMIOERR_INVALIDFILE;
        default: return MMIOERR_CANNOTOPEN;
    }
}

// Whether an existing file or folder may be written: its owner's write
// permission is set and the process may write it. A file or folder without
// that permission counts as protected even for a user (such as root) whom the
// system would let write.
bool modeAllowsWriting(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    // access adds what the owner's bit does not show, such as a file system mounted read-only.
    return (st.st_mode & S_IWUSR) != 0 && ::access(p.c_str(), W_OK) == 0;
}

constexpr MMRESULT kCloseFailed = MMIOERR_CANNOTWRITE;

}  // namespace

WaveFile::WaveFile(const fs::path& path) : path_(path) {
    if (path.empty() || !path.has_filename())
        throw M2WError(0, "Invalid destination file.", "WaveFile::WaveFile Invalid argument supplied.");
    MMRESULT error = MMSYSERR_NOERROR;
    std::error_code ec;
    // A bare name such as "out.wav" has no parent path, so the current folder is checked in its
    // place.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The first failing test decides the reason: no such folder, then a destination that is itself
    // a folder, then write protection.
    if (!fs::is_directory(folder, ec)) error = MMIOERR_PATHNOTFOUND;
    else if (fs::is_directory(path, ec)) error = MMIOERR_INVALIDFILE;
    else if (!modeAllowsWriting(folder) || (fs::exists(path, ec) && !modeAllowsWriting(path)))
        error = MMIOERR_ACCESSDENIED;
    if (error == MMSYSERR_NOERROR) {
        // The temporary file keeps the mode of the file it replaces, and a
        // link stays a link.
        errno = 0;
        save_ = std::make_unique<SafeSave>(path);
        if (!save_->isOpen()) {
            // errno was cleared just before the SafeSave was made, so a value found here is not
            // left over from an earlier call.
            error = errno != 0 ? errorFromErrno(errno) : MMIOERR_ACCESSDENIED;
        } else {
            temporary_ = save_->temporaryPath();
            MMIOINFO info;
            handle_ = mmioOpen(temporary_, &info, MMIO_WRITE | MMIO_CREATE);
            if (!handle_) error = info.wErrorRet;
        }
    }
    if (error != MMSYSERR_NOERROR) {
        // The destructor does not run for an object whose constructor throws, so the temporary
        // file has to be given up here.
        discard();
        errorText_ = openErrorText(error);
        errorText_ += "WaveFile::WaveFile mmioOpen() failed.";
        throw M2WError(static_cast<std::int32_t>(error), errorText_, errorText_);
    }
    trace("WaveFile::WaveFile File " + path.string() + " opened successfully.");
}

WaveFile::~WaveFile() { discard(); }

void WaveFile::discard() {
    // Zeroing the handle lets discard run again, as it does from the destructor after a failed
    // Close, without closing twice.
    if (handle_) {
        mmioClose(handle_, 0);
        handle_ = 0;
    }
    if (save_) save_->abandon();
    temporary_.clear();
}

void WaveFile::SetChunkInfo(const WaveFormatEx& format) {
    waveFormat_ = format;
    if (!handle_) return;
    auto fail = [](MMRESULT code, const char* what) {
        throw M2WError(static_cast<std::int32_t>(code), "Error formatting destination file.", what);
    };
    // The RIFF chunk stays open around the others. Its header takes 12 bytes, the format chunk 8 +
    // 18 and the data header 8, which gives the offset of 46.
    riffChunk_ = MMCKINFO{};
    riffChunk_.formType = riffFourCC('W', 'A', 'V', 'E');
    if ((lastResult_ = mmioCreateChunk(handle_, &riffChunk_, MMIO_CREATERIFF)) != MMSYSERR_NOERROR)
        fail(lastResult_, "WaveFile::SetChunkInfo mmioCreateChunk() failed for riff chunk.");
    formatChunk_ = MMCKINFO{};
    formatChunk_.id = riffFourCC('f', 'm', 't', ' ');
    formatChunk_.size = WaveFormatEx::kSize;
    if ((lastResult_ = mmioCreateChunk(handle_, &formatChunk_, 0)) != MMSYSERR_NOERROR)
        fail(lastResult_, "WaveFile::SetChunkInfo mmioCreateChunk() failed for format chunk.");
    const std::vector<std::uint8_t> bytes = format.bytes();
    // mmioWrite returns a byte count and no error code, so a short write is reported with code 0.
    if (mmioWrite(handle_, bytes.data(), static_cast<long>(bytes.size())) != static_cast<long>(bytes.size()))
        fail(0, "WaveFile::SetChunkInfo mmioWrite() failed for format chunk.");
    if ((lastResult_ = mmioAscend(handle_, &formatChunk_, 0)) != MMSYSERR_NOERROR)
        fail(lastResult_, "WaveFile::SetChunkInfo mmioAscend() failed for format chunk.");
    dataChunk_ = MMCKINFO{};
    dataChunk_.id = riffFourCC('d', 'a', 't', 'a');
    if ((lastResult_ = mmioCreateChunk(handle_, &dataChunk_, 0)) != MMSYSERR_NOERROR)
        fail(lastResult_, "WaveFile::SetChunkInfo mmioCreateChunk() failed for data chunk.");
}

bool WaveFile::Close() {
    if (!handle_) return true;
    auto fail = [this](MMRESULT code, const char* what) {
        std::error_code ec;
        // The size must be read before discard, which gives up the file and clears its path.
        const std::uintmax_t written = temporary_.empty() ? 0 : fs::file_size(temporary_, ec);
        discard();
        M2WError error(static_cast<std::int32_t>(code), "Error closing destination file.", what);
        throw error.setBytesWritten(ec ? 0 : written);
    };
    // The inner chunk is left first, because the RIFF size covers the data chunk.
    if ((lastResult_ = mmioAscend(handle_, &dataChunk_, 0)) != MMSYSERR_NOERROR)
        fail(lastResult_, "WaveFile::Close mmioAscend() failed for data chunk.");
    if ((lastResult_ = mmioAscend(handle_, &riffChunk_, 0)) != MMSYSERR_NOERROR)
        fail(lastResult_, "WaveFile::Close mmioAscend() failed for riff chunk.");
    lastResult_ = mmioClose(handle_, 0);
    // Cleared before the result is looked at, so that the discard inside fail does not close the
    // handle again.
    handle_ = 0;
    // A write that failed earlier (also one of the effect's) shows here.
    if (lastResult_ != MMSYSERR_NOERROR) fail(lastResult_, "WaveFile::Close mmioClose() failed.");
    // Synced and renamed over the destination (or the file its link leads to).
    const bool placed = save_->commit();
    if (!placed) fail(kCloseFailed, "WaveFile::Close rename() failed.");
    temporary_.clear();
    return true;
}

}  // namespace cx::M2W
