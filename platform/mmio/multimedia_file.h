// Multimedia file I/O: files reached through 32-bit handles that stand for
// entries in one table of open files for the whole process. The table lives
// in this shared library, so the program and the components it loads (the
// capture effect) reach the same files through the same handles. A handle is
// an id, never an address: a closed or made-up handle reaches no file, and
// handles of closed files are not given out again.
//
// Writes go to the file's current position. A failed write, or a failed
// flush when the file is closed, is remembered: mmioClose then reports
// MMIOERR_CANNOTWRITE, so the owner of the file learns that its content is
// incomplete even when the writer did not look at its results.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/riff.h"

#if defined(CX_MMIO_BUILD)
#define CX_MMIO_API __attribute__((visibility("default")))
#else
#define CX_MMIO_API
#endif

namespace cx {

using HMMIO = std::uint32_t;  // 0: no file
using MMRESULT = std::uint32_t;
using MMCKINFO = RiffChunk;

// Open flags.
constexpr std::uint32_t MMIO_READ = 0x0;
constexpr std::uint32_t MMIO_WRITE = 0x1;
constexpr std::uint32_t MMIO_READWRITE = 0x2;
constexpr std::uint32_t MMIO_CREATE = 0x1000;
// Chunk flags.
constexpr std::uint32_t MMIO_CREATERIFF = 0x20;
constexpr std::uint32_t MMIO_CREATELIST = 0x40;

// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = 258;
constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = 260;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CANNOTWRITE = 262;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
constexpr MMRESULT MMIOERR_CANNOTEXPAND = 264;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;
constexpr MMRESULT MMIOERR_UNBUFFERED = 266;
constexpr MMRESULT MMIOERR_PATHNOTFOUND = 267;
constexpr MMRESULT MMIOERR_ACCESSDENIED = 268;
constexpr MMRESULT MMIOERR_SHARINGVIOLATION = 269;
constexpr MMRESULT MMIOERR_NETWORKERROR = 270;
constexpr MMRESULT MMIOERR_TOOMANYOPENFILES = 271;
constexpr MMRESULT MMIOERR_INVALIDFILE = 272;

// The state of an open file. The files have no I/O buffer of their own
// (bufferSize 0), so next is not a position in one: it is handed back
// unchanged and its owner may keep a count in it.
struct MMIOINFO {
    std::uint32_t dwFlags = 0;
    MMRESULT wErrorRet = 0;  // the reason of a failed open
    std::uint32_t bufferSize = 0;
    std::uint64_t next = 0;
    std::int64_t diskOffset = 0;  // the file's current position
    HMMIO hmmio = 0;
};

// Opens a file. On failure 0, with the reason in info->wErrorRet (when info
// is given).
CX_MMIO_API HMMIO mmioOpen(const std::filesystem::path& path, MMIOINFO* info, std::uint32_t flags);
// Closes the file and frees its handle. MMIOERR_CANNOTWRITE when a write or
// the final flush failed, MMIOERR_CANNOTCLOSE when the close failed.
CX_MMIO_API MMRESULT mmioClose(HMMIO file, std::uint32_t flags);
// Bytes written, or -1 (an unknown handle, a negative count, a failed write).
CX_MMIO_API long mmioWrite(HMMIO file, const void* data, long count);
CX_MMIO_API MMRESULT mmioGetInfo(HMMIO file, MMIOINFO* info, std::uint32_t flags);
CX_MMIO_API MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, std::uint32_t flags);
// Writes a chunk header (identifier, size and for MMIO_CREATERIFF or
// MMIO_CREATELIST the form type) at the current position.
CX_MMIO_API MMRESULT mmioCreateChunk(HMMIO file, MMCKINFO* chunk, std::uint32_t flags);
// Leaves a chunk; the size of a chunk created here is fixed from the position.
CX_MMIO_API MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, std::uint32_t flags);
// Number of open files (tests).
CX_MMIO_API std::size_t mmioOpenFileCount();

}  // namespace cx
