// Reads a MIDI file back with Debian's python3-mido, an implementation
// independent of ours: the notes of every track in seconds (through the
// file's tempo map), the program changes and the time signatures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

struct PlayedNote {
    int track = 0;
    int channel = 0;  // 1..16
    int note = 0;
    double start = 0.0;
    double end = 0.0;
    int velocity = 0;
};

struct ProgramChange {
    int track = 0;
    int channel = 0;
    int program = 0;
    bool operator==(const ProgramChange&) const = default;
};

struct TimeSignature {
    int track = 0;
    long long tick = 0;
    int numerator = 0;
    int denominator = 0;
    bool operator==(const TimeSignature&) const = default;
};

struct MidoFile {
    int format = 0;
    int ticksPerBeat = 0;
    int trackCount = 0;
    std::vector<PlayedNote> notes;  // by track, start, note
    std::vector<ProgramChange> programs;
    std::vector<TimeSignature> timeSignatures;
};

// Empty when /usr/bin/python3 has no mido; the reason goes to why.
bool midoAvailable(std::string* why = nullptr);
// Nothing when mido cannot read the file.
std::optional<MidoFile> readWithMido(const std::filesystem::path& file);

}  // namespace cx::test
