#include "trackdoc/mp3_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/string_table.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/trackdoc/import/import_fixtures.h"
#include "trackdoc/import_wave_path.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::readWave;
using test::runCommand;

// MP3 files made once for the whole suite from sox tones with lame, each with
// the reference decode of mpg123's own command-line player.
struct Mp3Case {
    const char* name;
    const char* source;  // sox arguments after the output options
    const char* lame;    // lame options
    int rate;
    int channels;
    bool gapless;        // the encoder's tag lets the decoder trim delay and padding
};

const Mp3Case kCases[] = {
    {"stereo", "-r 44100 -c 2 -b 16 %s synth 3.3 sine 440 sine 660 vol 0.5", "-b 128 -q 2", 44100, 2, true},
    {"untagged", "-r 44100 -c 2 -b 16 %s synth 2.1 sine 523 sine 330 vol 0.4", "-t -b 160", 44100, 2, false},
    {"mono", "-r 22050 -c 1 -b 16 %s synth 1.234 sine 300 vol 0.6", "-V 4", 22050, 1, true},
};

class Mp3Import : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<test::TempDir>();
        for (const Mp3Case& c : kCases) {
            const std::string base = (files_->path() / c.name).string();
            char sox[256];
            std::snprintf(sox, sizeof sox, c.source, ("'" + base + ".src.wav'").c_str());
            ASSERT_EQ(runCommand(std::string("sox -n ") + sox), 0) << "sox is needed";
            ASSERT_EQ(runCommand(std::string("lame --quiet ") + c.lame + " '" + base + ".src.wav' '" + base + ".mp3'"), 0)
                << "lame is needed";
            ASSERT_EQ(runCommand("mpg123 -q -w '" + base + ".ref.wav' '" + base + ".mp3'"), 0) << "mpg123 is needed";
        }
    }
    static void TearDownTestSuite() { files_.reset(); }

    static fs::path file(const char* name, const char* suffix) {
        return files_->path() / (std::string(name) + suffix);
    }

    test::ImportSandbox sandbox;
    test::RecordingUiBridge ui;
    test::RecordingWaveInput input;
    static std::unique_ptr<test::TempDir> files_;
};

std::unique_ptr<test::TempDir> Mp3Import::files_;

TEST_F(Mp3Import, DecodesToTheSameSamplesAsTheReferenceDecoder) {
    for (const Mp3Case& c : kCases) {
        SCOPED_TRACE(c.name);
        input.opened.clear();
        ui.clear();
        const fs::path mp3 = file(c.name, ".mp3");
        const fs::path wavePath = sandbox.tdir() / (std::string(c.name) + ".wav");
        // A stale wave of the same name from an earlier import is replaced.
        fs::create_directories(sandbox.tdir());
        test::writeFileBytes(wavePath, {1, 2, 3});

        ASSERT_EQ(openMp3File(mp3, input), kMp3Opened);
        EXPECT_TRUE(ui.boxes().empty());
        ASSERT_EQ(input.opened, std::vector<fs::path>{wavePath});
        EXPECT_GT(input.prepareCalls, 0);

        const auto wave = readWave(wavePath);
        const auto ref = readWave(file(c.name, ".ref.wav"));
        const auto src = readWave(file(c.name, ".src.wav"));
        ASSERT_TRUE(wave && ref && src);
        // The 46-byte layout: an 18-byte format chunk, then the data chunk.
        EXPECT_EQ(wave->dataOffset, 46u);
        EXPECT_EQ(wave->formatChunkSize, 18u);
        EXPECT_EQ(wave->riffSize, wave->fileSize - 8);
        EXPECT_EQ(wave->fileSize, 46 + wave->data.size());
        EXPECT_EQ(wave->formatTag, 1);
        EXPECT_EQ(wave->bits, 16);
        EXPECT_EQ(wave->channels, c.channels);
        EXPECT_EQ(wave->blockAlign, 2 * c.channels);
        EXPECT_EQ(wave->rate, c.rate);
        EXPECT_EQ(wave->byteRate, c.rate * 2 * c.channels);

        EXPECT_EQ(wave->data.size(), ref->data.size());
        EXPECT_TRUE(wave->data == ref->data) << "samples differ from the reference decoder";
        if (c.gapless) {
            EXPECT_EQ(wave->data.size(), src->data.size());  // exactly the source's length
        } else {
            EXPECT_GT(wave->data.size(), src->data.size());  // encoder delay and padding kept
        }
    }
}

TEST_F(Mp3Import, ShowsProgressAndOffersTheSongDuration) {
    // Whole seconds of each stream, also for one without an encoder tag.
    const std::pair<const char*, float> cases[] = {{"stereo", 3.0f}, {"untagged", 2.0f}, {"mono", 1.0f}};
    for (const auto& [name, seconds] : cases) {
        SCOPED_TRACE(name);
        ui.clear();
        ASSERT_EQ(openMp3File(file(name, ".mp3"), input), kMp3Opened);
        EXPECT_EQ(input.offeredDuration, seconds);
        const auto log = ui.progressLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.front(), std::string("show:Processing '") + name + ".mp3'...");
        EXPECT_EQ(log.back(), "close");
        // The bar follows the bytes fed, one step per 16 KB piece.
        int last = 0;
        for (std::size_t i = 1; i + 1 < log.size(); ++i) {
            ASSERT_EQ(log[i].rfind("update:", 0), 0u);
            const int percent = std::stoi(log[i].substr(7));
            EXPECT_GT(percent, last);
            EXPECT_LT(percent, 100);
            last = percent;
        }
    }
}

TEST_F(Mp3Import, StartsAtTheChosenTime) {
    const auto full = readWave(file("stereo", ".ref.wav"));
    ASSERT_TRUE(full);
    const double fullSeconds = static_cast<double>(full->data.size()) / (44100 * 4);
    struct Case {
        float start;
        double lowSeconds, highSeconds;
    };
    // 1 s of a file whose duration reads as 3 s starts a third into its bytes
    // (about 1.1 s of its 3.3 s); a start at or beyond the duration is ignored.
    const Case cases[] = {{1.0f, fullSeconds - 1.3, fullSeconds - 0.9}, {3.0f, fullSeconds, fullSeconds},
                          {7.0f, fullSeconds, fullSeconds}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        input.chosenStart = c.start;
        input.opened.clear();
        ASSERT_EQ(openMp3File(file("stereo", ".mp3"), input), kMp3Opened);
        ASSERT_EQ(input.opened.size(), 1u);
        const auto wave = readWave(input.opened[0]);
        ASSERT_TRUE(wave);
        const double seconds = static_cast<double>(wave->data.size()) / (44100 * 4);
        EXPECT_GE(seconds, c.lowSeconds - 0.03);
        EXPECT_LE(seconds, c.highSeconds + 0.03);
        if (c.start >= 3.0f) {
            EXPECT_TRUE(wave->data == full->data);
        }
    }
}

TEST_F(Mp3Import, MissingOrIncompleteLibraryDisablesOnlyTheImport) {
    // A name that does not exist, and a real library without the decoder's functions.
    for (const char* name : {"libmpg123-absent.so.0", "libm.so.6"}) {
        SCOPED_TRACE(name);
        ui.clear();
        mp3ImportState().libraryFileName = name;
        EXPECT_EQ(openMp3File(file("stereo", ".mp3"), input), kMp3LibraryMissing);
        ASSERT_EQ(ui.texts(), std::vector<std::string>{loadResString(11569)});
        EXPECT_EQ(ui.boxes()[0].kind, MessageKind::Error);
        EXPECT_EQ(input.prepareCalls, 0);
        EXPECT_TRUE(input.opened.empty());
        EXPECT_FALSE(fs::exists(importWavePath("stereo.mp3")));
    }
    resetMp3ImportState();
    ui.clear();
    EXPECT_EQ(openMp3File(file("stereo", ".mp3"), input), kMp3Opened);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(input.opened.size(), 1u);
}

TEST_F(Mp3Import, FailuresLeaveNoWaveAndOpenNothing) {
    const fs::path noise = sandbox.path() / "notes.mp3";
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "not audio at all, only text\n";
    test::writeFileBytes(noise, std::vector<std::uint8_t>(text.begin(), text.end()));
    const fs::path empty = sandbox.path() / "empty.mp3";
    test::writeFileBytes(empty, {});
    // A truncated MP3: the decoder keeps what it can; the import still completes.
    auto bytes = test::readFileBytes(file("stereo", ".mp3"));
    bytes.resize(bytes.size() / 2);
    const fs::path half = sandbox.path() / "half.mp3";
    test::writeFileBytes(half, bytes);

    struct Case {
        fs::path path;
        int result;
        std::string message;  // start of the one message shown
    };
    const Case cases[] = {
        {sandbox.path() / "missing.mp3", kMp3FileError, loadResString(10319)},
        {noise, kMp3DecoderError, loadResString(11568)},
        {empty, kMp3DecoderError, loadResString(11568)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        ui.clear();
        input.opened.clear();
        EXPECT_EQ(openMp3File(c.path, input), c.result);
        const auto boxes = ui.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.rfind(c.message, 0), 0u) << boxes[0].text;
        EXPECT_GT(boxes[0].text.size(), loadResString(11568).size());  // with the reason
        EXPECT_TRUE(input.opened.empty());
        EXPECT_FALSE(fs::exists(importWavePath(c.path)));
        if (fs::exists(sandbox.tdir())) {
            EXPECT_TRUE(fs::is_empty(sandbox.tdir()));
        }
    }

    ui.clear();
    input.opened.clear();
    EXPECT_EQ(openMp3File(half, input), kMp3Opened);
    ASSERT_EQ(input.opened.size(), 1u);
    const auto wave = readWave(input.opened[0]);
    ASSERT_TRUE(wave);
    EXPECT_GT(wave->data.size(), 44100u * 4);
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// Where a stretch of stereo samples lies among others, every sample within
// one step of it (the decoder's rounding after it has found the stream again
// may differ by one from that of an unbroken decode); -1 when nowhere.
std::ptrdiff_t findSamples(const std::vector<std::int16_t>& in, const std::vector<std::int16_t>& what) {
    const auto near = [&](std::size_t at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (std::abs(in[at + i] - what[i]) > 1) return false;
        return true;
    };
    for (std::size_t at = 0; at + what.size() <= in.size(); at += 2)
        if (near(at, 128) && near(at, what.size())) return static_cast<std::ptrdiff_t>(at);
    return -1;
}

// An MP3 with 4 KB of damage in its middle (noise, or bytes wiped to zero):
// the audio before the damage and, once the decoder has found the stream
// again, the audio after it are read, sample for sample as the whole file
// decodes there. One message says where the damage lies and about how much
// was left out.
TEST_F(Mp3Import, DamageInTheMiddleIsSteppedOverAndTold) {
    const auto whole = test::readFileBytes(file("stereo", ".mp3"));
    const auto ref = readWave(file("stereo", ".ref.wav"));
    ASSERT_TRUE(ref);
    constexpr std::size_t kSecond = 44100 * 4;
    for (const bool wiped : {false, true}) {
        SCOPED_TRACE(wiped ? "wiped" : "noise");
        auto bytes = whole;
        std::uint32_t seed = 12345;
        for (std::size_t i = 0; i < 4096; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bytes[bytes.size() / 2 + i] = wiped ? 0 : static_cast<std::uint8_t>(seed >> 24);
        }
        const fs::path damaged = sandbox.path() / "damaged.mp3";
        test::writeFileBytes(damaged, bytes);
        ui.clear();
        input.opened.clear();
        ASSERT_EQ(openMp3File(damaged, input), kMp3Opened);
        ASSERT_EQ(input.opened.size(), 1u);
        const auto wave = readWave(input.opened[0]);
        ASSERT_TRUE(wave);
        // The first second as the whole file gives it.
        ASSERT_GT(wave->data.size(), kSecond);
        EXPECT_TRUE(std::equal(ref->data.begin(), ref->data.begin() + kSecond, wave->data.begin()));
        // Half a second from near the end of the whole file is found in the
        // wave: the audio after the damage was read.
        const std::vector<std::int16_t> whole16 = samplesOf(ref->data);
        const std::vector<std::int16_t> read16 = samplesOf(wave->data);
        const auto end = whole16.end() - 44100 * 2 / 5;
        EXPECT_GE(findSamples(read16, std::vector<std::int16_t>(end - 44100, end)), 44100 * 2);
        // A little was left out, no more than the damage holds.
        EXPECT_LT(wave->data.size(), ref->data.size() + kSecond / 10);
        EXPECT_GT(wave->data.size(), ref->data.size() - kSecond / 2);

        const auto boxes = ui.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageKind::Information);
        EXPECT_NE(boxes[0].text.find("'damaged.mp3' is damaged at 0:01."), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("about 0."), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("left out"), std::string::npos) << boxes[0].text;
    }
}

// The text of several places of damage, and of an amount that cannot be told.
TEST(Mp3DamageText, NamesEveryPlaceAndTheAmountWhereItIsKnown) {
    Mp3Damage damage;
    damage.places = {2.94, 3.2, 65.04, 70.5};  // the second is part of the first place
    damage.decodedSeconds = 100.0;
    EXPECT_EQ(mp3DamageText("song.mp3", damage, 100.8),
              "The MP3 file 'song.mp3' is damaged in 3 places, at 0:02.9, 1:05.0 and 1:10.5: about 0.8 seconds of it "
              "could not be read and were left out. The audio before and after the damage was read.");
    EXPECT_EQ(mp3DamageText("song.mp3", damage, 0.0),
              "The MP3 file 'song.mp3' is damaged in 3 places, at 0:02.9, 1:05.0 and 1:10.5: what could not be read "
              "there was left out. The audio before and after the damage was read.");
}

TEST_F(Mp3Import, RefusedTrackPreparationEndsQuietly) {
    input.refuse = true;
    EXPECT_EQ(openMp3File(file("stereo", ".mp3"), input), kMp3Opened);
    EXPECT_EQ(input.prepareCalls, 1);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_TRUE(input.opened.empty());
    EXPECT_FALSE(fs::exists(importWavePath("stereo.mp3")));
}

}  // namespace
}  // namespace cx
