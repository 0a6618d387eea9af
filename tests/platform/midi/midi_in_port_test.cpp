// MIDI input ports: the fake port tests play, and the sequencer's sources
// (listed and opened only where the machine has a MIDI sequencer).
#include "platform/midi/midi_in_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/midi/fake_midi_in_port.h"

namespace cx::midi {
namespace {

using namespace std::chrono_literals;

// Messages wait in the port until read takes them, and each carries its own time and length.
TEST(FakeMidiInPort, DeliversWhatIsPlayedInOrderStampedAndOnlyOnce) {
    FakeMidiInPort port("Keys");
    EXPECT_EQ(port.info().name, "Keys");
    EXPECT_EQ(port.info().kind, MidiPortKind::Fake);
    // A limit of 0 ms only asks whether something is waiting, so the test never blocks here.
    EXPECT_FALSE(port.waitForEvents(0ms));
    port.setTime(4.0);
    port.play(0x90, 60, 100);       // stamped with its clock
    port.play(0x80, 60, 0, 4.5);    // stamped as the test says
    // A program change (0xC0) has a single data byte, so the length checked below is 2 and the
    // third argument does not count.
    port.play(0xC0, 7, 0, 4.6);     // a two-byte message
    EXPECT_TRUE(port.waitForEvents(0ms));
    std::vector<MidiInEvent> events;
    ASSERT_EQ(port.read(events), 3u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].time, 4.0);
    EXPECT_EQ(events[0].status, 0x90);
    EXPECT_EQ(events[0].data1, 60);
    EXPECT_EQ(events[0].data2, 100);
    EXPECT_EQ(events[0].length, 3);
    EXPECT_EQ(events[1].time, 4.5);
    EXPECT_EQ(events[2].length, 2);
    // The first read emptied the port. The vector keeps its three events, so a caller who reuses
    // it has to clear it.
    EXPECT_EQ(port.read(events), 0u);
    EXPECT_EQ(events.size(), 3u);
}

TEST(FakeMidiInPort, AWaitingReaderWakesWhenAMessageArrives) {
    FakeMidiInPort port;
    // Either order is fine: if the message comes before the wait begins, the wait finds it already
    // there. The 5 s only limit how long a failure takes.
    std::thread player([&] { port.play(0x90, 64, 90); });
    EXPECT_TRUE(port.waitForEvents(5s));
    player.join();
}

// Unplugging closes the port to new messages but does not discard those that came before, so a
// reader can still collect them.
TEST(FakeMidiInPort, UnpluggedItKeepsWhatArrivedAndTakesNothingMore) {
    FakeMidiInPort port;
    port.play(0x90, 60, 100, 1.0);
    EXPECT_TRUE(port.connected());
    port.unplug();
    EXPECT_FALSE(port.connected());
    port.play(0x90, 62, 100, 2.0);
    std::vector<MidiInEvent> events;
    ASSERT_EQ(port.read(events), 1u);
    EXPECT_EQ(events[0].data1, 60);
    // A waiting reader is not kept waiting.
    EXPECT_FALSE(port.waitForEvents(5s));
}

TEST(FakeMidiInPort, ItsClockCanBeTheTestsOwnFunction) {
    double t = 7.25;
    // The lambda holds t by reference, so the assignment below moves the port's clock without
    // another call to it.
    FakeMidiInPort port("Keys", [&] { return t; });
    EXPECT_EQ(port.now(), 7.25);
    t = 8.0;
    port.play(0x90, 60, 1);
    std::vector<MidiInEvent> events;
    // The message was played without a time, so its stamp is what the function returned, 8.0 and
    // not the earlier 7.25.
    port.read(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 8.0);
}

TEST(MidiInPorts, WithoutASequencerThereAreNoSourcesAndOpeningOneFailsQuietly) {
    if (midiSequencerAvailable()) GTEST_SKIP() << "This machine has a MIDI sequencer";
    EXPECT_TRUE(enumerateMidiInPorts().empty());
    MidiStatus status = MidiStatus::Ok;
    std::string error;
    EXPECT_EQ(openMidiInPort("alsa:Keyboard 20:0", &status, &error), nullptr);
    EXPECT_EQ(status, MidiStatus::NoSequencer);
    EXPECT_FALSE(error.empty());
    // An id without the "alsa:" prefix is reported as an unknown port even here, so the two
    // failures stay distinct on a machine without a sequencer.
    EXPECT_EQ(openMidiInPort("nothing", &status, &error), nullptr);
    EXPECT_EQ(status, MidiStatus::PortNotFound);
}

TEST(MidiInPorts, WithASequencerAProgramsVirtualPortIsASourceWhoseMessagesArriveStamped) {
    if (!midiSequencerAvailable())
        GTEST_SKIP() << "This machine has no ALSA MIDI sequencer (/dev/snd/seq), so no virtual port can be made";
    std::unique_ptr<MidiOutPort> client = openVirtualMidiOutPort("Cantorixon Test Source");
    ASSERT_TRUE(client);
    std::string id;
    // Only the start of the name is compared, since the listed name may go on after the one given.
    // The id found this way is what openMidiInPort takes.
    for (const MidiPortInfo& p : enumerateMidiInPorts())
        if (p.name.rfind("Cantorixon Test Source", 0) == 0) id = p.id;
    ASSERT_FALSE(id.empty());
    std::unique_ptr<MidiInPort> in = openMidiInPort(id);
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->connected());
    // Read from the port's own clock, the one its stamps are compared with below; another clock
    // could have a different zero.
    const double before = in->now();
    ASSERT_TRUE(client->sendMessage(0x90, 60, 100));
    ASSERT_TRUE(in->waitForEvents(5s));
    std::vector<MidiInEvent> events;
    ASSERT_EQ(in->read(events), 1u);
    EXPECT_EQ(events[0].status, 0x90);
    EXPECT_EQ(events[0].data1, 60);
    EXPECT_GE(events[0].time, before);
    // The source goes away: the port says so.
    client.reset();
    // Destroying the client removed its virtual port, and the input port has to notice this
    // without a further message.
    EXPECT_FALSE(in->connected());
}

}  // namespace
}  // namespace cx::midi
