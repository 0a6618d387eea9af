/*
 * Opens the program's own MIDI output port, sends three-byte messages through it and tells whether
 * the far side records. ActivatePort has to come first: it opens a VirtualPort and then builds the
 * VirtualPortPlayer that borrows it; until that succeeds, sending and asking return 0. The port
 * and player report trouble by throwing MidiError, which the controller catches and keeps as a
 * code and text under a mutex. The recording state is read from the live port session, not from
 * the port object.
 */
#include "playback/live_midi_output.h"

#include "playback/live_port_session.h"
#include "playback/segment_player.h"

namespace cx {

namespace {

constexpr const char* kNoErrorText = "No error recorded.";
constexpr const char* kNotActivatedText = "Port has not been activated!";
constexpr std::int32_t kOtherExceptionCode = 1;

VirtualMidiPortOpener& opener() {
    static VirtualMidiPortOpener f;
    return f;
}

}  // namespace

void setVirtualMidiPortOpener(VirtualMidiPortOpener f) { opener() = std::move(f); }

// ---- VirtualPort

VirtualPort::VirtualPort() { propertyItem = 1; }

VirtualPort::~VirtualPort() = default;

bool VirtualPort::openPort() {
    midi::MidiStatus status = midi::MidiStatus::Ok;
    std::string error;
    port_ = opener() ? opener()(kOwnMidiPortName, &status, &error)
                     : midi::openVirtualMidiOutPort(kOwnMidiPortName, &status, &error);
    if (port_) return true;
    // No sequencer: the port is simply not there.
    if (status == midi::MidiStatus::NoSequencer) return false;
    // The status doubles as the error code that ActivatePort records.
    throw MidiError("VirtualPort::openPort openVirtualMidiOutPort() " + error, static_cast<std::int32_t>(status));
}

// && binds tighter than ?:, so this is 1 only with an open port and a session whose client reads
// while its host records.
int VirtualPort::isRecording() { return port_ && livePortHostRecording() ? 1 : 0; }

// ---- VirtualPortPlayer

VirtualPortPlayer::VirtualPortPlayer(VirtualPort* port) : port_(port) {
    if (!port_ || !port_->outPort()) throw MidiError("VirtualPortPlayer::VirtualPortPlayer Invalid parameter", 0);
}

// Exactly three bytes are read, so the buffer must hold three even for a shorter message; null
// gives false.
bool VirtualPortPlayer::sendMessage(const std::uint8_t* message) {
    return message && port_->outPort()->send(message, 3);
}

// ---- PortCntrl

PortCntrl::PortCntrl() : errorText_(kNoErrorText) {}

PortCntrl::~PortCntrl() {
    // The player holds a raw pointer to the port, so it goes first.
    player_.reset();
    port_.reset();
}

void PortCntrl::recordError(std::int32_t code, std::string text) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorCode_ = code;
    errorText_ = std::move(text);
}

// Replaces the text only; GetErrorCode still returns the code of an earlier error.
void PortCntrl::recordNotActive() {
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorText_ = kNotActivatedText;
}

std::string PortCntrl::GetErrorText() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
}

std::int32_t PortCntrl::GetErrorCode() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorCode_;
}

int PortCntrl::ActivatePort() {
    try {
        auto port = std::make_unique<VirtualPort>();
        if (port->openPort()) {
            // The player takes the raw pointer before ownership moves to port_; the move leaves
            // the object where it is, so the pointer stays valid.
            player_ = std::make_unique<VirtualPortPlayer>(port.get());
            port_ = std::move(port);
        }
        active_ = port_ && player_;
        return active_ ? 1 : 0;
    } catch (const MidiError& e) {
        recordError(e.GetCode(), e.GetMessageText());
    } catch (...) {
        recordError(kOtherExceptionCode, "PortCntrl::ActivatePort Exception thrown!");
    }
    active_ = false;
    return 0;
}

int PortCntrl::IsRecording() {
    if (!active_) {
        recordNotActive();
        return 0;
    }
    try {
        return port_->isRecording();
    } catch (const MidiError& e) {
        recordError(e.GetCode(), e.GetMessageText());
    } catch (...) {
        recordError(kOtherExceptionCode, "PortCntrl::IsRecording Exception thrown!");
    }
    return 0;
}

int PortCntrl::SendMidiMsg(const std::uint8_t* message) {
    if (!active_) {
        recordNotActive();
        return 0;
    }
    try {
        return player_->sendMessage(message) ? 1 : 0;
    } catch (const MidiError& e) {
        recordError(e.GetCode(), e.GetMessageText());
    } catch (...) {
        recordError(kOtherExceptionCode, "PortCntrl::SendMidiMsg Exception thrown!");
    }
    return 0;
}

}  // namespace cx
