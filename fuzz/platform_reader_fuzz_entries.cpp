/*
 * Drives four parts of the platform layer with arbitrary bytes and checks the results they accept.
 * The MIDI, settings and conversion entries work from memory; the wave reader opens a path, so its
 * bytes go through one capture file, whose path prepareCaptureWaveFuzzing has to set before the
 * first input. Refused MIDI and wave files and unsupported layouts return 0 early.
 */
#include "fuzz/platform_reader_fuzz_entries.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_streams.h"
#include "platform/audio/pcm_converter.h"
#include "platform/audio/pcm_format.h"
#include "platform/audio/wave_reader.h"
#include "platform/midi/midi_sequence.h"
#include "platform/registry_store.h"

namespace cx {

namespace {

using fuzzing::check;

// The static inside is shared: prepareCaptureWaveFuzzing assigns it through the returned reference
// and fuzzCaptureWaveReader reads it. Until that assignment the path is empty.
std::filesystem::path& captureFile() {
    static std::filesystem::path path;
    return path;
}

// A layout from one byte: width (8, 16, 24, 32 or float), channels and one
// of eight rates.
audio::PcmFormat layoutOf(std::uint8_t shape, std::uint8_t rate) {
    static constexpr std::uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 16000, 384000};
    // Shape 9 gives width 4, the 32-bit float, and 1 + (9 / 5) % 2 = 2 channels; shape 6 gives
    // width 1, which is 16 bits, also with 2 channels.
    const int width = shape % 5;
    const auto channels = static_cast<std::uint16_t>(1 + (shape / 5) % 2);
    audio::PcmFormat f = audio::makePcmFormat(kRates[rate % 8], static_cast<std::uint16_t>(width == 4 ? 32 : 8 * (width + 1)),
                                              channels);
    // Widths 3 and 4 both ask for 32 bits, so only the tag tells the float layout from the integer
    // one.
    if (width == 4) f.formatTag = audio::kFormatTagFloat;
    return f;
}

}  // namespace

int fuzzMidiSequenceParser(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    midi::MidiSequence sequence;
    std::string error;
    if (midi::parseStandardMidiFile(bytes, sequence, &error) != midi::MidiStatus::Ok) return 0;
    check(std::isfinite(sequence.lengthSeconds) && sequence.lengthSeconds >= 0.0);
    double previous = 0.0;
    for (const midi::MidiEvent& e : sequence.events) {
        // Events at the same time pass, and as previous starts at 0 a negative time fails. The
        // 1e-9 leaves room for rounding between the last event and the length.
        check(std::isfinite(e.seconds) && e.seconds >= previous && e.seconds <= sequence.lengthSeconds + 1e-9);
        previous = e.seconds;
        // A message of the file's bytes (an escape may hold any bytes, so
        // a message's length cannot be told from its first byte).
        check(!e.bytes.empty() && e.bytes.size() <= size);
    }
    return 0;
}

int fuzzSettingsStore(const std::uint8_t* data, std::size_t size) {
    // Whatever part of the text was read writes out as a store that reads
    // back whole and unchanged.
    RegistryTree tree;
    // The result is not checked here, since arbitrary text may be damaged; only the text the store
    // itself wrote has to be intact.
    tree.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = tree.serialise();
    RegistryTree again;
    check(again.parse(written).intact());
    check(again.serialise() == written);
    return 0;
}

void prepareCaptureWaveFuzzing(const std::filesystem::path& folder) { captureFile() = folder / "capture.wav"; }

int fuzzCaptureWaveReader(const std::uint8_t* data, std::size_t size) {
    // Mode "wb" empties the file of the input before, so an input of no bytes leaves a file of no
    // bytes.
    std::FILE* f = std::fopen(captureFile().c_str(), "wb");
    if (!f) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    audio::WaveReader reader;
    if (reader.open(captureFile()) != audio::AudioStatus::Ok) {
        check(!reader.isOpen() && !reader.errorText().empty());
        return 0;
    }
    const audio::PcmFormat format = reader.format();
    check(audio::isSupportedPcm(format));
    check(reader.dataOffset() + reader.frameCount() * format.blockAlign <= size);
    // read counts in frames, not bytes, so room for 256 frames takes 256 times blockAlign.
    std::vector<std::uint8_t> buffer(std::size_t{format.blockAlign} * 256);
    for (const std::uint64_t start : {std::uint64_t{0}, reader.frameCount() / 2}) {
        check(reader.seek(start) == audio::AudioStatus::Ok);
        std::uint64_t frames = 0;
        while (const std::size_t n = reader.read(buffer.data(), 256)) {
            check(n <= 256);
            frames += n;
        }
        check(start + frames == reader.frameCount());
    }
    // One frame past the end must be refused. At the largest 64-bit count the + 1 wraps to 0, a
    // valid start, hence the exception.
    check(reader.seek(reader.frameCount() + 1) != audio::AudioStatus::Ok || reader.frameCount() == 0xFFFFFFFFFFFFFFFFull);
    reader.close();
    check(!reader.isOpen());
    return 0;
}

int fuzzSampleConversion(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const audio::PcmFormat in = layoutOf(data[0], data[1]);
    const audio::PcmFormat out = layoutOf(data[2], data[3]);
    if (!audio::isSupportedPcm(in) || !audio::isSupportedPcm(out)) return 0;
    audio::PcmConverter converter(in, out);
    std::vector<std::uint8_t> converted;
    // Pieces of 1 to 256 bytes, as the fourth to seventh bytes say.
    std::size_t at = 8, piece = 0;
    while (at < size) {
        // A size byte of 0 still gives a piece of one byte, so the loop moves on each time. A
        // piece may end inside a frame, and the four sizes repeat until the input is used up.
        const std::size_t n = std::min<std::size_t>(size - at, 1 + data[4 + piece % 4]);
        converter.push(data + at, n, converted);
        at += n;
        ++piece;
    }
    converter.finish(converted);
    check(converted.size() % out.blockAlign == 0);
    // The integer division drops an incomplete last frame.
    const double inFrames = double((size - 8) / in.blockAlign);
    const double outFrames = double(converted.size() / out.blockAlign);
    const double expected = inFrames * out.sampleRate / in.sampleRate;
    // 441 frames from 44100 to 48000 Hz make 480 expected, so 478 to 482 pass; the relative part
    // matters only for long outputs.
    check(std::fabs(outFrames - expected) <= 2.0 + expected * 1e-6);
    if (in == out) check(converted.size() == (size - 8) / in.blockAlign * in.blockAlign);
    return 0;
}

}  // namespace cx
