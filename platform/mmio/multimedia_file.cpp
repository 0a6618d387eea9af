/*
 * Keeps the process's open files in one map from numeric handles to owned entries, and serves
 * calls by looking the handle up there. mmioOpen adds an entry and mmioClose removes it; the calls
 * between them work on the entry under the table's mutex, which also puts writes from different
 * threads in sequence, even to different files. A failed write, chunk creation or ascent sets a
 * flag in the entry that stays until mmioClose turns it into its result.
 */
#include "platform/mmio/multimedia_file.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace cx {

namespace {

struct OpenFile {
    RiffFile file;
    bool writeFailed = false;
};

struct FileTable {
    std::mutex mutex;
    std::map<HMMIO, std::unique_ptr<OpenFile>> files;
    HMMIO lastHandle = 0;
};

// Set when the table goes with the other static objects (as the process
// ends, or as the library holding it is unloaded). Plain data: it is still
// readable after that.
bool tableGone = false;

// The destructor's body runs before the table is destroyed, so the flag is already set while the
// remaining files close.
struct OwnedTable {
    FileTable table;
    ~OwnedTable() { tableGone = true; }  // the files still open are closed with it
};

FileTable& fileTable() {
    if (tableGone) {
        // A static object that uses a file as the process ends gets a table
        // of its own, which the ending process takes away.
        static FileTable* late = new FileTable;
        return *late;
    }
    static OwnedTable owned;
    return owned.table;
}

// Turns an errno value into a result code. A missing file is told from a missing folder by looking
// at the parent: for a/b.wav the answer is MMIOERR_PATHNOTFOUND when a is no folder, otherwise
// MMIOERR_FILENOTFOUND, which a bare name such as b.wav also gets.
MMRESULT openError(int error, const fs::path& path) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: {
            std::error_code ec;
            const fs::path folder = path.parent_path();
            return folder.empty() || fs::is_directory(folder, ec) ? MMIOERR_FILENOTFOUND : MMIOERR_PATHNOTFOUND;
        }
        case EACCES:
        case EPERM:
        case EROFS: return MMIOERR_ACCESSDENIED;
        case ETXTBSY:
        case EBUSY: return MMIOERR_SHARINGVIOLATION;
        case EMFILE:
        case ENFILE: return MMIOERR_TOOMANYOPENFILES;
        case EISDIR:
        case ENAMETOOLONG:
        case ELOOP: return MMIOERR_INVALIDFILE;
        case ENOMEM: return MMIOERR_OUTOFMEMORY;
        default: return MMIOERR_CANNOTOPEN;
    }
}

// Under the table's lock.
OpenFile* find(FileTable& t, HMMIO handle) {
    // The pointer may be used only while the lock is held, since mmioClose can remove the entry
    // afterwards.
    auto it = t.files.find(handle);
    return it == t.files.end() ? nullptr : it->second.get();
}

}  // namespace

HMMIO mmioOpen(const fs::path& path, MMIOINFO* info, std::uint32_t flags) {
    if (info) info->wErrorRet = 0;
    RiffFile::Mode mode = RiffFile::Mode::Read;
    // MMIO_CREATE wins over the write flags; with none of them the file is opened for reading.
    if (flags & MMIO_CREATE) mode = RiffFile::Mode::Create;
    else if (flags & (MMIO_WRITE | MMIO_READWRITE)) mode = RiffFile::Mode::ReadWrite;
    auto entry = std::make_unique<OpenFile>();
    if (path.empty() || !entry->file.open(path, mode)) {
        // errno is read before any other call can change it.
        const int error = path.empty() ? ENOENT : errno;
        if (info) info->wErrorRet = openError(error, path);
        return 0;
    }
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Ids are never reused while the process runs (after 2^32 - 1 opens the
    // count would wrap past ids still open, which are skipped).
    HMMIO handle = t.lastHandle;
    // Zero means no file, so it is passed over: after 4294967295 the count wraps to 0 and goes on
    // to 1.
    do {
        ++handle;
    } while (handle == 0 || t.files.count(handle));
    t.lastHandle = handle;
    t.files.emplace(handle, std::move(entry));
    if (info) info->hmmio = handle;
    return handle;
}

MMRESULT mmioClose(HMMIO handle, std::uint32_t) {
    std::unique_ptr<OpenFile> entry;
    {
        FileTable& t = fileTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.files.find(handle);
        if (it == t.files.end()) return MMSYSERR_INVALHANDLE;
        // Taking the entry out under the lock lets the file be closed without it, while other
        // calls no longer find the handle.
        entry = std::move(it->second);
        t.files.erase(it);
    }
    const bool closed = entry->file.close();
    if (entry->writeFailed) return MMIOERR_CANNOTWRITE;
    return closed ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

long mmioWrite(HMMIO handle, const void* data, long count) {
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    OpenFile* f = find(t, handle);
    // Bad arguments return -1 without marking the file; only a write that was tried and failed
    // does that.
    if (!f || count < 0 || (count > 0 && !data)) return -1;
    if (count == 0) return 0;
    if (!f->file.write(data, static_cast<std::size_t>(count))) {
        f->writeFailed = true;
        return -1;
    }
    return count;
}

MMRESULT mmioGetInfo(HMMIO handle, MMIOINFO* info, std::uint32_t) {
    if (!info) return MMSYSERR_INVALPARAM;
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    OpenFile* f = find(t, handle);
    if (!f) return MMSYSERR_INVALHANDLE;
    *info = MMIOINFO{};
    info->diskOffset = static_cast<std::int64_t>(f->file.tell());
    info->hmmio = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO handle, const MMIOINFO* info, std::uint32_t) {
    if (!info) return MMSYSERR_INVALPARAM;
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Without an I/O buffer there is nothing to take back from the record.
    return find(t, handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mmioCreateChunk(HMMIO handle, MMCKINFO* chunk, std::uint32_t flags) {
    if (!chunk) return MMSYSERR_INVALPARAM;
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    OpenFile* f = find(t, handle);
    if (!f) return MMSYSERR_INVALHANDLE;
    // MMIO_CREATERIFF wins when both flags are set.
    const RiffFind kind = (flags & MMIO_CREATERIFF) ? RiffFind::Riff
                          : (flags & MMIO_CREATELIST) ? RiffFind::List
                                                      : RiffFind::Chunk;
    if (!f->file.createChunk(*chunk, kind)) {
        f->writeFailed = true;
        return MMIOERR_CANNOTWRITE;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAscend(HMMIO handle, MMCKINFO* chunk, std::uint32_t) {
    if (!chunk) return MMSYSERR_INVALPARAM;
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    OpenFile* f = find(t, handle);
    if (!f) return MMSYSERR_INVALHANDLE;
    // Leaving a chunk may write its size, so a failure here counts as a failed write.
    if (!f->file.ascend(*chunk)) {
        f->writeFailed = true;
        return MMIOERR_CANNOTWRITE;
    }
    return MMSYSERR_NOERROR;
}

std::size_t mmioOpenFileCount() {
    FileTable& t = fileTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.files.size();
}

}  // namespace cx
