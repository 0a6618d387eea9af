// The command-string wave device: recording from a capture device paced by
// the test, editing the recording, saving it, and the errors of commands it
// cannot run.
#include "platform/audio/wave_command_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/audio/clocked_capture_device.h"
#include "platform/audio/wave_reader.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::audio {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kRate = 22050;

// Gives each test an open device called rec, with a manually paced capture source and a manually
// paced null output. Time passes for a recording only through capture. The source file holds three
// seconds of a known pattern to compare a saved recording with.
class WaveCommandDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir / "source.wav";
        samples.resize(kRate * 3);
        // Sample 0 is -10000, sample 1 is -9963, and sample 541 wraps round to -9983. 37 shares no
        // factor with 20000, so values repeat only after 20000 samples and a recording that starts
        // late or skips frames does not match.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
        test::writeWaveFile(source, kRate, 16, 1, test::int16Bytes(samples));
        commands.setInputOpener([this](int input, AudioStatus* status) -> std::unique_ptr<CaptureDevice> {
            lastInput = input;
            auto d = ClockedCaptureDevice::openFile(source, {Pacing::Manual, {}}, status);
            // The returned pointer hands the device to the command interface; this one only lets
            // the test advance it, and is valid only while the interface keeps the device.
            device = d.get();
            return d;
        });
        OutputStreamOptions output;
        output.device = OutputDeviceChoice::Null;
        // No test advances the output, so a play command cannot reach its end by itself and the
        // mode changes only by command.
        output.nullPacing = Pacing::Manual;
        commands.setOutputOptions(output);
        ASSERT_EQ(send("open new type waveaudio alias rec buffer 6"), 0);
        ASSERT_EQ(send("set rec time format samples"), 0);
        // The numbers have to agree: 1 channel of 16 bits is an alignment of 2 bytes, and 22050 *
        // 2 = 44100 bytes a second.
        ASSERT_EQ(send("set rec channels 1 samplespersec 22050 bitspersample 16 bytespersec 44100 alignment 2"), 0);
    }
    void TearDown() override { commands.closeAll(); }

    // Returns the error code, 0 for success. The text of the answer goes to reply, which the next
    // command overwrites.
    int send(const std::string& command) { return commands.send(command, reply); }
    std::string query(const std::string& command) {
        EXPECT_EQ(send(command), 0) << command;
        return reply;
    }
    // Moves the capture device on in steps the capture buffer holds.
    void capture(size_t frames) {
        // The status command after each step means that no more than one second of frames arrives
        // between two commands; 44100 frames go in two steps. device is null until the input
        // opener has run, so a record command has to come first.
        while (frames > 0) {
            const size_t n = std::min<size_t>(frames, kRate);
            device->advance(n);
            query("status rec position");
            frames -= n;
        }
    }
    std::vector<int16_t> savedSamples(const fs::path& path) {
        WaveReader reader;
        EXPECT_EQ(reader.open(path), AudioStatus::Ok);
        EXPECT_EQ(reader.format(), makePcmFormat(kRate, 16, 1));
        // Two bytes a frame, which holds for the 16-bit mono format expected just above.
        std::vector<uint8_t> bytes(reader.frameCount() * 2);
        reader.read(bytes.data(), reader.frameCount());
        return test::bytesToInt16(bytes.data(), bytes.size());
    }

    // Declared before commands and so destroyed after it: the directory is still there while the
    // command interface shuts down.
    test::TempDir dir;
    fs::path source;
    std::vector<int16_t> samples;
    WaveCommandInterface commands;
    ClockedCaptureDevice* device = nullptr;
    // Starts at a value other than -1, so that finding -1 shows the opener was really called with
    // it.
    int lastInput = -99;
    std::string reply;
};

TEST_F(WaveCommandDeviceTest, ARecordingHoldsWhatTheInputCapturedAndSavesAsAWaveFile) {
    EXPECT_EQ(query("status rec mode"), "stopped");
    EXPECT_EQ(query("status rec time format"), "samples");
    ASSERT_EQ(send("record rec insert"), 0);
    EXPECT_EQ(lastInput, -1);  // the default input
    EXPECT_EQ(query("status rec mode"), "recording");
    capture(kRate * 2);
    EXPECT_EQ(query("status rec position"), std::to_string(kRate * 2));
    ASSERT_EQ(send("stop rec"), 0);
    EXPECT_EQ(query("status rec mode"), "stopped");
    EXPECT_EQ(query("status rec length"), std::to_string(kRate * 2));

    // The space in the name makes the quotes in the save command necessary.
    const fs::path saved = dir / "take one.wav";
    ASSERT_EQ(send("save rec \"" + saved.string() + "\""), 0);
    const std::vector<int16_t> got = savedSamples(saved);
    // Asserted before the comparison, which runs over the length of got and would pass for a
    // recording cut short.
    ASSERT_EQ(got.size(), kRate * 2);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
    EXPECT_EQ(query("info rec file"), saved.string());
    // Milliseconds and bytes count the same recording.
    ASSERT_EQ(send("set rec time format ms"), 0);
    // 44100 frames at 22050 a second are 2000 ms, and at 2 bytes each 88200 bytes.
    EXPECT_EQ(query("status rec length"), "2000");
    ASSERT_EQ(send("set rec time format bytes"), 0);
    EXPECT_EQ(query("status rec length"), std::to_string(kRate * 4));
}

TEST_F(WaveCommandDeviceTest, InsertOverwriteDeleteAndSeekEditTheRecordingAtItsPosition) {
    ASSERT_EQ(send("record rec insert"), 0);
    capture(1000);
    ASSERT_EQ(send("stop rec"), 0);
    ASSERT_EQ(send("seek rec to 400"), 0);
    EXPECT_EQ(query("status rec position"), "400");
    // Deleting 100 .. 300 moves the position back by what went before it.
    ASSERT_EQ(send("delete rec from 100 to 300"), 0);
    // 1000 - 200 = 800 frames are left, and the position 400 lay behind the removed part, so it
    // becomes 400 - 200 = 200.
    EXPECT_EQ(query("status rec length"), "800");
    EXPECT_EQ(query("status rec position"), "200");
    ASSERT_EQ(send("seek rec to end"), 0);
    EXPECT_EQ(query("status rec position"), "800");
    // Overwriting from 0 keeps the length until it runs past the end.
    ASSERT_EQ(send("record rec overwrite from 0 to 500"), 0);
    // Offers 700 frames to a range of 500: the recording stops itself at 500 and the other 200 are
    // not taken. As 500 is short of the end at 800, the length does not change.
    capture(700);
    EXPECT_EQ(query("status rec mode"), "stopped");  // stopped at its "to"
    EXPECT_EQ(query("status rec length"), "800");
    EXPECT_EQ(query("status rec position"), "500");
    // Without a "to" the deletion runs to the end of the recording, and the position falls back to
    // 0 with it.
    ASSERT_EQ(send("delete rec from 0"), 0);
    EXPECT_EQ(query("status rec length"), "0");
    EXPECT_EQ(query("status rec position"), "0");
}

TEST_F(WaveCommandDeviceTest, PlayingPausesResumesAndStopsAtItsPosition) {
    ASSERT_EQ(send("record rec insert"), 0);
    capture(kRate);
    ASSERT_EQ(send("stop rec"), 0);
    ASSERT_EQ(send("play rec from 0"), 0);
    EXPECT_EQ(query("status rec mode"), "playing");
    ASSERT_EQ(send("pause rec"), 0);
    EXPECT_EQ(query("status rec mode"), "paused");
    ASSERT_EQ(send("resume rec"), 0);
    EXPECT_EQ(query("status rec mode"), "playing");
    ASSERT_EQ(send("stop rec"), 0);
    EXPECT_EQ(query("status rec mode"), "stopped");
    // A play range outside the recording is refused.
    EXPECT_EQ(send("play rec from 0 to 99999"), kWaveErrorOutOfRange);
}

TEST_F(WaveCommandDeviceTest, CommandsItCannotRunGiveTheirErrors) {
    struct Case {
        const char* command;
        int error;
    };
    // The cases share the device opened in SetUp: the duplicate alias needs rec to exist, and its
    // recording is still empty, so a seek to 999999 is out of range. A refused command must have
    // no effect: "record rec insert !" begins like a valid one, yet the mode is still stopped
    // after the loop.
    const Case cases[] = {
        {"frobnicate rec", kWaveErrorUnrecognizedCommand},
        {"status rec colour", kWaveErrorUnrecognizedKeyword},
        {"record rec insert !", kWaveErrorUnrecognizedKeyword},
        {"seek rec to 999999", kWaveErrorOutOfRange},
        {"seek rec to soon", kWaveErrorBadInteger},
        {"set rec time format fortnights", kWaveErrorBadTimeFormat},
        {"set rec bitspersample 12", kWaveErrorBadConstant},
        {"set rec input 42", kWaveErrorInvalidDeviceId},
        {"save rec", kWaveErrorFilenameRequired},
        {"save rec \"/no such folder/x.wav\"", kWaveErrorFileNotSaved},
        {"status other mode", kWaveErrorInvalidDeviceName},
        {"close other", kWaveErrorInvalidDeviceName},
        {"open new type waveaudio alias rec", kWaveErrorDuplicateAlias},
        {"open new type cdaudio alias disc", kWaveErrorInvalidDeviceName},
        {"open new type waveaudio", kWaveErrorNewRequiresAlias},
        {"play rec from \"0", kWaveErrorNoClosingQuote},
        {"", kWaveErrorMissingCommandString},
        {"status", kWaveErrorMissingDeviceName},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.command), c.error) << c.command;
        EXPECT_FALSE(waveCommandErrorText(c.error).empty());
    }
    // The device is still there and usable.
    EXPECT_EQ(query("status rec mode"), "stopped");
    EXPECT_EQ(query("capability rec can record"), "true");
    EXPECT_EQ(query("capability rec device type"), "waveaudio");
    ASSERT_EQ(send("close rec"), 0);
    // The same query worked before the close, so it is the alias that has gone.
    EXPECT_EQ(send("status rec mode"), kWaveErrorInvalidDeviceName);
}

TEST_F(WaveCommandDeviceTest, ANewFormatWaitsUntilTheRecordingIsEmptied) {
    ASSERT_EQ(send("record rec insert"), 0);
    capture(500);
    ASSERT_EQ(send("stop rec"), 0);
    // Succeeds at once but only stores the format: the 500 frames held are 16-bit at 22050 Hz and
    // would be misread under another one. The queries show the old format until the deletion
    // empties the recording.
    ASSERT_EQ(send("set rec samplespersec 11025 bitspersample 8"), 0);
    EXPECT_EQ(query("status rec samplespersec"), "22050");
    EXPECT_EQ(query("status rec length"), "500");
    ASSERT_EQ(send("delete rec from 0"), 0);
    EXPECT_EQ(query("status rec samplespersec"), "11025");
    EXPECT_EQ(query("status rec bitspersample"), "8");
    // The command did not name an alignment; it follows from the new format, 1 channel of 8 bits
    // making 1 byte.
    EXPECT_EQ(query("status rec alignment"), "1");
}

}  // namespace
}  // namespace cx::audio
