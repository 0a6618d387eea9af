/*
 * Checks a recording MIDI port, the listing and opening of output ports on a machine without a
 * sequencer, and the SoundFont lookup. The port test sends messages and reads the recorded copies
 * back. The sequencer test makes its main calls under a standard error capture and reads the
 * captured text before judging the results. It is skipped where a sequencer exists, and like the
 * lookup test it needs an installed SoundFont.
 */
#include <gtest/gtest.h>

#include "platform/midi/fake_midi_port.h"
#include "platform/midi/midi_port.h"
#include "platform/midi/soundfont.h"
#include "tests/platform/audio/audio_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::midi {
namespace {

TEST(FakeMidiPort, RecordsMessagesWithTheirArrivalTimes) {
    FakeMidiPort port;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.sendMessage(0x90, 60, 100));
    EXPECT_TRUE(port.sendMessage(0xC3, 19, 99));  // a program change is two bytes
    EXPECT_TRUE(port.sendMessage(0x80, 60, 0));
    const auto after = std::chrono::steady_clock::now();
    const auto got = port.messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0xC3, 19}));
    EXPECT_EQ(got[2].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_LE(before, got[0].time);
    EXPECT_LE(got[0].time, got[1].time);
    EXPECT_LE(got[2].time, after);
    // 0x40 has its high bit clear, so it cannot be a status byte. The refused call must leave the
    // three recorded messages as they are.
    EXPECT_FALSE(port.sendMessage(0x40));  // a data byte is no message
    EXPECT_EQ(port.messages().size(), 3u);
}

TEST(MidiPorts, WithoutASequencerOnlyTheSynthesizerIsListedAndNothingPrinted) {
    if (midiSequencerAvailable()) GTEST_SKIP() << "this machine has a MIDI sequencer";
    ASSERT_FALSE(findSoundFont().empty()) << "no General MIDI SoundFont installed";
    test::StderrCapture err;
    const auto ports = enumerateMidiOutPorts();
    // Both statuses start at Ok, so the NoSequencer expected below can only have been set by the
    // open calls.
    MidiStatus status = MidiStatus::Ok;
    std::string error;
    auto virtualPort = openVirtualMidiOutPort("Quillmark Cantorixon", &status, &error);
    MidiStatus missingStatus = MidiStatus::Ok;
    auto missing = openMidiOutPort("alsa:Some Synth:Port 1 20:0", &missingStatus);
    EXPECT_EQ(err.text(), "");

    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].id, kSynthPortId);
    EXPECT_EQ(ports[0].kind, MidiPortKind::SoftwareSynth);
    EXPECT_FALSE(virtualPort);
    EXPECT_EQ(status, MidiStatus::NoSequencer);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(missing);
    EXPECT_EQ(missingStatus, MidiStatus::NoSequencer);
    // An id without the "alsa:" prefix gives PortNotFound even when there is no sequencer. The
    // status still holds NoSequencer here, so the call has to overwrite it.
    EXPECT_FALSE(openMidiOutPort("nothing", &status));
    EXPECT_EQ(status, MidiStatus::PortNotFound);
}

TEST(SoundFont, SettingOverridesTheEnvironmentAndAMissingFileIsReported) {
    test::ScopedEnv env;
    env.set("CX_SOUNDFONT", "/nonexistent/env.sf2");
    std::string error;
    EXPECT_TRUE(findSoundFont(&error).empty());
    EXPECT_NE(error.find("/nonexistent/env.sf2"), std::string::npos);
    // The variable still names its own missing file, so an error with the setting's path shows
    // which of the two wins.
    setSoundFontSetting("/nonexistent/setting.sf2");
    EXPECT_TRUE(findSoundFont(&error).empty());
    EXPECT_NE(error.find("/nonexistent/setting.sf2"), std::string::npos);
    // The setting stays in force between calls, so it must be cleared and the variable unset
    // before the default search is reached.
    setSoundFontSetting({});
    env.unset("CX_SOUNDFONT");
    EXPECT_FALSE(findSoundFont().empty());
}

}  // namespace
}  // namespace cx::midi
