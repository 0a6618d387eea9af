// The CD track chooser's logic: with no drive it says so and offers
// nothing; a drive that cannot be read says why; a CD image lists its
// tracks with their lengths and gives each track's ".cda" path.
#include "ui/trackdoc/forms/cd_track_chooser_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// A CUE sheet and its BIN file of silent audio tracks of the given sectors.
fs::path writeImage(const fs::path& folder, const std::vector<int>& sectors) {
    std::string cue = "FILE \"silence.bin\" BINARY\n";
    int at = 0;
    for (std::size_t t = 0; t < sectors.size(); ++t) {
        char lines[96];
        std::snprintf(lines, sizeof lines, "  TRACK %02zu AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1, at / 4500,
                      at / 75 % 60, at % 75);
        cue += lines;
        at += sectors[t];
    }
    const std::vector<char> bin(static_cast<std::size_t>(at) * kCdRawSectorBytes, 0);
    std::ofstream(folder / "silence.bin", std::ios::binary).write(bin.data(), static_cast<std::streamsize>(bin.size()));
    std::ofstream(folder / "silence.cue") << cue;
    return folder / "silence.cue";
}

TEST(CdTrackChooserForm, ItListsTheTracksOfTheSourceChosenOrSaysWhyNot) {
    test::TempDir dir;
    // 1:05 and 0:02 (the last track's length is what its file holds).
    const fs::path cue = writeImage(dir.path(), {65 * 75, 2 * 75 + 10});

    CdTrackChooserForm none({});
    EXPECT_TRUE(none.sources().empty());
    EXPECT_EQ(none.currentSource(), -1);
    EXPECT_EQ(none.message(), "No CD drive was found. Choose a CD image file (.cue) to open one of its tracks.");
    EXPECT_TRUE(none.trackRows().empty());
    EXPECT_FALSE(none.pathOfRow(0));

    none.addImage(cue);
    ASSERT_EQ(none.sources().size(), 1u);
    EXPECT_EQ(none.sources()[0].label, "silence.cue (image)");
    EXPECT_TRUE(none.message().empty());
    EXPECT_EQ(none.trackRows(), (std::vector<std::string>{"Track 1   1:05", "Track 2   0:02"}));
    EXPECT_EQ(none.pathOfRow(1), fs::path(cue.string() + "#2.cda"));
    EXPECT_FALSE(none.pathOfRow(2));
    // Adding it again chooses it, once.
    none.addImage(cue);
    EXPECT_EQ(none.sources().size(), 1u);

    // A drive that cannot be opened says why and lists nothing.
    CdTrackChooserForm broken({"/dev/cx-no-such-drive"});
    EXPECT_EQ(broken.currentSource(), 0);
    EXPECT_EQ(broken.message().rfind("The disc cannot be read: ", 0), 0u) << broken.message();
    EXPECT_TRUE(broken.trackRows().empty());
    // The image added beside it is chosen; the drive can be chosen again.
    broken.addImage(cue);
    EXPECT_EQ(broken.currentSource(), 1);
    EXPECT_EQ(broken.trackRows().size(), 2u);
    broken.chooseSource(0);
    EXPECT_TRUE(broken.trackRows().empty());
    EXPECT_FALSE(broken.message().empty());
}

}  // namespace
}  // namespace cx
