#include "trackview/recording_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/string_table.h"
#include "engine/analysis/ft_analysis_setup.h"
#include "engine/analysis/recognition_settings.h"
#include "trackdoc/capture_devices.h"
#include "trackdoc/input_assistant_state.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/live_note_echo.h"
#include "trackdoc/midi_device_recording.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

RecordingMeterState meter;

constexpr int kStringDefaultDevice = 10424;
constexpr int kStringVstLevel = 10497;
constexpr int kStringWaveLevel = 10368;
constexpr int kStringProgram = 10468;
constexpr int kStringSoundLevelOn = 10369;
constexpr int kStringFallenBehind = 10489;
constexpr int kStringNotesLate = 10488;
constexpr int kStringBuffered = 10330;
constexpr int kStringHint = 10404;

int truncToInt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9, 2.0e9)));
}

}  // namespace

RecordingMeterState& recordingMeterState() { return meter; }
void resetRecordingMeterState() { meter = RecordingMeterState{}; }

float computeRecordingLatency() {
    // The engine's parameters: the harmonic-group engine's fixed values, or
    // the monophonic engine's settings.
    float divisions = 1.0f, blockDuration = 0.03125f, lowest = 82.5f;
    if (audioInputOptions().monophonicRecognition) {
        const RecognitionSettings& s = recognitionSettings();
        divisions = s.semitoneDivisions;
        blockDuration = s.blockDurationSetting;
        lowest = s.lowFrequencyLimit;
    }
    const int n = truncToInt(22050.0 * blockDuration) + 1;
    int p = 2;
    while (p * 2 <= n && p * 2 <= 32768) p *= 2;
    float w = 11025.0f / static_cast<float>(p);
    int j = 1;
    while (divisions > 0.0f && lowestResolvedFrequency(w, divisions) > lowest && j < 9) {
        w /= 2.0f;
        ++j;
    }
    return static_cast<float>(p * (1 << (j - 1))) / 22050.0f;
}

std::uint32_t meterHistoryLengthFor(float latency, bool opening) {
    // A latency too short for the history (or none) is held to its
    // capacity; at least one bar shows.
    if (!(latency > 0.0f)) return static_cast<std::uint32_t>(kLevelMeterCapacity);
    const double bars = static_cast<double>(0.371f) / latency * 32.0;
    std::uint32_t length = bars >= static_cast<double>(kLevelMeterCapacity)
                               ? static_cast<std::uint32_t>(kLevelMeterCapacity)
                               : static_cast<std::uint32_t>(std::max(0.0, std::trunc(bars)));
    if (opening) length >>= 1;
    return std::clamp<std::uint32_t>(length, 1, static_cast<std::uint32_t>(kLevelMeterCapacity));
}

void prepareRecordingMeter(std::int64_t now) {
    CaptureState& c = captureState();
    const std::uint32_t length = meterHistoryLengthFor(computeRecordingLatency(), inputFeedState().openingFile);
    c.levelMeterLength = length;
    std::fill(c.levelMeterHistory.begin(), c.levelMeterHistory.begin() + length, 0u);
    // A meter shown afresh has heard no loud level yet: the quiet-input hint
    // counts from now, not from a peak of an earlier recording.
    c.meterPeakTime = 0;
    meter.shownAt = now;
    meter.title = recordingMeterTitle();
}

std::string recordingDeviceName() {
    const InputAssistantState& modes = inputAssistantState();
    const TrackAudioSettings& settings = trackAudioSettings();
    if (modes.midiInputActive || modes.vstSession || !settings.useMidiRecordingDevice) {
        const auto& devices = captureState().deviceTable;
        if (devices.empty()) return loadResString(kStringDefaultDevice);
        const auto index = static_cast<std::size_t>(std::max(0, settings.recordingDevice));
        return index < devices.size() ? devices[index].description : std::string();
    }
    const auto index = static_cast<std::size_t>(std::max(0, settings.midiRecordingDevice));
    const auto& midiDevices = midiDeviceRecordingState().deviceTable.devices;
    return index < midiDevices.size() ? midiDevices[index].name : std::string();
}

std::string recordingMeterTitle() {
    if (inputAssistantState().vstSession) return loadResString(kStringVstLevel);
    if (inputFeedState().openingFile) return loadResString(kStringWaveLevel);
    return loadResString(kStringProgram) + loadResString(kStringSoundLevelOn) + recordingDeviceName();
}

std::uint32_t meterLevelColour(std::uint32_t level) {
    const int c = static_cast<int>(kMeterMaxLevel);
    const int q1 = (2 * c / 8) & 0xFF, q2 = (3 * c / 8) & 0xFF, q3 = (6 * c / 8) & 0xFF, q4 = (7 * c / 8) & 0xFF;
    const int k = static_cast<int>(level);
    int r = 0, g = 0;
    if (k < q1) {
        r = 255;
        g = k * 255 / q1;
    } else if (k < q2) {
        r = 255 - (k - q1) * 255 / (q2 - q1);
        g = 255;
    } else if (k < q3) {
        g = 255;
    } else if (k < q4) {
        r = (k - q3) * 255 / (q4 - q3);
        g = 255;
    } else {
        r = 255;
        g = 255 - (k - q4) * 255 / (c - q4);
    }
    return (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8);
}

MeterPicture computeRecordingMeter(int w, int h, std::int64_t now) {
    MeterPicture p;
    const CaptureState& capture = captureState();
    const InputFeedState& feed = inputFeedState();
    const InputAssistantState& modes = inputAssistantState();
    const int length = static_cast<int>(std::clamp<std::size_t>(capture.levelMeterLength, 0, kLevelMeterCapacity));
    const int c = static_cast<int>(kMeterMaxLevel);

    // The level bars, oldest at the left.
    const float unit = length > 0 ? static_cast<float>(w - 16) / static_cast<float>(length) : 0.0f;
    for (int i = 0; i < length; ++i) {
        const std::uint32_t k = std::min(capture.levelMeterHistory[static_cast<std::size_t>(i)], kMeterMaxLevel);
        p.levels.push_back(k);
        if (k == 0) continue;
        MeterRect bar;
        bar.left = truncToInt(8.0 + unit * static_cast<float>(i));
        const int right = truncToInt(8.0 + unit * static_cast<float>(i + 1));
        bar.width = std::max(1, right - bar.left);
        bar.top = 8 + (c - static_cast<int>(k)) * (h - 16) / c;
        bar.height = std::max(1, (h - 8) - bar.top);
        bar.colour = meterLevelColour(k);
        p.bars.push_back(bar);
    }

    // Texts.
    p.fontSize = w / 4;
    if (modes.midiInputActive && !modes.vstSession) {
        const TrackAudioSettings& settings = trackAudioSettings();
        char text[256];
        // The echo's polling thread counts the late notes under its lock.
        std::int32_t lateTime = 0, lateCount = 0;
        float lateSum = 0.0f;
        {
            std::lock_guard echo(noteEchoMutex());
            const LiveEchoState& e = liveEchoState();
            lateTime = e.lateNoteTime;
            lateCount = e.lateNoteCount;
            lateSum = e.lateNoteLatencySum;
        }
        if (now - lateTime < 1000 && lateCount > 4) {
            const double average = lateSum / static_cast<double>(lateCount);
            if (average > 2.0)
                std::snprintf(text, sizeof text, "%s", loadResString(kStringFallenBehind).c_str());
            else
                std::snprintf(text, sizeof text, "%s %.1fs", loadResString(kStringNotesLate).c_str(), average + 0.05);
            p.texts.push_back({16, 16, text, 0xFF0000, false});
        } else {
            std::snprintf(text, sizeof text, "%s %.1fs", loadResString(kStringBuffered).c_str(),
                          settings.midiDriverLatency);
            p.texts.push_back({16, 16, text, 0x808080, false});
        }
    }
    const std::int64_t lastLoud = std::max<std::int64_t>(meter.shownAt, capture.meterPeakTime);
    if (feed.captureActive && !meter.hintDismissed && now - lastLoud > 600)
        p.texts.push_back({w / 16, 4 * h / 5, loadResString(kStringHint), 0xC0C0C0, true});

    // The notes of a plug-in session.
    const TrackDocumentState& d = trackDocument();
    if (modes.vstSession && d.currentTrack < d.trackCount) {
        const TrackRecord& t = currentTrackRecord();
        const WaveFormat& format = feed.currentWaveFormat;
        if (format.samplesPerSec > 0 && format.bitsPerSample > 0) {
            const double nowSeconds = static_cast<double>(feed.captureWritePosition) / format.samplesPerSec * 8.0 /
                                      format.bitsPerSample;
            const double span = static_cast<double>(analysisWindowSamples()) / format.samplesPerSec * length;
            const double start = nowSeconds - span;
            const int barHeight = std::max(8, h / 16);
            for (std::uint32_t i = t.noteCount; i-- > 0;) {
                const NoteRecord& n = t.notes[i];
                if (!(n.start > start)) break;
                if (!(nowSeconds > start)) break;
                const int x0 = truncToInt((n.start - start) * (w - 16) / (nowSeconds - start));
                const int x1 = truncToInt((n.end - start) * (w - 16) / (nowSeconds - start));
                const bool later = static_cast<std::int32_t>(i) >= meter.sessionFirstNote;
                for (int e = 0; e < n.chordEntryCount && e < kMaxChordEntries; ++e) {
                    const int y = (110 - n.chordEntries[e].pitch) * (h - 16) / 88;
                    MeterNoteBar bar;
                    bar.rect = {x0, y - barHeight / 2, x1 - x0, barHeight, later ? 0xC0C0C0u : 0x808080u};
                    bar.weight = later ? 255 : 128;
                    bar.pressed = later;
                    p.notes.push_back(bar);
                }
            }
        }
    }
    return p;
}

}  // namespace cx
