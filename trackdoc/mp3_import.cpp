#include "trackdoc/mp3_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "platform/regular_file.h"
#include "platform/ui_bridge.h"
#include "trackdoc/import_range.h"
#include "trackdoc/import_wave_path.h"
#include "trackdoc/imported_wave_input.h"

namespace fs = std::filesystem;

namespace cx {

namespace {

constexpr int kProcessingPrefix = 10174;  // "Processing '"
constexpr int kProcessingSuffix = 10175;  // "'..."
constexpr int kFileCannotBeOpened = 10319;
constexpr int kMp3Problem = 11568;
constexpr int kMp3LibraryIncomplete = 11569;

constexpr std::size_t kInputPieceBytes = 16384;
constexpr std::size_t kOutputPieceBytes = 32768;
constexpr int kWaveHeaderBytes = 46;
// Each failed search steps over the decoder's search limit (1 KB by
// default) of the data it holds, which is at most a piece and a frame: a
// decoder failing more often than this without asking for input or giving
// audio is stuck.
constexpr int kMostSearchesPerPiece = 64;
// Places of damage closer than this (in seconds of decoded audio) are told
// as one: a damaged stretch may hold a few bytes that pass for a frame.
constexpr double kOnePlaceOfDamage = 1.0;

// Every sample rate of MPEG 1, 2 and 2.5 audio.
constexpr std::array<long, 9> kMpegRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// The most sample bytes the 46-byte header can describe: the RIFF size
// (38 + data) must fit 32 bits.
constexpr std::uint64_t kLargestWaveData = 0xFFFFFFFFull - 38;

// The 46-byte header: RIFF, an 18-byte PCM format chunk, then the data chunk.
bool writeWaveHeader(std::FILE* f, int channels, long rate, std::uint32_t dataBytes) {
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(2 * channels);
    if (fileSeek(f, 0)) return false;
    fileWrite(f, "RIFF", 4);
    fileWriteInt32(f, 38 + dataBytes);
    fileWrite(f, "WAVEfmt ", 8);
    fileWriteInt32(f, 18);
    fileWriteInt16(f, 1);
    fileWriteInt16(f, static_cast<std::uint16_t>(channels));
    fileWriteInt32(f, static_cast<std::uint32_t>(rate));
    fileWriteInt32(f, static_cast<std::uint32_t>(rate) * blockAlign);
    fileWriteInt16(f, blockAlign);
    fileWriteInt16(f, 16);
    fileWriteInt16(f, 0);
    fileWrite(f, "data", 4);
    fileWriteInt32(f, dataBytes);
    return fileStreamOk(f);
}

// The output format the decoder announced while feeding.
struct DecodedFormat {
    bool known = false;
    long rate = 0;
    int channels = 0;
};

void takeAnnouncedFormat(const Mp3Library& lib, Mpg123Handle* handle, DecodedFormat& format) {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (lib.mpg123_getformat(handle, &rate, &channels, &encoding) != kMpg123Ok) return;
    if (format.known) return;  // the wave keeps the stream's first format
    if (rate <= 0 || channels < 1 || channels > 2 || encoding != kMpg123EncSigned16) return;
    format.known = true;
    format.rate = rate;
    format.channels = channels;
}

}  // namespace

Mp3ImportState& mp3ImportState() {
    static Mp3ImportState state;
    return state;
}

void resetMp3ImportState() { mp3ImportState() = Mp3ImportState{}; }

// The decoder's default output encoding depends on how the library was
// built, so the wave's 16-bit signed samples are asked for explicitly.
bool forceSigned16Output(const Mp3Library& lib, Mpg123Handle* handle) {
    if (lib.mpg123_format_none(handle) != kMpg123Ok) return false;
    bool any = false;
    for (long rate : kMpegRates) {
        if (lib.mpg123_format(handle, rate, kMpg123Mono | kMpg123Stereo, kMpg123EncSigned16) == kMpg123Ok) any = true;
    }
    return any;
}

int decodeMp3IntoWave(const Mp3Library& lib, Mpg123Handle* handle, std::FILE* mp3, std::int64_t rangeLength,
                      std::FILE* wave, const std::function<void(int)>& progress, Mp3Damage* damage) {
    std::vector<unsigned char> input(kInputPieceBytes);
    std::vector<unsigned char> output(kOutputPieceBytes);
    std::int64_t consumed = 0;
    std::uint64_t dataBytes = 0;
    DecodedFormat format;
    Mp3Damage found;
    const auto secondsDecoded = [&] {
        return format.known ? static_cast<double>(dataBytes) / (2.0 * format.channels * format.rate) : 0.0;
    };
    // Within a damaged stretch: the decoder has lost the stream and not yet
    // given audio again.
    bool lost = false;
    int failuresInARow = 0;
    for (;;) {
        const std::size_t got = std::fread(input.data(), 1, input.size(), mp3);
        if (got == 0) {
            if (std::ferror(mp3)) return kMp3FileError;
            break;
        }
        consumed += static_cast<std::int64_t>(got);
        std::size_t done = 0;
        int answer = lib.mpg123_decode(handle, input.data(), got, output.data(), output.size(), &done);
        for (;;) {
            // The decoder announces a new format only when it differs from
            // the one it reported before (the probe already saw it), so the
            // first output is also taken as describing the format.
            if (answer == kMpg123NewFormat || (done > 0 && !format.known)) takeAnnouncedFormat(lib, handle, format);
            if (done > 0) {
                // A wave cannot describe more samples than its 32-bit sizes.
                if (dataBytes + done > kLargestWaveData || fileWrite(wave, output.data(), done)) return kMp3FileError;
                dataBytes += done;
                lost = false;
                failuresInARow = 0;
            }
            if (answer == kMpg123Err) {
                // No frame within the decoder's search limit. In a stream
                // that has given audio this is damage: asked again, the
                // decoder searches on from where it stopped and takes up the
                // stream past the damage. Data that gave no audio yet is not
                // taken for MPEG audio, and a decoder that keeps failing
                // without moving on is given up.
                if (!format.known || lib.mpg123_errcode(handle) != kMpg123ResyncFail ||
                    ++failuresInARow > kMostSearchesPerPiece)
                    return kMp3DecoderError;
                if (!lost) found.places.push_back(secondsDecoded());
                lost = true;
                done = 0;
                answer = lib.mpg123_decode(handle, nullptr, 0, output.data(), output.size(), &done);
                continue;
            }
            // Anything but "more output" (normally: needs more input) ends
            // the draining of this piece.
            if (answer != kMpg123Ok && answer != kMpg123NewFormat) {
                failuresInARow = 0;
                break;
            }
            done = 0;
            answer = lib.mpg123_decode(handle, nullptr, 0, output.data(), output.size(), &done);
        }
        if (consumed >= rangeLength) break;
        if (rangeLength > 0 && progress) progress(static_cast<int>(consumed * 100 / rangeLength));
    }
    // Without an announced 16-bit format the samples cannot be described.
    if (!format.known) return kMp3DecoderError;
    found.decodedSeconds = secondsDecoded();
    if (damage) *damage = std::move(found);
    if (!writeWaveHeader(wave, format.channels == 2 ? 2 : 1, format.rate, static_cast<std::uint32_t>(dataBytes)))
        return kMp3FileError;
    return kMp3Opened;
}

namespace {

// Minutes, seconds and tenths: "1:05.3".
std::string clockText(double seconds) {
    const long tenths = std::lround(std::max(0.0, seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

}  // namespace

std::string mp3DamageText(const std::string& fileName, const Mp3Damage& damage, double expectedSeconds) {
    std::vector<double> places;
    for (double at : damage.places)
        if (places.empty() || at - places.back() >= kOnePlaceOfDamage) places.push_back(at);
    std::string where;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0) where += i + 1 == places.size() ? " and " : ", ";
        where += clockText(places[i]);
    }
    std::string text = "The MP3 file '" + fileName + "' is damaged ";
    text += places.size() == 1 ? "at " + where : "in " + std::to_string(places.size()) + " places, at " + where;
    const double lost = expectedSeconds - damage.decodedSeconds;
    if (expectedSeconds > 0.0 && lost >= 0.05) {
        char amount[64];
        std::snprintf(amount, sizeof amount, "%.1f", lost);
        text += std::string(": about ") + amount + " seconds of it could not be read and were left out.";
    } else {
        text += ": what could not be read there was left out.";
    }
    return text + " The audio before and after the damage was read.";
}

void probeMp3(const Mp3Library& lib, Mpg123Handle* handle, const std::string& path, Mp3Info& info) {
    if (lib.mpg123_open(handle, path.c_str()) == kMpg123Ok) {
        lib.mpg123_seek_frame(handle, 0, SEEK_SET);
        off_t frame = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        // A stream without an encoder tag has its format settled by the seek
        // already, and its first frame then decodes as plain success.
        const int answer = lib.mpg123_decode_frame(handle, &frame, &audio, &bytes);
        if (answer == kMpg123NewFormat || answer == kMpg123Ok) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            Mpg123FrameInfoBlock frameInfo{};
            if (lib.mpg123_getformat(handle, &rate, &channels, &encoding) == kMpg123Ok &&
                lib.mpg123_info(handle, &frameInfo.info) == kMpg123Ok) {
                info.rate = static_cast<std::int32_t>(rate);
                info.channels = channels;
                if (frameInfo.info.layer == 3) {
                    info.bitrate = frameInfo.info.bitrate;
                    info.frameSize = frameInfo.info.frameSize;
                }
                const off_t samples = lib.mpg123_length(handle);
                if (rate > 0) info.duration = samples > 0 ? static_cast<float>(samples / rate) : 0.0f;
                info.samples = std::max<off_t>(samples, 0);
            }
        }
    }
    lib.mpg123_close(handle);
}

void reportMp3Error(const Mp3Library& lib, Mpg123Handle* handle, int code, int errorCode) {
    if (code == kMp3DecoderError) {
        std::string text = loadResString(kMp3Problem);
        int error = errorCode;
        if (error == 0 && lib.mpg123_errcode) error = lib.mpg123_errcode(handle);
        const char* why = lib.mpg123_plain_strerror ? lib.mpg123_plain_strerror(error) : nullptr;
        if (why) text += why;
        showErrorText(text);
    } else if (code == kMp3LibraryMissing) {
        showErrorText(loadResString(kMp3LibraryIncomplete));
    }
}

int openMp3File(const fs::path& path, ImportedWaveInput& input) {
    int result = kMp3Opened;
    bool decoded = false;
    const std::string narrowPath = path.string();
    Mp3Library lib;
    bool initialised = false;
    Mpg123Handle* handle = nullptr;
    std::FILE* mp3 = nullptr;
    std::unique_ptr<SafeSave> wave;
    const fs::path wavePath = importWavePath(path);
    Mp3Damage damage;
    double expectedSeconds = 0.0;

    // The decoder's error for a failed call, or "unable to set up output
    // format" when the library itself recorded none.
    auto decoderError = [&] {
        result = kMp3DecoderError;
        const int error = lib.mpg123_errcode(handle);
        reportMp3Error(lib, handle, kMp3DecoderError, error != kMpg123Ok ? error : kMpg123BadOutFormat);
    };

    [&] {
        // The decoder opens the path itself: it must be a plain file, which
        // a read never waits on.
        if (!isRegularFile(path)) {
            result = kMp3FileError;
            return;
        }
        if (bindMp3Library(lib, mp3ImportState().libraryFileName) != 0 || lib.mpg123_init() != kMpg123Ok) {
            result = kMp3LibraryMissing;
            reportMp3Error(lib, nullptr, kMp3LibraryMissing);
            return;
        }
        initialised = true;
        int error = kMpg123Ok;
        handle = lib.mpg123_new(nullptr, &error);
        if (!handle) {
            result = kMp3DecoderError;
            reportMp3Error(lib, nullptr, kMp3DecoderError, error != kMpg123Ok ? error : kMpg123Err);
            return;
        }
        if (!forceSigned16Output(lib, handle)) return decoderError();

        Mp3Info info;
        probeMp3(lib, handle, narrowPath, info);

        mp3 = fileOpen(path, kFileRead, false);
        if (!mp3) {
            result = kMp3FileError;
            return;
        }
        const std::int64_t fileLength = fileSize(mp3);
        if (fileLength < 0) {
            result = kMp3FileError;
            return;
        }

        // The new-track flow may choose where in the song the import starts.
        resetImportRange();
        importRangeState().songDuration = info.duration;
        if (!input.prepareTrack()) return;

        const double duration = info.duration;
        const double start = importRangeState().importRangeStart;
        const double end = importRangeState().importRangeEnd;
        std::int64_t startByte = 0;
        if (start > 0 && start < duration)
            startByte = static_cast<std::int64_t>(start * static_cast<double>(fileLength) / duration);
        std::int64_t endByte = fileLength;
        if (end > 0 && duration > 0)
            endByte = std::min(static_cast<std::int64_t>(end * static_cast<double>(fileLength) / duration), fileLength);
        endByte = std::max(endByte, startByte);
        const std::int64_t rangeLength = endByte - startByte;

        uiBridge().showProgress(
            loadResString(kProcessingPrefix) + path.filename().string() + loadResString(kProcessingSuffix), "");

        // The wave is written beside its final name and takes that name only
        // once complete, so a failed import never leaves a partial wave.
        std::error_code ec;
        if (!createImportWaveFolder()) {
            result = kMp3FileError;
            return;
        }
        fs::remove(wavePath, ec);
        wave = std::make_unique<SafeSave>(wavePath);
        static const unsigned char zeros[kWaveHeaderBytes] = {};
        if (!wave->isOpen() || fileWrite(wave->file(), zeros, sizeof zeros)) {
            result = kMp3FileError;
            return;
        }

        if (lib.mpg123_open_feed(handle) != kMpg123Ok) return decoderError();
        if (startByte > 0 && fileSeek(mp3, startByte)) {
            result = kMp3FileError;
            return;
        }

        const int decodedResult = decodeMp3IntoWave(
            lib, handle, mp3, rangeLength, wave->file(), [&](int percent) { uiBridge().updateProgress(percent); },
            &damage);
        // The length the range should have had, to tell what damage cost.
        if (info.samples > 0 && info.rate > 0 && fileLength > 0)
            expectedSeconds = static_cast<double>(info.samples) / info.rate * static_cast<double>(rangeLength) /
                              static_cast<double>(fileLength);
        if (decodedResult == kMp3DecoderError) return decoderError();
        if (decodedResult != kMp3Opened || !wave->commit()) {
            result = kMp3FileError;
            return;
        }
        decoded = true;
    }();

    if (mp3) std::fclose(mp3);
    wave.reset();  // abandons an unfinished wave
    if (handle) {
        lib.mpg123_close(handle);
        lib.mpg123_delete(handle);
    }
    if (initialised) lib.mpg123_exit();
    unbindMp3Library(lib);
    uiBridge().closeProgress();

    if (result == kMp3FileError) showInfoMessage(kFileCannotBeOpened);
    if (result == kMp3Opened && decoded) {
        // What damage inside the file cost, before its audio opens.
        if (damage.any()) showInfoText(mp3DamageText(path.filename().string(), damage, expectedSeconds));
        input.openWave(wavePath);
    }
    return result;
}

}  // namespace cx
