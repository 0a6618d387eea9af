// Writes the seed files of the fuzz targets with the program's own writers:
//
//   cx_write_fuzz_seeds <seeds folder> <data folder of a build>
//
// The seeds folder gets one folder per target (wave_file, project_file,
// dde_packet, rhythm_cache, instrument_definitions, mp3, block_files,
// cd_track_name, settings_store, capture_wave, sample_conversion,
// midi_sequence, page_picture, training_database, undo_journal). Besides what the
// writers make, each target gets a few damaged copies that once reached a
// fault of its reader. The rhythm cache seed is the head of a cache file of
// the build's data folder; the MP3 seeds are the wave seed's tone encoded by
// lame (skipped when lame is not installed). The MIDI files and the page
// pictures (a one-bit bitmap, a bilevel TIFF, a one-page PDF) are laid out
// here byte by byte, as their formats describe them. Seeds stay small: short
// tones, small documents.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "engine/groups/group_store.h"
#include "engine/groups/harmonic_group.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "engine/instruments/training_database.h"
#include "fuzz/undo_journal_fuzz_entry.h"
#include "dde/dde_packet.h"
#include "platform/disk_space.h"
#include "platform/registry_store.h"
#include "platform/ui_bridge.h"
#include "rhythm/cached_solutions.h"
#include "trackdoc/cd_ripping.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/hires_block_files.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_store.h"
#include "trackdoc/vst_dde_packet.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/track_file_log.h"
#include "trackdoc/wave_undo_journal.h"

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

// --------------------------------------------------------------- the smaller readers

void appendLe(Bytes& b, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendBe(Bytes& b, std::uint32_t value, int width) {
    for (int i = width; i-- > 0;) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes streamContents(std::FILE* f) {
    std::fflush(f);
    const long size = std::ftell(f);
    Bytes bytes(static_cast<std::size_t>(size));
    std::rewind(f);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return bytes;
}

// The block-file seeds: a type byte (0 peak records, 1 compressed spectra),
// the index's length in two bytes, the index, then the records, written by
// the block writers.
void writeBlockFileSeeds() {
    for (const bool hires : {false, true}) {
        std::FILE* records = std::tmpfile();
        std::vector<std::uint32_t> sizes;
        for (int block = 0; block < 3; ++block) {
            if (hires) {
                CompressedHiresBuffer buffer;
                buffer.count = static_cast<std::uint16_t>(4 + block);
                buffer.codes.assign(buffer.count, 0);
                buffer.gaps.assign(buffer.count, 0);
                buffer.corrections.assign(buffer.count, 0.0f);
                for (std::uint16_t i = 0; i < buffer.count; ++i) {
                    buffer.codes[i] = static_cast<std::uint16_t>(1000 * (i + 1));
                    buffer.gaps[i] = static_cast<std::uint8_t>(i == 0 ? 10 : 3);
                }
                buffer.maxLevel = 2.5f;
                sizes.push_back(writeCompressedHiresFTBlock(records, &buffer));
            } else {
                auto peaks = std::make_unique<PeakFrame>();
                auto detected = std::make_unique<DetectedFrame>();
                *peaks = PeakFrame{};
                *detected = DetectedFrame{};
                peaks->nEntries = 2 + block;
                for (int i = 0; i < peaks->nEntries; ++i) {
                    peaks->entries[i].frequency = 220.0f * static_cast<float>(i + 1);
                    peaks->entries[i].amplitude = static_cast<std::uint8_t>(200 - 20 * i);
                }
                detected->nEntries = 1;
                detected->entries[0].frequency = 220.0f;
                sizes.push_back(writeFTBlock(records, static_cast<std::uint32_t>(block), peaks.get(), peaks.get(),
                                             detected.get()));
            }
            if (sizes.back() == 0) std::abort();
        }
        Bytes index;
        appendLe(index, static_cast<std::uint32_t>(sizes.size()), 4);
        std::uint32_t offset = 0;
        for (const std::uint32_t size : sizes) {
            appendLe(index, offset, 4);
            appendLe(index, size, 4);
            offset += size;
        }
        Bytes seed = {static_cast<std::uint8_t>(hires ? 1 : 0)};
        appendLe(seed, static_cast<std::uint32_t>(index.size()), 2);
        seed.insert(seed.end(), index.begin(), index.end());
        const Bytes body = streamContents(records);
        seed.insert(seed.end(), body.begin(), body.end());
        writeSeed("block_files", hires ? "spectra.bin" : "peaks.bin", seed);
    }
}

void writeNameAndSettingsSeeds() {
    for (const auto& [name, path] : {std::pair{"drive.cda", makeCdTrackPath("/dev/sr0", 3)},
                                     std::pair{"image.cda", makeCdTrackPath("/tmp/disc #2.cue", 12)}}) {
        const std::string text = path.string();
        writeSeed("cd_track_name", name, Bytes(text.begin(), text.end()));
    }
    RegistryTree tree;
    const std::string key = "SOFTWARE\\Quillmark\\Cantorixon\\Full\\General settings";
    tree.createKey(key);
    tree.setValue(key, "Splash screen", {RegistryType::String, "True", 0, {}});
    tree.setValue(key, "Auto save period", {RegistryType::Dword, "", 5, {}});
    tree.setValue(key, "Main window position", {RegistryType::Binary, "", 0, {0x2c, 0, 0, 0, 0xff}});
    tree.setValue(key, "", {RegistryType::String, "the key's default value", 0, {}});
    const std::string text = tree.serialise();
    writeSeed("settings_store", "settings.ini", Bytes(text.begin(), text.end()));
}

// The capture reader reads the wave seeds; the conversion takes the samples
// of one behind eight bytes that choose the layouts and the pieces.
void writeSampleSeeds(const fs::path& work) {
    const Bytes mono = waveOf(work, makePcmFormat(8000, 16, 1), {}, 64);
    writeSeed("capture_wave", "pcm16-mono.wav", mono);
    writeSeed("capture_wave", "pcm8-stereo.wav", waveOf(work, makePcmFormat(22050, 8, 2), {}, 48));
    WaveFormat floats = makePcmFormat(8000, 32, 1);
    floats.formatTag = kWaveFormatIeeeFloat;
    floats.extraSize = 0;
    writeSeed("capture_wave", "float.wav", waveOf(work, floats, {}, 48));
    const std::size_t data = chunkAt(mono, "data") + 8;
    const Bytes samples(mono.begin() + static_cast<long>(std::min(data, mono.size())), mono.end());
    // 16-bit mono at 8 kHz to 16-bit stereo at 44.1 kHz; float at 48 kHz to
    // 8-bit mono at 11.025 kHz.
    for (const auto& [name, head] : {std::pair{"up.bin", Bytes{1, 0, 6, 3, 7, 31, 255, 2}},
                                     std::pair{"down.bin", Bytes{4, 4, 0, 1, 63, 1, 17, 128}}}) {
        Bytes seed = head;
        seed.insert(seed.end(), samples.begin(), samples.end());
        writeSeed("sample_conversion", name, seed);
    }
}

// Two standard MIDI files: format 1 with a tempo track and a note track,
// format 0 with running status, a system exclusive message and SMPTE time.
void writeMidiSequenceSeeds() {
    const auto file = [](int format, std::uint16_t division, const std::vector<Bytes>& tracks) {
        Bytes b = {'M', 'T', 'h', 'd'};
        appendBe(b, 6, 4);
        appendBe(b, static_cast<std::uint32_t>(format), 2);
        appendBe(b, static_cast<std::uint32_t>(tracks.size()), 2);
        appendBe(b, division, 2);
        for (const Bytes& t : tracks) {
            b.insert(b.end(), {'M', 'T', 'r', 'k'});
            appendBe(b, static_cast<std::uint32_t>(t.size()), 4);
            b.insert(b.end(), t.begin(), t.end());
        }
        return b;
    };
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8,
                         0x00, 0xFF, 0x2F, 0x00};
    const Bytes notes = {0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0,
                         0x00, 0x90, 64, 90, 0x83, 0x60, 64, 0, 0x00, 0xFF, 0x2F, 0x00};
    writeSeed("midi_sequence", "format1.mid", file(1, 480, {tempo, notes}));
    const Bytes single = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x91, 67, 80, 0x40, 69, 80,
                          0x40, 67, 0, 0x00, 69, 0, 0x00, 0xB1, 0x40, 0x7F, 0x00, 0xFF, 0x2F, 0x00};
    writeSeed("midi_sequence", "format0-smpte.mid", file(0, 0xE728, {single}));
}

// A one-bit bitmap of 16 x 8 pixels (a black bar), a bilevel TIFF of the
// same picture, a one-page PDF that draws a bar and one that draws two
// small pictures.
void writePagePictureSeeds() {
    Bytes bmp = {'B', 'M'};
    appendLe(bmp, 62 + 32, 4);
    appendLe(bmp, 0, 4);
    appendLe(bmp, 62, 4);
    for (const std::uint32_t v : {40u, 16u, 8u}) appendLe(bmp, v, 4);
    appendLe(bmp, 1, 2);
    appendLe(bmp, 1, 2);
    for (const std::uint32_t v : {0u, 32u, 11811u, 11811u, 2u, 0u, 0x000000u, 0xFFFFFFu}) appendLe(bmp, v, 4);
    for (int y = 0; y < 8; ++y) appendLe(bmp, y == 3 || y == 4 ? 0x0000FFFFu : 0xFFFFFFFFu, 4);
    writeSeed("page_picture", "bar.bmp", bmp);

    Bytes tif = {'I', 'I', 42, 0};
    appendLe(tif, 8, 4);
    const std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 3, 1, 16}, {257, 3, 1, 8}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0},
        {273, 4, 1, 0},  {277, 3, 1, 1}, {278, 3, 1, 8}, {279, 4, 1, 16}};
    const std::uint32_t pixelsAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    appendLe(tif, static_cast<std::uint32_t>(entries.size()), 2);
    for (auto e : entries) {
        if (e[0] == 273) e[3] = pixelsAt;
        appendLe(tif, e[0], 2);
        appendLe(tif, e[1], 2);
        appendLe(tif, e[2], 4);
        appendLe(tif, e[3], 4);
    }
    appendLe(tif, 0, 4);
    for (int y = 0; y < 8; ++y) appendLe(tif, y == 3 || y == 4 ? 0xFFFF : 0x0000, 2);
    writeSeed("page_picture", "bar.tif", tif);

    const auto pdfOf = [](const std::vector<std::string>& objects) {
        std::string pdf = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = pdf.size();
        pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (const std::size_t at : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return Bytes(pdf.begin(), pdf.end());
    };
    writeSeed("page_picture", "bar.pdf",
              pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Contents 4 0 R >>",
                     "<< /Length 19 >>\nstream\n0 g 4 8 64 4 re f\n\nendstream"}));

    // A page that draws two small pictures, one an object whose keys are
    // spelled with escapes, strings, a comment and a size by reference, the
    // other written into the drawing with short keys.
    const std::string drawing =
        "% a bar and a square\nq 64 0 0 4 4 8 cm /P Do Q\nq 8 0 0 8 60 24 cm BI /W 2 /H 2 /BPC 8 /CS /G ID "
        "\x10\xF0\xF0\x10 EI Q";
    writeSeed("page_picture", "pictures.pdf",
              pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Resources << /XObject << /P 5 0 R >> >> "
                     "/Contents 4 0 R >>",
                     "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream",
                     "<< /Type /XObject /Subtyp#65 /Imag#65 /Alt (a \\) (nested) % string) /Width 6 0 R % 9\n"
                     "/Heigh#74 2 /ID <2F48> /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\nstream\n"
                     "\x10\xF0\x10\xF0\nendstream",
                     "2"}));
}

}  // namespace

// Small training databases written by the database's own writer: one and
// two reference sounds of a few frames and harmonics each.
void writeTrainingDatabaseSeeds() {
    installTrainingDatabaseHooks();
    struct Sound {
        std::u16string label;
        int pitch;
        int frames;
        int harmonics;
    };
    const std::array<Sound, 2> sounds{Sound{u"Flute", 72, 3, 4}, Sound{u"Cello", 48, 2, 6}};
    for (std::size_t count = 1; count <= sounds.size(); ++count) {
        resetTrainingDatabase();
        for (std::size_t s = 0; s < count; ++s) {
            const Sound& sound = sounds[s];
            HarmonicGroup g;
            if (!allocateHarmonicGroupArrays(g, static_cast<std::uint32_t>(sound.frames), false)) std::abort();
            g.startFrame = 0;
            g.endFrame = sound.frames;
            g.harmonicCount = static_cast<std::uint8_t>(sound.harmonics);
            const float f0 = 440.0f * std::pow(2.0f, static_cast<float>(sound.pitch - 69) / 12.0f);
            for (int i = 0; i < sound.frames; ++i) {
                g.fundamental[static_cast<std::size_t>(i)] = f0;
                g.frameMarks[static_cast<std::size_t>(i)] = 0.01f;
                for (int h = 0; h < sound.harmonics; ++h)
                    g.harmonics[static_cast<std::size_t>(h)]->amplitudes[i] = 1000.0f / static_cast<float>((h + 1) * (i + 1));
            }
            for (int h = 0; h < sound.harmonics; ++h)
                g.harmonics[static_cast<std::size_t>(h)]->number = static_cast<std::uint8_t>(h + 1);
            const bool stored = storeGroupAsTrainingSample(
                g, {sound.label, static_cast<std::uint8_t>(s + 1), 1, static_cast<std::uint8_t>(sound.pitch), 1u << s});
            freeHarmonicGroup(g, false);
            if (!stored) std::abort();
        }
        std::FILE* f = std::tmpfile();
        if (!f || !writeTrainingDatabase(f)) std::abort();
        std::fflush(f);
        Bytes bytes(static_cast<std::size_t>(std::ftell(f)));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
        writeSeed("training_database", "database" + std::to_string(count) + ".ihg", bytes);
    }
    resetTrainingDatabase();
}

// --------------------------------------------------------------- the change log and the wave journals

// Logs and journals of edits of the two waves of the fuzz entry, written by
// the undo buffer's own code: each seed starts from those waves with a new
// backup, makes its edits under the journal "CXUndo/UndoW0001" (and
// "UndoW0002"), and holds the log and the first journal. The edits are those
// of the wave editor's commands: a track deleted, time cut or deleted from
// every track, blank time put in, Strip Ends (the time before the first note
// and after the last one cut, and whatever followed the track's audio
// dropped), a paste of time over a range, and an Undo of each.
void writeUndoJournalSeeds() {
    const fs::path shared = sharedFolder();
    const fs::path backup = shared / "_CXBackupFile_";
    const fs::path log = shared / "_CXBackupFile_.changes";
    const fs::path first = shared / "CXUndo" / "UndoW0001";
    const fs::path second = shared / "CXUndo" / "UndoW0002";
    const auto writeBytes = [](const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const auto fresh = [&] {
        std::error_code ec;
        fs::remove_all(shared, ec);
        fs::create_directories(shared / "CXUndo");
        writeBytes(trackTempFilePath(0, "fw"), undoJournalFuzzWave(0));
        writeBytes(trackTempFilePath(1, "fw"), undoJournalFuzzWave(1));
        writeBytes(backup, undoJournalFuzzBackup());
        if (!startTrackFileLog(log, backup)) std::abort();
    };
    const auto journalFor = [](const fs::path& path) {
        if (!startWaveUndoJournal(path, false)) std::abort();
        setWaveUndoJournal(path);
    };
    // Takes `removed` bytes of data out of a wave at `at`, drops the last
    // `dropped` bytes of its data (they follow the track's audio) and puts
    // `insert` at the cut.
    const auto rewrite = [](std::int32_t number, std::uint32_t at, std::uint32_t removed, WaveBytes insert,
                            std::uint32_t dropped = 0) {
        const fs::path path = trackTempFilePath(number, "fw");
        const Bytes wave = readFile(path);
        WaveRewrite r;
        r.fileNumber = number;
        r.header.assign(wave.begin(), wave.begin() + 44);
        r.at = at;
        r.removed = removed;
        r.end = wave.size() - 44 - dropped;
        r.insert = insert;
        const auto data = static_cast<std::uint32_t>(r.end - removed + insert.bytes);
        putLe(r.header, 4, 36 + data, 4);
        putLe(r.header, 40, data, 4);
        if (rewriteWaveFile(path, r) != WaveRewriteResult::Done) std::abort();
    };
    const auto blank = [](std::uint32_t bytes) { return WaveBytes{bytes, 0, nullptr, 0}; };
    const auto undo = [&] {
        WaveUndoRestore restore;
        if (!restore.prepare(first, true) || !restore.placeFiles() || !restore.commit()) std::abort();
    };
    // choices: the entry's first byte (fuzz/undo_journal_fuzz_entry.h).
    const auto seed = [&](const std::string& name, std::uint8_t choices) {
        setWaveUndoJournal({});
        const Bytes logBytes = readFile(log);
        const Bytes journalBytes = readFile(first);
        Bytes bytes{choices, static_cast<std::uint8_t>(logBytes.size()), static_cast<std::uint8_t>(logBytes.size() >> 8)};
        bytes.insert(bytes.end(), logBytes.begin(), logBytes.end());
        bytes.insert(bytes.end(), journalBytes.begin(), journalBytes.end());
        writeSeed("undo_journal", name, bytes);
        return bytes;
    };
    constexpr std::uint8_t kFollow = 3;        // the right hash; undone and redone after
    constexpr std::uint8_t kLinkedUndo = 4;    // the undo folder a link to a folder elsewhere
    constexpr std::uint8_t kAsEdited = 8;      // the waves as the edits left them

    // The first track deleted: its files kept, the second's renamed.
    fresh();
    journalFor(first);
    deleteTrackTempFiles(0);
    renameTrackTempFiles(1, 0);
    const Bytes trackDeleted = seed("track_deleted", kFollow);
    // Time cut out of a wave, twice in one step.
    fresh();
    journalFor(first);
    rewrite(0, 40, 100, blank(0));
    rewrite(0, 10, 30, blank(0));
    seed("time_cut_twice", kFollow);
    // Blank time put into the second wave, then undone.
    fresh();
    journalFor(first);
    rewrite(1, 20, 0, blank(64));
    undo();
    seed("blank_time_undone", kFollow);
    // A new track's files made, then a cut in another step.
    fresh();
    journalFor(first);
    noteTrackFilesMade(2);
    writeBytes(trackTempFilePath(2, "fw"), undoJournalFuzzWave(0));
    journalFor(second);
    rewrite(1, 0, 40, blank(0));
    seed("track_made_then_cut", kFollow);

    // Time deleted from both tracks; then undone.
    for (const bool undone : {false, true}) {
        fresh();
        journalFor(first);
        rewrite(0, 100, 120, {});
        rewrite(1, 100, 120, {});
        if (undone) undo();
        seed(undone ? "time_deleted_undone" : "time_deleted", undone ? kFollow : kFollow | kAsEdited);
        if (!undone) seed("time_deleted_linked_undo", kFollow | kAsEdited | kLinkedUndo);
    }
    // Strip Ends on both tracks: the time before the first note, then the
    // time after the last one; then undone.
    for (const bool undone : {false, true}) {
        fresh();
        journalFor(first);
        for (const std::int32_t number : {0, 1}) {
            rewrite(number, 0, 60, {}, 16);
            const auto data = static_cast<std::uint32_t>(readFile(trackTempFilePath(number, "fw")).size() - 44);
            rewrite(number, data - 80, 80, {});
        }
        if (undone) undo();
        seed(undone ? "ends_stripped_undone" : "ends_stripped", undone ? kFollow : kFollow | kAsEdited);
    }
    // Time pasted over a range of the first track (the clipboard's samples
    // follow its four-byte head); then undone.
    std::FILE* clipboard = std::tmpfile();
    if (!clipboard) std::abort();
    const Bytes clip = undoJournalFuzzWave(1);
    std::fwrite("CLIP", 1, 4, clipboard);
    std::fwrite(clip.data() + 44, 1, 96, clipboard);
    std::fflush(clipboard);
    for (const bool undone : {false, true}) {
        fresh();
        journalFor(first);
        rewrite(0, 200, 48, {96, -1, clipboard, 4});
        if (undone) undo();
        seed(undone ? "range_pasted_undone" : "range_pasted", undone ? kFollow : kFollow | kAsEdited);
        if (undone) seed("range_pasted_undone_linked_undo", kFollow | kLinkedUndo);
    }
    std::fclose(clipboard);

    // The deletion's log with its journal named outside the shared folder,
    // where the fuzz entry plants journals of its own: a name the program
    // never writes, once followed there.
    const auto renamed = [](Bytes input, const std::string& name) {
        // The choices, the log's length, the log's head and the first
        // entry's head; its name's length at the end of that head.
        constexpr std::size_t kName = 3 + 16 + 20;
        const std::size_t logBytes = input[1] | (std::size_t{input[2]} << 8);
        const std::size_t oldLength = input[kName - 4] | (std::size_t{input[kName - 3]} << 8);
        input.erase(input.begin() + kName, input.begin() + static_cast<long>(kName + oldLength));
        input.insert(input.begin() + kName, name.begin(), name.end());
        putLe(input, kName - 4, static_cast<std::uint32_t>(name.size()), 4);
        const auto newLog = static_cast<std::uint32_t>(logBytes - oldLength + name.size());
        input[1] = static_cast<std::uint8_t>(newLog);
        input[2] = static_cast<std::uint8_t>(newLog >> 8);
        return input;
    };
    writeSeed("undo_journal", "journal_beside_shared_folder", renamed(trackDeleted, "../CXUndo/UndoW0001"));
    writeSeed("undo_journal", "journal_above_program_folder", renamed(trackDeleted, "../../outside/UndoW0001"));
    Bytes throughLink = renamed(trackDeleted, "CXUndo/../UndoW0001");
    throughLink[0] |= kLinkedUndo;
    writeSeed("undo_journal", "journal_through_linked_undo", throughLink);
}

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
    writeBlockFileSeeds();
    writeNameAndSettingsSeeds();
    writeSampleSeeds(work);
    writeMidiSequenceSeeds();
    writePagePictureSeeds();
    writeTrainingDatabaseSeeds();
    writeUndoJournalSeeds();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
