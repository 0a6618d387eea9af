/*
 * Plays Standard MIDI Files on an output port picked from a list of ports. Initialise() makes the
 * file player; until then opening, loading and playing return the InvalidCall status.
 * GetPortInfo() fills the port list that OpenPort() later searches, and the port opened there
 * reaches the file player when Play() hands it over. The functions that list and open ports live
 * in one replaceable source shared by the whole program.
 */
#include "playback/segment_player.h"

#include "platform/midi/midi_file_player.h"
#include "platform/midi/midi_sequence.h"

namespace cx {

namespace {

constexpr int kPastLastPort = 1;
// The system list may hold the program's own ports besides the 256 offered.
constexpr std::size_t kMaxListedPorts = 1024;

int code(midi::MidiStatus status) { return static_cast<int>(status); }

// Takes every message and plays nothing.
class SilentPort final : public midi::MidiOutPort {
public:
    midi::MidiPortInfo info() const override { return {"silent", "No port", midi::MidiPortKind::External}; }
    bool send(const uint8_t*, size_t) override { return true; }
};

PlaybackPortSource systemPortSource() {
    PlaybackPortSource s;
    s.enumerate = [](std::size_t maxEntries) { return midi::enumerateMidiOutPorts(maxEntries); };
    s.open = [](const midi::MidiPortInfo& info) -> std::shared_ptr<midi::MidiOutPort> {
        return midi::openMidiOutPort(info.id);
    };
    return s;
}

}  // namespace

// The colon keeps longer names apart: the own name followed by ":0" matches, the own name followed
// by "2" does not.
bool isOwnMidiPortName(const std::string& name) {
    const std::string own = kOwnMidiPortName;
    return name == own || name.rfind(own + ":", 0) == 0;
}

PlaybackPortSource& playbackPortSource() {
    static PlaybackPortSource source = systemPortSource();
    return source;
}

void resetPlaybackPortSource() { playbackPortSource() = systemPortSource(); }

SegmentPlayer::SegmentPlayer() : silent_(std::make_shared<SilentPort>()) {}

SegmentPlayer::~SegmentPlayer() { Shutdown(); }

int SegmentPlayer::Initialise() {
    player_ = std::make_unique<midi::MidiFilePlayer>(clock_);
    return 0;
}

// The clock is also kept in clock_, so one set before Initialise() reaches the player made there.
void SegmentPlayer::setClock(std::shared_ptr<WaitClock> clock) {
    clock_ = std::move(clock);
    if (player_) player_->setClock(clock_);
}

int SegmentPlayer::GetPortInfo(int index, PlaybackPortInfo& info) {
    if (index < 0) return kPastLastPort;
    // Index 0 takes a new snapshot and higher indexes read it, so a caller must begin at 0 and
    // count up. Starting at 3 on a fresh player finds an empty list and returns 1.
    if (index == 0) {
        const auto& enumerate = playbackPortSource().enumerate;
        ports_ = enumerate ? enumerate(kMaxListedPorts) : std::vector<midi::MidiPortInfo>{};
    }
    if (static_cast<std::size_t>(index) >= ports_.size()) return kPastLastPort;
    const midi::MidiPortInfo& p = ports_[static_cast<std::size_t>(index)];
    info = PlaybackPortInfo{};
    info.name = p.name;
    info.identifier = p.id;
    info.portClass = kPortClassOutput;
    info.maxChannelGroups = 1;
    info.flags = p.kind == midi::MidiPortKind::SoftwareSynth ? kPortFlagSoftwareSynth | kPortFlagAudioPath
                                                              : kPortFlagExternal;
    if (p.kind == midi::MidiPortKind::SoftwareSynth) {
        info.maxAudioChannels = 2;
        info.maxVoices = 256;
    }
    return 0;
}

int SegmentPlayer::OpenPort(PlaybackPortInfo& info) {
    if (!player_) return code(midi::MidiStatus::InvalidCall);
    const auto& open = playbackPortSource().open;
    midi::MidiPortInfo wanted{info.identifier, info.name,
                              (info.flags & kPortFlagSoftwareSynth) ? midi::MidiPortKind::SoftwareSynth
                                                                    : midi::MidiPortKind::External};
    // A listed port with the same identifier replaces the one built from info; an identifier
    // missing from the list is still tried with the caller's name and kind.
    for (const midi::MidiPortInfo& p : ports_) {
        if (p.id == info.identifier) wanted = p;
    }
    std::shared_ptr<midi::MidiOutPort> port = open ? open(wanted) : nullptr;
    // A failed open returns here, leaving port_ and info.port as they were.
    if (!port) return code(midi::MidiStatus::PortNotFound);
    // A file playing now goes on on the earlier port, which it holds.
    port_ = std::move(port);
    info.port = port_;
    return 0;
}

int SegmentPlayer::LoadMidiFile(const std::filesystem::path& path, bool standardMidi) {
    (void)standardMidi;
    if (!player_) return code(midi::MidiStatus::InvalidCall);
    const midi::MidiStatus status = player_->load(path);
    // An empty sequence takes the place of a file that failed to load; the status returned is
    // still that of the failed load.
    if (midi::failed(status)) player_->load(midi::MidiSequence{});
    return code(status);
}

int SegmentPlayer::Play() {
    if (!player_) return code(midi::MidiStatus::InvalidCall);
    player_->setPort(port_ ? port_ : silent_);
    return code(player_->play());
}

int SegmentPlayer::IsPlaying() const { return player_ && player_->isPlaying() ? 0 : 1; }

int SegmentPlayer::Stop() {
    if (player_) player_->stop();
    return 1;
}

// The file is stopped before the port is let go. clock_ and silent_ stay, so Initialise() can set
// the player up again.
void SegmentPlayer::Shutdown() {
    if (player_) player_->stop();
    player_.reset();
    port_.reset();
    ports_.clear();
}

double SegmentPlayer::positionSeconds() const { return player_ ? player_->positionSeconds() : 0.0; }

}  // namespace cx
