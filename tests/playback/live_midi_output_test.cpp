// The live MIDI output controller: activation on the program's own port,
// the messages it sends, the recording state of the port's session, and the
// error record.
#include "playback/live_midi_output.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/midi/fake_midi_port.h"
#include "playback/live_port_session.h"
#include "playback/segment_player.h"

namespace cx {
namespace {

// The port opener and the port session outlive any one controller, so state left by one test would
// reach the next; the fixture resets the session on both sides of a test and takes its opener away
// again afterwards.
class LiveMidiOutput : public ::testing::Test {
protected:
    void SetUp() override { resetLivePortSession(); }
    void TearDown() override {
        // A null opener brings back the machine's own one. The lambda set by useFakePort holds
        // this fixture's address and must not stay installed once the fixture is gone.
        setVirtualMidiPortOpener(nullptr);
        resetLivePortSession();
    }

    // The program's port is a fake one, handed over when opened.
    std::shared_ptr<midi::FakeMidiPort> useFakePort() {
        auto port = std::make_shared<midi::FakeMidiPort>();
        // The port is captured by value, so the lambda and each Forwarder share ownership with the
        // test, and the messages can still be read whatever the controller does with its own
        // object.
        setVirtualMidiPortOpener([port, this](const std::string& name, midi::MidiStatus* status, std::string*) {
            openedName = name;
            if (status) *status = midi::MidiStatus::Ok;
            return std::unique_ptr<midi::MidiOutPort>(new Forwarder(port));
        });
        return port;
    }

    // Passes everything to a port the test keeps.
    struct Forwarder final : midi::MidiOutPort {
        // The opener must hand over a unique_ptr, which would leave the test without access; this
        // thin object is given away instead, while the port behind it stays shared.
        explicit Forwarder(std::shared_ptr<midi::MidiOutPort> p) : to(std::move(p)) {}
        midi::MidiPortInfo info() const override { return to->info(); }
        // With ok false the send fails before it reaches the port, so the port behind it is not
        // called at all.
        bool send(const uint8_t* bytes, size_t length) override { return ok && to->send(bytes, length); }
        std::shared_ptr<midi::MidiOutPort> to;
        bool ok = true;
    };

    std::string openedName;
};

// A refused call changes the text but leaves the code at 0, so the code alone does not tell that
// something was recorded.
TEST_F(LiveMidiOutput, QueriesAndSendsBeforeActivationAreRefusedAndRecorded) {
    PortCntrl c;
    EXPECT_EQ(c.GetErrorText(), "No error recorded.");
    EXPECT_EQ(c.GetErrorCode(), 0);
    EXPECT_EQ(c.IsRecording(), 0);
    EXPECT_EQ(c.GetErrorText(), "Port has not been activated!");
    EXPECT_EQ(c.SendMidiMsg(0x90, 60, 72), 0);
    EXPECT_EQ(c.GetErrorText(), "Port has not been activated!");
    EXPECT_EQ(c.GetErrorCode(), 0);
}

TEST_F(LiveMidiOutput, WithoutASequencerActivationFailsQuietly) {
    setVirtualMidiPortOpener([](const std::string&, midi::MidiStatus* status, std::string* error) {
        *status = midi::MidiStatus::NoSequencer;
        *error = "The MIDI system is not available.";
        return std::unique_ptr<midi::MidiOutPort>();
    });
    PortCntrl c;
    EXPECT_EQ(c.ActivatePort(), 0);
    EXPECT_FALSE(c.isActive());
    EXPECT_EQ(c.GetErrorText(), "No error recorded.");
    EXPECT_EQ(c.GetErrorCode(), 0);

    // The same on this machine's own sequencer, when it has none.
    setVirtualMidiPortOpener(nullptr);
    // Activation is expected to fail just on a machine without a sequencer; with one, this part is
    // skipped, so the test does not depend on the machine.
    if (!midi::midiSequencerAvailable()) {
        PortCntrl system;
        EXPECT_EQ(system.ActivatePort(), 0);
        EXPECT_EQ(system.GetErrorText(), "No error recorded.");
    }
}

TEST_F(LiveMidiOutput, APortTheSystemRefusesIsRecordedWithItsCode) {
    setVirtualMidiPortOpener([](const std::string&, midi::MidiStatus* status, std::string* error) {
        *status = midi::MidiStatus::PortError;
        *error = "no room";
        return std::unique_ptr<midi::MidiOutPort>();
    });
    PortCntrl c;
    EXPECT_EQ(c.ActivatePort(), 0);
    // The recorded text is a fixed prefix followed by the opener's own error text, here "no room",
    // and the code is the opener's status as a number.
    EXPECT_EQ(c.GetErrorText(), "VirtualPort::openPort openVirtualMidiOutPort() no room");
    EXPECT_EQ(c.GetErrorCode(), static_cast<int>(midi::MidiStatus::PortError));
    EXPECT_EQ(c.SendMidiMsg(0x90, 60, 72), 0);
}

TEST_F(LiveMidiOutput, AnActivePortSendsThreeByteMessagesUnderItsOwnName) {
    auto port = useFakePort();
    PortCntrl c;
    ASSERT_EQ(c.ActivatePort(), 1);
    EXPECT_EQ(openedName, kOwnMidiPortName);
    const std::uint8_t on[3] = {0x90, 60, 72};
    EXPECT_EQ(c.SendMidiMsg(on), 1);
    // A note-on with velocity 0 goes out unchanged, with status 0x90, and is not turned into a
    // 0x80 note-off.
    EXPECT_EQ(c.SendMidiMsg(0x90, 60, 0), 1);
    const auto heard = port->messages();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x48}));
    EXPECT_EQ(heard[1].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x00}));
    EXPECT_EQ(c.GetErrorText(), "No error recorded.");
}

TEST_F(LiveMidiOutput, TheHostRecordsOnlyWhileAClientReadsThePortAndHasSaidSo) {
    useFakePort();
    PortCntrl c;
    ASSERT_EQ(c.ActivatePort(), 1);
    // The rows run in order against one session, so each expected state builds on the rows before
    // it. Bit 0 says that a client reads the port, bit 1 that its host records; IsRecording gives
    // 1 when both are set, as with 0x03, and 0 for 0x02.
    const struct {
        std::vector<std::uint8_t> poke;
        bool accepted;
        int recording;
    } steps[] = {
        {{}, false, 0},                 // no client yet
        {{0x01}, true, 0},              // a client reads the port
        {{0x03}, true, 1},              // and its host records
        {{0x02}, true, 0},              // recording without a reader counts for nothing
        {{0x07}, false, 0},             // undefined bits: refused, the state stays
        {{0x03, 0x00}, false, 0},       // not one byte
        {{0x03}, true, 1},
        {{0x00}, true, 0},              // the client leaves
    };
    for (const auto& s : steps) {
        // The first row has an empty poke and is not applied; it checks the state of a freshly
        // activated port.
        if (!s.poke.empty() || s.accepted) EXPECT_EQ(applyLivePortSessionPoke(s.poke), s.accepted);
        EXPECT_EQ(c.IsRecording(), s.recording) << int(s.poke.empty() ? -1 : s.poke[0]);
    }
    EXPECT_EQ(c.GetErrorText(), "No error recorded.");
}

TEST_F(LiveMidiOutput, AFailedSendReturnsZeroAndTheRecordIsSafeAcrossThreads) {
    auto port = std::make_shared<midi::FakeMidiPort>();
    Forwarder* forwarder = nullptr;
    setVirtualMidiPortOpener([&](const std::string&, midi::MidiStatus* status, std::string*) {
        *status = midi::MidiStatus::Ok;
        auto f = std::make_unique<Forwarder>(port);
        // The raw pointer is taken before ownership moves to the controller, and stays usable
        // while c keeps the port open.
        forwarder = f.get();
        return std::unique_ptr<midi::MidiOutPort>(std::move(f));
    });
    PortCntrl c;
    ASSERT_EQ(c.ActivatePort(), 1);
    forwarder->ok = false;
    EXPECT_EQ(c.SendMidiMsg(0x80, 60, 0), 0);
    // A send that fails on an active port is reported by the return value alone; the error record
    // is untouched.
    EXPECT_EQ(c.GetErrorText(), "No error recorded.");
    forwarder->ok = true;

    // The polling thread and the user-interface thread both record errors
    // of one controller.
    PortCntrl inactive;
    std::thread sender([&] {
        for (int i = 0; i < 5000; ++i) inactive.SendMidiMsg(0x90, 60, 64);
    });
    for (int i = 0; i < 5000; ++i) {
        // This call comes first so that the text is already set by this thread, even if the sender
        // has not yet run. Both threads record the same text, so the comparison holds in whatever
        // order they interleave.
        inactive.IsRecording();
        EXPECT_EQ(inactive.GetErrorText(), "Port has not been activated!");
    }
    // The sender uses the controller by reference, so it must finish before the controller leaves
    // scope.
    sender.join();
}

}  // namespace
}  // namespace cx
