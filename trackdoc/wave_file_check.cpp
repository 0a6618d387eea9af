#include "trackdoc/wave_file_check.h"

#include <system_error>

#include "trackdoc/wave_feed.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

constexpr int kTooManyChannelsText = 10318;
constexpr int kUnsupportedFormatText = 10405;
constexpr int kRateTooHighText = 10406;
constexpr int kNotPcmText = 10423;

// A growing file is waited for a second; any other is tried once.
double openWaitSeconds(bool growingFile) { return growingFile ? 1.0 : 0.0; }

WaveFileCheck refused(int message, WaveIoInfo& info) {
    wioFileClose(&info);
    WaveFileCheck check;
    check.refusal = message;
    return check;
}

}  // namespace

TemporaryWaveCopy& TemporaryWaveCopy::operator=(TemporaryWaveCopy&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = other.release();
    }
    return *this;
}

void TemporaryWaveCopy::remove() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
    path_.clear();
}

WaveFileCheck checkWaveFile(const std::filesystem::path& path, bool growingFile, const std::filesystem::path& copyPath,
                            const WaveWidthConverter& convert) {
    WaveIoInfo info;
    if (openWaveFileWithRetry(&info, path, growingFile ? kWioGrowingFile : 0, openWaitSeconds(growingFile)) != kWioOk) {
        WaveFileCheck check = refused(kUnsupportedFormatText, info);
        check.notOpened = true;
        return check;
    }
    WaveFormat format = info.format();
    if (format.samplesPerSec > kMaxInputSampleRate) return refused(kRateTooHighText, info);
    // A file without samples, or with a rate no analysis can work at, has
    // nothing to transcribe. A growing file may still be empty: its audio
    // comes while it is read.
    const bool noAudio = info.dataSizeOffset == kWioUnknown || (!growingFile && info.frames == 0);
    if (format.bitsPerSample == 0 || format.samplesPerSec < kMinInputSampleRate || noAudio)
        return refused(kUnsupportedFormatText, info);
    // An extensible format of PCM or float samples is read as its plain form.
    const std::uint16_t sampleTag = info.sampleFormatTag();
    if (format.formatTag == kWaveFormatExtensible &&
        (sampleTag == kWaveFormatPcm || sampleTag == kWaveFormatIeeeFloat)) {
        format.formatTag = sampleTag;
        format.extraSize = 0;
    }
    // Other widths are read from a 16-bit copy.
    std::filesystem::path input = path;
    TemporaryWaveCopy copy;
    if (format.bitsPerSample != 16) {
        copy = TemporaryWaveCopy(copyPath);
        const bool converted = convert && convert(info, copyPath) == 0;
        wioFileClose(&info);
        if (!converted || openWaveFileWithRetry(&info, copyPath, 0, openWaitSeconds(growingFile)) != kWioOk ||
            info.format().bitsPerSample != 16)
            return refused(kUnsupportedFormatText, info);
        input = copyPath;
        format = info.format();
    }
    WaveFileCheck check;
    check.lengthKnown = format.samplesPerSec > 0 && info.frames != kWioUnknown;
    if (check.lengthKnown) check.seconds = static_cast<float>(info.frames) / static_cast<float>(format.samplesPerSec);
    if (format.channels > kMaxInputChannels) return refused(kTooManyChannelsText, info);
    if (format.formatTag != kWaveFormatPcm) return refused(kNotPcmText, info);
    wioFileClose(&info);
    check.format = format;
    check.input = std::move(input);
    check.copy = std::move(copy);
    return check;
}

}  // namespace cx
