// What the tests of track playback and resynthesis share: a track document
// whose tracks have a working wave of known samples, harmonic groups made to
// measure, the scratch wave read back, and the frequency of the strongest
// spectral peak of a stretch of samples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/groups/group_playback.h"
#include "engine/groups/harmonic_group.h"
#include "platform/fft.h"
#include "playback/percussion_noise.h"
#include "playback/track_playback.h"
#include "playback/tracks_midi_writer_notes.h"
#include "playback/wave_level_envelope.h"
#include "tests/playback/playback_fixture.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_io.h"

namespace cx::test {

inline WaveFormat monoFormat(std::uint32_t rate, std::uint16_t bits) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = 1;
    f.samplesPerSec = rate;
    f.blockAlign = static_cast<std::uint16_t>(bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.bitsPerSample = bits;
    return f;
}

// A RIFF WAVE file as the track's wave files are laid out: format, "fact"
// and data chunks.
inline void writeWaveFile(const std::filesystem::path& path, const WaveFormat& f, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    const auto size = static_cast<std::uint32_t>(data.size());
    out.write("RIFF", 4);
    u32(4 + 24 + 12 + 8 + size);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(f.formatTag);
    u16(f.channels);
    u32(f.samplesPerSec);
    u32(f.avgBytesPerSec);
    u16(f.blockAlign);
    u16(f.bitsPerSample);
    out.write("fact", 4);
    u32(4);
    u32(f.blockAlign ? size / f.blockAlign : 0);
    out.write("data", 4);
    u32(size);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::vector<std::uint8_t> pcm16Bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
    }
    return bytes;
}

// The samples of a 16-bit mono wave file whose header may be scrambled; the
// header is left as it was found.
inline std::vector<std::int16_t> readWaveSamples(const std::filesystem::path& path) {
    const bool plain = waveFileHasPlainHeader(path) == 0;
    setWaveHeaderScrambled(path, false);
    WaveIoInfo info;
    std::vector<std::int16_t> samples;
    if (wioFileOpen(&info, path, 0) == kWioOk) {
        std::vector<std::uint8_t> raw(info.dataSize);
        info.file->seek(info.dataOffset);
        raw.resize(info.file->read(raw.data(), raw.size()));
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            samples.push_back(static_cast<std::int16_t>(raw[i] | (raw[i + 1] << 8)));
        wioFileClose(&info);
    }
    if (!plain) setWaveHeaderScrambled(path, true);
    return samples;
}

// The frequency of the strongest peak of n samples from `from` (Hann
// window, parabolic interpolation between bins).
inline double peakFrequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, double rate) {
    RealFft fft(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        fft.input()[i] = static_cast<float>(from + i < s.size() ? s[from + i] * w : 0.0);
    }
    fft.execute();
    std::size_t best = 1;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (std::abs(fft.output()[k]) > std::abs(fft.output()[best])) best = k;
    const double a = std::abs(fft.output()[best - 1]), b = std::abs(fft.output()[best]), c = std::abs(fft.output()[best + 1]);
    const double shift = (a - c) / (2.0 * (a - 2.0 * b + c));
    return (static_cast<double>(best) + shift) * rate / static_cast<double>(n);
}

// A group of `count` numbered harmonics (1..count) at a steady fundamental
// and amplitude over frames [start, end).
inline HarmonicGroup makeGroup(std::int32_t start, std::int32_t end, float fundamental, int count, float amplitude) {
    HarmonicGroup g;
    g.startFrame = start;
    g.endFrame = end;
    const auto frames = static_cast<std::uint32_t>(end - start);
    g.fundamental.assign(frames, fundamental);
    g.frameMarks.assign(frames, 0.0f);
    EXPECT_TRUE(allocateSongHarmonics(g, count, frames));
    g.harmonicCount = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        GroupHarmonic* h = g.harmonics[static_cast<std::size_t>(i)];
        h->number = static_cast<std::uint8_t>(i + 1);
        std::fill(h->amplitudes, h->amplitudes + frames, amplitude / static_cast<float>(i + 1));
    }
    return g;
}

class TrackAudioTest : public PlaybackTest {
protected:
    // 256 samples a block at 44100 Hz.
    static constexpr double kRate = 44100.0;
    static constexpr double kBlock = 256.0 / 44100.0;

    void SetUp() override {
        PlaybackTest::SetUp();
        resetTrackAudio();
    }
    void TearDown() override {
        resetTrackAudio();
        PlaybackTest::TearDown();
    }
    static void resetTrackAudio() {
        resetTrackDocument();
        resetInputFeedState();
        resetHarmonicGroupLists();
        resetTrackPlaybackServices();
        // The view's note display style, which playback reads.
        resetProjectDocument();
        resetTracksMidiServices();
        resetWaveLevelEnvelope();
        resetPercussionNoiseState();
        resetGroupPlaybackServices();
    }

    // A track of the given length whose working wave (when samples are
    // given) holds them.
    static std::uint32_t addTrack(double seconds, std::uint32_t rate = 44100, double blockDuration = kBlock) {
        TrackDocumentState& d = trackDocument();
        const std::uint32_t i = d.trackCount++;
        TrackRecord& t = trackRecord(i);
        std::memset(static_cast<void*>(&t), 0, sizeof t);
        t.blockDuration = blockDuration;
        t.blockCount = static_cast<std::uint32_t>(std::llround(seconds / blockDuration));
        t.waveFormat = monoFormat(rate, 16);
        t.tempFileNumber = kNoTempFiles;
        t.binStep = 1.0f;
        t.staffCount = 1;
        return i;
    }

    static void giveWorkingWave(std::uint32_t track, const std::vector<std::int16_t>& samples) {
        TrackRecord& t = trackRecord(track);
        t.tempFileNumber = static_cast<std::uint8_t>(track);
        const auto path = trackTempFilePath(track, "fw");
        writeWaveFile(path, t.waveFormat, pcm16Bytes(samples));
        ASSERT_TRUE(setWaveHeaderScrambled(path, true));
    }

    // A note whose first chord entry owns the group (frames counted from
    // the note's start block).
    static NoteRecord& addNote(std::uint32_t track, double start, double end, HarmonicGroup* group, int pitch = 69) {
        TrackRecord& t = trackRecord(track);
        const std::uint32_t i = t.noteCount;
        EXPECT_TRUE(CXSetNumNotes(track, i + 1));
        NoteRecord& n = t.notes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof n);
        n.start = n.soundStart = static_cast<float>(start);
        n.end = n.soundEnd = static_cast<float>(end);
        ChordEntry& e = n.chordEntries[n.chordEntryCount++];
        e.pitch = static_cast<std::uint8_t>(pitch);
        e.amplitude = 262144 * 20;
        e.envelope = group;
        for (std::int32_t& ref : e.harmonicRefs) ref = -1;
        n.chordId = -1.0f;
        n.noteValueCount = -1;
        return n;
    }

    // The scratch wave, created empty in 44100 Hz 16-bit mono.
    static void createScratchWave() {
        inputFeedState().currentWaveFormat = monoFormat(44100, 16);
        ASSERT_EQ(createTrackWaveFile(true), 0);
    }

    static std::vector<std::int16_t> scratchSamples() { return readWaveSamples(trackWaveFilePath(true)); }

    // Groups owned by the test for notes (the track store does not free them
    // here: the document is reset without freeing envelopes).
    HarmonicGroup* ownGroup(HarmonicGroup g) {
        groups.push_back(std::make_unique<HarmonicGroup>(std::move(g)));
        return groups.back().get();
    }
    std::vector<std::unique_ptr<HarmonicGroup>> groups;
};

}  // namespace cx::test
