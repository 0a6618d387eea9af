// Writes the demo recording of the data folder: a short melody as a Standard
// MIDI File, rendered through the software synthesizer into a 16-bit wave.
// Usage: make_demo_melody <folder> [soundfont]. The result depends only on
// this file and the SoundFont named (the build names one), so every build
// makes the same recording.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/midi/midi_render.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTicksPerQuarter = 480;
constexpr int kTempoMicroseconds = 500000;  // 120 beats per minute
constexpr int kProgram = 73;                // General MIDI flute (from 0)

struct Note {
    int key;
    int quarters2;  // length in eighths
};

// A simple tune in G major, 4/4: two bars and a half, then a long final note.
const Note kMelody[] = {{67, 2}, {71, 2}, {74, 2}, {71, 2}, {72, 2}, {76, 2}, {74, 4},
                        {71, 2}, {69, 2}, {67, 2}, {69, 2}, {71, 4}, {67, 8}};

void put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

void putVarLen(std::vector<std::uint8_t>& b, std::uint32_t v) {
    std::uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n-- > 0) b.push_back(static_cast<std::uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

void putChunk(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& track) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
}

// A format-1 file, the kind the program opens: the first track holds the
// tempo and the metre, the second the tune.
std::vector<std::uint8_t> melodyFile() {
    std::vector<std::uint8_t> conductor;
    const std::uint8_t tempo[] = {0x00, 0xFF, 0x51, 0x03, kTempoMicroseconds >> 16, (kTempoMicroseconds >> 8) & 0xFF,
                                  kTempoMicroseconds & 0xFF};
    conductor.insert(conductor.end(), std::begin(tempo), std::end(tempo));
    const std::uint8_t metre[] = {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8};
    conductor.insert(conductor.end(), std::begin(metre), std::end(metre));
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> tune;
    const std::uint8_t program[] = {0x00, 0xC0, kProgram};
    tune.insert(tune.end(), std::begin(program), std::end(program));
    for (const Note& n : kMelody) {
        const int length = n.quarters2 * kTicksPerQuarter / 2;
        putVarLen(tune, 0);
        tune.insert(tune.end(), {0x90, static_cast<std::uint8_t>(n.key), 96});
        putVarLen(tune, static_cast<std::uint32_t>(length - 20));
        tune.insert(tune.end(), {0x80, static_cast<std::uint8_t>(n.key), 64});
        putVarLen(tune, 20);
        tune.insert(tune.end(), {0xB0, 121, 0});  // a harmless controller keeps the gap timed
    }
    tune.insert(tune.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd'};
    put32(file, 6);
    put16(file, 1);  // format 1
    put16(file, 2);  // two tracks
    put16(file, kTicksPerQuarter);
    putChunk(file, conductor);
    putChunk(file, tune);
    return file;
}

void putLe(std::ofstream& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_demo_melody <folder> [soundfont]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const fs::path midi = folder / "demo_melody.mid";
    const fs::path wave = folder / "demo_melody.wav";
    {
        const auto bytes = melodyFile();
        std::ofstream out(midi, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Mono 16-bit at 22050 Hz: the two rendered channels averaged.
    cx::midi::MidiRenderOptions options;
    options.sampleRate = 22050;
    if (argc == 3) options.soundFont = argv[2];
    std::vector<std::int16_t> samples;
    const auto result = cx::midi::renderMidiFileToPcm(midi, options, [&](const std::int16_t* frames, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) samples.push_back(static_cast<std::int16_t>((frames[2 * i] + frames[2 * i + 1]) / 2));
        return true;
    });
    if (result.status != cx::midi::MidiStatus::Ok || samples.empty()) {
        std::fprintf(stderr, "make_demo_melody: the melody could not be rendered: %s\n", result.error.c_str());
        return 1;
    }
    const fs::path partial = folder / "demo_melody.wav.part";
    {
        std::ofstream out(partial, std::ios::binary);
        const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
        out.write("RIFF", 4);
        putLe(out, 36 + dataBytes, 4);
        out.write("WAVEfmt ", 8);
        putLe(out, 16, 4);
        putLe(out, 1, 2);                 // PCM
        putLe(out, 1, 2);                 // one channel
        putLe(out, options.sampleRate, 4);
        putLe(out, options.sampleRate * 2, 4);
        putLe(out, 2, 2);
        putLe(out, 16, 2);
        out.write("data", 4);
        putLe(out, dataBytes, 4);
        for (std::int16_t s : samples) putLe(out, static_cast<std::uint16_t>(s), 2);
        if (!out) return 1;
    }
    fs::rename(partial, wave);
    return 0;
}
