/*
 * Builds a two-track disc image in a temporary folder and checks that CdromDevice reads back its
 * table of contents and its raw sectors. The bytes of each sector are computed from its number by
 * one function, which both writes the image and supplies the expected data. A second test gives
 * the device sources it cannot open and requires a code and a text for each failure.
 */
#include "platform/cdrom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// disc.bin holds sector s filled with bytes derived from s; disc.cue makes
// tracks of 150 and 225 sectors of it.
class CdromImage : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream bin(dir / "disc.bin", std::ios::binary);
        // 375 sectors are the 150 of track 1 and the 225 of track 2.
        for (int s = 0; s < 375; ++s) {
            CdRawSector sector = expected(s);
            bin.write(reinterpret_cast<const char*>(sector.data()), kCdRawSectorBytes);
        }
        // Cue times are minutes:seconds:frames with 75 frames to the second, so 00:02:00 is sector
        // 2 * 75 = 150. The unnamed stream is destroyed at the end of the statement, which writes
        // the sheet out before a test opens it.
        std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                           "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
    }

    static CdRawSector expected(int sector) {
        CdRawSector out{};
        // The i >> 8 term is needed because i * 13 repeats every 256 bytes once cut to a byte. In
        // sector 1, byte 0 is 7, and byte 256 is 7 + 3328 + 1 = 3336, stored as 8.
        for (int i = 0; i < kCdRawSectorBytes; ++i) out[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(sector * 7 + i * 13 + (i >> 8));
        return out;
    }

    test::TempDir dir;
};

TEST_F(CdromImage, TableOfContentsAndRawSectors) {
    CdromDevice device;
    CdromError error;
    ASSERT_EQ(device.open((dir / "disc.cue").string(), error), CdromOpenResult::Opened) << error.text;
    CdromToc toc;
    ASSERT_TRUE(device.readToc(toc, error)) << error.text;
    EXPECT_EQ(toc.firstTrack, 1);
    EXPECT_EQ(toc.lastTrack, 2);
    // One entry more than there are tracks: the last is the lead-out, where track 2 ends.
    EXPECT_EQ(toc.startSectors, (std::vector<std::int32_t>{0, 150, 375}));

    CdRawSector sector{};
    // The first and last sectors of the disc and the two on either side of the track boundary,
    // where an offset error would show.
    for (int s : {0, 1, 149, 150, 374}) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(device.readRawSector(s, sector, error)) << error.text;
        EXPECT_EQ(sector, expected(s));
    }
    // The lead-out holds no audio.
    EXPECT_FALSE(device.readRawSector(375, sector, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.text.empty());

    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.readToc(toc, error));
}

TEST_F(CdromImage, SourcesThatCannotBeOpenedSayWhy) {
    std::ofstream(dir / "junk.cue") << "this is no cue sheet\n";
    std::ofstream(dir / "orphan.cue") << "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    for (const fs::path& source : {dir / "missing.cue", dir / "junk.cue", dir / "orphan.cue", fs::path()}) {
        SCOPED_TRACE(source.string());
        CdromDevice device;
        CdromError error;
        EXPECT_EQ(device.open(source.string(), error), CdromOpenResult::Failed);
        EXPECT_NE(error.code, 0);
        EXPECT_FALSE(error.text.empty());
        EXPECT_FALSE(device.isOpen());
    }
}

}  // namespace
}  // namespace cx
