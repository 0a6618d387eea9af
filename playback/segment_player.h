// The program's one player of MIDI files, used by score and track playback:
// it plays a loaded Standard MIDI File in real time on the MIDI output port
// it has opened (the software synthesizer, heard through the audio output,
// or a port of the system's MIDI sequencer). Without an open port a file
// plays silently, so that the playback clock still runs.
//
// Result codes: 0 for success, a negative MIDI status for a failure, and 1
// where noted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midi_port.h"
#include "platform/wait_clock.h"

namespace cx {

namespace midi {
class MidiFilePlayer;
}

// Port classes and capability flags.
constexpr std::uint32_t kPortClassOutput = 1;
constexpr std::uint32_t kPortFlagExternal = 2;
constexpr std::uint32_t kPortFlagSoftwareSynth = 4;
constexpr std::uint32_t kPortFlagAudioPath = 0x400;

// The name of the program's own MIDI port, which playback never offers.
constexpr const char* kOwnMidiPortName = "Quillmark Cantorixon";
// True for the program's own port: its name, or a sequencer port of the
// program's own client ("Quillmark Cantorixon:...").
bool isOwnMidiPortName(const std::string& name);

struct PlaybackPortInfo {
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t portClass = 0;
    std::uint32_t type = 0;
    std::uint32_t maxAudioChannels = 0;
    std::uint32_t maxVoices = 0;
    std::uint32_t maxChannelGroups = 0;
    std::uint32_t effectFlags = 0;
    std::string identifier;
    // Set by SegmentPlayer::OpenPort.
    std::shared_ptr<midi::MidiOutPort> port;
};

// Where the player finds and opens its ports: the system's ports unless a
// test installs its own.
struct PlaybackPortSource {
    std::function<std::vector<midi::MidiPortInfo>(std::size_t maxEntries)> enumerate;
    std::function<std::shared_ptr<midi::MidiOutPort>(const midi::MidiPortInfo&)> open;
};
PlaybackPortSource& playbackPortSource();
void resetPlaybackPortSource();

class SegmentPlayer {
public:
    SegmentPlayer();
    ~SegmentPlayer();
    SegmentPlayer(const SegmentPlayer&) = delete;
    SegmentPlayer& operator=(const SegmentPlayer&) = delete;

    int Initialise();
    // Port index of the system's list (listed afresh for index 0); 1 past
    // the last port.
    int GetPortInfo(int index, PlaybackPortInfo& info);
    // Opens the port of info's identifier and makes it the player's port (in
    // place of an earlier one); stores it into info.
    int OpenPort(PlaybackPortInfo& info);
    // Loads the file in place of the previous one (stopping it). The file is
    // always read as a Standard MIDI File; on failure nothing is loaded.
    int LoadMidiFile(const std::filesystem::path& path, bool standardMidi);
    int Play();
    // 0 while the file plays, 1 when it does not.
    int IsPlaying() const;
    // Stops at once and silences the port; returns 1.
    int Stop();
    // Stops and releases the file, the port and the player.
    void Shutdown();

    // The clock the files play by (the steady clock when null); takes effect
    // at the next Play().
    void setClock(std::shared_ptr<WaitClock> clock);

    // The open port (null when none).
    std::shared_ptr<midi::MidiOutPort> port() const { return port_; }
    double positionSeconds() const;

private:
    std::unique_ptr<midi::MidiFilePlayer> player_;
    std::shared_ptr<midi::MidiOutPort> port_;
    std::shared_ptr<midi::MidiOutPort> silent_;
    std::shared_ptr<WaitClock> clock_;
    std::vector<midi::MidiPortInfo> ports_;
};

}  // namespace cx
