// Output ports of the ALSA MIDI sequencer through RtMidi, and the program's
// own virtual port.
#include <alsa/asoundlib.h>
#include <RtMidi.h>

#include <mutex>

#include "platform/audio/sound_library_setup.h"
#include "platform/midi/sequencer_ports.h"

namespace cx::midi::detail {

namespace {

// What follows this prefix in an identifier is the port name exactly as RtMidi gives it.
constexpr const char* kIdPrefix = "alsa:";
constexpr const char* kClientName = "Quillmark Cantorixon";

// RtMidi prints its errors unless it has an error callback, and then it no
// longer throws: the callback records the error for the caller to see.
struct ErrorRecord {
    std::mutex mutex;
    bool failed = false;
    std::string text;
};

// The data pointer is the ErrorRecord given to setErrorCallback, so that record must live as long
// as the client does.
void recordError(RtMidiError::Type type, const std::string& text, void* data) {
    // Warnings leave the record untouched, so a send that only warned still counts as sent.
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    auto* record = static_cast<ErrorRecord*>(data);
    std::lock_guard<std::mutex> lock(record->mutex);
    record->failed = true;
    record->text = text;
}

// A client of the sequencer, or null. The constructor throws when the
// sequencer cannot be opened, before an error callback can be installed;
// midiSequencerAvailable() is asked first so that nothing is printed.
std::unique_ptr<RtMidiOut> openClient(const std::string& clientName, ErrorRecord& errors, std::string* why) {
    if (!midiSequencerAvailable()) {
        if (why) *why = "The MIDI system is not available.";
        return nullptr;
    }
    try {
        auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName);
        // The client keeps the bare address of the record. Callers that hand the client on hold
        // the record in a unique_ptr, since moving that pointer leaves the record where it is.
        out->setErrorCallback(&recordError, &errors);
        return out;
    } catch (const RtMidiError& e) {
        if (why) *why = e.getMessage();
        return nullptr;
    }
}

// Owns one opened client, for a listed port or for the virtual one, and turns errors recorded by
// the callback into the result of send.
class SequencerOutPort final : public MidiOutPort {
public:
    SequencerOutPort(MidiPortInfo info, std::unique_ptr<ErrorRecord> errors, std::unique_ptr<RtMidiOut> out)
        : info_(std::move(info)), errors_(std::move(errors)), out_(std::move(out)) {}
    ~SequencerOutPort() override { out_.reset(); }

    MidiPortInfo info() const override { return info_; }

    bool send(const uint8_t* bytes, size_t length) override {
        {
            // Clears the outcome of the previous send, so one failure does not mark later messages
            // as failed. The lock has to be released before sendMessage: recordError takes the
            // same mutex during that call, and holding it here would deadlock.
            std::lock_guard<std::mutex> lock(errors_->mutex);
            errors_->failed = false;
        }
        out_->sendMessage(bytes, length);
        std::lock_guard<std::mutex> lock(errors_->mutex);
        return !errors_->failed;
    }

private:
    MidiPortInfo info_;
    std::unique_ptr<ErrorRecord> errors_;  // outlives out_, which points at it
    std::unique_ptr<RtMidiOut> out_;
};

}  // namespace

void appendSequencerOutPorts(std::vector<MidiPortInfo>& list, size_t maxEntries) {
    ErrorRecord errors;
    // Declared after errors, so it is destroyed first, while the record it points at still exists.
    auto client = openClient(kClientName, errors, nullptr);
    if (!client) return;
    const unsigned count = client->getPortCount();
    // The limit includes the entries that the list held on entry.
    for (unsigned i = 0; i < count && list.size() < maxEntries; ++i) {
        const std::string name = client->getPortName(i);
        // The name is the only key for opening the port later, so a port without one is left out.
        if (!name.empty()) list.push_back({kIdPrefix + name, name, MidiPortKind::External});
    }
}

// A search backwards from position 0 can match only at the start, which makes this a prefix test.
bool isSequencerPortId(const std::string& id) { return id.rfind(kIdPrefix, 0) == 0; }

std::unique_ptr<MidiOutPort> openSequencerOutPort(const std::string& id, MidiStatus* status, std::string* error) {
    auto errors = std::make_unique<ErrorRecord>();
    std::string why;
    auto client = openClient(kClientName, *errors, &why);
    auto fail = [&](MidiStatus s, const std::string& text) -> std::unique_ptr<MidiOutPort> {
        if (status) *status = s;
        if (error) *error = text;
        return nullptr;
    };
    if (!client) return fail(MidiStatus::NoSequencer, why);
    // The identifier must have passed isSequencerPortId: substr throws for one shorter than the
    // prefix.
    const std::string name = id.substr(std::char_traits<char>::length(kIdPrefix));
    const unsigned count = client->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        // The index is looked up by name at each opening, because it can change as ports come and
        // go. When two ports share a name, the first is opened.
        if (client->getPortName(i) != name) continue;
        client->openPort(i, std::string(kClientName) + " output");
        // With the error callback installed openPort does not throw, so success is read from the
        // client and the reason from the record.
        if (!client->isPortOpen()) return fail(MidiStatus::PortError, errors->text);
        if (status) *status = MidiStatus::Ok;
        // The client that searched the list becomes the port's own, together with its record.
        return std::make_unique<SequencerOutPort>(MidiPortInfo{id, name, MidiPortKind::External}, std::move(errors),
                                                  std::move(client));
    }
    return fail(MidiStatus::PortNotFound, "The MIDI port " + name + " does not exist.");
}

std::unique_ptr<MidiOutPort> openVirtualOutPort(const std::string& name, MidiStatus* status, std::string* error) {
    auto errors = std::make_unique<ErrorRecord>();
    std::string why;
    auto client = openClient(name, *errors, &why);
    auto fail = [&](MidiStatus s, const std::string& text) -> std::unique_ptr<MidiOutPort> {
        if (status) *status = s;
        if (error) *error = text;
        return nullptr;
    };
    if (!client) return fail(MidiStatus::NoSequencer, why);
    client->openVirtualPort(name);
    // Success is judged by the record alone here: it is fresh, so a failure in it comes from this
    // client.
    if (errors->failed) return fail(MidiStatus::PortError, errors->text);
    if (status) *status = MidiStatus::Ok;
    return std::make_unique<SequencerOutPort>(MidiPortInfo{"virtual:" + name, name, MidiPortKind::Virtual},
                                              std::move(errors), std::move(client));
}

}  // namespace cx::midi::detail

namespace cx::midi {

bool midiSequencerAvailable() {
    // Has to come before snd_seq_open, the call that could otherwise print when there is no
    // sequencer.
    audio::detail::quietSoundLibraries();
    snd_seq_t* seq = nullptr;
    // A trial opening, closed at once. It tells the state of this moment only, so a later opening
    // can still fail, and openClient catches the exception for that case.
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_close(seq);
    return true;
}

}  // namespace cx::midi
