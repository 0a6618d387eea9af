// An unpitched sound of a track: a patch of energy over a run of frames
// (track blocks) and a range of half-semitone bands. Each track keeps its own
// array of events (TrackRecord::percussionEvents); a chord entry of a note
// names the events attached to it by id (ChordEntry::harmonicRefs).
#pragma once

#include <cstdint>

namespace cx {

// Bits of PercussionEvent::flags.
constexpr std::int16_t kPercussionAttached = 0x0001;  // attached to a note

// Band range of the half-semitone band spectra.
constexpr int kPercussionBands = 256;

struct PercussionEvent {
    // First frame; once the event is attached to a note it counts from the
    // note's first block.
    std::int32_t startFrame;
    // Frames excluded from the effective length when classified.
    std::int16_t skipStart;
    std::int16_t skipEnd;
    std::uint16_t frameCount;
    std::uint8_t lowBand;   // lowest band
    std::uint8_t highBand;  // exclusive
    std::uint8_t drumKey;   // 0 unclassified
    std::int16_t flags;     // kPercussionAttached
    std::int32_t id;
    std::uint8_t selected;
    // frameCount x (highBand - lowBand) energies, frame by frame and band by
    // band within a frame; owned by the event (std::malloc'ed).
    float* energies;
};

}  // namespace cx
