/*
 * Plays a loaded sequence from a thread of its own: play() and resume() start it, run() sleeps
 * until the next event is due and sends it, and pause() and stop() join it before they silence the
 * port. mutex_ guards the position, the flags and the record of held notes and pedals that this
 * thread shares with the callers. Port and clock are copied at play(), so a later setPort() or
 * setClock() leaves a running or paused playback alone.
 */
#include "platform/midi/midi_file_player.h"

#include <algorithm>

namespace cx::midi {

namespace {

WaitClock::TimePoint::duration toDuration(double seconds) {
    return std::chrono::duration_cast<WaitClock::TimePoint::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

MidiFilePlayer::MidiFilePlayer(std::shared_ptr<WaitClock> clock)
    : clock_(clock ? std::move(clock) : steadyWaitClock()), playingClock_(clock_) {}

// The thread uses this object's members, and destroying a std::thread that is still joinable would
// end the program.
MidiFilePlayer::~MidiFilePlayer() { stop(); }

void MidiFilePlayer::setPort(std::shared_ptr<MidiOutPort> port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = std::move(port);
}

void MidiFilePlayer::setClock(std::shared_ptr<WaitClock> clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock ? std::move(clock) : steadyWaitClock();
}

MidiStatus MidiFilePlayer::load(const std::filesystem::path& path, std::string* error) {
    MidiSequence sequence;
    // Reads into a local sequence first, so a file that fails leaves the current playback and
    // sequence as they were.
    const MidiStatus status = readStandardMidiFile(path, sequence, error);
    if (failed(status)) return status;
    load(std::move(sequence));
    return MidiStatus::Ok;
}

void MidiFilePlayer::load(MidiSequence sequence) {
    // Must come before the assignment: run() holds a reference to the events of sequence_ for as
    // long as it lives.
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    sequence_ = std::move(sequence);
}

MidiStatus MidiFilePlayer::play() {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A sequence without events but with a length above zero is accepted and plays as silence
        // to its end.
        if (!port_ || (sequence_.events.empty() && sequence_.lengthSeconds <= 0)) return MidiStatus::InvalidCall;
        playingPort_ = port_;
        playingClock_ = clock_;
        next_ = 0;
        notesOn_.clear();
        std::fill(std::begin(sustain_), std::end(sustain_), 0);
    }
    startThread(0.0);
    return MidiStatus::Ok;
}

void MidiFilePlayer::pause() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
    }
    // Called without mutex_, because run() needs that mutex to see the interrupt and finish.
    joinThread();
    std::lock_guard<std::mutex> lock(mutex_);
    const double elapsed = std::chrono::duration<double>(playingClock_->now() - startClock_).count();
    // A playback resumed at 10 s and paused 2.5 s later is held at 12.5 s, or at the sequence's
    // length if that is less.
    heldPosition_ = std::min(startPosition_ + elapsed, sequence_.lengthSeconds);
    // Unless the thread reached the end meanwhile, the playback is paused.
    paused_ = next_ < sequence_.events.size() || heldPosition_ < sequence_.lengthSeconds;
    // Empties notesOn_ but leaves sustain_ alone, since resume() presses the pedals again from it.
    silence();
}

MidiStatus MidiFilePlayer::resume() {
    double from;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!paused_) return MidiStatus::InvalidCall;
        paused_ = false;
        from = heldPosition_;
        // Pedals that were down when the pause lifted them go down again.
        for (uint8_t channel = 0; channel < 16; ++channel)
            if (sustain_[channel] >= 64) playingPort_->sendMessage(static_cast<uint8_t>(0xB0 | channel), 64, sustain_[channel]);
    }
    // startThread() locks mutex_ itself, so the block above has to release it first.
    startThread(from);
    return MidiStatus::Ok;
}

void MidiFilePlayer::stop() {
    joinThread();
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    heldPosition_ = 0;
    next_ = 0;
    // There is no playing port before the first play() or after an earlier stop().
    if (playingPort_) silence();
    playingPort_.reset();
}

bool MidiFilePlayer::isPlaying() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool MidiFilePlayer::isPaused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

double MidiFilePlayer::positionSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return heldPosition_;
    return std::min(startPosition_ + std::chrono::duration<double>(playingClock_->now() - startClock_).count(),
                    sequence_.lengthSeconds);
}

double MidiFilePlayer::lengthSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequence_.lengthSeconds;
}

void MidiFilePlayer::startThread(double fromSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    startPosition_ = fromSeconds;
    // Pairs a clock time with startPosition_; due times and the reported position are both worked
    // out from this pair.
    startClock_ = playingClock_->now();
    running_ = true;
    interrupt_ = false;
    thread_ = startTimedThread(playingClock_, [this] { run(); });
}

void MidiFilePlayer::joinThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupt_ = true;
    }
    cv_.notify_all();
    // A thread that reached the end of the sequence by itself is still joinable and is collected
    // here, before another is assigned to thread_.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void MidiFilePlayer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto& events = sequence_.events;
    while (!interrupt_) {
        // After the last event the wait goes on to the sequence's length, so closing silence is
        // played out too.
        const double at = next_ < events.size() ? events[next_].seconds : sequence_.lengthSeconds;
        // After a resume at 10 s, an event at 12.5 s is due 2.5 s after startClock_.
        const auto due = startClock_ + toDuration(at - startPosition_);
        if (playingClock_->sleepUntil(lock, cv_, due, [this] { return interrupt_; })) break;
        if (next_ >= events.size()) {
            // The end of the file.
            heldPosition_ = sequence_.lengthSeconds;
            running_ = false;
            return;
        }
        // Everything that is due goes out in one go, in file order.
        while (next_ < events.size() && startClock_ + toDuration(events[next_].seconds - startPosition_) <= playingClock_->now()) {
            const auto& bytes = events[next_].bytes;
            track(bytes);
            ++next_;
            playingPort_->send(bytes.data(), bytes.size());
        }
    }
}

// A note-on with velocity 0 counts as a note-off: 91 3C 00 removes key 60 of channel index 1.
// Messages under three bytes change neither notes nor the sustain controller. A key struck twice
// is held once in the set, so a single note-off removes it.
void MidiFilePlayer::track(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 3) return;
    const uint8_t type = bytes[0] & 0xF0;
    const uint8_t channel = bytes[0] & 0x0F;
    if (type == 0x90 && bytes[2] > 0) notesOn_.insert({channel, bytes[1]});
    else if (type == 0x80 || type == 0x90) notesOn_.erase({channel, bytes[1]});
    else if (type == 0xB0 && bytes[1] == 64) sustain_[channel] = bytes[2];
}

void MidiFilePlayer::silence() {
    // mutex_ is held; the thread has ended.
    for (const auto& [channel, key] : notesOn_) playingPort_->sendMessage(static_cast<uint8_t>(0x80 | channel), key, 0);
    notesOn_.clear();
    playingPort_->allNotesOff();
}

}  // namespace cx::midi
