// Writes the seed files of the fuzz targets with the program's own writers:
//
//   cx_write_fuzz_seeds <seeds folder> <data folder of a build>
//
// The seeds folder gets one folder per target (wave_file, project_file,
// dde_packet, rhythm_cache, instrument_definitions, mp3). Besides what the
// writers make, each target gets a few damaged copies that once reached a
// fault of its reader. The rhythm cache seed is the head of a cache file of
// the build's data folder; the MP3 seeds are the wave seed's tone encoded by
// lame (skipped when lame is not installed). Seeds stay small: short tones,
// small documents.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "platform/dde/dde_packet.h"
#include "platform/disk_space.h"
#include "platform/ui_bridge.h"
#include "rhythm/cached_solutions.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_dde_packet.h"
#include "trackdoc/wav_file_object.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

using namespace cx;

fs::path seedsRoot;

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = seedsRoot / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void putLe(Bytes& b, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The offset of the first chunk with this identifier after the RIFF header.
std::size_t chunkAt(const Bytes& b, const char* id) {
    for (std::size_t at = 12; at + 8 <= b.size();) {
        if (std::memcmp(b.data() + at, id, 4) == 0) return at;
        const std::uint32_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (b[at + 7] << 24);
        at += 8 + size + (size & 1);
    }
    return b.size();
}

// --------------------------------------------------------------- waves

// A wave written by the track's wave file object: a short tone.
Bytes waveOf(const fs::path& folder, const WaveFormat& format, const std::vector<std::uint8_t>& extra, int frames) {
    const fs::path path = folder / "seed.wav";
    WavFileObject wave;
    if (wave.open(path, &format, WavFileObject::kModeWrite, extra) < 0) std::abort();
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / format.samplesPerSec);
        for (int c = 0; c < format.channels; ++c) {
            if (format.formatTag == kWaveFormatIeeeFloat) {
                const float f = static_cast<float>(v);
                wave.write(&f, 4);
            } else if (format.bitsPerSample == 8) {
                const auto s = static_cast<std::uint8_t>(128 + std::lround(v * 127));
                wave.write(&s, 1);
            } else {
                const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
                wave.write(&s, 2);
            }
        }
    }
    if (wave.close() < 0) std::abort();
    return readFile(path);
}

void writeWaveSeeds(const fs::path& work) {
    const Bytes mono = waveOf(work, makePcmFormat(8000, 16, 1), {}, 64);
    writeSeed("wave_file", "pcm16-mono.wav", mono);
    writeSeed("wave_file", "pcm16-stereo.wav", waveOf(work, makePcmFormat(11025, 16, 2), {}, 48));
    writeSeed("wave_file", "pcm8.wav", waveOf(work, makePcmFormat(22050, 8, 1), {}, 64));
    WaveFormat floats = makePcmFormat(8000, 32, 1);
    floats.formatTag = kWaveFormatIeeeFloat;
    floats.extraSize = 0;
    writeSeed("wave_file", "float.wav", waveOf(work, floats, {}, 48));
    // An extensible 16-bit PCM format.
    WaveFormat extensible = makePcmFormat(8000, 16, 1);
    extensible.formatTag = kWaveFormatExtensible;
    extensible.extraSize = 22;
    const std::vector<std::uint8_t> extension = {16,   0,    4,    0,    0,    0,    1,    0,    0,    0,   0,
                                                 0,    0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    writeSeed("wave_file", "extensible.wav", waveOf(work, extensible, extension, 48));

    // Damaged copies of the mono wave.
    const std::size_t fmt = chunkAt(mono, "fmt ");
    const std::size_t data = chunkAt(mono, "data");
    Bytes huge = mono;
    putLe(huge, fmt + 4, 0xFFFFFF00u, 4);  // a format chunk far larger than the file
    writeSeed("wave_file", "format-larger-than-file.wav", huge);
    Bytes noData = mono;
    std::memcpy(noData.data() + data, "junk", 4);
    writeSeed("wave_file", "no-data.wav", noData);
    Bytes list = mono;  // a list before the data whose size runs past the file
    const Bytes listChunk = {'L', 'I', 'S', 'T', 0, 0, 0, 0x7F, 'I', 'N', 'F', 'O'};
    list.insert(list.begin() + static_cast<long>(data), listChunk.begin(), listChunk.end());
    putLe(list, 4, static_cast<std::uint32_t>(list.size() - 8), 4);
    writeSeed("wave_file", "oversized-list.wav", list);
    const std::size_t fact = chunkAt(mono, "fact");
    if (fact < mono.size()) {
        Bytes counted = mono;  // a frame count past the data
        putLe(counted, fact + 8, 100000, 4);
        writeSeed("wave_file", "fact-past-data.wav", counted);
    }
}

// --------------------------------------------------------------- projects

// A small document: a track with a chord, notated values, barlines and a
// float list, and a track of single notes.
void buildDocument() {
    resetTrackDocument();
    resetDocumentTiming();
    CXAddTrack(0, false, false);
    CXAddTrack(1, false, false);
    TrackRecord& t = trackRecord(0);
    t.blockCount = 40;
    t.blockDuration = 1024.0 / 44100.0;
    t.blockSize = 1024;
    t.analysisBlockSize = 1024;
    t.binBaseFrequency = 21.5f;
    t.binStep = 10.7f;
    t.minFrequency = 20.6f;
    t.maxFrequency = 5000.0f;
    t.waveFormat = makePcmFormat(44100, 16, 1);
    t.keySignature = 2;
    std::copy_n(u"Flute", 6, t.instrumentName);
    t.barCount = 2;
    t.firstBarTime = 0.1f;
    t.barEndTimes[0] = 0.5f;
    t.barEndTimes[1] = 0.9f;
    t.floatLists = static_cast<FloatList*>(std::calloc(1, sizeof(FloatList)));
    t.floatListCount = 1;
    t.floatLists[0].values = static_cast<float*>(std::malloc(2 * sizeof(float)));
    t.floatLists[0].count = 2;
    t.floatLists[0].values[0] = 0.25f;
    t.floatLists[0].values[1] = 0.75f;
    for (int j = 0; j < 3; ++j) {
        CXAddNote(0);
        NoteRecord& n = t.notes[j];
        n.start = n.soundStart = 0.1f + 0.25f * j;
        n.end = n.soundEnd = n.start + 0.2f;
        n.chordEntryCount = j == 1 ? 2 : 1;
        n.chordEntries[0].frequency = 440.0f * (j + 1);
        n.chordEntries[0].pitch = static_cast<std::uint8_t>(69 + 12 * j);
        n.chordEntries[1].frequency = 660.0f;
        n.chordEntries[1].pitch = 76;
        n.noteValueCount = 1;
        n.noteValues[0].valueCode = 4;
        n.extraNoteValueCount = -1;
    }
    TrackRecord& u = trackRecord(1);
    u.blockDuration = 1024.0 / 44100.0;
    u.blockCount = 10;
    CXAddNote(1);
    u.notes[0].chordEntryCount = 1;
    u.notes[0].chordEntries[0].frequency = 220.0f;
    u.notes[0].noteValueCount = -1;
    u.notes[0].extraNoteValueCount = -1;
}

void writeProjectSeeds(const fs::path& work) {
    buildDocument();
    const fs::path project = work / "seed.qcx";
    if (!writeProjectFile(project, true, false, false)) std::abort();
    const Bytes bytes = readFile(project);
    writeSeed("project_file", "project.qcx", bytes);
    if (!writeProjectFile(project, true, true, false)) std::abort();
    writeSeed("project_file", "backup.qcx", readFile(project));
    // The sample rate that once sized the analysis to many gigabytes.
    buildDocument();
    trackRecord(0).waveFormat.samplesPerSec = 0x7FFFFFFF;
    if (!writeProjectFile(project, true, false, false)) std::abort();
    writeSeed("project_file", "rate-0x7fffffff.qcx", readFile(project));
    newTrackDocument(false, false);
}

// --------------------------------------------------------------- packets

Bytes pluginPacket(const std::u16string& command, const Bytes& payload) {
    Bytes b(kVstPayloadOffset, 0);
    for (std::size_t i = 0; i < command.size(); ++i) {
        b[2 * i] = static_cast<std::uint8_t>(command[i]);
        b[2 * i + 1] = static_cast<std::uint8_t>(command[i] >> 8);
    }
    b[kVstCommandBytes] = payload.empty() ? 0 : 1;
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes utf16Field(const std::u16string& text, std::size_t bytes) {
    Bytes b(bytes, 0);
    for (std::size_t i = 0; i < text.size() && 2 * i + 1 < bytes; ++i) {
        b[2 * i] = static_cast<std::uint8_t>(text[i]);
        b[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return b;
}

void append(Bytes& stream, const Bytes& frame) { stream.insert(stream.end(), frame.begin(), frame.end()); }

void writePacketSeeds() {
    Bytes conversation;
    append(conversation, dde::encodeConnect("System"));
    append(conversation, dde::encodeExecute(u"[open(\"/home/user/take.wav\")]"));
    append(conversation, dde::encodeExecute(u"Activate"));
    append(conversation, dde::encodeConnectReply(true));
    append(conversation, dde::encodeTransactionReply(DdeResult::Ack));
    writeSeed("dde_packet", "conversation.bin", conversation);

    Bytes session;
    append(session, dde::encodeConnect("VSTPlugin"));
    Bytes newSession(80, 0);  // 64 bytes the program does not read, the signature and the tempo
    putLe(newSession, 64, 3, 4);
    putLe(newSession, 68, 4, 4);
    const double tempo = 96.0;
    std::memcpy(newSession.data() + 72, &tempo, 8);
    append(session, dde::encodePoke("data", pluginPacket(u"VstNewSession", newSession)));
    Bytes audio = utf16Field(u"/home/user/.cache/VST/take.wav", kVstAudioPathBytes);
    audio.resize(kVstAudioPathBytes + 12, 0);
    const double start = 1.5;
    std::memcpy(audio.data() + kVstAudioPathBytes, &start, 8);
    putLe(audio, kVstAudioPathBytes + 8, 44100, 4);
    append(session, dde::encodePoke("data", pluginPacket(u"VstAudioDataWritten", audio)));
    append(session, dde::encodePoke("data", pluginPacket(u"VstMidiFinalised", utf16Field(u"/home/user/notes.mid", 520))));
    append(session, dde::encodePoke("data", pluginPacket(u"VstEndSession", {})));
    writeSeed("dde_packet", "plugin-session.bin", session);
    // A poke's data on its own, as the plug-in writes it.
    writeSeed("dde_packet", "plugin-packet.bin", pluginPacket(u"VstAudioDataWritten", audio));
}

// --------------------------------------------------------------- rhythm cache

void writeRhythmCacheSeed(const fs::path& dataFolder) {
    // The head of a cache file the program made: its first entries under a
    // header that counts them.
    CCachedSolutions cache;
    std::FILE* f = std::fopen((dataFolder / "Resources" / CCachedSolutions::fileName(3, 8)).c_str(), "rb");
    if (!f) std::abort();
    cache.readFile(f);
    std::fclose(f);
    const std::uint32_t entries = std::min<std::uint32_t>(cache.count(), 12);
    if (entries == 0) std::abort();
    Bytes b(9, 0);
    b[4] = CCachedSolutions::kVersion;
    putLe(b, 5, entries, 4);
    for (std::uint32_t i = 0; i < entries; ++i) b.insert(b.end(), cache.entryKey(i), cache.entryKey(i) + cache.entrySize(i));
    putLe(b, 0, static_cast<std::uint32_t>(b.size()), 4);
    writeSeed("rhythm_cache", "bclsls_3_8-head", b);
}

// --------------------------------------------------------------- definitions

void writeDefinitionsSeed(const fs::path& work) {
    InstrumentDefinitionSet set;
    for (const auto& [name, first, last] : {std::tuple{u"Sine", 60, 62}, std::tuple{u"Clarinet", 50, 51}}) {
        auto def = makeEmptyDefinition(name, u"Woodwind", u"Synthesised", 440.0f, static_cast<std::uint8_t>(first),
                                       static_cast<std::uint8_t>(last));
        for (std::size_t k = 0; k < def->slots.size(); ++k) {
            NoteSlot& slot = def->slots[k];
            slot.sampleCount = k == 0 ? 2 : 1;
            for (int e = 0; e < slot.sampleCount; ++e) {
                auto sample = std::make_unique<NoteSample>();
                sample->fundamental = 0.5f * (e + 1);
                sample->totalAmplitude = 30000;
                sample->harmonicCount = 3;
                for (int h = 0; h < 3; ++h) {
                    SampleHarmonic& hh = sample->harmonics[static_cast<std::size_t>(h)];
                    hh.frequency = 261.6f * (h + 1);
                    hh.nominalFrequency = hh.frequency;
                    hh.amplitude = 10000u / (h + 1);
                    hh.attackShape = 0x34;
                    hh.releaseShape = 2;
                }
                slot.samples[static_cast<std::size_t>(e)] = std::move(sample);
            }
        }
        set.definitions.push_back(std::move(def));
    }
    const fs::path path = work / "CXInst.dat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || !writeInstrumentDefinitions(f, set)) std::abort();
    std::fclose(f);
    const Bytes bytes = readFile(path);
    writeSeed("instrument_definitions", "CXInst.dat", bytes);
    Bytes counted = bytes;  // a definition count past what the file holds
    putLe(counted, 1, 0xFFFFFFF0u, 4);
    writeSeed("instrument_definitions", "count-past-file.dat", counted);
}

// --------------------------------------------------------------- MP3

void writeMp3Seeds(const fs::path& work) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "cx_write_fuzz_seeds: lame is not installed; no MP3 seeds\n");
        return;
    }
    const fs::path wave = work / "tone.wav";
    const Bytes mono = waveOf(work, makePcmFormat(16000, 16, 1), {}, 1200);
    std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(mono.data()), static_cast<std::streamsize>(mono.size()));
    const Bytes stereo = waveOf(work, makePcmFormat(22050, 16, 2), {}, 1200);
    const fs::path wave2 = work / "tone2.wav";
    std::ofstream(wave2, std::ios::binary).write(reinterpret_cast<const char*>(stereo.data()), static_cast<std::streamsize>(stereo.size()));
    const struct {
        const char* name;
        fs::path input;
        const char* options;
    } encodings[] = {
        {"mono-16k.mp3", wave, "-b 8 --resample 16"},
        {"stereo-22k.mp3", wave2, "-b 16 --resample 22.05"},
        {"tagged.mp3", wave, "-b 8 --resample 16 --tt Seed --ta Writer --add-id3v2"},
    };
    for (const auto& e : encodings) {
        const fs::path out = work / e.name;
        const std::string command = std::string("lame --quiet ") + e.options + " '" + e.input.string() + "' '" +
                                    out.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        writeSeed("mp3", e.name, readFile(out));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cx_write_fuzz_seeds <seeds folder> <data folder of a build>\n");
        return 2;
    }
    seedsRoot = argv[1];
    const fs::path dataFolder = argv[2];
    static ConsoleUiBridge bridge;
    bridge.setQuiet(true);
    setUiBridge(&bridge);
    std::string work = (fs::temp_directory_path() / "cx-seeds-XXXXXX").string();
    if (!::mkdtemp(work.data())) return 1;
    AppCoreState& app = appState();
    app.makerAppDataFolder = fs::path(work) / "Quillmark";
    app.dataFolder = dataFolder;
    fs::create_directories(sharedFolder());
    setFreeSpaceQuery([](const fs::path&) { return std::optional<std::uint64_t>(1ull << 40); });

    writeWaveSeeds(work);
    writeProjectSeeds(work);
    writePacketSeeds();
    writeRhythmCacheSeed(dataFolder);
    writeDefinitionsSeed(work);
    writeMp3Seeds(work);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
