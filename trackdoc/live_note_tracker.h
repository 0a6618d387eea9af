// Notes from held and released keys: a key's note starts at its note-on,
// grows while the key is held and ends at its note-off, all snapped to the
// blocks of the current track, and lasts at least 0.15 s. Live MIDI input
// and the Standard MIDI File reader make their notes this way.
//
// A file's key events carry exact times, and its notes keep them: a note
// starts and ends where the file says (not on a block boundary) and lasts
// at least one block. Snapped to blocks of 21 ms, and a sixteenth lengthened
// to 0.15 s, the notes of a quick piece no longer lay on the written rhythm
// (a triplet read as a sixteenth, an eighth and a sixteenth; a run of
// sixteenths overlapping one another).
//
// The tracker adds and extends notes of the current track; the track's
// audio is extended by silence so that it always reaches 0.2 s beyond the
// latest time seen. Used on one thread at a time.
//
// Live input shows a held note growing: every key event grows every held
// note, each over all its blocks. A file's notes need only their final
// lengths: without growing held notes, a note is made when its key goes
// down and given its length when the key is released or at finish(), so
// that the work is that of the notes' blocks, however many keys are held.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace cx {

// A key being played: the note it makes in the track once it is added.
struct LiveNote {
    std::int32_t key = 0;        // MIDI key 0..127
    double start = 0.0;          // seconds
    double end = 0.0;            // 0 while the key is held
    std::int32_t velocity = 0;
    bool added = false;          // a track note exists
    std::int32_t noteIndex = -1; // -1 until it is added
    bool renumbered = false;     // working mark of a renumbering
};

class LiveNoteTracker {
public:
    // Adds blank time of a length (seconds) at a time of the current track.
    using BlankTimeInserter = std::function<void(double at, double length)>;

    // Live input: held notes grow at every key event, times snap to blocks,
    // a note lasts at least 0.15 s. A file: held notes are given their
    // length once, at their release; times are the file's.
    enum class Timing { Live, File };

    // Without an inserter the track's block count grows by the blocks of
    // the length.
    explicit LiveNoteTracker(BlankTimeInserter insertBlankTime = {}, Timing timing = Timing::Live);

    // Forgets every live note and every held key.
    void reset();
    // The notes of keys still held end at the time (as a key event at the
    // time would grow them); then every live note and key is forgotten.
    void finish(double time);
    // Each returns the index of the last track note it touched, -1 when
    // none.
    std::int32_t noteOn(double time, int key, int velocity);
    std::int32_t noteOff(double time, int key);
    // Brings every live note up to the time: held notes grow, released ones
    // get their final end and are forgotten.
    std::int32_t update(double time);
    // The track notes at i and i + 1 were exchanged: the live notes follow.
    void renumberAfterSwap(std::uint32_t i);
    // The track notes from first on were put in a new order: the note now at
    // first + k was at order[k]. The live notes follow.
    void renumberAfterReorder(std::uint32_t first, const std::vector<std::uint32_t>& order);

    // 1 for each key held.
    const std::uint8_t* keyDown() const { return keyDown_; }
    const std::vector<LiveNote>& liveNotes() const { return live_; }

    // The time snapped to the nearest block boundary of the current track,
    // never below 0.
    static double snapToBlock(double time);

private:
    void ensureAudioReaches(double time);
    // A key event's time as the notes take it: snapped to a block for live
    // input, as it is for a file.
    double noteTime(double time) const;
    // The earliest end of a note that starts at start.
    double shortestEnd(double start) const;
    std::vector<LiveNote>::iterator findKey(int key);
    void refreshLevels(std::uint32_t noteIndex);

    BlankTimeInserter insertBlankTime_;
    bool growHeldNotes_ = true;
    Timing timing_ = Timing::Live;
    std::vector<LiveNote> live_;  // in order of start
    std::uint8_t keyDown_[128] = {};
};

}  // namespace cx
