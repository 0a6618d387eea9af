/*
 * Pure helpers that turn measured notes into MIDI velocities, voices and a time order.
 * meanLevelMidiVelocity averages a level sum and passes it to levelToMidiVelocity; the other two
 * work on time spans and keep no state. assignNoteVoices expects its notes by ascending start, an
 * order sortNotesByStart can supply as indices.
 */
#include "playback/note_velocity.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "playback/midi_file_output.h"

namespace cx {

int levelToMidiVelocity(float level, bool lowFloor) {
    // Each intermediate is held as a float.
    const float x = std::max(level, 1.0f);
    // Levels are raised to at least 1 above, which keeps the logarithm finite.
    const float attenuation = static_cast<float>(-10.0 * std::log10(static_cast<double>(x) / kReferenceLevel));
    // This is 2^(-attenuation / 10). A level of 2621.44 lies 20 dB down, giving 0.25 and velocity
    // 32.
    const float factor = static_cast<float>(std::pow(10.0, std::log10(2.0) * -static_cast<double>(attenuation) / 10.0));
    int v = static_cast<int>(127.0f * factor + 0.5f);
    v = std::max(v, lowFloor ? 0 : kVelocityFloor);
    return clampMidiVelocity(v);
}

int meanLevelMidiVelocity(std::uint32_t levelSum, int blocks) {
    // Also keeps the division below from dividing by zero.
    if (blocks <= 0) return kVelocityFloor;
    return levelToMidiVelocity(static_cast<float>(levelSum) / static_cast<float>(blocks), false);
}

int assignNoteVoices(std::span<const NoteTimeSpan> notes, std::span<const bool> selected,
                     std::span<std::uint8_t> voices) {
    // Each slot holds the index of the note sounding in that voice, or -1 when free.
    std::array<int, kMaxNoteVoices> slot{};
    slot.fill(-1);
    int used = 0;
    for (std::size_t i = 0; i < notes.size() && i < voices.size(); ++i) {
        voices[i] = 0;
        if (!selected.empty() && (i >= selected.size() || !selected[i])) continue;
        for (int& s : slot) {
            if (s >= 0 && notes[static_cast<std::size_t>(s)].end <= notes[i].start + 0.0001f) s = -1;
        }
        for (int s = 0; s < kMaxNoteVoices; ++s) {
            if (slot[static_cast<std::size_t>(s)] < 0) {
                slot[static_cast<std::size_t>(s)] = static_cast<int>(i);
                // The lowest free voice wins: spans 0-2, 1-3 and 2-4 get voices 0, 1, 0, and 2 is
                // returned.
                voices[i] = static_cast<std::uint8_t>(s);
                used = std::max(used, s + 1);
                break;
            }
        }
    }
    return used;
}

std::vector<int> sortNotesByStart(std::span<const NoteTimeSpan> notes) {
    std::vector<int> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const NoteTimeSpan& x = notes[static_cast<std::size_t>(a)];
        const NoteTimeSpan& y = notes[static_cast<std::size_t>(b)];
        return x.start < y.start || (x.start == y.start && x.end < y.end);
    });
    return order;
}

}  // namespace cx
