// Plays a Standard MIDI File on a MIDI output port in real time: each
// message goes out at its time, measured on the player's clock (the steady
// clock unless it is given another) from the start.
// Pause and stop silence the port (note-offs for the notes held, then sustain
// off and all notes off on every channel); resume continues where the pause
// left off.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/midi/midi_port.h"
#include "platform/midi/midi_sequence.h"
#include "platform/wait_clock.h"

namespace cx::midi {

class MidiFilePlayer {
public:
    // Times the playback by `clock` (the steady clock when null).
    explicit MidiFilePlayer(std::shared_ptr<WaitClock> clock = nullptr);
    ~MidiFilePlayer();
    MidiFilePlayer(const MidiFilePlayer&) = delete;
    MidiFilePlayer& operator=(const MidiFilePlayer&) = delete;

    // The port to play on; takes effect at the next play().
    void setPort(std::shared_ptr<MidiOutPort> port);
    // The clock to time the playback by (the steady clock when null); takes
    // effect at the next play().
    void setClock(std::shared_ptr<WaitClock> clock);
    // Loads a file (stopping what plays). On failure nothing is loaded.
    MidiStatus load(const std::filesystem::path& path, std::string* error = nullptr);
    void load(MidiSequence sequence);

    // Plays from the start. InvalidCall without a port or a loaded file.
    MidiStatus play();
    void pause();
    // Continues a paused playback. InvalidCall when nothing is paused.
    MidiStatus resume();
    void stop();

    // True from play() until the end of the file, a pause or a stop.
    bool isPlaying() const;
    bool isPaused() const;
    double positionSeconds() const;
    double lengthSeconds() const;

private:
    void startThread(double fromSeconds);
    void joinThread();
    void run();
    void silence();
    void track(const std::vector<uint8_t>& bytes);

    std::shared_ptr<MidiOutPort> port_;
    std::shared_ptr<MidiOutPort> playingPort_;
    std::shared_ptr<WaitClock> clock_;
    std::shared_ptr<WaitClock> playingClock_;
    MidiSequence sequence_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    bool running_ = false;  // the thread plays
    bool paused_ = false;
    bool interrupt_ = false;
    size_t next_ = 0;           // the next event to send
    double startPosition_ = 0;  // position at startClock_
    WaitClock::TimePoint startClock_;
    double heldPosition_ = 0;   // position while paused or ended

    // Notes sounding and sustain pedals down, for silencing and resuming.
    std::set<std::pair<uint8_t, uint8_t>> notesOn_;
    uint8_t sustain_[16] = {};
};

}  // namespace cx::midi
