// The live MIDI output: in its live-input modes the program sends the notes
// it recognises, and the echo of notes played on a MIDI keyboard, out of its
// own MIDI port "Quillmark Cantorixon" of the system's MIDI sequencer, and
// asks whether the host on the other side of the port is recording (the
// port's session, live_port_session.h). PortCntrl is the one entry: it turns
// every failure into an error code and text instead of an exception.
//
// The live-input code creates one controller per activation, sends from its
// polling thread and asks for the recording state on the user-interface
// thread; the error record is locked, so both may record errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/midi/midi_port.h"
#include "trackdoc/live_note_echo.h"

namespace cx {

// The exception of the live MIDI output classes, thrown and caught by value.
class MidiError {
public:
    MidiError(std::string text, std::int32_t code) : text_(std::move(text)), code_(code) {}
    std::int32_t GetCode() const { return code_; }
    std::string GetMessageText() const { return text_; }

private:
    std::string text_;
    std::int32_t code_;
};

// Sends three-byte MIDI messages (status, first and second data byte).
class Player {
public:
    virtual ~Player() = default;
    virtual bool sendMessage(const std::uint8_t* message) = 0;
};

// A MIDI output port that knows whether the receiving side records.
class Port {
public:
    virtual ~Port() = default;
    virtual int isRecording() = 0;
    virtual bool openPort() = 0;

protected:
    int propertyItem = 1;
};

// Opens the program's own port: the system's by default, a test's own.
using VirtualMidiPortOpener = std::function<std::unique_ptr<midi::MidiOutPort>(
    const std::string& name, midi::MidiStatus* status, std::string* error)>;
void setVirtualMidiPortOpener(VirtualMidiPortOpener opener);

// The program's own port of the system's MIDI sequencer.
class VirtualPort : public Port {
public:
    VirtualPort();
    ~VirtualPort() override;
    // False when the system has no MIDI sequencer; throws MidiError when it
    // refuses the port.
    bool openPort() override;
    // Non-zero while a client reads the port and its host records.
    int isRecording() override;
    midi::MidiOutPort* outPort() const { return port_.get(); }

private:
    std::unique_ptr<midi::MidiOutPort> port_;
};

class VirtualPortPlayer : public Player {
public:
    // Throws MidiError without a port.
    explicit VirtualPortPlayer(VirtualPort* port);
    bool sendMessage(const std::uint8_t* message) override;

private:
    VirtualPort* port_;
};

class PortCntrl : public LiveMidiOutputPort {
public:
    PortCntrl();
    ~PortCntrl() override;
    PortCntrl(const PortCntrl&) = delete;
    PortCntrl& operator=(const PortCntrl&) = delete;

    // True when the port and its player are ready. A system without a MIDI
    // sequencer gives 0 and records nothing.
    int ActivatePort() override;
    // Non-zero while the receiving side records.
    int IsRecording() override;
    // Sends one three-byte message; true when it went out.
    int SendMidiMsg(const std::uint8_t* message) override;
    int SendMidiMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        const std::uint8_t message[3] = {status, data1, data2};
        return SendMidiMsg(message);
    }
    // The last recorded error (a copy).
    std::string GetErrorText() const override;
    std::int32_t GetErrorCode() const;
    bool isActive() const { return active_.load(); }

private:
    void recordError(std::int32_t code, std::string text);
    void recordNotActive();

    mutable std::mutex errorMutex_;
    std::int32_t errorCode_ = 0;
    std::string errorText_;
    std::atomic<bool> active_{false};
    std::unique_ptr<Port> port_;
    std::unique_ptr<Player> player_;
};

}  // namespace cx
