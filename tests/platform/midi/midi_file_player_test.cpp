#include <gtest/gtest.h>

#include <thread>

#include "platform/midi/fake_midi_port.h"
#include "platform/midi/midi_file_player.h"
#include "tests/platform/midi/midi_test_files.h"
#include "tests/support/temp_dir.h"

namespace cx::midi {
namespace {

using Clock = std::chrono::steady_clock;
using test::SmfTrack;

// Four short notes 0.1 s apart (480 ticks to the quarter at 120 bpm: 96
// ticks are 0.1 s), the file ending at 0.4 s.
// Four notes, one every `gap` ticks at 480 to the quarter (0.05 s for 48).
MidiSequence fourNotes(int gap = 48) {
    SmfTrack t;
    t.event(0, {0x90, 60, 100}).event(gap, {0x80, 60, 0});
    t.event(gap, {0x90, 62, 100}).event(gap, {0x80, 62, 0});
    t.event(gap, {0x90, 64, 100}).event(gap, {0x80, 64, 0});
    t.event(gap, {0x90, 65, 100}).event(gap, {0x80, 65, 0}).end(gap);
    MidiSequence seq;
    EXPECT_EQ(parseStandardMidiFile(test::smfBytes(0, 480, {t}), seq), MidiStatus::Ok);
    return seq;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool isAllNotesOff(const RecordedMidiMessage& m) { return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123; }

TEST(MidiFilePlayer, SendsEachMessageAtItsTime) {
    test::TempDir dir;
    const auto seq = fourNotes();
    auto port = std::make_shared<FakeMidiPort>();
    MidiFilePlayer player;
    player.setPort(port);
    player.load(seq);
    EXPECT_DOUBLE_EQ(player.lengthSeconds(), 0.4);
    const auto start = Clock::now();
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    const auto got = port->messages();
    ASSERT_EQ(got.size(), seq.events.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, seq.events[i].bytes) << i;
        EXPECT_NEAR(secondsBetween(start, got[i].time), seq.events[i].seconds, 0.05) << i;
    }
    EXPECT_DOUBLE_EQ(player.positionSeconds(), 0.4);
}

TEST(MidiFilePlayer, PauseSilencesAndResumeContinues) {
    // Events 0.25 s apart, so that a loaded machine's scheduling delays stay
    // well inside the gaps the test relies on.
    const auto seq = fourNotes(240);
    auto port = std::make_shared<FakeMidiPort>();
    MidiFilePlayer player;
    player.setPort(port);
    player.load(seq);
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    // Pause while the first note sounds.
    ASSERT_TRUE(port->waitForCount(1, std::chrono::seconds(5)));
    player.pause();
    EXPECT_TRUE(player.isPaused());
    EXPECT_FALSE(player.isPlaying());
    const double pausedAt = player.positionSeconds();
    EXPECT_LT(pausedAt, 0.25);
    auto got = port->messages();
    // The held note is ended, then every channel is silenced.
    ASSERT_EQ(got.size(), 1u + 1u + 32u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    for (uint8_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(got[2 + 2 * ch].bytes, (std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | ch), 64, 0}));
        EXPECT_EQ(got[3 + 2 * ch].bytes, (std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | ch), 123, 0}));
    }
    // Nothing more while paused, although the next note falls due.
    EXPECT_FALSE(port->waitForCount(got.size() + 1, std::chrono::milliseconds(300)));
    EXPECT_EQ(player.resume(), MidiStatus::Ok);
    const auto resumed = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    got = port->messages();
    ASSERT_EQ(got.size(), 34u + seq.events.size() - 1);
    for (size_t i = 1; i < seq.events.size(); ++i) {
        const auto& m = got[33 + i];
        EXPECT_EQ(m.bytes, seq.events[i].bytes) << i;
        EXPECT_NEAR(secondsBetween(resumed, m.time), seq.events[i].seconds - pausedAt, 0.1) << i;
    }
    EXPECT_EQ(player.resume(), MidiStatus::InvalidCall);
}

TEST(MidiFilePlayer, StopSendsAllNotesOff) {
    const auto seq = fourNotes();
    auto port = std::make_shared<FakeMidiPort>();
    MidiFilePlayer player;
    player.setPort(port);
    player.load(seq);
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    ASSERT_TRUE(port->waitForCount(1, std::chrono::seconds(5)));
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(player.positionSeconds(), 0.0);
    const auto got = port->messages();
    int allOff = 0;
    for (const auto& m : got) allOff += isAllNotesOff(m);
    EXPECT_EQ(allOff, 16);
    EXPECT_TRUE(isAllNotesOff(got.back()));
    EXPECT_EQ(player.resume(), MidiStatus::InvalidCall);
}

TEST(MidiFilePlayer, RefusesToPlayWithoutPortOrFile) {
    test::TempDir dir;
    MidiFilePlayer player;
    player.load(fourNotes());
    EXPECT_EQ(player.play(), MidiStatus::InvalidCall);  // no port
    player.setPort(std::make_shared<FakeMidiPort>());
    std::string error;
    test::writeBytes(dir / "bad.mid", {'M', 'T', 'h', 'd'});
    EXPECT_EQ(player.load(dir / "bad.mid", &error), MidiStatus::BadFileFormat);
    EXPECT_FALSE(error.empty());
    player.load(MidiSequence{});
    EXPECT_EQ(player.play(), MidiStatus::InvalidCall);  // nothing to play
}

}  // namespace
}  // namespace cx::midi
