// Input ports of the ALSA MIDI sequencer through RtMidi: every source the
// sequencer lists (keyboards, other programs' output ports).
#include <alsa/asoundlib.h>
#include <RtMidi.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/midi/sequencer_ports.h"

namespace cx::midi::detail {

namespace {

constexpr const char* kIdPrefix = "alsa:";
constexpr const char* kClientName = "Quillmark Cantorixon";

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct ErrorRecord {
    std::mutex mutex;
    bool failed = false;
    std::string text;
};

void recordError(RtMidiError::Type type, const std::string& text, void* data) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    auto* record = static_cast<ErrorRecord*>(data);
    std::lock_guard<std::mutex> lock(record->mutex);
    record->failed = true;
    record->text = text;
}

// An input client of the sequencer, or null. midiSequencerAvailable() is
// asked first: RtMidi prints its error when the sequencer cannot be opened.
std::unique_ptr<RtMidiIn> openClient(ErrorRecord& errors, std::string* why) {
    if (!midiSequencerAvailable()) {
        if (why) *why = "The MIDI system is not available.";
        return nullptr;
    }
    try {
        auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
        in->setErrorCallback(&recordError, &errors);
        return in;
    } catch (const RtMidiError& e) {
        if (why) *why = e.getMessage();
        return nullptr;
    }
}

// The sequencer address at the end of a port name as RtMidi gives it
// ("<client name>:<port name> <client>:<port>"); false when there is none.
bool addressOf(const std::string& name, int& client, int& port) {
    const std::size_t space = name.rfind(' ');
    if (space == std::string::npos) return false;
    char rest = 0;
    return std::sscanf(name.c_str() + space + 1, "%d:%d%c", &client, &port, &rest) == 2;
}

class SequencerInPort final : public QueuedMidiInPort {
public:
    SequencerInPort(MidiPortInfo info, std::unique_ptr<ErrorRecord> errors, std::unique_ptr<RtMidiIn> in)
        : info_(std::move(info)), errors_(std::move(errors)), in_(std::move(in)) {}

    // Starts receiving from the source at the client's port index; false
    // (with the reason) when the sequencer refuses.
    bool open(unsigned index, std::string& why) {
        // Only channel messages: no system exclusive, timing or active sensing.
        in_->ignoreTypes(true, true, true);
        in_->setCallback(&SequencerInPort::received, this);
        in_->openPort(index, std::string(kClientName) + " input");
        if (!in_->isPortOpen()) {
            why = errors_->text;
            return false;
        }
        // The sequencer is asked whether the source still exists.
        if (addressOf(info_.name, client_, port_) &&
            snd_seq_open(&query_, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
            query_ = nullptr;
        return true;
    }

    ~SequencerInPort() override {
        in_->cancelCallback();
        in_.reset();
        if (query_) snd_seq_close(query_);
    }

    MidiPortInfo info() const override { return info_; }
    double now() const override { return steadySeconds(); }

    bool connected() const override {
        if (!QueuedMidiInPort::connected()) return false;
        {
            std::lock_guard<std::mutex> lock(errors_->mutex);
            if (errors_->failed) return false;
        }
        if (!query_) return true;
        std::lock_guard<std::mutex> lock(queryMutex_);
        snd_seq_port_info_t* portInfo = nullptr;
        snd_seq_port_info_alloca(&portInfo);
        return snd_seq_get_any_port_info(query_, client_, port_, portInfo) >= 0;
    }

private:
    static void received(double, std::vector<unsigned char>* message, void* data) {
        if (!message || message->empty() || message->size() > 3) return;
        MidiInEvent e;
        e.time = steadySeconds();
        e.length = static_cast<std::uint8_t>(message->size());
        e.status = (*message)[0];
        if (message->size() > 1) e.data1 = (*message)[1];
        if (message->size() > 2) e.data2 = (*message)[2];
        static_cast<SequencerInPort*>(data)->deliver(e);
    }

    MidiPortInfo info_;
    std::unique_ptr<ErrorRecord> errors_;  // outlives in_, which points at it
    std::unique_ptr<RtMidiIn> in_;
    int client_ = -1;
    int port_ = -1;
    snd_seq_t* query_ = nullptr;
    mutable std::mutex queryMutex_;
};

}  // namespace

void appendSequencerInPorts(std::vector<MidiPortInfo>& list, size_t maxEntries) {
    ErrorRecord errors;
    auto client = openClient(errors, nullptr);
    if (!client) return;
    const unsigned count = client->getPortCount();
    for (unsigned i = 0; i < count && list.size() < maxEntries; ++i) {
        const std::string name = client->getPortName(i);
        if (!name.empty()) list.push_back({kIdPrefix + name, name, MidiPortKind::External});
    }
}

std::unique_ptr<MidiInPort> openSequencerInPort(const std::string& id, MidiStatus* status, std::string* error) {
    auto errors = std::make_unique<ErrorRecord>();
    std::string why;
    auto client = openClient(*errors, &why);
    auto fail = [&](MidiStatus s, const std::string& text) -> std::unique_ptr<MidiInPort> {
        if (status) *status = s;
        if (error) *error = text;
        return nullptr;
    };
    if (!client) return fail(MidiStatus::NoSequencer, why);
    const std::string name = id.substr(std::char_traits<char>::length(kIdPrefix));
    const unsigned count = client->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (client->getPortName(i) != name) continue;
        auto port = std::make_unique<SequencerInPort>(MidiPortInfo{id, name, MidiPortKind::External},
                                                      std::move(errors), std::move(client));
        if (!port->open(i, why)) return fail(MidiStatus::PortError, why);
        if (status) *status = MidiStatus::Ok;
        return port;
    }
    return fail(MidiStatus::PortNotFound, "The MIDI port " + name + " does not exist.");
}

}  // namespace cx::midi::detail
