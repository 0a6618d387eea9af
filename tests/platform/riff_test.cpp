/*
 * Tests a RIFF reader and writer against real files in a temporary directory, then the check that
 * lets only regular files be opened. One helper writes a nested sample through the chunk calls;
 * the tests then compare its raw bytes, search it by id and form type, or overwrite part of it.
 * Damaged input must fail in the search, not in opening. The last test runs the same paths through
 * the plain helpers and through RiffFile, which must agree.
 */
#include "platform/riff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/regular_file.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Reads the bytes without going through RiffFile, so a mistake shared by its reading and writing
// would still show. A file that can't be opened gives an empty vector.
std::vector<unsigned char> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Little-endian read; at + 3 must lie inside b. The top byte is cast before the shift because a
// value of 0x80 or more would not fit in a signed int.
std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr std::uint32_t kForm = riffFourCC('T', 'E', 'S', 'T');
constexpr std::uint32_t kOdd = riffFourCC('o', 'd', 'd', ' ');
constexpr std::uint32_t kEven = riffFourCC('e', 'v', 'e', 'n');

// RIFF "TEST" { "odd " (3 bytes + pad), LIST "SUBL" { "even" (4 bytes) } }
void writeSample(const fs::path& p) {
    // Chunks are closed innermost first: an outer size can be settled only once everything inside
    // it has been written. The function returns void because ASSERT_TRUE needs that.
    RiffFile f;
    ASSERT_TRUE(f.open(p, RiffFile::Mode::Create));
    RiffChunk riff;
    riff.formType = kForm;
    ASSERT_TRUE(f.createChunk(riff, RiffFind::Riff));
    RiffChunk odd;
    odd.id = kOdd;
    ASSERT_TRUE(f.createChunk(odd, RiffFind::Chunk));
    ASSERT_TRUE(f.write("abc", 3));
    ASSERT_TRUE(f.ascend(odd));
    RiffChunk list;
    list.formType = riffFourCC('S', 'U', 'B', 'L');
    ASSERT_TRUE(f.createChunk(list, RiffFind::List));
    RiffChunk even;
    even.id = kEven;
    ASSERT_TRUE(f.createChunk(even, RiffFind::Chunk));
    ASSERT_TRUE(f.write("wxyz", 4));
    ASSERT_TRUE(f.ascend(even));
    ASSERT_TRUE(f.ascend(list));
    ASSERT_TRUE(f.ascend(riff));
    ASSERT_TRUE(f.close());
}

TEST(RiffFile, AscendFixesSizesAndPadsOddChunks) {
    test::TempDir dir;
    const fs::path p = dir / "a.riff";
    writeSample(p);
    const auto b = readAll(p);
    // 12 RIFF header + 8 + 3 + 1 pad + 12 LIST header + 8 + 4.
    ASSERT_EQ(b.size(), 48u);
    // Offsets in the sample: "odd " header 12, data 20 to 22, pad 23, LIST header 24, its form
    // type 32, "even" header 36, data 44 to 47. So 48 - 8 = 40 here, and 4 + 8 + 4 = 16 for the
    // list.
    EXPECT_EQ(u32At(b, 4), 40u);       // RIFF size: everything after its size field
    EXPECT_EQ(u32At(b, 16), 3u);       // odd chunk keeps its true size
    EXPECT_EQ(b[23], 0);               // the pad byte
    EXPECT_EQ(u32At(b, 28), 16u);      // LIST size: form type + the even chunk
    EXPECT_EQ(u32At(b, 44 - 4), 4u);   // even chunk size
}

TEST(RiffFile, DescendFindsChunksByIdAndFormAcrossPadding) {
    test::TempDir dir;
    const fs::path p = dir / "a.riff";
    writeSample(p);
    RiffFile f;
    ASSERT_TRUE(f.open(p, RiffFile::Mode::Read));
    RiffChunk riff;
    riff.formType = kForm;
    ASSERT_TRUE(f.descend(riff, nullptr, RiffFind::Riff));
    EXPECT_EQ(riff.dataOffset, 8u);
    EXPECT_EQ(f.tell(), 12u);  // past the form type

    RiffChunk list;
    list.formType = riffFourCC('S', 'U', 'B', 'L');
    // The search starts at 12 and must step 8 + 3 + 1 bytes to reach LIST at 24; without the pad
    // it would read a header from 23.
    ASSERT_TRUE(f.descend(list, &riff, RiffFind::List));  // skips "odd " and its pad byte
    RiffChunk even;
    even.id = kEven;
    ASSERT_TRUE(f.descend(even, &list, RiffFind::Chunk));
    char data[5] = {};
    ASSERT_EQ(f.read(data, 4), 4u);
    EXPECT_STREQ(data, "wxyz");

    // Nothing else inside the list: the search stops at the parent's end.
    ASSERT_TRUE(f.ascend(even));
    // The file does hold an "odd " chunk, but at 12, outside the list, so only a search that
    // ignores its parent could find it.
    RiffChunk missing;
    missing.id = kOdd;
    EXPECT_FALSE(f.descend(missing, &list, RiffFind::Chunk));

    // A form that is not there is not found.
    ASSERT_TRUE(f.seek(0));
    RiffChunk other;
    other.formType = riffFourCC('W', 'A', 'V', 'E');
    EXPECT_FALSE(f.descend(other, nullptr, RiffFind::Riff));
}

TEST(RiffFile, TruncatedOrForeignFilesAreNotDescended) {
    test::TempDir dir;
    // The explicit length 10 keeps the zero bytes; without it the string would end after
    // "RIFF\x10". This case has a full size field but only two of the four form type bytes.
    for (const std::string& bytes : {std::string(), std::string("RIF"), std::string("RIFF\x10\0\0\0WA", 10),
                                     std::string("not a riff file at all")}) {
        const fs::path p = dir / "bad.riff";
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is opened below.
        std::ofstream(p, std::ios::binary) << bytes;
        RiffFile f;
        ASSERT_TRUE(f.open(p, RiffFile::Mode::Read));
        RiffChunk riff;
        riff.formType = riffFourCC('W', 'A', 'V', 'E');
        EXPECT_FALSE(f.descend(riff, nullptr, RiffFind::Riff)) << bytes.size();
    }
}

TEST(RiffFile, RewritingAChunkInPlaceKeepsTheFileLength) {
    test::TempDir dir;
    const fs::path p = dir / "a.riff";
    writeSample(p);
    {
        RiffFile f;
        ASSERT_TRUE(f.open(p, RiffFile::Mode::ReadWrite));
        RiffChunk riff;
        riff.formType = kForm;
        ASSERT_TRUE(f.descend(riff, nullptr, RiffFind::Riff));
        RiffChunk odd;
        odd.id = kOdd;
        ASSERT_TRUE(f.descend(odd, &riff, RiffFind::Chunk));
        // Descending left the position at the chunk's data, offset 20. Three bytes replace three,
        // so no size field has to change.
        ASSERT_TRUE(f.write("ABC", 3));
        ASSERT_TRUE(f.close());
    }
    const auto b = readAll(p);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 23), "ABC");
    EXPECT_EQ(std::string(b.begin() + 44, b.end()), "wxyz");
}

}  // namespace
}  // namespace cx

namespace cx {
namespace {

// A pipe in the file system with a writer holding it open: opening it for
// reading would not wait, but reading would wait for data that never comes.
class HeldPipe {
public:
    explicit HeldPipe(const std::filesystem::path& path) {
        // O_RDWR makes this one descriptor both reader and writer, so the open succeeds with no
        // other process at the pipe.
        if (::mkfifo(path.c_str(), 0600) == 0) writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~HeldPipe() {
        if (writer_ >= 0) ::close(writer_);
    }
    bool ok() const { return writer_ >= 0; }

private:
    int writer_ = -1;
};

TEST(RegularFile, OnlyPlainFilesAreOpenedForReading) {
    test::TempDir dir;
    const auto plain = dir / "plain.wav";
    std::ofstream(plain) << "RIFF";
    const auto pipe = dir / "pipe.wav";
    HeldPipe held(pipe);
    ASSERT_TRUE(held.ok());
    std::filesystem::create_directory(dir / "folder.wav");
    // Links are followed: what counts is the type of the target.
    std::filesystem::create_symlink(plain, dir / "link.wav");

    struct Case {
        const char* what;
        std::filesystem::path path;
        bool opens;
    } cases[] = {
        {"plain file", plain, true},
        {"link to a plain file", dir / "link.wav", true},
        {"pipe", pipe, false},
        {"folder", dir / "folder.wav", false},
        {"missing", dir / "missing.wav", false},
        {"device", "/dev/zero", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isRegularFile(c.path), c.opens);
        std::FILE* f = openRegularFile(c.path);
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) std::fclose(f);
        RiffFile riff;
        EXPECT_EQ(riff.open(c.path, RiffFile::Mode::Read), c.opens);
        // Reuses the object that the line above may have left open, so open must also work on a
        // second call.
        EXPECT_EQ(riff.open(c.path, RiffFile::Mode::ReadWrite), c.opens);
    }
}

}  // namespace
}  // namespace cx
