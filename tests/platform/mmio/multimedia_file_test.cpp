/*
 * Checks the mmio functions against real files in temporary folders: writing nested RIFF chunks,
 * the lifetime of handles, the reasons given for failed opens, and write errors. Handles are plain
 * numbers with 0 for failure, and an open reports its reason through the MMIOINFO passed to it.
 * Chunks are created from the outside in and ascended from the inside out, then the bytes on disk
 * are read back and compared.
 */
#include "platform/mmio/multimedia_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, just like an empty one.
std::vector<std::uint8_t> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number; the caller makes sure that four bytes are there. The last byte is
// widened before its shift because 0x80 or more shifted by 24 would overflow an int.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(MultimediaFile, ChunksWrittenThroughAHandleGetTheirSizesOnAscent) {
    test::TempDir dir;
    const fs::path path = dir / "out.riff";
    MMIOINFO info;
    const HMMIO h = mmioOpen(path, &info, MMIO_WRITE | MMIO_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(info.hmmio, h);
    MMCKINFO riff, data;
    riff.formType = riffFourCC('T', 'E', 'S', 'T');
    ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    data.id = riffFourCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioCreateChunk(h, &data, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioWrite(h, "abc", 3), 3);
    EXPECT_EQ(mmioWrite(h, "de", 2), 2);
    EXPECT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    // 12 bytes of RIFF header, 8 of chunk header and 5 of data put the position at 25, before any
    // pad byte.
    EXPECT_EQ(info.diskOffset, 25);
    ASSERT_EQ(mmioAscend(h, &data, 0), MMSYSERR_NOERROR);  // odd size: a pad byte follows
    // The outer chunk is ascended last, as its size takes in the finished data chunk and its
    // padding.
    ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

    const auto b = readBytes(path);
    ASSERT_EQ(b.size(), 26u);
    EXPECT_EQ(u32(b, 4), 18u);  // "TEST" + data chunk (8 + 5 + pad)
    EXPECT_EQ(u32(b, 16), 5u);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 25), "abcde");
}

TEST(MultimediaFile, HandlesAreIdsThatNoLongerReachAFileOnceClosed) {
    test::TempDir dir;
    const HMMIO first = mmioOpen(dir / "a", nullptr, MMIO_WRITE | MMIO_CREATE);
    ASSERT_NE(first, 0u);
    // Counted while the first file is open and compared as a difference, so files open elsewhere
    // do not matter.
    const std::size_t open = mmioOpenFileCount();
    EXPECT_EQ(mmioClose(first, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioOpenFileCount(), open - 1);
    const HMMIO second = mmioOpen(dir / "b", nullptr, MMIO_WRITE | MMIO_CREATE);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);  // a closed file's id is not given out again

    MMIOINFO info;
    // Covers a closed id, the 0 that a failed open returns, and an id that was not given out.
    // Writes answer -1, while the other calls return an error code.
    for (HMMIO stale : {first, HMMIO{0}, second + 1000}) {
        EXPECT_EQ(mmioWrite(stale, "x", 1), -1);
        EXPECT_EQ(mmioGetInfo(stale, &info, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(mmioSetInfo(stale, &info, 0), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(mmioClose(stale, 0), MMSYSERR_INVALHANDLE);
    }
    // With a valid handle, a null buffer or a negative length is refused too, and the file stays
    // empty, as its size shows below.
    EXPECT_EQ(mmioWrite(second, nullptr, 1), -1);
    EXPECT_EQ(mmioWrite(second, "x", -1), -1);
    EXPECT_EQ(mmioClose(second, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(readBytes(dir / "b").size(), 0u);
}

TEST(MultimediaFile, OpenFailuresGiveTheirReason) {
    test::TempDir dir;
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::uint32_t flags;
        MMRESULT reason;
    } cases[] = {
        {dir / "missing" / "x.wav", MMIO_WRITE | MMIO_CREATE, MMIOERR_PATHNOTFOUND},
        {dir / "absent.wav", MMIO_READ, MMIOERR_FILENOTFOUND},
        {dir / "folder", MMIO_WRITE | MMIO_CREATE, MMIOERR_INVALIDFILE},
        {"", MMIO_READ, MMIOERR_FILENOTFOUND},
    };
    // The handle only says that the open failed; the reason arrives in wErrorRet, so each case
    // passes its own info.
    for (const Case& c : cases) {
        MMIOINFO info;
        EXPECT_EQ(mmioOpen(c.path, &info, c.flags), 0u) << c.path;
        EXPECT_EQ(info.wErrorRet, c.reason) << c.path;
    }
}

TEST(MultimediaFile, AFailedWriteIsReportedWhenTheFileIsClosed) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // On Linux this device opens normally but fails each write as if the disk were full, so the
    // error can only come from writing.
    const HMMIO h = mmioOpen("/dev/full", nullptr, MMIO_WRITE | MMIO_CREATE);
    ASSERT_NE(h, 0u);
    // The writer may not look at its results: the file remembers the failure.
    const std::vector<char> block(1 << 16, 1);
    // Four blocks of 64 KiB go out with their results ignored, which leaves the close as the only
    // place to learn of the failure.
    for (int i = 0; i < 4; ++i) mmioWrite(h, block.data(), static_cast<long>(block.size()));
    EXPECT_EQ(mmioClose(h, 0), MMIOERR_CANNOTWRITE);
}

}  // namespace
}  // namespace cx
