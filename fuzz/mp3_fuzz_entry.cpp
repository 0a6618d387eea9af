/*
 * Takes each input through the MP3 import's steps: write it to a file, probe it, decode it into a
 * wave and open that wave with the wave reader. The decoder library and the two paths live in one
 * static object that prepareMp3Fuzzing fills, and a run aborts unless that has succeeded. Each run
 * makes and deletes its own decoder handle and overwrites the same two files.
 */
#include "fuzz/mp3_fuzz_entry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/file_helpers.h"
#include "fuzz/fuzz_streams.h"
#include "trackdoc/mp3_import.h"
#include "trackdoc/mp3_library.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

using fuzzing::check;

constexpr std::array<long, 9> kMpegRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

struct Mp3Fuzzing {
    Mp3Library library;
    bool ready = false;
    std::filesystem::path input;
    std::filesystem::path wave;
};

Mp3Fuzzing& state() {
    static Mp3Fuzzing s;
    return s;
}

bool mpegRate(long rate) { return std::find(kMpegRates.begin(), kMpegRates.end(), rate) != kMpegRates.end(); }

void checkWave(const std::filesystem::path& path, std::uint64_t length) {
    WaveIoInfo info;
    check(wioFileOpen(&info, path, 0) == kWioOk);
    const WaveFormat f = info.format();
    check(f.formatTag == kWaveFormatPcm && f.bitsPerSample == 16 && (f.channels == 1 || f.channels == 2));
    check(mpegRate(f.samplesPerSec) && f.blockAlign == 2 * f.channels);
    // The data must run exactly to the end of the file: 1152 stereo frames take 1152 * 4 = 4608
    // bytes, so the length is 46 + 4608 = 4654.
    check(info.dataOffset == 46 && std::uint64_t{info.dataOffset} + info.dataSize == length);
    check(info.frames == info.dataSize / f.blockAlign);
    wioFileClose(&info);
}

}  // namespace

bool prepareMp3Fuzzing(const std::filesystem::path& folder) {
    Mp3Fuzzing& s = state();
    s.input = folder / "fuzz.mp3";
    s.wave = folder / "fuzz.wav";
    // The order matters: mpg123_init is called through the library only once binding has
    // succeeded. When already ready, a further call changes just the paths.
    if (!s.ready) s.ready = bindMp3Library(s.library) == 0 && s.library.mpg123_init() == kMpg123Ok;
    return s.ready;
}

int fuzzMp3Import(const std::uint8_t* data, std::size_t size) {
    Mp3Fuzzing& s = state();
    check(s.ready);
    const Mp3Library& lib = s.library;
    std::FILE* f = std::fopen(s.input.c_str(), "wb");
    check(f != nullptr);
    if (size > 0) check(std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);

    int error = kMpg123Ok;
    Mpg123Handle* handle = lib.mpg123_new(nullptr, &error);
    check(handle != nullptr);
    check(forceSigned16Output(lib, handle));

    Mp3Info info;
    probeMp3(lib, handle, s.input.string(), info);
    check(info.rate == 0 || mpegRate(info.rate));
    check(info.channels >= 0 && info.channels <= 2);
    check(std::isfinite(info.duration) && info.duration >= 0.0f);

    // The import feeds the whole file (or the chosen range) in pieces.
    std::FILE* mp3 = fileOpen(s.input, kFileRead, false);
    check(mp3 != nullptr);
    std::FILE* wave = std::fopen(s.wave.c_str(), "w+b");
    check(wave != nullptr);
    // These zeros hold the header's place, so the samples start at offset 46. Nothing here fills
    // them in, so checkWave can pass only if decodeMp3IntoWave has done so.
    static const unsigned char header[46] = {};
    check(std::fwrite(header, 1, sizeof header, wave) == sizeof header);
    check(lib.mpg123_open_feed(handle) == kMpg123Ok);
    int percent = -1;
    const int result = decodeMp3IntoWave(lib, handle, mp3, static_cast<std::int64_t>(size), wave, [&](int p) {
        // Progress may repeat but not fall: 0, 40, 40, 100 passes, while 39 after 40 aborts.
        check(p >= 0 && p <= 100 && p >= percent);
        percent = p;
    });
    check(result == kMp3Opened || result == kMp3DecoderError);
    check(std::fflush(wave) == 0);
    // The length is taken at the end of the file, wherever decoding left the position.
    std::fseek(wave, 0, SEEK_END);
    const long length = std::ftell(wave);
    std::fclose(wave);
    std::fclose(mp3);
    // A decoder error is an accepted outcome for arbitrary bytes, and its wave is not checked.
    if (result == kMp3Opened) checkWave(s.wave, static_cast<std::uint64_t>(length));
    lib.mpg123_close(handle);
    lib.mpg123_delete(handle);
    return 0;
}

}  // namespace cx
