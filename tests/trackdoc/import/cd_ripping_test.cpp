/*
 * Checks ripping of audio tracks to wave files, using a cue and bin image in place of a disc. A
 * path such as disc.cue#2.cda names device and track; openCdAudioTrack splits it, opens the drive,
 * lets the wave input prepare the track, rips the chosen range and hands the finished wave to the
 * input. RecordingWaveInput and RecordingUiBridge note what they are given, so tests can compare
 * calls, messages and progress. Audio is 176400 bytes a second, in sectors of 2352 bytes, 75 to
 * the second, and in frames of 4 bytes.
 */
#include "trackdoc/cd_ripping.h"

#include <gtest/gtest.h>

#include "common/string_table.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/trackdoc/import/import_fixtures.h"
#include "trackdoc/cd_track_list.h"
#include "trackdoc/import_wave_path.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::readWave;

// A two-track image: 2 s and 3 s of known bytes (the second ends mid-sector,
// so the image pads it).
class CdRipping : public ::testing::Test {
protected:
    void SetUp() override {
        track1 = test::patternBytes(2 * 176400, 1);
        // The track has 528200 bytes, and 225 sectors hold 529200, so the image adds 1000 zero
        // bytes. Rips of track 2 are therefore compared with padded2.
        track2 = test::patternBytes(3 * 176400 - 1000, 2);
        cue = test::writeBinCue(sandbox.path(), "disc", {track1, track2});
        padded2 = track2;
        padded2.resize(225 * 2352, 0);
    }

    // Half-open byte range; equal bounds give an empty vector, which the case that starts beyond
    // the track relies on.
    std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
        return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to)};
    }

    test::ImportSandbox sandbox;
    test::RecordingUiBridge ui;
    test::RecordingWaveInput input;
    std::vector<std::uint8_t> track1, track2, padded2;
    fs::path cue;
};

TEST_F(CdRipping, WholeTrackRipsToTheSourceBytesAndOpens) {
    // The chooser's paths are what the open queue hands to the ripper.
    const CdTrackListing listing = listCdTracks(cue.string());
    ASSERT_EQ(listing.error.code, 0);
    ASSERT_EQ(listing.tracks.size(), 2u);
    EXPECT_EQ(listing.tracks[0].seconds, 2);
    EXPECT_EQ(listing.tracks[1].sectorCount, 225);
    EXPECT_EQ(listing.tracks[1].cdaPath, fs::path(cue.string() + "#2.cda"));

    const std::vector<std::uint8_t>* sources[] = {&track1, &padded2};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t + 1);
        // The record of opened files adds up over calls, so it is cleared to see one path per
        // track.
        input.opened.clear();
        ASSERT_EQ(openCdAudioTrack(listing.tracks[static_cast<std::size_t>(t)].cdaPath, input), 0);
        EXPECT_TRUE(ui.boxes().empty());
        // The wave is named after the image and track number, with .wav in place of .cda.
        const fs::path expected = sandbox.tdir() / ("disc.cue#" + std::to_string(t + 1) + ".wav");
        ASSERT_EQ(input.opened, std::vector<fs::path>{expected});
        EXPECT_EQ(input.offeredDuration, t == 0 ? 2.0f : 3.0f);

        const auto wave = readWave(expected);
        ASSERT_TRUE(wave);
        // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
        EXPECT_EQ(wave->dataOffset, 44u);
        EXPECT_EQ(wave->formatChunkSize, 16u);
        EXPECT_EQ(wave->riffSize, wave->fileSize - 8);
        EXPECT_EQ(wave->fileSize, 44 + wave->data.size());
        EXPECT_EQ(wave->formatTag, 1);
        EXPECT_EQ(wave->channels, 2);
        EXPECT_EQ(wave->rate, 44100);
        EXPECT_EQ(wave->byteRate, 176400);
        EXPECT_EQ(wave->blockAlign, 4);
        EXPECT_EQ(wave->bits, 16);
        EXPECT_TRUE(wave->data == *sources[t]);
    }
    const auto log = ui.progressLog();
    ASSERT_GE(log.size(), 3u);
    // The log runs over both rips: the first entries belong to track 1, the last to track 2.
    EXPECT_EQ(log[0], "show:Processing 'disc.cue#1.cda'...");
    EXPECT_EQ(log[1], "update:0");
    EXPECT_EQ(log.back(), "close");
}

TEST_F(CdRipping, ChosenRangeIsCutOnWholeFrames) {
    CdDrive drive;
    ASSERT_TRUE(drive.openDrive(cue.string()));
    struct Case {
        double start, end;
        std::size_t from, to;  // byte range of the track expected
    };
    const std::size_t total = padded2.size();
    // A start of -1 means the beginning and an end of -1 the end of the track. Times become bytes
    // at 176400 a second, cut down to whole frames: 0.0000301 s is byte 5.3, in the frame that
    // starts at 4. The start 0.5 s is byte 88200, half way through sector 37, so cuts need not
    // fall on sectors.
    const Case cases[] = {
        {-1.0, -1.0, 0, total},
        {1.0, -1.0, 176400, total},              // starts mid-sector
        {0.5, 1.5, 88200, 264600},               // ends mid-sector
        {0.0000301, 2.0, 4, 352800},             // 5.3 bytes in: the frame holding it
        {2.5, 100.0, 441000, total},             // end beyond the track
        {5.0, -1.0, total, total},               // start beyond the track: empty
    };
    const fs::path out = sandbox.path() / "cut.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // One output file serves all cases. A shorter rip has to replace the longer one before it,
        // or the size check below would fail on leftover bytes.
        ASSERT_TRUE(drive.readCdTrackToWave(2, out, c.start, c.end));
        const auto wave = readWave(out);
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->riffSize, wave->fileSize - 8);
        EXPECT_TRUE(wave->data == slice(padded2, c.from, c.to)) << wave->data.size();
    }
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(CdRipping, ChosenStartFromTheNewTrackFlow) {
    // prepareTrack copies this into the shared import range, from which the rip then takes its
    // start: one second is byte 176400.
    input.chosenStart = 1.0f;
    ASSERT_EQ(openCdAudioTrack(cue.string() + "#Track 1.cda", input), 0);
    ASSERT_EQ(input.opened.size(), 1u);
    const auto wave = readWave(input.opened[0]);
    ASSERT_TRUE(wave);
    EXPECT_TRUE(wave->data == slice(track1, 176400, track1.size()));
}

TEST_F(CdRipping, UnopenableDeviceIsReported) {
    // An image whose data file is gone, a drive that does not exist, and no
    // device named at all.
    fs::remove(sandbox.path() / "disc.bin");
    const std::string cases[] = {cue.string() + "#1.cda", "/dev/cx-no-such-drive#1.cda", "Track01.cda"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        ui.clear();
        // The result is 0, the same as for a successful rip, so the failure has to be recognised
        // by the message and by the wave input not having been called.
        EXPECT_EQ(openCdAudioTrack(path, input), 0);
        const auto texts = ui.texts();
        ASSERT_EQ(texts.size(), 1u);
        // rfind with position 0 tests for a prefix; the text after it varies with the system.
        EXPECT_EQ(texts[0].rfind(loadResString(11567), 0), 0u);
        EXPECT_GT(texts[0].size(), loadResString(11567).size());  // with the system's reason
        EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
        EXPECT_EQ(input.prepareCalls, 0);
        EXPECT_TRUE(input.opened.empty());
    }
    const CdTrackListing listing = listCdTracks(cue.string());
    EXPECT_NE(listing.error.code, 0);
    EXPECT_TRUE(listing.tracks.empty());
}

TEST_F(CdRipping, TrackOutsideTheDiscOrRefusedPreparationOpensNothing) {
    struct Case {
        std::string name;
        bool refuse;
    };
    // Track 0, a track past the last, a name without digits, which parses as 0, and a valid track
    // whose preparation is refused. Unlike a device that cannot be opened, these give -1 and no
    // message.
    const Case cases[] = {{"#0.cda", false}, {"#3.cda", false}, {"#Audio.cda", false}, {"#1.cda", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.refuse = c.refuse;
        const fs::path path = cue.string() + c.name;
        EXPECT_EQ(openCdAudioTrack(path, input), -1);
        EXPECT_TRUE(ui.boxes().empty());
        EXPECT_TRUE(input.opened.empty());
        EXPECT_FALSE(fs::exists(importWavePath(path)));
    }
}

TEST_F(CdRipping, DiscRemovedWhileReadingLeavesNoWave) {
    // The drive is open and its contents known when the preparation runs;
    // the image then loses its second half, as a disc pulled out would.
    input.duringPreparation = [this] { fs::resize_file(sandbox.path() / "disc.bin", 200 * 2352); };
    const fs::path path = cue.string() + "#2.cda";
    EXPECT_EQ(openCdAudioTrack(path, input), -1);
    const auto texts = ui.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(loadResString(11567), 0), 0u);
    EXPECT_TRUE(input.opened.empty());
    EXPECT_FALSE(fs::exists(importWavePath(path)));
    // Checks the folder as a whole, so a partial file under another name would be found too.
    EXPECT_TRUE(fs::is_empty(sandbox.tdir()));
    EXPECT_EQ(ui.progressLog().back(), "close");
}

// The device is what stands before the last "#", and the digits after it are joined into one
// number, so "1 of 12" becomes 112. A huge number stops at 1000000, which is still beyond a real
// disc's tracks.
TEST(CdTrackPath, SplitsDeviceAndTrackNumber) {
    struct Case {
        const char* path;
        const char* device;
        int track;
    };
    const Case cases[] = {
        {"/dev/sr0#5.cda", "/dev/sr0", 5},
        {"/media/x/disc.cue#Track05.cda", "/media/x/disc.cue", 5},
        {"/a#b/img.cue#Track 1 of 12.cda", "/a#b/img.cue", 112},  // digits read left to right; last "#" splits
        {"/dev/sr1#Audio.cda", "/dev/sr1", 0},
        {"/dev/sr0#99999999999999999999.cda", "/dev/sr0", 1000000},  // held below overflow
        {"Track05.cda", "", 0},  // no device: nothing to read the track from
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CdTrackPath parts = parseCdTrackPath(c.path);
        EXPECT_EQ(parts.device, c.device);
        EXPECT_EQ(parts.trackNumber, c.track);
    }
    // The way back writes the plain number, without leading zeros or the word Track.
    EXPECT_EQ(makeCdTrackPath("/dev/sr0", 7), fs::path("/dev/sr0#7.cda"));
}

}  // namespace
}  // namespace cx
