// Opening wave files through the program's own road in tests: a clean
// document and engine, the engine's and the conversion's entries installed,
// the monophonic engine chosen, and helpers that write wave files of any
// header and wait for the wave-feed thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_document_services.h"
#include "engine/instruments/instrument_definition.h"
#include "engine/notes/recognition_hooks.h"
#include "platform/disk_space.h"
#include "playback/wave_conversion.h"
#include "tests/engine/ft_analysis_fixture.h"
#include "trackdoc/import_range.h"
#include "trackdoc/wave_feed.h"
#include "trackdoc/imported_wave_input.h"
#include "trackdoc/wave_open.h"

namespace cx::test {

struct WaveSpec {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    std::optional<std::uint16_t> blockAlign;  // default: channels x bytes
    bool fact = false;                        // add a fact chunk with the frame count
    bool extensible = false;                  // an extensible format whose sub-format is `tag`
    std::uint16_t validBits = 0;              // extensible: the bits that carry the signal (0: all)
};

inline void putLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A RIFF WAVE file with the given header fields and data bytes.
inline void writeWaveFile(const std::filesystem::path& path, const WaveSpec& spec, const std::vector<std::uint8_t>& data) {
    const std::uint16_t align = spec.blockAlign.value_or(static_cast<std::uint16_t>(spec.channels * ((spec.bits + 7) / 8)));
    std::vector<std::uint8_t> fmt;
    putLe(fmt, spec.extensible ? 0xFFFEu : spec.tag, 2);
    putLe(fmt, spec.channels, 2);
    putLe(fmt, spec.rate, 4);
    putLe(fmt, spec.rate * align, 4);
    putLe(fmt, align, 2);
    putLe(fmt, spec.bits, 2);
    if (spec.extensible) {
        putLe(fmt, 22, 2);
        putLe(fmt, spec.validBits ? spec.validBits : spec.bits, 2);
        putLe(fmt, (1u << spec.channels) - 1, 4);
        putLe(fmt, spec.tag, 2);
        fmt.insert(fmt.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    } else if (spec.tag != 1) {
        putLe(fmt, 0, 2);
    }
    std::vector<std::uint8_t> body;
    body.insert(body.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    if (spec.fact) {
        body.insert(body.end(), {'f', 'a', 'c', 't'});
        putLe(body, 4, 4);
        putLe(body, align ? static_cast<std::uint32_t>(data.size() / align) : 0, 4);
    }
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    putLe(body, static_cast<std::uint32_t>(data.size()), 4);
    body.insert(body.end(), data.begin(), data.end());
    if (data.size() % 2) body.push_back(0);
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
    putLe(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
}

inline std::vector<std::uint8_t> pcm16Bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) putLe(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

// A note of a synthesised melody: seconds and MIDI pitch.
struct TruthNote {
    double onset;
    double offset;
    int pitch;
};

// Harmonic tones (partials 1 to `harmonics`, 4 unless given, at 1/h^2) with
// 10 ms attacks and 20 ms releases, mixed into `frames` samples at full scale
// 1; each tone's peak partial at 0.3, or at its entry of `levels`.
inline std::vector<double> harmonicToneMix(std::uint32_t rate, const std::vector<TruthNote>& notes, std::size_t frames,
                                           int harmonics = 4, const std::vector<double>& levels = {}) {
    std::vector<double> mix(frames, 0.0);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const TruthNote& n = notes[k];
        const double level = k < levels.size() ? levels[k] : 0.3;
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const double length = n.offset - n.onset;
        const auto first = static_cast<std::size_t>(n.onset * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::min({1.0, t / 0.01, (length - t) / 0.02});
            double v = 0.0;
            for (int h = 1; h <= harmonics; ++h) v += std::sin(2.0 * std::numbers::pi * h * f * t) / (h * h);
            mix[first + i] += level * envelope * v;
        }
    }
    return mix;
}

// The importers' waves opened as the document opens them: a new track, then
// the wave as its input.
class DocumentWaveInput : public ImportedWaveInput {
public:
    bool prepareTrack() override { return prepareNewInputTrack(true); }
    void openWave(const std::filesystem::path& wave) override { openWaveFile(wave); }
};

class WaveInputTest : public FTAnalysisTest {
protected:
    void SetUp() override {
        FTAnalysisTest::SetUp();
        resetWaveFeedServices();
        resetWaveOpenState();
        resetNoteRecognitionHooks();
        resetImportRangeState();
        freeInstrumentDefinitions();
        installEngineDocumentServices();
        installWaveConversion();
        audioInputOptions().monophonicRecognition = true;
        setFreeSpaceQuery([](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 40); });
    }
    void TearDown() override {
        EXPECT_TRUE(waitForWaveFeedEnd(std::chrono::seconds(60)));
        setFreeSpaceQuery({});
        resetWaveFeedServices();
        resetWaveOpenState();
        resetNoteRecognitionHooks();
        freeInstrumentDefinitions();
        waveFeedState().buffer = WorkingWaveBuffer{};
        FTAnalysisTest::TearDown();
    }

    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }

    // Prepares a new track, opens the file and waits for the feed to end;
    // false when the opener refused.
    static bool openAndWait(const std::filesystem::path& path) {
        resetImportRange();
        if (!prepareNewInputTrack(true) || !openWaveFile(path)) return false;
        return waitForWaveFeedEnd(std::chrono::seconds(60));
    }
};

}  // namespace cx::test
