/*
 * Checks how temporary files of tracks are named, renamed and deleted, using small files in the
 * temporary shared folder.
 */
#include "trackdoc/track_temp_files.h"

#include <gtest/gtest.h>

#include "tests/trackdoc/track_document_fixture.h"

namespace cx {
namespace {

using TrackTempFiles = test::TrackDocumentTest;

// The number is first limited to 0 to 65535, then written in hexadecimal: 10 gives 000a, 70000
// ends as ffff and -5 as 0000.
TEST(TrackTempFileName, FourLowerCaseHexDigitsOfTheClampedNumber) {
    struct Case {
        std::int32_t number;
        const char* extension;
        const char* name;
    } cases[] = {{0, "ft+", "0000.ft+"}, {10, "fi", "000a.fi"}, {31, "fw", "001f.fw"},  {255, "fw", "00ff.fw"},
                 {65535, "ft", "ffff.ft"}, {70000, "ft", "ffff.ft"}, {-5, "fi+", "0000.fi+"}};
    for (const Case& c : cases) EXPECT_EQ(trackTempFileName(c.number, c.extension), c.name);
}

TEST_F(TrackTempFiles, RenamingMovesOnlyTheFilesThatExist) {
    touch("0002.fw", "wave");
    // The result is 0 although only one of the five files exists, so a missing file is no error.
    EXPECT_EQ(renameTrackTempFiles(2, 5), 0);
    EXPECT_EQ(contentOf("0005.fw"), "wave");
    EXPECT_FALSE(exists("0002.fw"));
    for (const char* name : {"0005.ft", "0005.fi", "0005.ft+", "0005.fi+"}) EXPECT_FALSE(exists(name));
}

TEST_F(TrackTempFiles, DeletingAllLeavesFilesOfOtherNamesAlone) {
    deleteAllTempFiles();  // an empty folder: nothing happens, nothing is reported
    EXPECT_TRUE(ui.boxes().empty());

    // 001f is 31, the number of the last possible track, so 0020 (32) already lies outside and
    // must survive along with the two foreign names.
    for (const char* name : {"0000.fw", "001f.fi+", "0010.ft", "TEMP.fw", "TEMP.fi+", "_CX.fw", "_CX.fi", "CX.fp",
                             "0020.fw", "CX.tw", "project.qcx"})
        touch(name);
    deleteAllTempFiles();
    for (const char* gone : {"0000.fw", "001f.fi+", "0010.ft", "TEMP.fw", "TEMP.fi+", "_CX.fw", "_CX.fi", "CX.fp"})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const char* kept : {"0020.fw", "CX.tw", "project.qcx"}) EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
}  // namespace cx
