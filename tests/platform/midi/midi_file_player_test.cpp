#include <gtest/gtest.h>


#include "platform/midi/fake_midi_port.h"
#include "platform/midi/midi_file_player.h"
#include "tests/platform/midi/midi_test_files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace cx::midi {
namespace {

using namespace std::chrono_literals;
using test::SmfTrack;

// Four notes, one every `gap` ticks at 480 to the quarter and 120 bpm (48
// ticks are 0.05 s), the file ending one gap after the last note-off.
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

double secondsBetween(WaitClock::TimePoint a, WaitClock::TimePoint b) { return std::chrono::duration<double>(b - a).count(); }

std::size_t eventsDueBy(const MidiSequence& seq, double seconds) {
    std::size_t n = 0;
    while (n < seq.events.size() && seq.events[n].seconds <= seconds + 1e-9) ++n;
    return n;
}

bool isAllNotesOff(const RecordedMidiMessage& m) { return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123; }

// The player and the port on a clock the test moves: the port notes the
// clock's time of each message.
struct ClockedPlayer {
    explicit ClockedPlayer(const MidiSequence& seq) : player(clock) {
        player.setPort(port);
        player.load(seq);
    }
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<FakeMidiPort> port = std::make_shared<FakeMidiPort>("Fake port", clock);
    MidiFilePlayer player;
};

TEST(MidiFilePlayer, SendsEachMessageAtItsTime) {
    const auto seq = fourNotes();
    ClockedPlayer p(seq);
    MidiFilePlayer& player = p.player;
    EXPECT_DOUBLE_EQ(player.lengthSeconds(), 0.4);
    const auto start = p.clock->now();
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    EXPECT_TRUE(player.isPlaying());
    // Up to each moment, exactly the messages that are due have gone out.
    for (double at : {0.0, 0.049, 0.05, 0.125, 0.3499, 0.35, 0.399}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(p.clock->runUntil(start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::duration<double>(at))));
        EXPECT_EQ(p.port->messages().size(), eventsDueBy(seq, at));
        EXPECT_NEAR(player.positionSeconds(), at, 1e-9);
        EXPECT_TRUE(player.isPlaying());
    }
    // The file ends at its length.
    ASSERT_TRUE(p.clock->runUntil(start + 400ms));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.positionSeconds(), 0.4);
    ASSERT_TRUE(p.clock->runFor(1s));
    const auto got = p.port->messages();
    ASSERT_EQ(got.size(), seq.events.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, seq.events[i].bytes) << i;
        EXPECT_NEAR(secondsBetween(start, got[i].time), seq.events[i].seconds, 1e-6) << i;
    }
    EXPECT_DOUBLE_EQ(player.positionSeconds(), 0.4);
}

TEST(MidiFilePlayer, PauseSilencesAndResumeContinues) {
    const auto seq = fourNotes();
    ClockedPlayer p(seq);
    MidiFilePlayer& player = p.player;
    const auto start = p.clock->now();
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    // Pause while the first note sounds.
    ASSERT_TRUE(p.clock->runUntil(start + 20ms));
    ASSERT_EQ(p.port->messages().size(), 1u);
    player.pause();
    EXPECT_TRUE(player.isPaused());
    EXPECT_FALSE(player.isPlaying());
    const double pausedAt = player.positionSeconds();
    EXPECT_NEAR(pausedAt, 0.02, 1e-9);
    auto got = p.port->messages();
    // The held note is ended, then every channel is silenced.
    ASSERT_EQ(got.size(), 1u + 1u + 32u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    for (uint8_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(got[2 + 2 * ch].bytes, (std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | ch), 64, 0}));
        EXPECT_EQ(got[3 + 2 * ch].bytes, (std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | ch), 123, 0}));
    }
    // Nothing more while paused, although the rest of the file falls due;
    // the position holds.
    ASSERT_TRUE(p.clock->runFor(1s));
    EXPECT_EQ(p.port->messages().size(), got.size());
    EXPECT_NEAR(player.positionSeconds(), pausedAt, 1e-9);
    EXPECT_TRUE(player.isPaused());
    // Resuming goes on from the paused position.
    EXPECT_EQ(player.resume(), MidiStatus::Ok);
    const auto resumed = p.clock->now();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(p.clock->runFor(1s));
    EXPECT_FALSE(player.isPlaying());
    got = p.port->messages();
    ASSERT_EQ(got.size(), 34u + seq.events.size() - 1);
    for (size_t i = 1; i < seq.events.size(); ++i) {
        const auto& m = got[33 + i];
        EXPECT_EQ(m.bytes, seq.events[i].bytes) << i;
        EXPECT_NEAR(secondsBetween(resumed, m.time), seq.events[i].seconds - pausedAt, 1e-6) << i;
    }
    EXPECT_EQ(player.resume(), MidiStatus::InvalidCall);
}

TEST(MidiFilePlayer, StopSendsAllNotesOff) {
    ClockedPlayer p(fourNotes());
    MidiFilePlayer& player = p.player;
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    ASSERT_TRUE(p.clock->runFor(110ms));  // the first note, and the second one sounding
    ASSERT_EQ(p.port->messages().size(), 3u);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isPaused());
    EXPECT_EQ(player.positionSeconds(), 0.0);
    const auto got = p.port->messages();
    int allOff = 0;
    for (const auto& m : got) allOff += isAllNotesOff(m);
    EXPECT_EQ(allOff, 16);
    EXPECT_TRUE(isAllNotesOff(got.back()));
    EXPECT_EQ(got[3].bytes, (std::vector<uint8_t>{0x80, 62, 0}));  // the held note ends first
    EXPECT_EQ(player.resume(), MidiStatus::InvalidCall);
    // Nothing plays on after the stop.
    ASSERT_TRUE(p.clock->runFor(1s));
    EXPECT_EQ(p.port->messages().size(), got.size());
}

TEST(MidiFilePlayer, PlaysOnTheSteadyClockUnlessGivenOne) {
    // Without a clock of its own the player times the file on the steady
    // clock: a file of one message at its start plays to its end.
    MidiSequence seq;
    seq.events.push_back({0.0, {0x90, 60, 100}});
    auto port = std::make_shared<FakeMidiPort>();
    MidiFilePlayer player;
    player.setPort(port);
    player.load(seq);
    ASSERT_EQ(player.play(), MidiStatus::Ok);
    ASSERT_TRUE(port->waitForCount(1, 60s));
    EXPECT_EQ(port->messages()[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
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
